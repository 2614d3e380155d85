/*
 * Tests that asciiLower, asciiUpper and the case-ignoring comparisons change or fold only the
 * letters A–Z and a–z, and leave every other byte, UTF-8 sequences, NUL and 0xFF included, as it
 * is.
 */
#include "platform/base/ascii.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Ascii, CaseChangesOnlyTheASCIILetters) {
  struct Case {
    std::string_view in, lower, upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of A-Z and a-z
      {"Stra\xc3\x9f"
       "e \xc3\x84Z",
       "stra\xc3\x9f"
       "e \xc3\x84z",
       "STRA\xc3\x9f"
       "E \xc3\x84Z"},  // UTF-8 stays
      {std::string_view("A\0b\xff", 4), std::string_view("a\0b\xff", 4), std::string_view("A\0B\xff", 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asciiLower(c.in), c.lower) << c.in;
    EXPECT_EQ(asciiUpper(c.in), c.upper) << c.in;
  }
  // Covers every byte value: only the 52 ASCII letters move, by 32, the distance from 'A' (65) to
  // 'a' (97).
  for (int i = 0; i < 256; ++i) {
    char c = static_cast<char>(i);
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(asciiLower(c), upper ? static_cast<char>(c + 32) : c) << i;
    EXPECT_EQ(asciiUpper(c), lower ? static_cast<char>(c - 32) : c) << i;
  }
}

TEST(Ascii, ComparesIgnoringASCIICase) {
  struct Case {
    std::string_view a, b;
    bool equal, startsWith;  // a == b, a starts with b
  };
  const Case cases[] = {
      {"", "", true, true},
      {"Set-Cookie", "set-cookie", true, true},
      {"TITLE", "title", true, true},
      {"chunked", "chunkeD ", false, false},
      {"Digest realm", "digest", false, true},
      {"da", "data:", false, false},
      {"DATA:image/png", "data:", false, true},
      {"\xc3\x84", "\xc3\xa4", false, false},  // not ASCII: no folding
      {"[", "{", false, false},
      {"@", "`", false, false},
  };
  // Equality is checked in both orders, while the prefix test runs one way only, because it is not
  // symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(equalsIgnoringASCIICase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalsIgnoringASCIICase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(startsWithIgnoringASCIICase(c.a, c.b), c.startsWith) << c.a << " / " << c.b;
  }
  // Compiles only if the comparison can be evaluated at compile time.
  static_assert(equalsIgnoringASCIICase("Host", "hOST"));
}

}  // namespace
}  // namespace base
