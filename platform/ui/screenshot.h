#pragma once
// Screenshots: a view tree (normally a window) rendered as the screen would show it: background
// colours, corner radii, borders, images, label and button texts (pango), text fields, page controls
// and every view's drawRect recording. The display pass runs first. Main thread only.

#include <string>

#include "platform/base/error.h"
#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace ui {

class Window;

// The view at its bounds; a scale of 0 means the screen's scale.
ImagePtr snapshotView(View& view, double scale = 0);
// The screen as the user sees it: every visible window at its frame, by level, then by showing order
// (a window sliding in covers the app's window only where it already is), and the newest visible alert
// over them all.
ImagePtr snapshotScreen(double scale = 0);
// The window alone, with the alert showing over it when it is visible (a test's window).
ImagePtr snapshotWindow(Window& window, double scale = 0);
bool writeWindowScreenshotPNG(Window& window, const std::string& path, base::ErrorPtr* error = nullptr,
                              double scale = 0);
// The screen written as a PNG file (alert-level windows over the app's too).
bool writeScreenScreenshotPNG(const std::string& path, base::ErrorPtr* error = nullptr, double scale = 0);
// The view written as a PNG file; false (and the error) when rendering or writing fails.
bool writeScreenshotPNG(View& view, const std::string& path, base::ErrorPtr* error = nullptr,
                        double scale = 0);

}  // namespace ui
