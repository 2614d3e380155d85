// The QQ kits' Base64 calls: the encoder's lengths and terminator, and the decoder's rules for "=",
// lengths and characters outside the alphabet, as the client's texts bring them.

#include "src/QQApi/QQApiBase64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "src/QQApi/QQOpenApiUtility.h"

namespace {

std::optional<std::string> decode(const std::string& text, size_t* outLength) {
  auto bytes = QQApiBase64Decode(text.data(), text.size(), outLength);
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes.get()), *outLength);
}

TEST(QQApiBase64, EncodesWithPaddingAndCountsCharacters) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA=="}};
  for (const auto& [plain, text] : cases) {
    size_t length = 99;
    auto out = QQApiBase64Encode(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), &length);
    ASSERT_TRUE(out) << text;
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(std::strlen(out.get()), text.size());  // terminated right after the last character
    EXPECT_EQ(std::string(out.get()), text);
  }
  EXPECT_FALSE(QQApiBase64Encode(nullptr, 3, nullptr));
  EXPECT_TRUE(QQApiBase64Encode(nullptr, 0, nullptr));
  // 1000 bytes on one line.
  std::string big(1000, 'x');
  auto out = QQApiBase64Encode(reinterpret_cast<const unsigned char*>(big.data()), big.size(), nullptr);
  EXPECT_EQ(std::strchr(out.get(), '\n'), nullptr);
  EXPECT_EQ(std::strlen(out.get()), 1336u);
}

TEST(QQApiBase64, DecodesCountingPaddingAsZero) {
  const std::optional<std::string> none;
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Zg==", "f"},                           // one group ending in "==": one byte
      {"Zm8=", "fo"},                          // "=" fourth: two bytes
      {"Zm9v", "foo"},                         //
      {"Zm9", none},                           // three characters
      {"", none},                              // nothing
      {"Zm9vYg", none},                        // six characters
      {"Zm 9v\r\nYg==", "foob"},               // white space skipped
      {"Z%m9-v", "foo"},                       // so is anything else outside the alphabet
      {"Zg==Zg==", std::string("f\0\0f", 4)},  // "=" inside the text is a zero
      {"Zm9v====", std::string("foo\0", 4)},   // a whole group of "="
      {"Zg", none},                            // padding missing
      {"%%%%", none},                          // nothing counted
  };
  for (const auto& [text, bytes] : cases) {
    size_t length = 99;
    EXPECT_EQ(decode(text, &length), bytes) << '"' << text << '"';
    if (!bytes) {
      EXPECT_EQ(length, 0u) << '"' << text << '"';  // the out-length is always written
    }
  }
  size_t length = 99;
  EXPECT_FALSE(QQApiBase64Decode(nullptr, 4, &length));
  EXPECT_EQ(length, 0u);
}

TEST(QQApiBase64, UtilityTextsRoundTripAndRefuseWhatIsNotUTF8) {
  const std::string texts[] = {"", "小翎WiFi", "a&b=c", std::string("\0x", 2)};
  for (const auto& text : texts) {
    auto encoded = QQOpenApiUtility::base64EncodedStringWithUTF8String(text);
    ASSERT_TRUE(encoded);
    if (text.empty()) {
      EXPECT_EQ(*encoded, "");
      EXPECT_FALSE(QQOpenApiUtility::UTF8StringWithBase64String(*encoded));  // "" decodes to nothing
    } else {
      EXPECT_EQ(QQOpenApiUtility::UTF8StringWithBase64String(*encoded), text);
    }
  }
  EXPECT_FALSE(QQOpenApiUtility::base64EncodedStringWithUTF8String(std::nullopt));
  EXPECT_FALSE(QQOpenApiUtility::UTF8StringWithBase64String(std::string("/w==")));  // 0xFF
  EXPECT_EQ(QQOpenApiUtility::dataWithBase64EncodedString(std::string("/w==")),
            base::Data(std::string("\xff")));
}

}  // namespace
