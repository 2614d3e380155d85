#include "platform/ui/screenshot.h"

#include "platform/base/files.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"

namespace ui {

ImagePtr snapshotView(View& view, double scale) {
  LW_DCHECK_MAIN_THREAD();
  flushDisplay();
  return detail::renderView(view, scale > 0 ? scale : Screen::scale());
}

bool writeScreenshotPNG(View& view, const std::string& path, base::ErrorPtr* error, double scale) {
  LW_DCHECK_MAIN_THREAD();
  ImagePtr image = snapshotView(view, scale);
  auto png = image ? pngRepresentation(*image) : std::nullopt;
  if (!png) {
    if (error) *error = base::Error::make("ui", 1, "the view could not be rendered");
    return false;
  }
  return base::files::writeAtomically(path, *png).reportTo(error);
}

bool writeScreenScreenshotPNG(const std::string& path, base::ErrorPtr* error, double scale) {
  LW_DCHECK_MAIN_THREAD();
  flushDisplay();
  ImagePtr image = detail::renderScreen(scale > 0 ? scale : Screen::scale());
  auto png = image ? pngRepresentation(*image) : std::nullopt;
  if (!png) {
    if (error) *error = base::Error::make("ui", 1, "the screen could not be rendered");
    return false;
  }
  return base::files::writeAtomically(path, *png).reportTo(error);
}

}  // namespace ui
