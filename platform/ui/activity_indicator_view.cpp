/*
 * Draws a still wheel of twelve spokes and records whether it runs. Starting always shows the
 * view; stopping hides it only while hidesWhenStopped is set. Each change asks for a redraw.
 */
#include "platform/ui/activity_indicator_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/painter.h"

namespace ui {

// WhiteLarge gets a 37-point square and the others 20 points; only Gray starts gray. The view
// starts hidden, since it starts stopped.
ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(style == ActivityIndicatorViewStyle::WhiteLarge ? Rect(0, 0, 37, 37) : Rect(0, 0, 20, 20)),
      style_(style),
      color_(style == ActivityIndicatorViewStyle::Gray ? Color::grayColor() : Color::whiteColor()) {
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
  setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool v) {
  hidesWhenStopped_ = v;
  // Hidden only while stopped with the flag set, so clearing the flag shows a stopped wheel.
  setHidden(v && !animating_);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

// Spokes run from half to nine tenths of the radius, every 30 degrees. A 20-point view gives r 10,
// spokes from 5 to 9 points out and a last value of 2. The value before it rises from 0.25 on the
// first spoke to 1.0 on the twelfth.
void ActivityIndicatorView::drawContent(Painter& painter) const {
  const Rect b = bounds();
  double r = std::min(b.width(), b.height()) / 2;
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6;
    painter.strokeLine(Point{b.midX() + std::cos(a) * r * 0.5, b.midY() + std::sin(a) * r * 0.5},
                       Point{b.midX() + std::cos(a) * r * 0.9, b.midY() + std::sin(a) * r * 0.9}, color(),
                       0.25 + 0.75 * i / 11.0, std::max(1.0, r / 5));
  }
}

}  // namespace ui
