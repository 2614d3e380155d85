/*
 * Runs a recognizer's actions once a subclass recognizes a gesture. handleTap needs exact tap and
 * touch counts, then asks shouldReceive about the enabled flag, the attached view and the
 * delegate. It then fires with Ended, which runs each action whose target is still alive and
 * resets the state to Possible.
 */
#include "platform/ui/gesture_recognizer.h"

#include "platform/ui/view.h"

namespace ui {

void GestureRecognizer::addTarget(std::weak_ptr<void> target, Action action) {
  if (!action) return;
  // An empty weak_ptr (no target given) never expires; one made from a target does when it goes.
  bool hasTarget = target.owner_before(std::weak_ptr<void>{}) || std::weak_ptr<void>{}.owner_before(target);
  actions_.push_back(Target{std::move(target), hasTarget, std::move(action)});
}

std::shared_ptr<View> GestureRecognizer::view() const {
  return view_ ? view_->weak_from_this().lock() : nullptr;
}

Point GestureRecognizer::locationInView(const View* v) const {
  return v ? v->convertPointFromView(location_, nullptr) : location_;
}

bool GestureRecognizer::shouldReceive(Point windowLocation) {
  if (!enabled_ || !view_) return false;
  auto d = delegate_.lock();
  if (d && !d->gestureRecognizerShouldReceiveTouch(*this, windowLocation)) return false;
  // Stored before shouldBegin, so the delegate can read it through locationInView.
  location_ = windowLocation;
  if (d && !d->gestureRecognizerShouldBegin(*this)) return false;
  return true;
}

void GestureRecognizer::fire(State state) {
  state_ = state;
  // The copied list and the strong self reference let an action change the targets or drop the
  // recognizer while the loop runs.
  auto self = shared_from_this();
  auto actions = actions_;
  for (auto& a : actions) {
    std::shared_ptr<void> keep;
    if (a.hasTarget && !(keep = a.target.lock())) continue;
    a.action(*this);
  }
  state_ = State::Possible;
}

bool TapGestureRecognizer::handleTap(Point windowLocation, int tapCount, int touches) {
  if (tapCount != taps_ || touches != touches_) return false;
  if (!shouldReceive(windowLocation)) return false;
  fire(State::Ended);
  return true;
}

}  // namespace ui
