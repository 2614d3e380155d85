/*
 * Takes snapshots of a view, a window or the whole screen as images and writes them as PNG files.
 * Each snapshot function checks that it runs on the main thread, calls flushDisplay, then renders
 * through the detail renderers at the given scale, or at the screen's scale when the given one is
 * zero or negative. Screen and window snapshots add the newest visible alert's presentation view
 * as the top layer. The PNG writers report a missing image or a failed encoding as an error.
 */
#include "platform/ui/screenshot.h"

#include "platform/base/files.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui {

ImagePtr snapshotView(View& view, double scale) {
  LW_DCHECK_MAIN_THREAD();
  flushDisplay();
  return detail::renderView(view, scale > 0 ? scale : Screen::scale());
}

namespace {
// The newest visible alert as the screen shows it over `size`, none when no alert shows.
std::shared_ptr<View> alertOverlay(Size size) {
  auto alerts = AlertView::visibleAlerts();
  if (alerts.empty()) return nullptr;
  // The presentation view is sized to the canvas and laid out before it is rendered.
  auto overlay = alerts.back()->presentationView(size);
  overlay->layoutIfNeeded();
  return overlay;
}
}  // namespace

ImagePtr snapshotScreen(double scale) {
  LW_DCHECK_MAIN_THREAD();
  flushDisplay();
  auto windows = Window::allWindows();
  std::vector<View*> views;
  // Windows are painted in the order allWindows returns them, each over the previous one; the
  // alert overlay goes last, on top.
  for (auto& w : windows) views.push_back(w.get());
  const Size size = Screen::bounds().size;
  auto overlay = alertOverlay(size);
  if (overlay) views.push_back(overlay.get());
  return detail::renderViews(views, size, scale > 0 ? scale : Screen::scale());
}

ImagePtr snapshotWindow(Window& window, double scale) {
  LW_DCHECK_MAIN_THREAD();
  flushDisplay();
  const Rect b = window.bounds();
  // A hidden window gets no alert overlay. Without an overlay the window is rendered alone at its
  // own bounds.
  auto overlay = window.isHidden() ? nullptr : alertOverlay(b.size);
  if (!overlay) return detail::renderView(window, scale > 0 ? scale : Screen::scale());
  std::vector<View*> views{&window, overlay.get()};
  // The overlay takes the window's frame, which is also the canvas origin, so the overlay covers
  // the whole canvas.
  overlay->setFrame(window.frame());
  // The canvas is the window's frame on the screen.
  return detail::renderViews(views, b.size, scale > 0 ? scale : Screen::scale(), window.frame().origin);
}

namespace {
bool writePNG(const ImagePtr& image, const std::string& path, base::ErrorPtr* error) {
  // A missing image and a failed PNG encoding are both reported as error 1 in the "ui" domain;
  // `error` may be null.
  auto png = image ? pngRepresentation(*image) : std::nullopt;
  if (!png) {
    if (error) *error = base::Error::make("ui", 1, "the view could not be rendered");
    return false;
  }
  // The result of the atomic write is passed on through `error`.
  return base::files::writeAtomically(path, *png).reportTo(error);
}
}  // namespace

bool writeScreenshotPNG(View& view, const std::string& path, base::ErrorPtr* error, double scale) {
  LW_DCHECK_MAIN_THREAD();
  return writePNG(snapshotView(view, scale), path, error);
}

bool writeWindowScreenshotPNG(Window& window, const std::string& path, base::ErrorPtr* error, double scale) {
  LW_DCHECK_MAIN_THREAD();
  return writePNG(snapshotWindow(window, scale), path, error);
}

bool writeScreenScreenshotPNG(const std::string& path, base::ErrorPtr* error, double scale) {
  LW_DCHECK_MAIN_THREAD();
  return writePNG(snapshotScreen(scale), path, error);
}

}  // namespace ui
