/*
 * Checks hex encoding and decoding in both letter cases, rejection of malformed input, and the
 * single-digit helpers.
 */
#include "platform/base/hex.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Hex, EncodeDecodeAndDigits) {
  std::string all;
  // The input holds every byte value from 0 to 255 once, so the round trip covers the whole
  // alphabet.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string lower = hexEncode(all), upper = hexEncode(all, HexCase::Upper);
  EXPECT_EQ(lower.substr(0, 8), "00010203");
  EXPECT_EQ(lower.substr(lower.size() - 4), "feff");
  EXPECT_EQ(upper.substr(upper.size() - 4), "FEFF");
  EXPECT_EQ(hexDecode(lower), all);
  EXPECT_EQ(hexDecode(upper), all);
  EXPECT_EQ(hexDecode("aB0f"), std::string("\xab\x0f"));
  // Odd length, a non-hex letter, a sign and a leading space each make decoding fail.
  for (const char* bad : {"a", "abc", "0g", "-1", " 00"}) EXPECT_FALSE(hexDecode(bad)) << bad;
  EXPECT_EQ(hexDecode(""), "");

  EXPECT_EQ(hexDigit(11), 'b');
  EXPECT_EQ(hexDigit(11, HexCase::Upper), 'B');
  EXPECT_EQ(hexDigit(0x1F), 'f') << "only the low four bits count";
  // These characters sit just outside the digit and letter ranges, and each maps to -1.
  for (char c : std::string("gG/:@`\xff")) EXPECT_EQ(hexValue(c), -1) << c;
  EXPECT_EQ(hexValue('9'), 9);
  EXPECT_EQ(hexValue('F'), 15);
}

}  // namespace
}  // namespace base
