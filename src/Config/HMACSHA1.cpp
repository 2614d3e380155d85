/*
 * Hex HMAC-SHA1 of data under key, with each text cut at its first NUL before hashing.
 */
#include "src/Config/HMACSHA1.h"

#include "platform/base/hex.h"
#include "platform/security/digest.h"

std::string HMACSHA1::hashedValue(std::string_view key, std::string_view data) {
  key = key.substr(0, key.find('\0'));
  data = data.substr(0, data.find('\0'));
  return base::hexEncode(security::hmacSha1(key, data));
}
