// Base64 in CRLF lines of 64 characters and a forgiving reader; gzip through zlib.
#include "src/WeiboSDK/core/WBSDKBase64.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/inflation_bound.h"

namespace {

using WBSDKBase64::wbsdk_base64EncodedString;
using WBSDKBase64::wbsdk_dataFromBase64String;

// Every 48 input bytes make one 64-character line, and lines are joined by CRLF, so each break
// sits at offset 64 of a 66-character stride. Traced: 49 bytes give 68 characters plus one CRLF,
// which is 70; 97 bytes give 132 characters plus two CRLFs, which is 136. No CRLF follows the last
// line, and every case decodes back to its input.
TEST(WBSDKBase64, LinesBreakAfterEvery64CharactersButNotAtTheEnd) {
  struct Case {
    size_t bytes;
    size_t length;
    size_t breaks;
  } cases[] = {{0, 0, 0}, {1, 4, 0}, {47, 64, 0}, {48, 64, 0}, {49, 70, 1}, {96, 130, 1}, {97, 136, 2}};
  for (const auto& c : cases) {
    std::string in(c.bytes, '\xfb');
    std::string text = wbsdk_base64EncodedString(in);
    EXPECT_EQ(text.size(), c.length) << c.bytes;
    size_t breaks = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) {
      EXPECT_EQ(at % 66, 64u) << c.bytes;
      ++breaks;
    }
    EXPECT_EQ(breaks, c.breaks) << c.bytes;
    EXPECT_NE(text.substr(text.size() >= 2 ? text.size() - 2 : 0), "\r\n");
    EXPECT_EQ(wbsdk_dataFromBase64String(text).str(), in) << c.bytes;
  }
  EXPECT_EQ(wbsdk_base64EncodedString("abc"), "YWJj");
}

// The reader drops every character outside the alphabet, "=" included, and decodes what remains in
// groups. A leftover of one character yields no byte, and any non-ASCII byte empties the whole
// result.
TEST(WBSDKBase64, ReadingSkipsWhatIsNotInTheAlphabet) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"YWJj\r\n", "abc"},
      {"YW Jj", "abc"},
      {"YQ==", "a"},
      {"YQ", "a"},
      {"YWI", "ab"},
      {"YQ==YQ==", "a\x06\x10"},  // "=" is skipped, not an end
      {"Y", ""},
      {"YWJjZ", "abc"},  // a lone final character gives nothing
      {"", ""},
      {"YWJj\xc3\xa9", ""},  // not ASCII: nothing
  };
  for (const auto& c : cases) EXPECT_EQ(wbsdk_dataFromBase64String(c.text).str(), c.bytes) << c.text;
}

// At every level, -1 included, the stream starts with the gzip magic bytes and the deflate method
// byte, and it gunzips back to the text.
TEST(WBSDKGZIP, RoundTripAndTheLevels) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 97) + "\n";
  for (float level : {-1.0f, 0.0f, 0.5f, 1.0f}) {
    auto zipped = WBSDKGZIP::wbsdk_gzippedDataWithCompressionLevel(text, level);
    ASSERT_TRUE(zipped) << level;
    EXPECT_EQ(zipped->view().substr(0, 3), std::string_view("\x1f\x8b\x08", 3)) << level;
    auto back = WBSDKGZIP::wbsdk_gunzippedData(zipped->view());
    ASSERT_TRUE(back) << level;
    EXPECT_EQ(back->str(), text) << level;
  }
  // Level 0 stores; anything else compresses this text well.
  EXPECT_GT(WBSDKGZIP::wbsdk_gzippedDataWithCompressionLevel(text, 0)->size(), text.size());
  EXPECT_LT(WBSDKGZIP::wbsdk_gzippedData(text)->size(), text.size() / 4);
  // Empty input gives no stream at all.
  EXPECT_FALSE(WBSDKGZIP::wbsdk_gzippedData(""));
}

// Tries four damaged streams and one that is not gzip: cut by ten bytes, one byte flipped
// mid-stream, one bit flipped inside the trailing CRC-32, and empty. tooLarge starts true so the
// test sees each failure set it back to false.
TEST(WBSDKGZIP, DamagedCutOrEmptyStreamsGiveNothing) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
  auto zipped = WBSDKGZIP::wbsdk_gzippedData(text)->str();
  std::string corrupt = zipped;
  corrupt[corrupt.size() / 2] ^= 0x55;
  std::string badCrc = zipped;
  badCrc[badCrc.size() - 6] ^= 0x01;
  for (const std::string& bytes : {zipped.substr(0, zipped.size() - 10), corrupt, badCrc, std::string(),
                                   std::string("plain text, not a stream")}) {
    bool tooLarge = true;
    EXPECT_FALSE(WBSDKGZIP::wbsdk_gunzippedData(bytes, WBSDKGZIP::kMaxGunzippedBytes, &tooLarge))
        << bytes.size();
    EXPECT_FALSE(tooLarge) << "damaged, not too large: " << bytes.size();
  }
}

// A stream of zeros one byte past kMaxGunzippedBytes, compressed at the top level, is refused with
// tooLarge. A limit equal to its full size does not admit it either, so a second bound tied to the
// stream applies. A stream of exactly kInflatedAllowance zeros reads in full with its own size as
// the limit, and fails with one byte less.
TEST(WBSDKGZIP, ExpansionIsBounded) {
  std::string huge(WBSDKGZIP::kMaxGunzippedBytes + 1, '\0');
  auto bomb = WBSDKGZIP::wbsdk_gzippedDataWithCompressionLevel(huge, 1.0f);
  ASSERT_TRUE(bomb);
  bool tooLarge = false;
  EXPECT_FALSE(WBSDKGZIP::wbsdk_gunzippedData(bomb->view(), WBSDKGZIP::kMaxGunzippedBytes, &tooLarge));
  EXPECT_TRUE(tooLarge);
  // Past what its bytes allow, whatever the limit given.
  EXPECT_FALSE(WBSDKGZIP::wbsdk_gunzippedData(bomb->view(), huge.size(), &tooLarge));
  EXPECT_TRUE(tooLarge);
  // Exactly the bound is read.
  const std::string allowed(base::kInflatedAllowance, '\0');
  auto small = WBSDKGZIP::wbsdk_gzippedDataWithCompressionLevel(allowed, 1.0f);
  ASSERT_TRUE(small);
  auto back = WBSDKGZIP::wbsdk_gunzippedData(small->view(), allowed.size(), &tooLarge);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), allowed.size());
  EXPECT_FALSE(tooLarge);
  EXPECT_FALSE(WBSDKGZIP::wbsdk_gunzippedData(small->view(), allowed.size() - 1, &tooLarge));
  EXPECT_TRUE(tooLarge);
}

}  // namespace
