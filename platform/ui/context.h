#pragma once
// ui::Context: a recording drawing context. Views draw into one in drawRect(); bitmap contexts
// (ImageContext) record the same way and render the recording to an image with cairo. The recording
// can be read back (ops(), describe()) so tests see what a view drew.
//
// Coordinates are points with y growing downwards. Angles are radians; addArc's `clockwise` has the
// platform's meaning in these flipped coordinates: false sweeps from the start angle towards growing
// angles (which turns clockwise on screen), true towards shrinking ones.
//
// currentContext() is the innermost context being drawn into on this thread (a view's during its
// drawRect, an ImageContext's while it lives); Image::drawInRect draws there.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"

namespace ui {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class PathDrawingMode { Fill, EOFill, Stroke, FillStroke, EOFillStroke };
enum GradientDrawingOptions : unsigned {
  kGradientDrawsBeforeStartLocation = 1,
  kGradientDrawsAfterEndLocation = 2
};

struct Gradient {
  std::vector<Color> colors;
  std::vector<double> locations;  // 0 ... 1, one per colour; empty: evenly spread
};

class Context {
 public:
  struct Op {
    enum Kind {
      Save,
      Restore,
      ConcatCTM,
      SetFillColor,
      SetStrokeColor,
      SetLineWidth,
      SetLineCap,
      SetLineJoin,
      SetAlpha,
      BeginPath,
      MoveTo,
      LineTo,
      CurveTo,
      QuadCurveTo,
      Arc,
      AddRect,
      AddEllipse,
      ClosePath,
      DrawPath,
      Clip,
      FillRect,
      StrokeRect,
      ClearRect,
      LinearGradient,
      RadialGradient,
      DrawImage,
      DrawText,
    };
    Kind kind;
    std::vector<double> n;  // numbers, by kind
    Color color;
    int mode = 0;  // PathDrawingMode, LineCap, LineJoin, gradient options, text alignment
    Gradient gradient;
    ImagePtr image;
    std::string text;
    Font font;
  };

  void saveGState() { push(Op::Save); }
  void restoreGState() { push(Op::Restore); }
  void translate(double tx, double ty) { concatCTM(AffineTransform::translation(tx, ty)); }
  void scale(double sx, double sy) { concatCTM(AffineTransform::scale(sx, sy)); }
  void rotate(double radians) { concatCTM(AffineTransform::rotation(radians)); }
  void concatCTM(const AffineTransform& t);

  void setFillColor(Color c);
  void setStrokeColor(Color c);
  void setLineWidth(double w);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setAlpha(double alpha);

  void beginPath() { push(Op::BeginPath); }
  void moveTo(double x, double y);
  void addLineTo(double x, double y);
  void addCurveTo(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
  void addQuadCurveTo(double cpx, double cpy, double x, double y);
  void addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& r);
  void addEllipseInRect(const Rect& r);
  void closePath() { push(Op::ClosePath); }
  // Fill and stroke consume the current path.
  void drawPath(PathDrawingMode mode);
  void fillPath() { drawPath(PathDrawingMode::Fill); }
  void eoFillPath() { drawPath(PathDrawingMode::EOFill); }
  void strokePath() { drawPath(PathDrawingMode::Stroke); }
  void clip() { push(Op::Clip); }

  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  // Makes the rectangle transparent.
  void clearRect(const Rect& r);
  void fillEllipseInRect(const Rect& r);
  void strokeEllipseInRect(const Rect& r);

  void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options);
  void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                          double endRadius, unsigned options);
  // The image scaled into the rectangle; a resizable image keeps its caps and stretches its middle.
  void drawImage(const Rect& r, ImagePtr image);
  // Text laid out in the rectangle (wrapped to its width when it has one), from its top.
  void drawText(const std::string& text, const Rect& r, const Font& font, Color color,
                TextAlignment alignment = TextAlignment::Left,
                LineBreakMode mode = LineBreakMode::ByWordWrapping);
  void drawTextAtPoint(const std::string& text, Point p, const Font& font, Color color);

  const std::vector<Op>& ops() const { return ops_; }
  bool empty() const { return ops_.empty(); }
  void clear() { ops_.clear(); }
  // One line per op ("fillRect {{0, 0}, {10, 10}}", "setFillColor rgba(1, 0, 0, 1)", "arc 5 5 2 0 3.14159
  // 0").
  std::vector<std::string> describe() const;

 private:
  Op& push(Op::Kind k);
  std::vector<Op> ops_;
};

Context* currentContext();
// Makes `ctx` the current context of this thread for the scope's lifetime.
class ContextScope {
 public:
  explicit ContextScope(Context* ctx);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  Context* previous_;
};

// A bitmap drawing context: record into context(), then image() renders what was recorded. It is the
// current context while it lives. A scale of 0 means the screen's scale.
class ImageContext {
 public:
  ImageContext(Size size, bool opaque, double scale);
  Context& context() { return ctx_; }
  ImagePtr image() const;

 private:
  Size size_;
  bool opaque_;
  double scale_;
  Context ctx_;
  ContextScope scope_;
};

}  // namespace ui
