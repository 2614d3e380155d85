#pragma once
// Counts and sizes read from replies of the storage interfaces (headers, listing elements) as
// 64-bit numbers, since objects and containers pass 4 GiB.

#include <climits>
#include <cstdint>
#include <string_view>

#include "platform/base/number_text.h"

namespace hchttp {

// The leading decimal number of the text (the platform's reading); 0 when there is none or it is
// negative, saturating at the largest 64-bit signed value.
inline uint64_t replyCount(std::string_view text) {
  long long value = base::parseLeadingInteger(text, LLONG_MIN, LLONG_MAX);
  return value > 0 ? static_cast<uint64_t>(value) : 0;
}

}  // namespace hchttp
