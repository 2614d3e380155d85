/*
 * Turns each byte into two hex digits and back using the inline digit helpers; decoding returns
 * nothing for an odd length or any non-hex character.
 */
#include "platform/base/hex.h"

namespace base {

std::string hexEncode(std::string_view bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) appendHexByte(out, static_cast<uint8_t>(c), letters);
  return out;
}

std::optional<std::string> hexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit fills the high four bits, so "aB" gives 10 << 4 | 11 = 0xAB.
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace base
