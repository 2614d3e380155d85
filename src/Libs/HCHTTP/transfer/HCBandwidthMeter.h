#pragma once
// HCBandwidthMeter: the bytes all requests of the process move, per second, and the throttle they
// share. Every read and every body chunk sent adds its count (add()); measure() closes the second
// when it is over and keeps the last few seconds' counts for the average. With a maximum set (for
// every network, or only while the phone is on mobile data), a second that went over its allowance
// sets a wake-up time before which streams stay unscheduled, and reads are cut to a share of what is
// left of the second.
//
// Threads: any; everything is under the meter's own lock.

#include <deque>
#include <mutex>
#include <optional>

#include "platform/base/field_lock.h"

class HCBandwidthMeter {
 public:
  void add(unsigned long bytes);
  // Records the second when it is over, then moves the wake-up time for an overdrawn second.
  void measure();
  unsigned long averagePerSecond() const;
  unsigned long maxPerSecond() const;
  void setMaxPerSecond(unsigned long bytes);
  // Limits apply now: throttled for mobile data now, or a maximum for every network.
  bool isThrottled() const;
  // The most a body read may take now (a quarter of the maximum, or what is left of the second).
  unsigned long maxUploadReadLength();
  // The size of the next response read, cut while throttled: a quarter of what is left of the
  // second, at least 1 byte.
  size_t readBufferSize(size_t wanted) const;
  std::optional<double> wakeUpTime() const;
  // Mobile-data throttling: the maximum applies only while `throttledNow` (set from reachability).
  void setWWANOnly(bool wwanOnly, unsigned long maxPerSecond);
  void setThrottledNow(bool throttledNow);
  bool isWWANOnly() const;

 private:
  void record();  // under mu_
  bool throttledLocked() const;

  mutable base::FieldLock mu_;
  unsigned long usedThisSecond_ = 0;
  std::deque<unsigned long> usage_;  // per-second counts, newest last
  std::optional<double> measurementDate_;
  unsigned long average_ = 0;
  unsigned long max_ = 0;
  bool throttledNow_ = false;
  bool wwanOnly_ = false;
  std::optional<double> wakeUpTime_;
};
