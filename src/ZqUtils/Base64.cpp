#include "src/ZqUtils/Base64.h"

#include <array>

#include "platform/security/base64.h"

namespace {

const std::array<unsigned char, 128>& decodeTable() {
  static const std::array<unsigned char, 128> table = [] {
    std::array<unsigned char, 128> t{};
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
  }();
  return table;
}

}  // namespace

std::string Base64::encode(const void* bytes, size_t length) {
  if (!bytes || !length) return {};
  return security::base64Encode(std::string_view(static_cast<const char*>(bytes), length));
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
  size_t outLength = 3 * end / 4;
  const auto& table = decodeTable();
  std::string out;
  out.reserve(outLength + 3);
  for (size_t i = 0; i < end; i += 4) {
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      unsigned char c = i + j < end ? static_cast<unsigned char>(characters[i + j]) : 'A';
      group = (group << 6) | (c < 128 ? table[c] : 0);
    }
    out.push_back(static_cast<char>(group >> 16));
    out.push_back(static_cast<char>(group >> 8));
    out.push_back(static_cast<char>(group));
  }
  out.resize(outLength);
  return base::Data(std::move(out));
}
