/*
 * Implements Timer and the target-keyed delayed calls built on it. A timer's callback sits behind
 * a shared pointer guarded by `mu_`: fire() copies it out before calling it, and invalidate()
 * moves it out and releases it outside the lock. performAfterDelay() records each queued call in a
 * process-wide map keyed by the target's owner, alongside a one-shot timer whose callback first
 * removes its own entry. cancelPreviousPerformRequests() removes entries from that map and
 * invalidates their timers.
 */
#include "platform/base/timer.h"

#include <algorithm>
#include <map>
#include <vector>

namespace base {
namespace {

// Each constructed timer takes the next number, the first being 1.
std::atomic<uint64_t> gTimerSeq{0};

constexpr double kMinRepeatInterval = 0.0001;

}  // namespace

// A repeating interval of 0 becomes 0.0001 s so it cannot fire back to back; a one-shot's negative
// interval becomes 0.
Timer::Timer(double fireDate, double interval, bool repeats, Callback callback)
    : fireDate_(fireDate),
      interval_(repeats ? std::max(interval, kMinRepeatInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      seq_(++gTimerSeq),
      callback_(std::make_shared<const Callback>(std::move(callback))) {}

std::shared_ptr<Timer> Timer::create(double interval, bool repeats, Callback callback) {
  // The raw interval goes on and the constructor clamps it; a negative delay makes the timer due
  // now.
  return std::make_shared<Timer>(now() + std::max(interval, 0.0), interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::createAt(double fireDate, double interval, bool repeats, Callback callback) {
  return std::make_shared<Timer>(fireDate, interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
  auto timer = create(interval, repeats, std::move(callback));
  RunLoop::current()->addTimer(timer, kDefaultRunLoopMode);
  return timer;
}

std::shared_ptr<const Timer::Callback> Timer::callback() const {
  std::lock_guard lock(mu_);
  return callback_;
}

void Timer::fire() {
  auto cb = callback();
  if (!isValid() || !cb || !*cb) return;
  double scheduledDate = fireDate();
  // Holding `self` keeps the timer alive even if the callback makes the last owner let go of it.
  auto self = shared_from_this();
  detail::invokeGuarded("timer", [&] { (*cb)(*this); });
  // An unchanged fire date shows the callback did not reschedule the one-shot, so it ends here.
  if (!repeats_ && fireDate() == scheduledDate) invalidate();
}

void Timer::invalidate() {
  // Only the first call releases the callback and detaches from the loop; later calls return at
  // once.
  if (!valid_.exchange(false)) return;
  std::shared_ptr<const Callback> dropped;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mu_);
    dropped = std::move(callback_);
    loop = loop_.lock();
  }
  if (loop) loop->forgetTimer(this);
  // `dropped` goes here, outside every lock: the captures' destructors may do anything.
}

void Timer::setFireDate(double date) {
  fireDate_.store(date);
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mu_);
    loop = loop_.lock();
  }
  if (loop) loop->wakeUp();
}

// ---- Delayed calls by target ----

namespace {

struct PendingCall {
  std::weak_ptr<RunLoop> loop;
  std::weak_ptr<Timer> timer;
};

std::mutex& pendingMutex() {
  // Created once and never destroyed, so it stays usable during exit.
  static std::mutex& mu = *new std::mutex;
  return mu;
}

using PendingMap = std::map<std::weak_ptr<void>, std::vector<PendingCall>, std::owner_less<>>;
PendingMap& pendingCalls() {
  static PendingMap& map = *new PendingMap;
  return map;
}

void forgetPending(const std::weak_ptr<void>& target, const Timer* timer) {
  std::lock_guard lock(pendingMutex());
  auto& map = pendingCalls();
  auto it = map.find(target);
  if (it == map.end()) return;
  auto& calls = it->second;
  // Expired timers' entries are swept out along with the one named.
  std::erase_if(calls, [&](const PendingCall& c) {
    auto t = c.timer.lock();
    return !t || t.get() == timer;
  });
  if (calls.empty()) map.erase(it);
}

}  // namespace

void performAfterDelay(const std::weak_ptr<void>& target, double delay, std::function<void()> fn) {
  auto loop = RunLoop::current();
  auto timer = Timer::create(delay, false, [target, fn = std::move(fn)](Timer& t) {
    // The entry goes before `fn` runs, so a cancel from inside `fn` cannot reach this finished
    // call.
    forgetPending(target, &t);
    if (auto strong = target.lock()) fn();
  });
  {
    std::lock_guard lock(pendingMutex());
    auto& calls = pendingCalls()[target];
    try {
      calls.push_back({loop, timer});
    } catch (...) {
      // operator[] may have just made an empty entry, which must not stay.
      if (calls.empty()) pendingCalls().erase(target);
      throw;
    }
  }
  try {
    loop->addTimer(timer, kDefaultRunLoopMode);
  } catch (...) {
    forgetPending(target, timer.get());  // a call that never was cannot be cancelled
    throw;
  }
}

void cancelPreviousPerformRequests(const std::weak_ptr<void>& target) {
  auto loop = RunLoop::current();
  std::vector<std::shared_ptr<Timer>> cancelled;
  {
    std::lock_guard lock(pendingMutex());
    auto& map = pendingCalls();
    auto it = map.find(target);
    if (it == map.end()) return;
    auto& calls = it->second;
    cancelled.reserve(calls.size());  // nothing may fail once calls are being taken out
    std::erase_if(calls, [&](const PendingCall& c) {
      auto callLoop = c.loop.lock();
      // Calls on another live loop are kept; calls whose loop is gone are dropped.
      if (callLoop && callLoop != loop) return false;
      if (auto t = c.timer.lock()) cancelled.push_back(std::move(t));
      return true;
    });
    if (calls.empty()) map.erase(it);
  }
  // Invalidation happens after the mutex is released, since releasing callbacks runs their
  // captures' destructors.
  for (auto& t : cancelled) t->invalidate();
}

}  // namespace base
