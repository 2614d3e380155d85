#pragma once
// hotspot::PacedBody: a response body the server sends at a set rate over the real socket, so the
// client's download takes the time the rate says. Its bytes are a fixed pattern (not kept whole).
//
// Pacing runs on the process clock (base::now()): from the moment send() begins, at most one slice
// plus rate x elapsed bytes have been written, and every slice is written as soon as it is due.
// Under the real clock the sender waits for the next slice; under a virtual clock it looks at the
// clock again every real millisecond, so whoever moves the clock sets the pace (a test that moves it
// in steps and waits for sent() to reach dueAt(now) gets a download exactly on schedule).
//
// Thread-safe: send() runs on the server's connection thread; the read-outs may be called from any
// thread while it runs.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hotspot {

class PacedBody {
 public:
  // `bytesPerSecond` > 0; a slice is 1/50 s worth of bytes (at least 1).
  PacedBody(uint64_t size, double bytesPerSecond);

  uint64_t size() const { return size_; }
  double bytesPerSecond() const { return rate_; }
  uint64_t sliceBytes() const { return slice_; }

  // Writes the body to the blocking socket `fd` on schedule. False when the peer goes away, the
  // write fails or `wakeFd` (an eventfd of the server) becomes readable.
  [[nodiscard]] bool send(int fd, int wakeFd);

  bool started() const { return started_.load(); }
  // Bytes written so far.
  uint64_t sent() const { return sent_.load(); }
  // How many bytes the schedule allows by `date` (0 before send() began).
  uint64_t dueAt(double date) const;
  // Whether send() has ended (the whole body written, or a failure).
  bool ended() const { return ended_.load(); }

 private:
  const uint64_t size_;
  const double rate_;
  const uint64_t slice_;
  std::atomic<double> start_{0};
  std::atomic<bool> started_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<bool> ended_{false};
};

}  // namespace hotspot
