#include "platform/ui/screenshot.h"

#include "platform/base/files.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui {

ImagePtr snapshotView(View& view, double scale) {
  LW_DCHECK_MAIN_THREAD();
  flushDisplay();
  return detail::renderView(view, scale > 0 ? scale : Screen::scale());
}

ImagePtr snapshotScreen(double scale) {
  LW_DCHECK_MAIN_THREAD();
  flushDisplay();
  auto windows = Window::allWindows();
  std::vector<View*> views;
  for (auto& w : windows) views.push_back(w.get());
  return detail::renderViews(views, Screen::bounds().size, scale > 0 ? scale : Screen::scale());
}

namespace {
bool writePNG(const ImagePtr& image, const std::string& path, base::ErrorPtr* error) {
  auto png = image ? pngRepresentation(*image) : std::nullopt;
  if (!png) {
    if (error) *error = base::Error::make("ui", 1, "the view could not be rendered");
    return false;
  }
  return base::files::writeAtomically(path, *png).reportTo(error);
}
}  // namespace

bool writeScreenshotPNG(View& view, const std::string& path, base::ErrorPtr* error, double scale) {
  LW_DCHECK_MAIN_THREAD();
  return writePNG(snapshotView(view, scale), path, error);
}

bool writeScreenScreenshotPNG(const std::string& path, base::ErrorPtr* error, double scale) {
  LW_DCHECK_MAIN_THREAD();
  return writePNG(snapshotScreen(scale), path, error);
}

}  // namespace ui
