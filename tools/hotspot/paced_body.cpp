/*
 * Sends a body of a set size at a set byte rate. dueAt() allows whole slices counted from the
 * begin() date, pump() writes from a repeated pattern block up to what is due, and nextDate()
 * gives when the next slice becomes due. The loop thread calls begin(), then calls pump() until it
 * answers Done or Failed, waiting until nextDate() whenever it answers Waiting.
 */
#include "tools/hotspot/paced_body.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "platform/base/clock.h"

namespace hotspot {

namespace {

// The bytes of the body: a 64 KB block of a fixed pseudo-random pattern, repeated.
const std::string& pattern() {
  // Built once and never destroyed, so the block stays valid while other statics are torn down.
  static const auto& block = *new const std::string([] {
    std::string b(64 * 1024, '\0');
    uint32_t x = 2463534242u;
    for (char& c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xff);
    }
    return b;
  }());
  return block;
}

}  // namespace

// A rate of 1024 gives 20-byte slices (1024 / 50 = 20.48, truncated). A rate of 30 gives 0, which
// is raised to 1, and a rate of 0 or less is taken as 1.
PacedBody::PacedBody(uint64_t size, double bytesPerSecond)
    : size_(size),
      rate_(bytesPerSecond > 0 ? bytesPerSecond : 1),
      slice_(std::max<uint64_t>(1, static_cast<uint64_t>(rate_ / 50))) {}

uint64_t PacedBody::dueAt(double date) const {
  if (!started_) return 0;
  const double elapsed = std::max(0.0, date - start_.load());
  // Whole slices only: slice k is due at start + k x slice / rate.
  const double slices = std::floor(elapsed * rate_ / static_cast<double>(slice_)) + 1;
  const double due = slices * static_cast<double>(slice_);
  return due >= static_cast<double>(size_) ? size_ : static_cast<uint64_t>(due);
}

void PacedBody::begin() {
  // start_ is stored before started_, so a reader on another thread that sees started_ also sees
  // the start date.
  start_ = base::now();
  started_ = true;
}

PacedBody::Pump PacedBody::pump(int fd) {
  const std::string& block = pattern();
  while (sent_ < size_) {
    const uint64_t due = dueAt(base::now());
    if (sent_ >= due) return Pump::Waiting;
    const uint64_t offset = sent_ % block.size();
    // A write stops at the block's end; the next round wraps back to the block's start, since the
    // offset is sent_ modulo the block size.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(due - sent_, block.size() - offset));
    ssize_t w = ::send(fd, block.data() + offset, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    // An interrupted send is retried at once, while a would-block stops until the socket is
    // writable again.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Pump::Blocked;
    // A zero-byte write or any other error ends the body as Failed.
    if (w <= 0) {
      ended_ = true;
      return Pump::Failed;
    }
    sent_ += static_cast<uint64_t>(w);
  }
  ended_ = true;
  return Pump::Done;
}

double PacedBody::nextDate() const {
  const uint64_t slices = dueAt(base::now()) / slice_;
  // With 520 bytes due in 20-byte slices, that is 26 slices, so the next slice is due at start +
  // 26 × 20 / 1024, about start + 0.508 s.
  return start_.load() + static_cast<double>(slices) * static_cast<double>(slice_) / rate_;
}

}  // namespace hotspot
