#include "platform/security/rc4.h"

#include <gtest/gtest.h>

#include "platform/base/hex.h"
#include "platform/security/digest.h"

namespace {

TEST(Rc4, KnownAnswers) {
  // The cipher's classic published examples.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
  };
  for (const auto& [key, plain, cipher] : cases) {
    auto out = security::rc4(plain, key);
    ASSERT_TRUE(out);
    EXPECT_EQ(base::hexEncode(*out), cipher);
    std::string portable = plain;
    security::detail::rc4Portable(portable, key);
    EXPECT_EQ(base::hexEncode(portable), cipher);
  }
}

// The analytics key is 32 bytes: longer than the 16 OpenSSL's RC4 assumes unless told otherwise.
TEST(Rc4, LongKeyAgreesWithPortableAndInverts) {
  const std::string key = "c81d4e0b7a93f265d0e8b14c7f2a9053";
  std::string body;
  for (int i = 0; i < 5000; ++i) body += static_cast<char>(i * 31);
  std::string portable = body;
  security::detail::rc4Portable(portable, key);
  std::string inPlace = body;
  ASSERT_TRUE(security::rc4InPlace(inPlace, key));
  EXPECT_EQ(inPlace, portable);
  ASSERT_TRUE(security::rc4InPlace(inPlace, key));
  EXPECT_EQ(inPlace, body);
  for (size_t n : {1, 255, 256}) {
    std::string k(n, 'k');
    std::string a = body, b = body;
    security::detail::rc4Portable(a, k);
    EXPECT_EQ(security::rc4(b, k), a) << n;
  }
}

TEST(Rc4, BadKeysLeaveTheBufferAlone) {
  std::string buffer = "unchanged";
  EXPECT_FALSE(security::rc4InPlace(buffer, ""));
  EXPECT_FALSE(security::rc4InPlace(buffer, std::string(257, 'k')));
  EXPECT_EQ(buffer, "unchanged");
  EXPECT_EQ(security::rc4("", "k"), "");
}

}  // namespace
