#pragma once
// How far compressed bytes from outside (a reply's body, an upload, a framed report) may inflate when
// what they inflate to is held in memory and read. A reader of the inflated bytes builds up to
// ReadBudget's multiple of them, and the whole (the bytes received, the inflated ones and what a
// reader builds) must stay within ReadBudget's bound over the bytes that came: so the inflated bytes
// may be no more than the bytes received plus a small allowance, and never more than a cap. Every
// inflater of outside bytes into memory takes its limit from here; a road that truly needs more (a
// download kept as a file's bytes, never read into values) names a limit of its own, and a body
// inflated into a file is bounded by its own limit, not this one.

#include <algorithm>
#include <cstdint>

namespace base {

inline constexpr uint64_t kInflatedBytesPerReceivedByte = 1;
inline constexpr uint64_t kInflatedAllowance = uint64_t{512} << 10;
// The most any body inflates to in memory by default, however much of it came.
inline constexpr uint64_t kMaxInflatedInMemory = uint64_t{16} << 20;

// The most bytes that `received` compressed bytes may inflate to in memory, and never past `cap`.
constexpr uint64_t inflatedBytesAllowed(uint64_t received, uint64_t cap = kMaxInflatedInMemory) {
  const uint64_t byRatio =
      received > (cap - std::min(cap, kInflatedAllowance)) / kInflatedBytesPerReceivedByte
          ? cap
          : received * kInflatedBytesPerReceivedByte + kInflatedAllowance;
  return std::min(cap, byRatio);
}

}  // namespace base
