/*
 * Drives the UI as a user would and reads it back, for tests. A tap turns a window point into the
 * deepest hit view, offers the tap to gesture recognizers up the superview chain and then plays
 * the touch phases on that view. Typing, dragging and pinching call the target view's own input
 * methods one step at a time. The clock moves only through the main run loop, and most actions end
 * with flushDisplay() so the next hit test or read sees laid-out views. Readers walk view trees in
 * pre-order and keep only the views that isVisible() accepts.
 */
#include "platform/ui/test_driver.h"

#include <thread>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/runloop.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/screenshot.h"

namespace ui {
namespace {

// Pre-order: fn sees a view before any of its subviews.
void walk(View& v, const std::function<void(View&)>& fn) {
  fn(v);
  auto children = v.subviews();
  for (auto& c : children) walk(*c, fn);
}

// Splits UTF-8 text into characters (a byte that starts no valid sequence is one character).
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four; continuation bytes are not checked. For "é" (C3 A9) c>>5 is 6, so both bytes form one
  // entry. A sequence cut off at the end is clamped to the bytes that are left.
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    n = std::min(n, text.size() - i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

// Resolved at each call, so a default driver follows whichever window is key at that moment.
std::shared_ptr<Window> TestDriver::window() const {
  return window_ ? window_ : Window::keyWindow();
}

// Walks up to the root. Any view on the way that is hidden, or whose alpha is at or below 0.01,
// makes the answer false, and the root must be a Window, so a view in a detached tree is never
// visible.
bool TestDriver::isVisible(const View& view) {
  const View* v = &view;
  for (; v; v = v->superviewPtr()) {
    if (v->isHidden() || v->alpha() <= 0.01) return false;
    if (!v->superviewPtr()) break;
  }
  return v && dynamic_cast<const Window*>(v) != nullptr;
}

std::shared_ptr<View> TestDriver::tap(Point p, int tapCount) {
  // Flushing first completes pending layout, so the hit test sees current frames.
  flushDisplay();
  std::vector<std::shared_ptr<Window>> windows;
  if (window_)
    windows.push_back(window_);
  else
    windows = Window::allWindows();
  std::shared_ptr<View> hit;
  std::shared_ptr<Window> win;
  // Windows are tried from the back of the list, topmost first. The first whose hitTest answers a
  // view takes the tap, and win keeps that window for the touch.
  for (auto it = windows.rbegin(); it != windows.rend() && !hit; ++it) {
    hit = (*it)->hitTest((*it)->convertPointFromView(p, nullptr));
    win = *it;
  }
  if (!hit) return nullptr;
  Touch touch{p, tapCount, Touch::Phase::Began, hit, win};
  hit->touchesBegan({touch});
  auto* control = dynamic_cast<Control*>(hit.get());
  // An enabled control keeps the tap for itself: only its own recognizers are offered it, not
  // those of its ancestors.
  bool controlTakesIt = control && control->isEnabled();
  bool cancel = false;
  bool recognized = false;
  // Recognizers are tried from the hit view outward, and the first that handles the tap ends the
  // search.
  for (View* v = hit.get(); v && !recognized; v = v->superviewPtr()) {
    if (controlTakesIt && v != hit.get()) break;
    auto recognizers = v->gestureRecognizers();
    for (auto& g : recognizers) {
      if (g->handleTap(p, tapCount, 1)) {
        recognized = true;
        cancel = g->cancelsTouchesInView();
        break;
      }
    }
  }
  // A recognizer that cancels touches in its view makes the hit view get touchesCancelled instead
  // of touchesEnded, with the same Touch.
  touch.phase = cancel ? Touch::Phase::Cancelled : Touch::Phase::Ended;
  if (cancel)
    hit->touchesCancelled({touch});
  else
    hit->touchesEnded({touch});
  // Flushing again lays out what the tap changed before the caller reads the screen.
  flushDisplay();
  return hit;
}

std::shared_ptr<View> TestDriver::tap(const View& view, int tapCount) {
  Rect b = view.bounds();
  // The centre is converted to window coordinates and goes through hit testing, so when another
  // view covers that centre, the covering view gets the tap.
  return tap(view.convertPointToView(b.center(), nullptr), tapCount);
}

std::shared_ptr<View> TestDriver::find(int tag) const {
  auto w = window();
  if (!w) return nullptr;
  std::shared_ptr<View> found;
  // The first match in pre-order wins, so an ancestor with the tag comes before its subviews.
  walk(*w, [&](View& v) {
    if (!found && v.tag() == tag && isVisible(v)) found = v.shared_from_this();
  });
  return found;
}

std::shared_ptr<View> TestDriver::tapTag(int tag, int tapCount) {
  auto v = find(tag);
  return v ? tap(*v, tapCount) : nullptr;
}

std::shared_ptr<View> TestDriver::tapButton(const std::string& title) {
  auto w = window();
  if (!w) return nullptr;
  std::shared_ptr<View> found;
  walk(*w, [&](View& v) {
    auto* b = dynamic_cast<Button*>(&v);
    if (!found && b && b->currentTitle() == title && isVisible(v)) found = v.shared_from_this();
  });
  return found ? tap(*found) : nullptr;
}

std::string TestDriver::type(TextField& field, const std::string& text) {
  // characters() keeps each multi-byte character whole, so each insertText call gets a complete
  // character and the delegate is asked once per character. The result is the text afterwards,
  // which differs from the input when the delegate refused a change.
  for (const auto& ch : characters(text)) field.insertText(ch);
  flushDisplay();
  return field.text();
}

std::string TestDriver::type(TextView& view, const std::string& text) {
  for (const auto& ch : characters(text)) view.insertText(ch);
  flushDisplay();
  return view.text();
}

void TestDriver::deleteBackward(TextField& field, int count) {
  for (int i = 0; i < count; ++i) field.deleteBackward();
  flushDisplay();
}

bool TestDriver::pressReturn(TextField& field) {
  return field.pressReturn();
}

bool TestDriver::pinch(ScrollView& view, double factor) {
  // Holds a reference so the view stays alive through the gesture even if something run during it
  // drops the view.
  auto keep = view.shared_from_this();
  const Point offset = view.contentOffset();
  const Size size = view.bounds().size;
  // The pinch centre is the middle of the visible area in content coordinates: offset (0, 300)
  // with bounds 320×480 gives (160, 540).
  const bool zoomed = view.pinch(factor, {offset.x + size.width / 2, offset.y + size.height / 2});
  runPending();
  return zoomed;
}

void TestDriver::drag(ScrollView& view, Point translation, bool fling, bool settle) {
  auto keep = view.shared_from_this();
  view.beginDragging();
  constexpr int kSteps = 5;
  // The translation is split into five equal moves: (0, -100) becomes five drags of -20, and a
  // fling then lifts with velocity (0, 400).
  for (int i = 0; i < kSteps; ++i) view.dragBy(Point{translation.x / kSteps, translation.y / kSteps});
  // The offset moves against the finger; a flick carries on at about four times the drag per second.
  Point velocity = fling ? Point{-translation.x * 4, -translation.y * 4} : Point{0, 0};
  view.endDragging(velocity);
  if (settle) {
    auto loop = base::RunLoop::main();
    // Frames come every 1/60 s for 0.3 s; the bound keeps a stuck animation from looping forever.
    for (int frames = 0; view.isDecelerating() && frames < 120; ++frames)
      loop->runMode(base::kDefaultRunLoopMode, base::now() + 1.0 / 60);
  }
  flushDisplay();
}

void TestDriver::advance(double seconds) {
  // Zero or negative seconds skip the run and only run what is due now.
  if (seconds > 0) base::RunLoop::main()->runUntil(base::now() + seconds);
  runPending();
}

void TestDriver::runPending() {
  auto loop = base::RunLoop::main();
  // Each pass gets now as its limit, so the clock does not move. Eight passes let work queued by
  // one pass, such as a block that queues another, run in a later pass.
  for (int i = 0; i < 8; ++i) loop->runMode(base::kDefaultRunLoopMode, base::now(), true);
  flushDisplay();
}

bool TestDriver::runUntil(const std::function<bool()>& done, std::chrono::duration<double> timeout,
                          const std::function<bool()>& holdClock) {
  // The timeout is measured on the steady clock, in real time, so it holds even when base::now()
  // follows a virtual clock.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
  auto loop = base::RunLoop::main();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // While holdClock() is true, only due work runs, and the thread yields so the other thread can
    // make progress on its reply.
    if (holdClock && holdClock()) {
      runPending();
      std::this_thread::yield();
    } else if (holdClock) {
      // A slice of the clock ends in the pass that sends something on its way (a timer that starts a
      // request), so the clock stands still from that moment, not from the slice's end: what the
      // reply starts (a countdown) then runs at the same virtual time in every run.
      loop->runModeUntil(
          base::kDefaultRunLoopMode, [&] { return done() || holdClock(); }, base::now() + 0.05);
    } else {
      // Without holdClock the loop runs in slices of 0.05 s of base::now(), each ending early once
      // done holds.
      loop->runModeUntil(base::kDefaultRunLoopMode, done, base::now() + 0.05);
    }
  }
  // A last pending pass runs what the final slice queued before the caller reads the result.
  runPending();
  return true;
}

std::vector<std::string> TestDriver::labels() const {
  std::vector<std::string> out;
  // Every window is read, not only the driven one.
  for (auto& w : Window::allWindows())
    walk(*w, [&](View& v) {
      if (auto* l = dynamic_cast<Label*>(&v); l && !l->text().empty() && isVisible(v))
        out.push_back(l->text());
    });
  return out;
}

std::vector<std::string> TestDriver::toasts() const {
  std::vector<std::string> out;
  for (auto& w : Window::allWindows())
    walk(*w, [&](View& v) {
      // Only a visible view with the toast tag is searched, then its whole subtree, so a toast's
      // label is found at any depth.
      if (v.tag() != kToastTag || !isVisible(v)) return;
      walk(v, [&](View& inner) {
        if (auto* l = dynamic_cast<Label*>(&inner); l && !l->text().empty() && isVisible(inner))
          out.push_back(l->text());
      });
    });
  return out;
}

bool TestDriver::answerAlert(int buttonIndex) {
  auto alerts = AlertView::visibleAlerts();
  if (alerts.empty()) return false;
  // The last of visibleAlerts() is taken as the newest one.
  bool ok = alerts.back()->clickButtonAtIndex(buttonIndex);
  flushDisplay();
  return ok;
}

bool TestDriver::answerAlert(const std::string& buttonTitle) {
  auto alerts = AlertView::visibleAlerts();
  if (alerts.empty()) return false;
  return answerAlert(alerts.back()->indexOfButtonWithTitle(buttonTitle));
}

std::string TestDriver::dump(View& root) {
  std::string out;
  std::function<void(View&, int)> rec = [&](View& v, int depth) {
    // Each level of depth indents two spaces.
    out.append(size_t(depth) * 2, ' ');
    out += v.className() + " " + toString(v.frame());
    if (v.tag()) out += base::format(" tag=%d", v.tag());
    std::string text = v.debugText();
    if (!text.empty()) out += " \"" + text + "\"";
    if (v.isHidden()) out += " hidden";
    // Alpha is printed only below 1, with %g, so 0.5 shows as alpha=0.5.
    if (v.alpha() < 1) out += base::format(" alpha=%g", v.alpha());
    out += "\n";
    for (auto& c : v.subviews()) rec(*c, depth + 1);
  };
  rec(root, 0);
  return out;
}

std::string TestDriver::dump() const {
  auto w = window();
  return w ? dump(*w) : std::string();
}

bool TestDriver::screenshot(const std::string& path, base::ErrorPtr* error) const {
  auto w = window();
  if (!w) {
    // The error has domain "ui" and code 1.
    if (error) *error = base::Error::make("ui", 1, "there is no window");
    return false;
  }
  // A driver of one window shows that window; otherwise the screen, with every window on it.
  if (window_) return writeWindowScreenshotPNG(*w, path, error);
  return writeScreenScreenshotPNG(path, error);
}

}  // namespace ui
