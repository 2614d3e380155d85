/*
 * Turns a grant's expires_in value into an absolute expiry time in seconds. It accepts a decimal
 * string, an integer or a whole non-negative double, and returns none for anything else.
 */
#include "src/RavuzozOvirIvu_IOS/core/RezevazExpiry.h"

#include <charconv>
#include <string>

#include "platform/base/clock.h"

std::optional<double> rezevazExpiryFromExpiresIn(const base::Value& value, double now) {
  if (value.isNil() || value.isNull()) return now + kRezevazDefaultExpirySeconds;
  long long seconds = -1;
  if (value.isString()) {
    const std::string text = value.str();
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
    // from_chars must consume the whole text, so "30" parses but "30s" or " 30" is refused.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  } else if (value.isInteger()) {
    if (value.kind() == base::Value::Kind::UInt) {
      // Unsigned values above 10^15 are refused before the cast, so a huge one cannot wrap to a
      // negative long long.
      if (value.unsignedLongLongValue() > 1000000000000000ULL) return std::nullopt;
      seconds = static_cast<long long>(value.unsignedLongLongValue());
    } else {
      seconds = value.longLongValue();
    }
  } else if (value.isDouble()) {
    const double d = value.doubleValue();
    if (!(d >= 0 && d < 1e15) || d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
    seconds = static_cast<long long>(d);
  } else {
    return std::nullopt;
  }
  if (seconds < 0) return std::nullopt;
  if (seconds == 0) return base::kDistantFuture;
  return now + static_cast<double>(seconds);
}
