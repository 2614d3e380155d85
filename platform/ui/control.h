#pragma once
// ui::Control: a view that turns touches into control events and reports them by target-action.
//
// Targets are held weakly: an action whose target is gone is skipped. An action added without a target
// (an empty weak_ptr) always runs; a widget that builds its controls in its constructor, before it is
// owned by a shared_ptr, can use that and capture itself, since it owns the control. Actions run on the
// main thread in the order they were added, with the control as sender.
//
// Touches: touch-down highlights and sends TouchDown; a touch that ends inside sends TouchUpInside,
// outside TouchUpOutside; a cancelled touch sends TouchCancel. A disabled control sends nothing and
// takes no touches.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

enum ControlEvents : unsigned {
  kControlEventTouchDown = 1 << 0,
  kControlEventTouchDownRepeat = 1 << 1,
  kControlEventTouchDragInside = 1 << 2,
  kControlEventTouchDragOutside = 1 << 3,
  kControlEventTouchDragEnter = 1 << 4,
  kControlEventTouchDragExit = 1 << 5,
  kControlEventTouchUpInside = 1 << 6,
  kControlEventTouchUpOutside = 1 << 7,
  kControlEventTouchCancel = 1 << 8,
  kControlEventValueChanged = 1 << 12,
  kControlEventEditingDidBegin = 1 << 16,
  kControlEventEditingChanged = 1 << 17,
  kControlEventEditingDidEnd = 1 << 18,
  kControlEventEditingDidEndOnExit = 1 << 19,
  kControlEventAllTouchEvents = 0x00000FFF,
  kControlEventAllEditingEvents = 0x000F0000,
  kControlEventAllEvents = 0xFFFFFFFF,
};

enum ControlState : unsigned {
  kControlStateNormal = 0,
  kControlStateHighlighted = 1 << 0,
  kControlStateDisabled = 1 << 1,
  kControlStateSelected = 1 << 2,
};

enum class ControlContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ControlContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;
  using View::View;

  void addTarget(std::weak_ptr<void> target, Action action, unsigned events);
  void addAction(Action action, unsigned events) { addTarget({}, std::move(action), events); }
  // Removes the target's actions for the events (all targets' when target is empty).
  void removeTarget(const std::weak_ptr<void>& target, unsigned events);
  void sendActionsForControlEvents(unsigned events);
  size_t actionCount() const { return actions_.size(); }

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  unsigned state() const;
  ControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ControlContentHorizontalAlignment a);
  ControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ControlContentVerticalAlignment a);

  std::shared_ptr<View> hitTest(Point p) override;
  void touchesBegan(const std::vector<Touch>& touches) override;
  void touchesMoved(const std::vector<Touch>& touches) override;
  void touchesEnded(const std::vector<Touch>& touches) override;
  void touchesCancelled(const std::vector<Touch>& touches) override;

 protected:
  virtual void stateDidChange() {
    setNeedsLayout();
    setNeedsDisplay();
  }

 private:
  struct Target {
    std::weak_ptr<void> target;
    bool hasTarget;
    Action action;
    unsigned events;
  };
  std::vector<Target> actions_;
  bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false;
  ControlContentHorizontalAlignment hAlign_ = ControlContentHorizontalAlignment::Center;
  ControlContentVerticalAlignment vAlign_ = ControlContentVerticalAlignment::Center;
};

}  // namespace ui
