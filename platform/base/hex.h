#pragma once
// Hexadecimal digits: the one place that spells bytes and numbers in base 16 and reads them back.
// Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class HexCase { Lower, Upper };

// The digit for 0-15 ('a'-'f' or 'A'-'F' above 9).
inline char hexDigit(unsigned value, HexCase letters = HexCase::Lower) {
  return (letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 15];
}
// The value of a hex digit in either case; -1 for any other character.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Appends the two digits of a byte, high first.
inline void appendHexByte(std::string& out, uint8_t byte, HexCase letters = HexCase::Lower) {
  out += hexDigit(byte >> 4, letters);
  out += hexDigit(byte, letters);
}
// Two digits a byte: "\x01\xAB" → "01ab".
std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::Lower);
// The bytes of an even number of hex digits in either case; none for anything else.
std::optional<std::string> hexDecode(std::string_view text);

}  // namespace base
