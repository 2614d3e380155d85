#include "platform/base/base64.h"

#include <gtest/gtest.h>

namespace {

using base::base64Decode;
using base::Base64Decoding;
using base::base64Encode;

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(base64Encode(plain), text);
    EXPECT_EQ(base64Decode(text), plain);
    EXPECT_EQ(base64Decode(text, Base64Decoding::IgnoreUnknownCharacters), plain);
  }
  // Both characters beyond the letters and digits, and no line breaks however long.
  EXPECT_EQ(base64Encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(base64Encode(std::string(100, 'a')).find('\n'), std::string::npos);
}

TEST(Base64, AllBytesRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t n = 0; n <= all.size(); n += 37) {
    std::string text = base64Encode(all.substr(0, n));
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(base64Decode(text), all.substr(0, n));
  }
}

TEST(Base64, DecodingPolicies) {
  const std::optional<std::string> none;
  struct Case {
    const char* text;
    std::optional<std::string> strict, skipWhiteSpace, lenient, zeroPadding;
  };
  const Case cases[] = {
      {"Zm9vYmFy", "foobar", "foobar", "foobar", "foobar"},
      {"Zm9v\nYmFy", none, "foobar", "foobar", "foobar"},     // a line break
      {" Zm9vYmFy ", none, "foobar", "foobar", "foobar"},     // white space at the ends
      {"Zm9v\r\nYmE=\r\n", none, "fooba", "fooba", "fooba"},  // wrapped lines
      {"Zm9v\tYm E=", none, "fooba", "fooba", "fooba"},       // tabs and spaces inside
      {"Zm9v*YmFy", none, none, "foobar", "foobar"},          // a character outside the alphabet
      {"Zg", none, "f", "f", none},                           // padding missing
      {"Zm8", none, "fo", "fo", none},
      {"Zg=", none, none, "f", none},     // padding short
      {"Zm9vY", none, none, none, none},  // six bits left over: cut short
      {"Z", none, none, none, none},
      // Data ends at the first "="; or "=" is a zero and only the last group's decides the length.
      {"Zg==Zg==", none, none, "f", std::string("f\0\0f", 4)},
      {"Zm=v", none, none, "f", "f"},  // "=" inside a group
      {"=Zm9", none, none, "", "\x01\x99\xbd"},
      {"A=BC", none, none, none, std::string("\0\0B", 3)},
      {"Z===", none, none, none, "d"},
      {"====", none, none, "", std::string(1, '\0')},
      {"Zm9v====", none, none, "foo", std::string("foo\0", 4)},
      {"Zm9v==", none, none, "foo", none},  // padding after a whole group
      {"QR==", "A", "A", "A", "A"},         // unused bits need not be zero
      {"-_8=", none, none, none, none},     // the URL-safe alphabet is not this one
      {"Z-m_8=", none, none, "fo", "fo"},
      {"", "", "", "", none},
      {"\n", none, "", "", none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Decode(c.text), c.strict) << '"' << c.text << '"';
    EXPECT_EQ(base64Decode(c.text, Base64Decoding::SkipWhiteSpace), c.skipWhiteSpace) << '"' << c.text << '"';
    EXPECT_EQ(base64Decode(c.text, Base64Decoding::IgnoreUnknownCharacters), c.lenient)
        << '"' << c.text << '"';
    EXPECT_EQ(base64Decode(c.text, Base64Decoding::PaddingAsZero), c.zeroPadding) << '"' << c.text << '"';
  }
  // Bytes beyond ASCII are not in the alphabet either.
  EXPECT_FALSE(base64Decode("Zm9v\xc3\xa9YmFy"));
  EXPECT_EQ(base64Decode("Zm9v\xc3\xa9YmFy", Base64Decoding::IgnoreUnknownCharacters), "foobar");
}

}  // namespace
