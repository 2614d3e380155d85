#pragma once
// HMACSHA1: the signature of the app's signed headers and task reports: HMAC-SHA1 keyed with the
// key text's UTF-8 bytes over the data text's UTF-8 bytes (each up to its first NUL), as 40
// lower-case hex digits. Any thread.

#include <string>
#include <string_view>

class HMACSHA1 {
 public:
  // Also callable on an instance.
  static std::string hashedValue(std::string_view key, std::string_view data);
};
