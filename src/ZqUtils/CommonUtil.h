#pragma once
// CommonUtil: lower-case hex digests of texts and the device's interface addresses (read through
// DeviceFacts). Class operations only; any thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/collections.h"

class CommonUtil {
 public:
  // Over the text's UTF-8 bytes: 32 / 40 lower-case hex digits.
  static std::string md5(std::string_view text);
  static std::string sha1(std::string_view text);
  // "<interface>/ipv4" or "<interface>/ipv6" -> address text, for every interface that is up and
  // not the loopback (a later address of the same key wins); null when there is none.
  static std::shared_ptr<base::Dictionary> getIPAddresses();
  // The first present of en0 and pdp_ip0, IPv4 or IPv6 first as asked; "0.0.0.0" when none.
  static std::string getIPAddress(bool preferIPv4);
};
