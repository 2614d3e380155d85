#pragma once
// ZqMD5Util: MD5 of texts (UTF-8 bytes), data and files as 32 lower-case hex digits.
// Class operations only; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

class ZqMD5Util {
 public:
  static std::string getmd5WithString(std::string_view text);
  static std::string getMD5WithData(const base::Data& data);
  // Read in chunks of 8,192 bytes; none when the file cannot be opened or read, or is no regular file.
  static std::optional<std::string> getFileMD5WithPath(const std::string& path);
};
