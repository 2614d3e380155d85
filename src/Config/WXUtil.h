#pragma once
// WXUtil: the digests of the payment signature: MD5 in upper-case hex and SHA-1 in lower-case
// hex, over the text's UTF-8 bytes. Any thread.

#include <string>
#include <string_view>

class WXUtil {
 public:
  static std::string md5(std::string_view text);
  static std::string sha1(std::string_view text);
};
