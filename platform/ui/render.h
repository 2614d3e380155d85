#pragma once
// Internal to platform/ui: rendering recordings and view trees with cairo.

#include <cairo.h>

#include <vector>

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
// The views drawn one over the other, each at its frame, on a canvas of `size` points (the screen
// with its windows, lowest first); `origin` is the canvas's top left corner in the views' space.
ImagePtr renderViews(const std::vector<View*>& views, Size size, double scale, Point origin = {});

}  // namespace detail
}  // namespace ui
