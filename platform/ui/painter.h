#pragma once
// ui::Painter: what a view draws its built-in content with when the screen is rendered.
//
// The renderer calls View::drawContent(painter) for each visible view, in its bounds coordinates,
// after the background and before the view's drawRect() recording and its subviews. A widget that
// shows something of its own (an image, text, dots, a spinner) overrides drawContent(); a new widget
// needs nothing in the renderer. The painter is valid only during the call; main thread only.

#include <string_view>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/text_measurer.h"

namespace ui {

class Image;
class TextLayout;
enum class TruncationMode;

class Painter {
 public:
  virtual ~Painter() = default;

  // The image scaled into the rectangle; a resizable image keeps its caps.
  virtual void drawImage(const Image& image, const Rect& rect) = 0;
  // The text laid out by `options`, aligned horizontally in `box`, from its top.
  virtual void drawText(std::string_view text, const Font& font, const TextLayoutOptions& options,
                        TextAlignment alignment, const Rect& box, Color color) = 0;
  // The first `maxLines` lines (all when 0) of the layout with its top-left at `origin`, in the
  // layout's own colours; the last drawn line truncated by `mode` when text remains after it.
  virtual void drawTextLayout(const TextLayout& layout, Point origin, int maxLines, TruncationMode mode) = 0;
  // The shadow of what drawTextLayout would draw with the same arguments: the glyphs' coverage in
  // `color`, blurred by `blur` points as layer shadows are (a Gaussian of half the radius; 0 is sharp).
  virtual void drawTextLayoutShadow(const TextLayout& layout, Point origin, int maxLines, TruncationMode mode,
                                    Color color, double blur) = 0;
  // A rectangle with rounded corners (radius 0: square), filled or outlined.
  virtual void fillRoundedRect(const Rect& rect, double radius, Color color) = 0;
  virtual void strokeRoundedRect(const Rect& rect, double radius, Color color, double lineWidth) = 0;
  virtual void fillCircle(Point center, double radius, Color color) = 0;
  // A straight line with round ends; `alpha` multiplies the colour's own.
  virtual void strokeLine(Point from, Point to, Color color, double alpha, double lineWidth) = 0;
};

}  // namespace ui
