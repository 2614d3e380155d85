/*
 * Checks how a report body is framed and unframed. stawxoFrameBody enciphers the text with RC4,
 * and from 256 bytes on it first writes a four-byte big-endian length followed by a gzip stream,
 * naming the steps in contentEncoding. stawxoUnframeBody undoes the framing within a size bound
 * the caller gives, and when it refuses a body it reports the reason. To look inside a framed
 * body, the tests decipher it with STAWXOHelper::ChiperRC4, which restores the text when applied
 * twice with the same key.
 */
#include "src/Analytics/STAWXOFraming.h"

#include <gtest/gtest.h>

#include "platform/base/inflation_bound.h"
#include "src/Analytics/STAWXOHelper.h"

namespace {

// The report protocol's key.
constexpr const char* kKey = "c81d4e0b7a93f265d0e8b14c7f2a9053";

// The brackets and quotes take four of the bytes, so callers pass at least 4; 256 gives 252 x's.
std::string arrayOfSize(size_t bytes) {
  // ["xxx…"] of exactly `bytes` bytes.
  return "[\"" + std::string(bytes - 4, 'x') + "\"]";
}

// The sizes straddle the threshold: 255 stays RC4 only, while 256 and 70000 also get the length
// prefix and gzip.
TEST(STAWXOFramingTest, RC4OnlyBelowThresholdPrefixAndGzipFromIt) {
  struct Case {
    size_t size;
    const char* encoding;
  } cases[] = {{255, "rc4"}, {256, "rc4,gzip"}, {70000, "rc4,gzip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string text = arrayOfSize(c.size);
    auto framed = stawxoFrameBody(text, kKey);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->contentEncoding, c.encoding);
    std::string plain = framed->body;
    // Enciphering again with the same key yields the plaintext framing.
    STAWXOHelper::ChiperRC4(plain, kKey);
    if (c.size < 256) {
      EXPECT_EQ(plain, text);
    } else {
      // The length, big-endian, then the gzip magic.
      uint32_t n = (static_cast<uint8_t>(plain[0]) << 24) | (static_cast<uint8_t>(plain[1]) << 16) |
                   (static_cast<uint8_t>(plain[2]) << 8) | static_cast<uint8_t>(plain[3]);
      // The prefix holds the length of the uncompressed text, not of the gzip stream.
      EXPECT_EQ(n, c.size);
      EXPECT_EQ(static_cast<uint8_t>(plain[4]), 0x1f);
      EXPECT_EQ(static_cast<uint8_t>(plain[5]), 0x8b);
    }
    STAWXOFramingError error{};
    // A bound of 1 << 20 (1048576) is above every case's size, so only the framing itself could
    // cause a refusal.
    auto back = stawxoUnframeBody(framed->body, framed->contentEncoding, kKey, 1 << 20, &error);
    ASSERT_TRUE(back) << to_string(error);
    EXPECT_EQ(*back, text);
  }
}

TEST(STAWXOFramingTest, PrefixOf256IsBigEndian) {
  auto framed = stawxoFrameBody(arrayOfSize(256), kKey);
  ASSERT_TRUE(framed);
  std::string plain = framed->body;
  STAWXOHelper::ChiperRC4(plain, kKey);
  // 256 is 0x00000100, so its bytes come most significant first: 00 00 01 00.
  EXPECT_EQ(plain.substr(0, 4), std::string("\x00\x00\x01\x00", 4));
}

TEST(STAWXOFramingTest, UnreadableBodiesAreRefusedWithTheirReason) {
  std::string good = stawxoFrameBody(arrayOfSize(1000), kKey)->body;
  auto encipher = [](std::string s) {
    STAWXOHelper::ChiperRC4(s, kKey);
    return s;
  };
  // The refusals are: "gzip" without rc4; a two-byte body shorter than the four-byte prefix; a
  // 999-byte bound under the 1000-byte prefix; and a 1000 prefix (0x3e8) followed by bytes that
  // are not gzip.
  struct Case {
    std::string body, encoding;
    size_t max;
    STAWXOFramingError expected;
  } cases[] = {
      {good, "gzip", 1 << 20, STAWXOFramingError::UnknownEncoding},
      {encipher("ab"), "rc4,gzip", 1 << 20, STAWXOFramingError::Truncated},
      {good, "rc4,gzip", 999, STAWXOFramingError::TooLarge},
      {encipher(std::string("\x00\x00\x03\xe8", 4) + "not gzip"), "rc4,gzip", 1 << 20,
       STAWXOFramingError::BadGzip},
      {"", "rc4,gzip", 1 << 20, STAWXOFramingError::LengthMismatch},
  };
  // The last case's prefix says one byte less than the stream holds.
  cases[4].body = [&] {
    std::string plain = good;
    STAWXOHelper::ChiperRC4(plain, kKey);
    // 1000 is 0x000003e8, so replacing the low byte with 0xe7 makes the prefix say 999 while the
    // stream inflates to 1000.
    plain[3] = static_cast<char>(0xe7);
    return encipher(plain);
  }();
  for (const auto& c : cases) {
    STAWXOFramingError error{};
    EXPECT_FALSE(stawxoUnframeBody(c.body, c.encoding, kKey, c.max, &error));
    // The errors are compared through to_string so that a failure prints their names.
    EXPECT_EQ(to_string(error), std::string(to_string(c.expected)));
  }
}

TEST(STAWXOHelperTest, RC4TwiceRestoresAndGzipRoundTrips) {
  std::string data = "the quick brown fox";
  std::string copy = data;
  STAWXOHelper::ChiperRC4(copy, kKey);
  EXPECT_NE(copy, data);
  STAWXOHelper::ChiperRC4(copy, kKey);
  EXPECT_EQ(copy, data);

  std::string out = "untouched";
  // Empty input is refused with -1 and leaves the output string as it was.
  EXPECT_EQ(STAWXOHelper::GZip("", &out), -1);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(STAWXOHelper::GUnzip("", &out), -1);

  // Incompressible input larger than one 8192-byte step.
  std::string noise;
  uint32_t x = 1;
  // Each byte is the top byte of a linear congruential state, which gzip cannot shrink.
  for (int i = 0; i < 40000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::string compressed, back;
  ASSERT_EQ(STAWXOHelper::GZip(noise, &compressed), 0);
  // The compressed size is above 32768 bytes, so inflating it grows the output over several steps.
  EXPECT_GT(compressed.size(), 8192u * 4);
  ASSERT_EQ(STAWXOHelper::GUnzip(compressed, &back), 0);
  EXPECT_EQ(back, noise);
  // The third argument bounds the output: 40000 bytes exceed 1000.
  EXPECT_EQ(STAWXOHelper::GUnzip(compressed, &back, 1000), -1);  // over the caller's bound
}

// A stream inflates no further than its bytes allow, whatever bound the caller names: a few
// kilobytes do not become megabytes of text to read.
TEST(STAWXOHelperTest, GunzipIsBoundedByTheBytesReceived) {
  std::string compressed, back;
  ASSERT_EQ(STAWXOHelper::GZip(std::string(size_t{4} << 20, '0'), &compressed), 0);
  ASSERT_LT(compressed.size(), size_t{64} << 10);
  // The 8 MiB bound is above the 4 MiB text, so the refusal comes from the limit tied to the
  // compressed size.
  EXPECT_EQ(STAWXOHelper::GUnzip(compressed, &back, size_t{8} << 20), -1);
  // A text of exactly base::kInflatedAllowance bytes still inflates under the default bound.
  const std::string allowed(base::kInflatedAllowance, '0');
  ASSERT_EQ(STAWXOHelper::GZip(allowed, &compressed), 0);
  ASSERT_EQ(STAWXOHelper::GUnzip(compressed, &back), 0);
  EXPECT_EQ(back, allowed);
}

}  // namespace
