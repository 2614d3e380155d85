/*
 * Makes version 4 UUIDs from random bytes, forcing only the version and variant bits, and gives
 * their text through base::uuidString.
 */
#include "platform/security/uuid.h"

#include "platform/security/random.h"

namespace security {

base::UuidBytes newUuid() {
  base::UuidBytes uuid;
  randomBytes(uuid.data(), uuid.size());
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);  // variant 10xx
  return uuid;
}

std::string newUuidString(base::UuidStyle style) {
  return base::uuidString(newUuid(), style);
}

}  // namespace security
