#pragma once
// Base64: the app's own codec with the standard alphabet and "=" padding.
//
// Encoding never breaks lines. Decoding is forgiving inside the text (a character outside the
// alphabet reads as 0) but refuses an empty text, a length that is not a multiple of 4 and text
// that is not pure ASCII. Class operations only; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

class Base64 {
 public:
  static std::string encode(const base::Data& data) { return encode(data.bytes(), data.size()); }
  static std::string encode(const void* bytes, size_t length);
  static std::optional<base::Data> decode(std::string_view text);
  static std::optional<base::Data> decode(const char* characters, size_t length);
};
