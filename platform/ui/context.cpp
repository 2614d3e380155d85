/*
 * Context records drawing and never draws itself: each call appends an Op through push, packing
 * its numbers into n in a per-kind order, and compound calls expand into several ops. describe
 * turns the recording back into text. A thread-local pointer holds the current context, which
 * ContextScope sets and restores. ImageContext becomes current while it lives and renders its
 * recording on demand.
 */
#include "platform/ui/context.h"

#include "platform/base/format.h"
#include "platform/device/environment.h"
#include "platform/ui/render.h"

namespace ui {

// The returned reference is valid only until the next push, since push_back may reallocate; every
// caller fills its fields at once.
Context::Op& Context::push(Op::Kind k) {
  ops_.push_back(Op{k, {}, {}, 0, {}, nullptr, {}, {}});
  return ops_.back();
}

void Context::concatCTM(const AffineTransform& t) {
  push(Op::ConcatCTM).n = {t.a, t.b, t.c, t.d, t.tx, t.ty};
}
void Context::setFillColor(Color c) {
  push(Op::SetFillColor).color = c;
}
void Context::setStrokeColor(Color c) {
  push(Op::SetStrokeColor).color = c;
}
void Context::setLineWidth(double w) {
  push(Op::SetLineWidth).n = {w};
}
void Context::setLineCap(LineCap cap) {
  push(Op::SetLineCap).mode = static_cast<int>(cap);
}
void Context::setLineJoin(LineJoin join) {
  push(Op::SetLineJoin).mode = static_cast<int>(join);
}
void Context::setAlpha(double alpha) {
  push(Op::SetAlpha).n = {alpha};
}
void Context::moveTo(double x, double y) {
  push(Op::MoveTo).n = {x, y};
}
void Context::addLineTo(double x, double y) {
  push(Op::LineTo).n = {x, y};
}
void Context::addCurveTo(double a, double b, double c, double d, double x, double y) {
  push(Op::CurveTo).n = {a, b, c, d, x, y};
}
void Context::addQuadCurveTo(double cx, double cy, double x, double y) {
  push(Op::QuadCurveTo).n = {cx, cy, x, y};
}
void Context::addArc(double x, double y, double r, double a0, double a1, bool clockwise) {
  // The direction is stored as a number, 1.0 or 0.0, in n[5].
  push(Op::Arc).n = {x, y, r, a0, a1, clockwise ? 1.0 : 0.0};
}
void Context::addRect(const Rect& r) {
  push(Op::AddRect).n = {r.x(), r.y(), r.width(), r.height()};
}
void Context::addEllipseInRect(const Rect& r) {
  push(Op::AddEllipse).n = {r.x(), r.y(), r.width(), r.height()};
}
void Context::drawPath(PathDrawingMode mode) {
  push(Op::DrawPath).mode = static_cast<int>(mode);
}
void Context::fillRect(const Rect& r) {
  push(Op::FillRect).n = {r.x(), r.y(), r.width(), r.height()};
}
void Context::strokeRect(const Rect& r) {
  push(Op::StrokeRect).n = {r.x(), r.y(), r.width(), r.height()};
}
void Context::clearRect(const Rect& r) {
  push(Op::ClearRect).n = {r.x(), r.y(), r.width(), r.height()};
}
// Records three ops: beginPath, addEllipse and drawPath with mode Fill (0).
void Context::fillEllipseInRect(const Rect& r) {
  beginPath();
  addEllipseInRect(r);
  fillPath();
}
void Context::strokeEllipseInRect(const Rect& r) {
  beginPath();
  addEllipseInRect(r);
  strokePath();
}

void Context::drawLinearGradient(const Gradient& g, Point s, Point e, unsigned options) {
  Op& op = push(Op::LinearGradient);
  op.gradient = g;
  op.n = {s.x, s.y, e.x, e.y};
  // The gradient option bits are stored in mode.
  op.mode = static_cast<int>(options);
}

void Context::drawRadialGradient(const Gradient& g, Point sc, double sr, Point ec, double er,
                                 unsigned options) {
  Op& op = push(Op::RadialGradient);
  op.gradient = g;
  op.n = {sc.x, sc.y, sr, ec.x, ec.y, er};
  op.mode = static_cast<int>(options);
}

void Context::drawImage(const Rect& r, ImagePtr image) {
  // A null image records nothing.
  if (!image) return;
  Op& op = push(Op::DrawImage);
  op.n = {r.x(), r.y(), r.width(), r.height()};
  op.image = std::move(image);
}

void Context::drawText(const std::string& text, const Rect& r, const Font& font, Color color,
                       TextAlignment alignment, LineBreakMode mode) {
  Op& op = push(Op::DrawText);
  op.text = text;
  // The line-break mode travels as the fifth number, and the alignment goes in mode.
  op.n = {r.x(), r.y(), r.width(), r.height(), static_cast<double>(mode)};
  op.font = font;
  op.color = color;
  op.mode = static_cast<int>(alignment);
}

void Context::drawTextAtPoint(const std::string& text, Point p, const Font& font, Color color) {
  // Uses a zero-sized rectangle at the point, with left alignment and word wrapping.
  drawText(text, Rect(p.x, p.y, 0, 0), font, color);
}

std::vector<std::string> Context::describe() const {
  // Indexed by op.kind, so this order must match Op::Kind exactly.
  static const char* names[] = {
      "save",           "restore",     "concatCTM", "setFillColor", "setStrokeColor", "setLineWidth",
      "setLineCap",     "setLineJoin", "setAlpha",  "beginPath",    "moveTo",         "lineTo",
      "curveTo",        "quadCurveTo", "arc",       "addRect",      "addEllipse",     "closePath",
      "drawPath",       "clip",        "fillRect",  "strokeRect",   "clearRect",      "linearGradient",
      "radialGradient", "drawImage",   "drawText"};
  std::vector<std::string> lines;
  for (const auto& op : ops_) {
    std::string line = names[op.kind];
    switch (op.kind) {
      case Op::SetFillColor:
      case Op::SetStrokeColor:
        line += " " + op.color.description();
        break;
      case Op::FillRect:
      case Op::StrokeRect:
      case Op::ClearRect:
      case Op::AddRect:
      case Op::AddEllipse:
      case Op::DrawImage:
        line += " " + toString(Rect(op.n[0], op.n[1], op.n[2], op.n[3]));
        break;
      case Op::DrawPath:
      case Op::SetLineCap:
      case Op::SetLineJoin:
        line += base::format(" %d", op.mode);
        break;
      case Op::DrawText:
        line += " \"" + op.text + "\" " + toString(Rect(op.n[0], op.n[1], op.n[2], op.n[3])) + " " +
                op.color.description();
        break;
      default:
        // Every number is printed with %g, for example "moveTo 3 4"; kinds with no numbers, such
        // as save, print just the name. Gradients print only their numbers, and text ops omit the
        // font and alignment.
        for (double v : op.n) line += base::format(" %g", v);
        break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

namespace {
// Each thread has its own current context, and it starts out null.
thread_local Context* tCurrent = nullptr;
}

Context* currentContext() {
  return tCurrent;
}

// Remembering the previous context lets nested scopes restore it; scopes must end in reverse order
// of creation.
ContextScope::ContextScope(Context* ctx) : previous_(tCurrent) {
  tCurrent = ctx;
}
ContextScope::~ContextScope() {
  tCurrent = previous_;
}

// A scale of 0 or below falls back to the screen scale. Because ctx_ is declared before scope_,
// the scope gets a constructed context and is destroyed first.
ImageContext::ImageContext(Size size, bool opaque, double scale)
    : size_(size),
      opaque_(opaque),
      scale_(scale > 0 ? scale : device::Environment::shared().screen().scale),
      scope_(&ctx_) {}

ImagePtr ImageContext::image() const {
  // Renders the whole recording again on every call.
  return detail::renderRecording(ctx_, size_, opaque_, scale_);
}

}  // namespace ui
