#include "platform/security/uuid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/security/random.h"

namespace {

TEST(Uuid, NewOnesAreUpperCaseVersion4) {
  std::set<std::string> seen;
  std::set<char> variants;
  for (int i = 0; i < 200; ++i) {
    std::string text = security::newUuidString();
    ASSERT_THAT(text,
                testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    variants.insert(text[19]);
    seen.insert(text);
    auto parsed = base::parseUuid(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(base::uuidString(*parsed), text);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_GT(variants.size(), 1u);  // the two free variant bits are random too
}

TEST(Uuid, Parsing) {
  const base::UuidBytes bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(base::uuidString(bytes), "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(base::uuidString(bytes, base::UuidStyle::Compact), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(base::parseUuid("00112233-4455-6677-8899-aabbccddeeff"), bytes);
  EXPECT_EQ(base::parseUuid("00112233-4455-6677-8899-AaBbCcDdEeFf"), bytes);
  for (const char* bad : {"", "00112233-4455-6677-8899-AABBCCDDEEF", "00112233-4455-6677-8899-AABBCCDDEEFF0",
                          "001122334455-6677-8899-AABBCCDDEEFF-", "00112233-4455-6677-8899-AABBCCDDEEFG",
                          "{00112233-4455-6677-8899-AABBCCDDEEF}", " 0112233-4455-6677-8899-AABBCCDDEEFF",
                          "0011223344556677-8899AABBCCDDEEFF000", "00112233+4455-6677-8899-AABBCCDDEEFF"}) {
    EXPECT_FALSE(base::parseUuid(bad)) << bad;
  }
}

TEST(Random, BytesAndWords) {
  // Identical draws of 32 bytes would mean a fixed or unseeded generator.
  EXPECT_EQ(security::randomBytes(0), "");
  EXPECT_EQ(security::randomBytes(33).size(), 33u);
  EXPECT_NE(security::randomBytes(32), security::randomBytes(32));
  // Over 64 draws every bit of a 32-bit word should be seen both set and clear.
  uint32_t ones = 0, zeros = 0;
  for (int i = 0; i < 64; ++i) {
    uint32_t v = security::random32();
    ones |= v;
    zeros |= ~v;
  }
  EXPECT_EQ(ones, 0xFFFFFFFFu);
  EXPECT_EQ(zeros, 0xFFFFFFFFu);
}

}  // namespace
