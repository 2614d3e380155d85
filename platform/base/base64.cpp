/*
 * Encodes three bytes at a time into four alphabet characters, padding the last short group with
 * "=", and decodes in one pass under any of the four policies. A compile-time table maps each byte
 * to its six-bit value or -1. Decoding collects values into groups of four and turns each full
 * group into three bytes. After the loop it checks the leftover count and padding against the
 * policy, then emits the last short group.
 */
#include "platform/base/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotInAlphabet = -1;

// Built at compile time: every byte starts as -1, then each of the 64 alphabet characters gets its
// index.
constexpr std::array<int8_t, 256> makeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = kNotInAlphabet;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kTable = makeTable();

// Turns 2 to 4 six-bit values into 1 to 3 bytes.
void emit(std::string& out, const uint8_t* six, size_t count) {
  uint32_t bits = 0;
  // Places past `count` are zero, so a short group keeps only its whole bytes: "QR" gives
  // 16<<18|17<<12, and bits>>16 is 16*4+17/16 = 65, "A"; the low four bits of "R" are dropped.
  for (size_t i = 0; i < 4; ++i) bits = (bits << 6) | (i < count ? six[i] : 0);
  out += static_cast<char>(bits >> 16);
  if (count > 2) out += static_cast<char>((bits >> 8) & 0xFF);
  if (count > 3) out += static_cast<char>(bits & 0xFF);
}

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool isBase64Character(char c) {
  return kTable[static_cast<unsigned char>(c)] != kNotInAlphabet;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t bits = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(bits >> shift) & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte 0x41 gives bits 0x410000, so characters 16 and 16: "QQ==". Two leftover bytes
    // produce three characters and one "=".
    uint32_t bits = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[bits >> 18];
    out += kAlphabet[(bits >> 12) & 63];
    out += rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text, Base64Decoding policy) {
  const bool lenient = policy == Base64Decoding::IgnoreUnknownCharacters;
  const bool zeroPadding = policy == Base64Decoding::PaddingAsZero;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint8_t six[4];
  bool padAt[4] = {};  // PaddingAsZero: which places of the group were "="
  bool lastGroupPad[4] = {};
  size_t count = 0;   // six-bit values waiting in `six`
  size_t digits = 0;  // alphabet characters seen
  size_t padding = 0;
  for (char c : text) {
    int8_t v = kTable[static_cast<unsigned char>(c)];
    // Under PaddingAsZero an "=" is taken as a digit of value 0 and marked in padAt.
    if (v != kNotInAlphabet || (zeroPadding && c == '=')) {
      // Only Strict and SkipWhiteSpace reach here with padding counted, because lenient stops at
      // the first "=".
      if (padding > 0) return std::nullopt;  // data after the padding
      padAt[count] = v == kNotInAlphabet;
      six[count++] = v == kNotInAlphabet ? 0 : static_cast<uint8_t>(v);
      ++digits;
      if (count == 4) {
        emit(out, six, 4);
        std::copy(padAt, padAt + 4, lastGroupPad);
        count = 0;
      }
    } else if (c == '=') {
      if (lenient) break;
      ++padding;
    } else if (!lenient && !zeroPadding && !(policy == Base64Decoding::SkipWhiteSpace && isWhiteSpace(c))) {
      return std::nullopt;
    }
  }
  if (zeroPadding) {
    if (digits == 0 || count != 0) return std::nullopt;
    // "QQ==" emits 0x41 0 0; its third place was "=", so two bytes go, leaving "A".
    out.resize(out.size() - (lastGroupPad[2] ? 2 : lastGroupPad[3] ? 1 : 0));
    return out;
  }
  // A single leftover character is six bits, not a byte.
  if (count == 1) return std::nullopt;
  if (!lenient) {
    // Padding completes the last group; Strict wants it whenever the group is short.
    bool complete = (digits + padding) % 4 == 0;
    if (padding > 2 || (padding > 0 && !complete)) return std::nullopt;
    if (policy == Base64Decoding::Strict && !complete) return std::nullopt;
  }
  if (count > 1) emit(out, six, count);
  return out;
}

}  // namespace base
