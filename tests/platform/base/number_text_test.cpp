#include "platform/base/number_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(NumberTextTest, LeadingIntegersSaturateAtTheBoundsGiven) {
  const struct {
    const char* text;
    long long min, max, expected;
  } cases[] = {
      {"60", 0, INT32_MAX, 60},  // a minimum of 0 once stopped at the first digit
      {" 3600, private", 0, INT32_MAX, 3600},
      {"99999999999", 0, INT32_MAX, INT32_MAX},
      {"-5", 0, 100, 0},
      {"-5", -10, 10, -5},
      {"+12x", LLONG_MIN, LLONG_MAX, 12},
      {"-9223372036854775808", LLONG_MIN, LLONG_MAX, LLONG_MIN},
      {"9223372036854775808", LLONG_MIN, LLONG_MAX, LLONG_MAX},
      {"abc", 5, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::parseLeadingInteger(c.text, c.min, c.max), c.expected);
  }
}

}  // namespace
