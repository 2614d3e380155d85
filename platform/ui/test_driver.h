#pragma once
// ui::TestDriver: plays the user and reads the screen, for tests and the phone runner.
//
// Touches go through hit testing like a finger: tap(point) finds the deepest view at the point in the
// topmost visible window, offers the tap to gesture recognizers (see gesture_recognizer.h) and plays
// touchesBegan/Ended (or Cancelled) on the view, so buttons send their target-actions. Typing goes
// through the text field's delegate. Dragging a scroll view plays the delegate calls of a user's drag
// and, by default, runs the main loop until the scroll view has settled.
//
// Reading: labels are the visible labels' texts in tree order; toasts are the texts of visible labels
// inside a visible view tagged kToastTag; alerts are the visible alerts. dump() writes the tree as
// indented text: class, frame, tag, content text, hidden flag.
//
// The clock: advance(seconds) runs the main run loop until base::now() has moved on by that much. With
// a VirtualClock installed (as in tests) that takes no real time; timers fire at their virtual dates.
// Everything runs on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

namespace ui {

// The tag of the view that holds a toast's label.
inline constexpr int kToastTag = 0x70A57;

class TestDriver {
 public:
  // Drives the key window (or the topmost visible one) at each call.
  TestDriver() = default;
  explicit TestDriver(std::shared_ptr<Window> window) : window_(std::move(window)) {}

  std::shared_ptr<Window> window() const;

  // ---- Touches. Each answers the view that was hit (null: nothing took the tap).
  std::shared_ptr<View> tap(Point windowPoint, int tapCount = 1);
  // Taps the centre of the view (as hit testing then finds it).
  std::shared_ptr<View> tap(const View& view, int tapCount = 1);
  // Taps the first visible view with the tag; null when there is none.
  std::shared_ptr<View> tapTag(int tag, int tapCount = 1);
  // Taps the first visible button whose current title is `title`.
  std::shared_ptr<View> tapButton(const std::string& title);

  // ---- Keyboard
  // Types the text one character at a time (each asking the delegate); answers the resulting text.
  std::string type(TextField& field, const std::string& text);
  std::string type(TextView& view, const std::string& text);
  void deleteBackward(TextField& field, int count = 1);
  bool pressReturn(TextField& field);

  // ---- Scrolling. `translation` is the finger's movement; `fling` lifts the finger while moving.
  void drag(ScrollView& view, Point translation, bool fling = true, bool settle = true);
  // Two fingers spread (factor above 1) or pinched about the middle of the visible area.
  bool pinch(ScrollView& view, double factor);

  // ---- Clock and loop
  void advance(double seconds);
  // Runs what is due now (queued blocks, due timers) without moving the clock, and the display pass.
  void runPending();
  // Runs the main loop until `done` holds or `timeout` of real time passes, then the display pass;
  // returns whether `done` held. While `holdClock()` is true (the app waits for a reply that is on
  // its way on another thread) it only takes what has arrived, without moving a virtual clock, so a
  // time-out of the app cannot fire before a reply that is already coming; the clock stops in the
  // very pass that sends something on its way, so what the reply starts runs at the same virtual time
  // however long the reply takes.
  bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> timeout,
                const std::function<bool()>& holdClock = {});

  // ---- Reading the screen
  std::vector<std::string> labels() const;
  std::vector<std::string> toasts() const;
  std::vector<std::shared_ptr<AlertView>> alerts() const { return AlertView::visibleAlerts(); }
  // Answers the newest visible alert; false when there is none or no such button.
  bool answerAlert(int buttonIndex);
  bool answerAlert(const std::string& buttonTitle);
  // The first visible view with the tag in the window, null when none.
  std::shared_ptr<View> find(int tag) const;
  // Whether the view is on screen: in a visible window, not hidden, with no hidden ancestor or alpha 0.
  static bool isVisible(const View& view);
  std::string dump() const;
  static std::string dump(View& root);
  // Writes a PNG of the driven window, or of the whole screen (every visible window at its frame) when
  // the driver follows the key window (files::writeAtomically: a regular file or a new one, private);
  // on failure *error (when given) says why.
  bool screenshot(const std::string& path, base::ErrorPtr* error = nullptr) const;

 private:
  std::shared_ptr<Window> window_;
};

}  // namespace ui
