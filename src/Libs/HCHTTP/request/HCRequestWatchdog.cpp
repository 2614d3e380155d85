/*
 * Decides when a request has been silent too long and counts its retries. It also keeps one
 * repeating status timer on the run loop that can be paused without unscheduling it. Activity
 * times are stored as given, and all checks compare them with the caller's `now`.
 */
#include "src/Libs/HCHTTP/request/HCRequestWatchdog.h"

#include "platform/base/clock.h"
#include "platform/base/runloop.h"

void HCRequestWatchdog::noteActivity(double now) {
  lastActivity_ = now;
}

// Example with a 10 s limit and an upload of 32 KB out of a 64 KB buffer. At 12 s idle this
// answers false (12 ≤ 15), and at 16 s it answers true. Once more than the buffer has been sent,
// 12 s already times out.
bool HCRequestWatchdog::silentTooLong(double now, const Upload& upload) const {
  double limit = timeOut_;
  if (!lastActivity_ || limit <= 0) return false;
  double idle = now - *lastActivity_;
  if (idle <= limit) return false;
  if (!upload.hasBody) return true;
  if (upload.bufferSize > 0 && upload.bytesSent > upload.bufferSize) return true;
  return idle > 1.5 * limit;
}

bool HCRequestWatchdog::takeTimeoutRetry(int allowed) {
  // With `allowed` 2, the first two calls count 0→1→2 and later calls answer false.
  if (allowed <= retryCount_) return false;
  ++retryCount_;
  return true;
}

bool HCRequestWatchdog::beginConnectionRetry() {
  // Connection retries share the count with time-out retries, so any earlier retry rules one out.
  if (retryCount_ != 0) return false;
  retrying_ = true;
  return true;
}

void HCRequestWatchdog::endConnectionRetry() {
  retrying_ = false;
  ++retryCount_;
}

void HCRequestWatchdog::startTimer(double now, const std::string& mode, std::function<void()> tick) {
  noteActivity(now);
  auto timer = base::Timer::create(kStatusInterval, true, [tick = std::move(tick)](base::Timer&) { tick(); });
  // Scheduled before it replaces the one before: out of memory, the one before stays in place.
  base::RunLoop::current()->addTimer(timer, mode);
  setTimer(timer);
}

void HCRequestWatchdog::setTimer(std::shared_ptr<base::Timer> timer) {
  // Passing the current timer again does not invalidate it.
  if (timer_ && timer_ != timer) timer_->invalidate();
  timer_ = std::move(timer);
}

void HCRequestWatchdog::pauseTimer() {
  // The timer stays scheduled and only its fire date moves, so pausing and resuming need no new
  // allocation.
  if (timer_) timer_->setFireDate(base::kDistantFuture);
}

void HCRequestWatchdog::resumeTimer(double now) {
  if (timer_) timer_->setFireDate(now + kStatusInterval);
}
