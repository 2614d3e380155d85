#pragma once
// Internal to platform/ui: rendering recordings and view trees with cairo.

#include <cairo.h>

#include "platform/ui/context.h"

namespace ui {
class View;

namespace detail {

// Replays a recording onto `cr` (in its current user space).
void replay(cairo_t* cr, const Context& ctx);
// Draws an image into the rectangle, keeping the caps of a resizable image.
void paintImage(cairo_t* cr, const Image& image, const Rect& r);
// A recording rendered into a new image of `size` points at `scale`.
ImagePtr renderRecording(const Context& ctx, Size size, bool opaque, double scale);
// The view and its subviews drawn at its own bounds, as the screen would show them.
ImagePtr renderView(View& view, double scale);
// The screen: every visible window, lowest level first, at its frame.
ImagePtr renderScreen(double scale);

}  // namespace detail
}  // namespace ui
