/*
 * Keeps the process clock in shared atomics: the virtual flag, the virtual date, the driving
 * thread's id and the settle wait. VirtualClock saves all four on construction and restores them
 * on destruction, so nested clocks unwind in order. Each change wakes every run loop so that it
 * reads the time again. The virtual date only rises, through moveTo.
 */
#include "platform/base/clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "platform/base/runloop.h"

namespace base {
namespace {

// Stored last with release and read with acquire, so a reader that sees true also sees the date
// and driver stored before it.
std::atomic<bool> gVirtual{false};
std::atomic<double> gVirtualNow{0};
std::atomic<long> gDriverTid{0};
std::atomic<double> gSettle{0.1};

long currentTid() {
  return static_cast<long>(::syscall(SYS_gettid));
}

void moveTo(double date) {
  double cur = gVirtualNow.load();
  // A failed exchange reloads cur, so a later date set by another thread is never lowered; an
  // earlier or equal date leaves the clock as is.
  while (date > cur && !gVirtualNow.compare_exchange_weak(cur, date)) {
  }
}

}  // namespace

double now() {
  if (gVirtual.load(std::memory_order_acquire)) return gVirtualNow.load();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool usingVirtualClock() {
  return gVirtual.load(std::memory_order_acquire);
}

VirtualClock::VirtualClock(double start)
    : prevVirtual_(gVirtual.load()),
      prevNow_(gVirtualNow.load()),
      prevDriver_(gDriverTid.load()),
      prevSettle_(gSettle.load()) {
  gVirtualNow.store(start);
  gDriverTid.store(currentTid());
  gVirtual.store(true, std::memory_order_release);
  detail::wakeAllRunLoops();
}

VirtualClock::~VirtualClock() {
  gVirtualNow.store(prevNow_);
  gDriverTid.store(prevDriver_);
  gSettle.store(prevSettle_);
  gVirtual.store(prevVirtual_, std::memory_order_release);
  detail::wakeAllRunLoops();
}

double VirtualClock::now() const {
  return gVirtualNow.load();
}

void VirtualClock::advance(double seconds) {
  // The negated test also returns for NaN.
  if (!(seconds > 0)) return;
  advanceTo(gVirtualNow.load() + seconds);
}

void VirtualClock::advanceTo(double date) {
  moveTo(date);
  detail::wakeAllRunLoops();
}

double VirtualClock::settleTime() {
  return gSettle.load();
}
void VirtualClock::setSettleTime(double realSeconds) {
  // Negative values and NaN become 0.
  gSettle.store(realSeconds > 0 ? realSeconds : 0);
}

namespace detail {

bool isVirtualClockDriver() {
  return usingVirtualClock() && gDriverTid.load() == currentTid();
}

void advanceVirtualClockTo(double date) {
  moveTo(date);
  wakeAllRunLoops();
}

}  // namespace detail
}  // namespace base
