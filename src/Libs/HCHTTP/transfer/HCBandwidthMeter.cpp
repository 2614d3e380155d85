/*
 * Counts the bytes moved each second under one lock and turns that count into an average and a
 * throttle. Callers add() bytes as they move them and call measure(). measure() closes the second
 * once its end has passed and keeps a short history for the average. When a limit applies and the
 * second went over it, measure() also pushes the wake-up time past the second's end. The read-size
 * helpers cut reads to a share of what the current second still allows.
 */
#include "src/Libs/HCHTTP/transfer/HCBandwidthMeter.h"

#include <numeric>

#include "platform/base/clock.h"

void HCBandwidthMeter::add(unsigned long bytes) {
  std::lock_guard lock(mu_);
  usedThisSecond_ += bytes;
}

// Runs under mu_, from measure(). A second with no bytes clears the history, so the average drops
// to 0 at once. Otherwise counts are popped from the front, one for each 1 added to the interval
// until it is no longer negative, and until at most five remain. For example, a close 2.5 s late
// drops three. With the new count pushed, the history holds at least one entry, so the average
// never divides by zero.
void HCBandwidthMeter::record() {
  if (usedThisSecond_ == 0) {
    usage_.clear();
  } else {
    double interval = measurementDate_ ? *measurementDate_ - base::now() : -1;
    while ((interval < 0 || usage_.size() > 5) && !usage_.empty()) {
      usage_.pop_front();
      interval += 1;
    }
  }
  usage_.push_back(usedThisSecond_);
  measurementDate_ = base::now() + 1;
  usedThisSecond_ = 0;
  unsigned long long total = std::accumulate(usage_.begin(), usage_.end(), 0ULL);
  average_ = static_cast<unsigned long>(total / usage_.size());
}

void HCBandwidthMeter::measure() {
  std::lock_guard lock(mu_);
  if (!measurementDate_ || *measurementDate_ < base::now()) record();
  if (throttledNow_ || (max_ && !wwanOnly_)) {
    long long remaining = static_cast<long long>(max_) - static_cast<long long>(usedThisSecond_);
    if (remaining < 0 && max_) {
      // Example: with a maximum of 1000 and 1500 bytes used, remaining is -500, so the wake-up
      // comes half a second after the second's end.
      wakeUpTime_ = *measurementDate_ + static_cast<double>(-remaining) / static_cast<double>(max_);
    }
  }
}

unsigned long HCBandwidthMeter::averagePerSecond() const {
  std::lock_guard lock(mu_);
  return average_;
}

unsigned long HCBandwidthMeter::maxPerSecond() const {
  std::lock_guard lock(mu_);
  return max_;
}

void HCBandwidthMeter::setMaxPerSecond(unsigned long bytes) {
  std::lock_guard lock(mu_);
  max_ = bytes;
}

bool HCBandwidthMeter::throttledLocked() const {
  if (throttledNow_) return true;
  if (wwanOnly_) return false;
  return max_ != 0;
}

bool HCBandwidthMeter::isThrottled() const {
  std::lock_guard lock(mu_);
  return throttledLocked();
}

unsigned long HCBandwidthMeter::maxUploadReadLength() {
  std::lock_guard lock(mu_);
  // Example: with a maximum of 1000 and 900 bytes used, a quarter is 250, which is cut to the 100
  // left; with 1000 or more used, the answer is 0.
  unsigned long toRead = max_ / 4;
  if (max_ > 0 && usedThisSecond_ + toRead > max_)
    toRead = usedThisSecond_ >= max_ ? 0 : max_ - usedThisSecond_;
  if (toRead == 0 || !measurementDate_ || *measurementDate_ < base::now()) wakeUpTime_ = measurementDate_;
  return toRead;
}

size_t HCBandwidthMeter::readBufferSize(size_t wanted) const {
  std::lock_guard lock(mu_);
  if (!throttledLocked() || !max_) return wanted;
  long long remaining = static_cast<long long>(max_) - static_cast<long long>(usedThisSecond_);
  size_t size = wanted;
  if (remaining < 0) {
    size = 1;
  } else if (static_cast<unsigned long long>(remaining / 4) < size) {
    size = static_cast<size_t>(remaining / 4);
  }
  return size == 0 ? 1 : size;
}

std::optional<double> HCBandwidthMeter::wakeUpTime() const {
  std::lock_guard lock(mu_);
  return wakeUpTime_;
}

void HCBandwidthMeter::setWWANOnly(bool wwanOnly, unsigned long maxPerSecond) {
  std::lock_guard lock(mu_);
  wwanOnly_ = wwanOnly;
  max_ = maxPerSecond;
  // Leaving mobile-data mode drops the current throttle flag, so from then on max_ alone decides.
  if (!wwanOnly) throttledNow_ = false;
}

void HCBandwidthMeter::setThrottledNow(bool throttledNow) {
  std::lock_guard lock(mu_);
  // Only while mobile-data throttling is on does the network kind matter.
  throttledNow_ = wwanOnly_ && throttledNow;
}

bool HCBandwidthMeter::isWWANOnly() const {
  std::lock_guard lock(mu_);
  return wwanOnly_;
}
