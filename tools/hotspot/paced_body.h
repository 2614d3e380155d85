#pragma once
// hotspot::PacedBody: a response body the server sends at a set rate over the real socket, so the
// client's download takes the time the rate says. Its bytes are a fixed pattern (not kept whole).
//
// Pacing runs on the process clock (base::now()): from begin(), at most one slice plus rate x
// elapsed bytes have been written, and every slice is written as soon as it is due. The sender is
// the server's event loop: pump() writes what is due to the non-blocking socket and says what it
// waits for; on Waiting the loop looks again at nextDate() under the real clock, or after a real
// millisecond under a virtual clock (only whoever drives that clock knows when it moves). So a test
// that moves the virtual clock in steps and waits for sent() to reach dueAt(now) gets a download
// exactly on schedule.
//
// Threads: begin(), pump() and end() run on the server's loop thread; the read-outs may be called
// from any thread meanwhile.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hotspot {

class PacedBody {
 public:
  // What pump() stopped for.
  enum class Pump {
    Done,     // the whole body is written
    Blocked,  // the socket takes no more now; pump again when it is writable
    Waiting,  // all that is due is written; pump again at nextDate()
    Failed,   // the write failed (the peer went away)
  };

  // `bytesPerSecond` > 0; a slice is 1/50 s worth of bytes (at least 1).
  PacedBody(uint64_t size, double bytesPerSecond);

  uint64_t size() const { return size_; }
  double bytesPerSecond() const { return rate_; }
  uint64_t sliceBytes() const { return slice_; }

  // Starts the schedule at the process clock's now.
  void begin();
  // Writes what is due to the non-blocking socket `fd`. Done and Failed end the body.
  [[nodiscard]] Pump pump(int fd);
  // When the next slice is due (process clock); meaningful after Waiting.
  double nextDate() const;
  // Ends the body unfinished (the connection closed, the server stopped).
  void end() { ended_ = true; }

  bool started() const { return started_.load(); }
  // Bytes written so far.
  uint64_t sent() const { return sent_.load(); }
  // How many bytes the schedule allows by `date` (0 before begin()).
  uint64_t dueAt(double date) const;
  // Whether the body has ended (the whole body written, or a failure, or end()).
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
