/*
 * Wraps the platform Base64 codec in C-style calls that return newly allocated buffers and report
 * their lengths through an optional out-parameter.
 */
#include "src/QQApi/QQApiBase64.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/base/base64.h"

std::unique_ptr<char[]> QQApiBase64Encode(const unsigned char* bytes, size_t length, size_t* outLength) {
  if (!bytes && length > 0) return nullptr;
  const std::string text =
      base::base64Encode(std::string_view(reinterpret_cast<const char*>(bytes), bytes ? length : 0));
  // For 3 bytes: quads = 4 + 12/3 = 8, capacity = max(8 + 0 + 1, 4 + 1) = 9, so the 4 characters
  // and their NUL fit.
  const size_t quads = 4 + length * 4 / 3;
  const size_t capacity = std::max(quads + quads / 72 + 1, text.size() + 1);
  auto out = std::make_unique<char[]>(capacity);
  std::memcpy(out.get(), text.data(), text.size());
  out[text.size()] = '\0';
  if (outLength) *outLength = text.size();
  return out;
}

std::unique_ptr<unsigned char[]> QQApiBase64Decode(const char* text, size_t length, size_t* outLength) {
  if (outLength) *outLength = 0;
  if (!text) return nullptr;
  auto bytes = base::base64Decode(std::string_view(text, length), base::Base64Decoding::PaddingAsZero);
  if (!bytes) return nullptr;
  // One extra byte is allocated and value-initialised to zero, so the decoded bytes are always
  // followed by a zero.
  auto out = std::make_unique<unsigned char[]>(bytes->size() + 1);
  std::memcpy(out.get(), bytes->data(), bytes->size());
  if (outLength) *outLength = bytes->size();
  return out;
}
