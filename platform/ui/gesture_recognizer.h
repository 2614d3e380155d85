#pragma once
// ui::GestureRecognizer and ui::TapGestureRecognizer: gestures attached to a view.
//
// A recognizer is owned by its view (View::addGestureRecognizer); its link back to the view is cleared
// when the view drops it. Actions are target-action pairs: the target is held weakly and an action
// whose target is gone is skipped; an action added without a target always runs. A recognized tap runs
// the actions on the main thread, in the order they were added.
//
// Touch delivery (the test driver plays the finger): a tap at a point goes to the hit-tested view; the
// enabled tap recognizers of that view and of its superviews, nearest first, whose delegate (when set)
// lets them receive the touch and whose tap and touch counts match, recognize it. When the hit view is
// an enabled control, only recognizers attached to the control itself may take the tap (the control
// keeps its own touches). A recognizer with cancelsTouchesInView (the default) that recognized makes
// the view see touchesCancelled instead of touchesEnded.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/geometry.h"

namespace ui {

class View;
class GestureRecognizer;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, Point /*windowLocation*/) {
    return true;
  }
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  enum class State { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };
  using Action = std::function<void(GestureRecognizer&)>;

  virtual ~GestureRecognizer() = default;

  void addTarget(std::weak_ptr<void> target, Action action);
  void addAction(Action action) { addTarget({}, std::move(action)); }
  void removeAllTargets() { actions_.clear(); }

  std::shared_ptr<View> view() const;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  State state() const { return state_; }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  // The location of the gesture (the last touch) in `view`'s coordinates (window's when null).
  Point locationInView(const View* view) const;

  // Offers a finished tap to the recognizer; true when it recognized it (and ran its actions).
  virtual bool handleTap(Point windowLocation, int tapCount, int touches) = 0;

 protected:
  bool shouldReceive(Point windowLocation);
  void fire(State state);

  Point location_;

 private:
  friend class View;
  void attachTo(View* view) { view_ = view; }

  struct Target {
    std::weak_ptr<void> target;
    bool hasTarget;
    Action action;
  };
  View* view_ = nullptr;
  std::vector<Target> actions_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  State state_ = State::Possible;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<TapGestureRecognizer> create() { return std::make_shared<TapGestureRecognizer>(); }
  int numberOfTapsRequired() const { return taps_; }
  void setNumberOfTapsRequired(int n) { taps_ = n; }
  int numberOfTouchesRequired() const { return touches_; }
  void setNumberOfTouchesRequired(int n) { touches_ = n; }
  bool handleTap(Point windowLocation, int tapCount, int touches) override;

 private:
  int taps_ = 1;
  int touches_ = 1;
};

}  // namespace ui
