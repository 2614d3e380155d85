#pragma once

// Timers on a run loop, and delayed calls that can be cancelled by their target.
//
// A Timer fires on the thread of the run loop it was added to, while that loop runs in a mode the
// timer was added for, once its fire date (on base::now()) has passed. A repeating timer then moves
// its fire date on by whole intervals past now (missed firings are skipped, not bunched); a one-shot
// timer is invalidated after its callback returns, unless the callback moved its fire date on.
//
// The run loop holds a scheduled timer while it is valid; invalidate() releases it and its callback
// (and so anything the callback captured). After invalidate() returns on the loop's thread — also from
// inside the timer's own callback — the callback is never called again. Capture targets weakly.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/runloop.h"

namespace base {

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  // A timer first due `interval` seconds from now, not yet scheduled: add it with RunLoop::addTimer.
  // A repeating timer's interval is at least 0.1 ms.
  static std::shared_ptr<Timer> create(double interval, bool repeats, Callback callback);
  // A timer first due at `fireDate`.
  static std::shared_ptr<Timer> createAt(double fireDate, double interval, bool repeats, Callback callback);
  // Creates a timer and adds it to the calling thread's run loop in the default mode.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);

  // Calls the callback now, on the calling thread. A one-shot timer is invalidated afterwards; a
  // repeating one keeps its schedule. Does nothing on an invalid timer.
  void fire();
  void invalidate();
  bool isValid() const { return valid_.load(); }

  double fireDate() const { return fireDate_.load(); }
  // Moves the next firing; any thread.
  void setFireDate(double date);
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }

  Timer(double fireDate, double interval, bool repeats, Callback callback);

 private:
  friend class RunLoop;
  std::shared_ptr<const Callback> callback() const;

  std::atomic<double> fireDate_;
  const double interval_;
  const bool repeats_;
  const uint64_t seq_;
  std::atomic<bool> valid_{true};
  mutable std::mutex mu_;
  std::shared_ptr<const Callback> callback_;
  std::weak_ptr<RunLoop> loop_;
};

// Calls `fn` after `delay` seconds on the calling thread's run loop (default mode), unless cancelled
// first. `target` is held weakly: if it is gone when the call is due, nothing happens; while `fn` runs
// the target is kept alive.
void performAfterDelay(const std::weak_ptr<void>& target, double delay, std::function<void()> fn);
// Cancels every call that performAfterDelay() queued for `target` on the calling thread's run loop.
void cancelPreviousPerformRequests(const std::weak_ptr<void>& target);

}  // namespace base
