/*
 * Draws the spinner's eight dots and turns them by setting the view's rotation transform from a
 * repeating timer. startAnimation replaces any earlier timer, and stopAnimation invalidates and
 * drops it; the destructor invalidates a timer still held. Each tick adds kStepDegrees to an angle
 * kept in 0 to 355.
 */
#include "src/app/base/ZQProgressView.h"

#include <cmath>
#include <numbers>

#include "platform/base/sequence_checker.h"

namespace {

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

}  // namespace

ZQProgressView::ZQProgressView(ui::Rect frame) : ZQView(frame) {
  LW_DCHECK_MAIN_THREAD();
}

ZQProgressView::~ZQProgressView() {
  if (timer_) timer_->invalidate();
}

void ZQProgressView::startAnimation() {
  LW_DCHECK_MAIN_THREAD();
  // A second timer would double the speed and outlive stopAnimation, so the old one goes first.
  if (timer_) timer_->invalidate();
  auto self = std::static_pointer_cast<ZQProgressView>(shared_from_this());
  timer_ = ui::scheduleTimer<ZQProgressView>(self, kStepInterval, true,
                                             [](ZQProgressView& v, base::Timer&) { v.updateProgress(); });
}

void ZQProgressView::stopAnimation() {
  LW_DCHECK_MAIN_THREAD();
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void ZQProgressView::updateProgress() {
  LW_DCHECK_MAIN_THREAD();
  // Example: 355 + 5 wraps to 0, so the angle never grows past one turn.
  progressAngle_ = (progressAngle_ + kStepDegrees) % 360;
  setTransform(ui::AffineTransform::rotation(radians(progressAngle_)));
}

void ZQProgressView::drawRect(ui::Context& ctx, const ui::Rect& rect) {
  LW_DCHECK_MAIN_THREAD();
  ctx.clearRect(rect);
  ctx.setFillColor(ui::Color::whiteColor());
  for (int i = 0; i < 8; ++i) {
    double a = radians(progressAngle_ + 45.0 * i);
    // Radii fall by a third of a point per dot: 5 for the first, about 2.67 for the eighth.
    double r = 5 - i / 3.0;
    // Dots sit 45 degrees apart, 20 points from the middle of the drawn rect.
    double cx = rect.midX() + 20 * std::sin(a);
    double cy = rect.midY() + 20 * std::cos(a);
    ctx.fillEllipseInRect(ui::Rect(cx - r, cy - r, 2 * r, 2 * r));
  }
}
