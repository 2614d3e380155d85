#include "src/ZqUtils/Base64.h"

#include "platform/base/base64.h"

std::string Base64::encode(const void* bytes, size_t length) {
  if (!bytes || !length) return {};
  return base::base64Encode(std::string_view(static_cast<const char*>(bytes), length));
}

std::optional<base::Data> Base64::decode(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  return decode(text.data(), text.size());
}

std::optional<base::Data> Base64::decode(const char* characters, size_t length) {
  if (!characters || length == 0 || length % 4 != 0) return std::nullopt;
  size_t end = length;
  while (end > 0 && characters[end - 1] == '=') --end;
  // Inside the text a character outside the alphabet reads as 0 ("A"), and a lone character left
  // at the end carries no whole byte.
  std::string text(characters, end - (end % 4 == 1 ? 1 : 0));
  for (char& c : text)
    if (!base::isBase64Character(c)) c = 'A';
  auto bytes = base::base64Decode(text, base::Base64Decoding::IgnoreUnknownCharacters);
  if (!bytes) return std::nullopt;
  return base::Data(std::move(*bytes));
}
