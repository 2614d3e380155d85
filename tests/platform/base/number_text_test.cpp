#include "platform/base/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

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

// A number goes out as the shortest digits that read back as it, with an exponent only where "%.17g"
// ("%.9g" for a float) would write one: the text a form, an address or a message carries.
TEST(NumberTextTest, ShortestTextWritesAnExponentOnlyWherePrintfWould) {
  const struct {
    double value;
    const char* text;
  } doubles[] = {
      {100.0, "100"},
      {40.0, "40"},
      {3600.0, "3600"},
      {-3600.5, "-3600.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {9007199254740993.0, "9007199254740992"},
      {1e16, "10000000000000000"},
      {1e17, "1e+17"},
      {1e21, "1e+21"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {NAN, "nan"},
      {-INFINITY, "-inf"},
  };
  for (const auto& c : doubles) EXPECT_EQ(base::shortestText(c.value), c.text) << c.text;
  const struct {
    float value;
    const char* text;
  } floats[] = {
      {100.0f, "100"}, {0.1f, "0.1"},    {123456789.0f, "123456792"},
      {1e9f, "1e+09"}, {1e-5f, "1e-05"}, {INFINITY, "inf"},
  };
  for (const auto& c : floats) EXPECT_EQ(base::shortestText(c.value), c.text) << c.text;
}

}  // namespace
