/*
 * Hands out the system font in plain, bold or italic by size, and the icon font by name, falling
 * back with a warning to the plain system font.
 */
#include "src/app/widgets/ZQFont.h"

#include "platform/base/log.h"

ui::Font ZQFont::font(double size) {
  return ui::Font::systemFontOfSize(size);
}

ui::Font ZQFont::boldFont(double size) {
  return ui::Font::boldSystemFontOfSize(size);
}

ui::Font ZQFont::italicFont(double size) {
  return ui::Font::italicSystemFontOfSize(size);
}

ui::Font ZQFont::fontByIcon(double size) {
  if (auto f = ui::Font::fontWithName(kIconFontName, size)) return *f;
  base::log(base::LogLevel::Warning, "the app package has no icon font \"iconfont\"");
  return ui::Font::systemFontOfSize(size);
}
