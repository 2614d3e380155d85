#include "platform/security/uuid.h"

#include "platform/security/random.h"

namespace security {
namespace {

constexpr size_t kTextLength = 36;
constexpr bool isDash(size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

UuidBytes newUuid() {
  UuidBytes uuid;
  randomBytes(uuid.data(), uuid.size());
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);  // variant 10xx
  return uuid;
}

std::string newUuidString() {
  return uuidString(newUuid());
}

std::string uuidString(const UuidBytes& uuid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(kTextLength);
  for (size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[uuid[i] >> 4];
    out += kDigits[uuid[i] & 15];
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
    uuid[nibble / 2] = static_cast<uint8_t>(uuid[nibble / 2] | (nibble % 2 ? v : v << 4));
    ++nibble;
  }
  return uuid;
}

}  // namespace security
