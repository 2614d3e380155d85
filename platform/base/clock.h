#pragma once

// The process clock. Every date in the platform layer is a double: seconds since 1970-01-01 UTC.
//
// By default base::now() is the real wall clock. A test may install a VirtualClock; while it is
// installed, now() returns the virtual time, which only moves forward, and only in two ways:
//
//  1. explicitly: VirtualClock::advance(seconds) / advanceTo(date). This moves the time at once and
//     wakes every run loop, so each fires its now-due timers (in fire-date order) the next time it
//     runs. It does not step through intermediate timers: a chain of timers where each schedules the
//     next is run with RunLoop::runUntil() instead (point 2).
//
//  2. by the driving run loop: the run loop of the thread that installed the clock. When that loop
//     runs and has nothing ready (no due timer, no queued block, no ready file descriptor), it moves
//     the clock straight to its next timer (or to the limit date of the run, when that comes first
//     and is not kDistantFuture) instead of sleeping. So runUntil(now() + 3600) over a chain of 60 s
//     timers returns after real milliseconds, each timer firing at its exact virtual fire date.
//
//     File-descriptor sources (real sockets) still deliver real bytes: before each jump, if the mode
//     being run has at least one file-descriptor source, the driving loop first waits for real up to
//     settleTime() (0.1 s by default) for a descriptor to become ready or a block to arrive from
//     another thread. Only when that wait passes quietly does virtual time move. Without descriptor
//     sources the jump is immediate (after a non-blocking poll). With no timer and no finite limit the
//     driving loop blocks for real until something arrives.
//
//  Other threads' run loops never move the clock. They fire their timers against the virtual time
//  and, having nothing ready, block until a descriptor, a block, stop() or a clock move wakes them.
//
// Only one clock is in force at a time; installing a VirtualClock while another one is installed
// replaces it until the newer one is destroyed. Install and destroy a VirtualClock on one thread.

namespace base {

// A date later than any real one (year 4001). Runs with this limit never time out.
inline constexpr double kDistantFuture = 64092211200.0;

// Seconds since 1970 on the process clock: virtual while a VirtualClock is installed.
double now();

// True while a VirtualClock is installed.
bool usingVirtualClock();

class VirtualClock {
 public:
  // 2024-01-01 00:00:00 UTC.
  static constexpr double kDefaultStart = 1704067200.0;

  // Installs the clock at `start`; the calling thread's run loop becomes the driving loop.
  explicit VirtualClock(double start = kDefaultStart);
  // Puts back the clock that was in force before (the real clock, usually).
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  double now() const;
  // Moves the time forward by `seconds` (negative values are ignored) and wakes all run loops.
  void advance(double seconds);
  // Moves the time forward to `date` if it is later than now, and wakes all run loops.
  void advanceTo(double date);

  // How long, in real seconds, the driving loop waits for descriptor activity before a jump. A value
  // set while this clock is installed is put back when it goes.
  static double settleTime();
  static void setSettleTime(double realSeconds);

 private:
  bool prevVirtual_;
  double prevNow_;
  long prevDriver_;
  double prevSettle_;
};

namespace detail {
// Used by the run loop: whether the calling thread drives the installed virtual clock, and the driving
// loop's jump (moves the time forward to `date` and wakes all run loops).
bool isVirtualClockDriver();
void advanceVirtualClockTo(double date);
}  // namespace detail

}  // namespace base
