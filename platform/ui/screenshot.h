#pragma once
// Screenshots: a view tree (normally a window) rendered as the screen would show it: background
// colours, corner radii, borders, images, label and button texts (pango), text fields, page controls
// and every view's drawRect recording. The display pass runs first. Main thread only.

#include <string>

#include "platform/base/error.h"
#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace ui {

// The view at its bounds; a scale of 0 means the screen's scale.
ImagePtr snapshotView(View& view, double scale = 0);
// The view written as a PNG file; false (and the error) when rendering or writing fails.
bool writeScreenshotPNG(View& view, const std::string& path, base::ErrorPtr* error = nullptr,
                        double scale = 0);

// The whole screen (every visible window, alert-level ones over the app's) written as a PNG file.
bool writeScreenScreenshotPNG(const std::string& path, base::ErrorPtr* error = nullptr, double scale = 0);

}  // namespace ui
