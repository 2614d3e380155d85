/*
 * Control stores target-action entries and fires those whose event bits match. It derives a state
 * bitmask from its enabled, selected and highlighted flags and calls stateDidChange only on a real
 * change. Touch handling follows one begin, move, end or cancel sequence, using tracking_ so that
 * moves and ends count only after a touch has begun.
 */
#include "platform/ui/control.h"

namespace ui {
namespace {
// An owner-based comparison detects a weak_ptr that never had an owner; an expired target does not
// count as empty.
bool isEmptyWeak(const std::weak_ptr<void>& w) {
  return !w.owner_before(std::weak_ptr<void>{}) && !std::weak_ptr<void>{}.owner_before(w);
}
// Compares control blocks, so it still matches a target that has since expired.
bool sameOwner(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

void Control::addTarget(std::weak_ptr<void> target, Action action, unsigned events) {
  // An empty action or zero events is ignored. hasTarget is fixed here so that a later-expired
  // target can be told apart from "no target".
  if (!action || !events) return;
  bool has = !isEmptyWeak(target);
  actions_.push_back(Target{std::move(target), has, std::move(action), events});
}

void Control::removeTarget(const std::weak_ptr<void>& target, unsigned events) {
  bool all = isEmptyWeak(target);
  for (auto& a : actions_)
    if (all || sameOwner(a.target, target)) a.events &= ~events;
  // Clears only the given bits and drops entries with none left; removing TouchDown from
  // TouchDown|TouchUpInside leaves TouchUpInside.
  std::erase_if(actions_, [](const Target& a) { return a.events == 0; });
}

void Control::sendActionsForControlEvents(unsigned events) {
  // Holding a strong reference keeps the control alive if an action drops its last owner. The lock
  // yields null when no shared_ptr owns the control.
  auto keep = weak_from_this().lock();
  auto actions = actions_;  // an action may add or remove actions
  for (auto& a : actions) {
    if (!(a.events & events)) continue;
    std::shared_ptr<void> target;
    // The locked target stays alive for the duration of the call.
    if (a.hasTarget && !(target = a.target.lock())) continue;
    a.action(*this);
  }
}

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
}

unsigned Control::state() const {
  // The flags combine as bits; highlighted and selected gives 5.
  unsigned s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
  hAlign_ = a;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ControlContentVerticalAlignment a) {
  vAlign_ = a;
  setNeedsLayout();
}

std::shared_ptr<View> Control::hitTest(Point p) {
  // A control takes the touches of its content (title labels, image views) itself.
  auto hit = View::hitTest(p);
  // A descendant that is not itself a control hands the touch to this control.
  if (hit && hit.get() != this && !dynamic_cast<Control*>(hit.get())) return shared_from_this();
  return hit;
}

void Control::touchesBegan(const std::vector<Touch>& touches) {
  if (!enabled_ || touches.empty()) return;
  tracking_ = true;
  setHighlighted(true);
  // A repeated tap sends both bits in one call, so an action registered for both runs once.
  sendActionsForControlEvents(touches.front().tapCount > 1
                                  ? (kControlEventTouchDown | kControlEventTouchDownRepeat)
                                  : kControlEventTouchDown);
}

void Control::touchesMoved(const std::vector<Touch>& touches) {
  if (!tracking_ || touches.empty()) return;
  bool inside = pointInside(touches.front().locationInView(this));
  setHighlighted(inside);
  sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
}

void Control::touchesEnded(const std::vector<Touch>& touches) {
  if (!tracking_ || touches.empty()) return;
  tracking_ = false;
  setHighlighted(false);
  bool inside = pointInside(touches.front().locationInView(this));
  // Enabled is checked again because the control may have been disabled during the touch; the
  // highlight is cleared regardless.
  if (enabled_)
    sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const std::vector<Touch>&) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  // Cancel is sent even if the control was disabled after the touch began.
  sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace ui
