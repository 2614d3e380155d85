#include "tools/hotspot/paced_body.h"

#include <poll.h>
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
  static const std::string block = [] {
    std::string b(64 * 1024, '\0');
    uint32_t x = 2463534242u;
    for (char& c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xff);
    }
    return b;
  }();
  return block;
}

}  // namespace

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

bool PacedBody::send(int fd, int wakeFd) {
  start_ = base::now();
  started_ = true;
  const std::string& block = pattern();
  bool ok = true;
  while (sent_ < size_) {
    const uint64_t due = dueAt(base::now());
    if (sent_ < due) {
      const uint64_t offset = sent_ % block.size();
      const size_t n = static_cast<size_t>(std::min<uint64_t>(due - sent_, block.size() - offset));
      ssize_t w = ::send(fd, block.data() + offset, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      sent_ += static_cast<uint64_t>(w);
      continue;
    }
    // Wait for the next slice: for real under the real clock; under a virtual one, look again in a
    // millisecond, since only whoever drives that clock knows when it moves.
    int waitMs = 1;
    if (!base::usingVirtualClock()) {
      const double next =
          start_.load() + static_cast<double>(due / slice_) * static_cast<double>(slice_) / rate_;
      waitMs = std::max(1, static_cast<int>(std::ceil((next - base::now()) * 1000)));
    }
    pollfd wake{wakeFd, POLLIN, 0};
    if (::poll(&wake, 1, waitMs) > 0) {
      ok = false;
      break;
    }
  }
  ended_ = true;
  return ok;
}

}  // namespace hotspot
