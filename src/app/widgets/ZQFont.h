#pragma once
// ZQFont: the app's fonts by size: the system font (plain, bold, italic) and the icon font
// "iconfont" of the app package, whose private-use characters are the app's icons (the back arrow
// is U+E606). Class operations only; any thread.

#include "platform/ui/font.h"

class ZQFont {
 public:
  static constexpr const char* kIconFontName = "iconfont";
  // The icon font's back arrow, as UTF-8 text.
  static constexpr const char* kBackGlyph = "\xEE\x98\x86";  // U+E606

  static ui::Font font(double size);
  static ui::Font boldFont(double size);
  static ui::Font italicFont(double size);
  // The icon font of that size; the system font of that size when the package has no icon font
  // (icons then show as missing-glyph boxes rather than failing).
  static ui::Font fontByIcon(double size);
};
