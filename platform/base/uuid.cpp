/*
 * Turns 16 bytes into upper-case hex UUID text, with a dash before bytes 4, 6, 8 and 10 in the
 * hyphenated style, and reads back only the 36-character dashed form.
 */
#include "platform/base/uuid.h"

#include "platform/base/hex.h"

namespace base {
namespace {

// 32 hex digits plus the 4 dashes.
constexpr size_t kTextLength = 36;
constexpr bool isDash(size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

std::string uuidString(const UuidBytes& uuid, UuidStyle style) {
  std::string out;
  out.reserve(kTextLength);
  for (size_t i = 0; i < uuid.size(); ++i) {
    if (style == UuidStyle::Hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    appendHexByte(out, uuid[i], HexCase::Upper);
  }
  return out;
}

std::optional<UuidBytes> parseUuid(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  UuidBytes uuid{};
  size_t nibble = 0;
  for (size_t i = 0; i < kTextLength; ++i) {
    if (isDash(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hexValue(text[i]);
    if (v < 0) return std::nullopt;
    // An even nibble fills a byte's high half and the next one its low half: "A" then "B" make
    // 0xAB.
    uuid[nibble / 2] = static_cast<uint8_t>(uuid[nibble / 2] | (nibble % 2 ? v : v << 4));
    ++nibble;
  }
  return uuid;
}

}  // namespace base
