#pragma once
// UrlEncode: escaping of a URL argument: every character but the ASCII letters and digits and
// "-._~" becomes %XX per UTF-8 byte (upper-case hex). Any thread.

#include <string>
#include <string_view>

class UrlEncode {
 public:
  static std::string encodeURL(std::string_view text);
};
