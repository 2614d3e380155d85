/*
 * Draws a two-colour raised button: touch-down sets the pressed flag, any end of the touch clears
 * it, and each change requests a redraw. drawRect fills the whole rect with the bottom colour,
 * then, only while not pressed, lays a rounded face in the top colour that stops 3 points above
 * the bottom edge.
 */
#include "src/app/widgets/ZQButton.h"

#include <numbers>

#include "platform/base/sequence_checker.h"

ZQButton::ZQButton(ui::Rect frame) : ui::Button(frame) {
  LW_DCHECK_MAIN_THREAD();
  // The button owns these actions, so they may hold the button itself.
  addAction([this](ui::Control&) { touchIn(); }, ui::kControlEventTouchDown);
  addAction([this](ui::Control&) { touchUp(); },
            ui::kControlEventTouchUpInside | ui::kControlEventTouchUpOutside | ui::kControlEventTouchCancel);
}

void ZQButton::setTopColor(std::optional<ui::Color> top, std::optional<ui::Color> bottom) {
  LW_DCHECK_MAIN_THREAD();
  _topColor = top;
  _bottomColor = bottom;
}

void ZQButton::touchIn() {
  isTouch = true;
  setNeedsDisplay();
}

void ZQButton::touchUp() {
  isTouch = false;
  setNeedsDisplay();
}

void ZQButton::drawRect(ui::Context& ctx, const ui::Rect& rect) {
  LW_DCHECK_MAIN_THREAD();
  const double W = rect.width(), H = rect.height(), r = layer().cornerRadius;
  constexpr double pi = std::numbers::pi;
  if (_bottomColor) {
    ctx.setFillColor(*_bottomColor);
    ctx.fillRect(rect);
  }
  if (_topColor && !isTouch) {
    ctx.setFillColor(*_topColor);
    ctx.beginPath();
    // Corner arcs of radius r are joined by straight edges; with W 100, H 40 and r 5 the face
    // spans y 0 to 37, leaving a 3-point strip.
    ctx.addArc(r, r, r, pi, 3 * pi / 2, false);
    ctx.addLineTo(W - r, 0);
    ctx.addArc(W - r, r, r, 3 * pi / 2, 2 * pi, false);
    ctx.addLineTo(W, H - 3 - r);
    ctx.addArc(W - r, H - 3 - r, r, 0, pi / 2, false);
    ctx.addLineTo(r, H - 3);
    ctx.addArc(r, H - 3 - r, r, pi / 2, pi, false);
    ctx.closePath();
    ctx.fillPath();
  }
}
