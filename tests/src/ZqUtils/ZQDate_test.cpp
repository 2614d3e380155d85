#include "src/ZqUtils/ZQDate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>

#include "platform/base/clock.h"

namespace {

// Shanghai has had no daylight saving since 1991, so local fields are UTC + 8 h.
class ZQDateTest : public testing::Test {
 protected:
  void SetUp() override { setenv("TZ", "Asia/Shanghai", 1); }
  void TearDown() override { unsetenv("TZ"); }
};

// 2014-03-05 09:07:02 in Shanghai (a Wednesday).
constexpr double kMoment = 1393981622;

TEST_F(ZQDateTest, FieldsAndTexts) {
  base::Date d = base::Date::fromTimeIntervalSince1970(kMoment);
  EXPECT_EQ(ZQDate::Year(d), 2014);
  EXPECT_EQ(ZQDate::month(kMoment), 3);
  EXPECT_EQ(ZQDate::day(kMoment), 5);
  EXPECT_EQ(ZQDate::hour(kMoment), 9);
  EXPECT_EQ(ZQDate::minute(kMoment), 7);
  EXPECT_EQ(ZQDate::second(kMoment), 2);
  EXPECT_EQ(ZQDate::weekday(kMoment), 4);
  ZQDateComponents c = ZQDate::dateComponents(ZQCalendarUnitYear | ZQCalendarUnitDay, d);
  EXPECT_EQ(c.year, 2014);
  EXPECT_EQ(c.day, 5);
  EXPECT_EQ(c.month, kZQUndefinedDateComponent);

  EXPECT_EQ(ZQDate::Date(d, "/", 0), "2014/3/5 09:07:02");
  EXPECT_EQ(ZQDate::Date(d, "/", 1), "2014/03/05 09:07:02");
  EXPECT_EQ(ZQDate::date(kMoment), "2014-3-5 09:07:02");
  EXPECT_EQ(ZQDate::date(kMoment + 3 * 3600 + 50 * 60, "-", 7), "2014-03-05 12:57:02");
  // Before 1970 and at the end of a year.
  EXPECT_EQ(ZQDate::date(-1), "1970-1-1 07:59:59");
  EXPECT_EQ(ZQDate::date(1704038399), "2023-12-31 23:59:59");
}

TEST_F(ZQDateTest, WeekdayNames) {
  double sunday = kMoment + 4 * 86400;
  EXPECT_EQ(ZQDate::weekday(sunday, false), "周日");
  EXPECT_EQ(ZQDate::weekday(sunday, true), "1");
  EXPECT_EQ(ZQDate::weekday(sunday + 86400 * 6, false), "周六");
}

TEST_F(ZQDateTest, MillisecondsAndAge) {
  base::VirtualClock clock(1700000000.9876);  // 2023-11-15 06:13:20 Shanghai
  EXPECT_EQ(ZQDate::currentTimeMillis(), 1700000000987);
  EXPECT_EQ(ZQDate::timeMillisBeforeSeconds(10), 1700000000987 - 10000);
  EXPECT_EQ(ZQDate::timeMillisAfterSeconds(10), 1700000000987 + 10000);
  EXPECT_EQ(ZQDate::TimeZoneChange().timeIntervalSince1970(), 1700000000.9876 + 8 * 3600);

  // Born 1993-11-16 (tomorrow's date thirty years ago), 1993-11-15 and 1993-11-14, at noon.
  constexpr int64_t kDay = 86400000;
  int64_t born1116 = 753422400000;  // 1993-11-16 12:00 Shanghai
  EXPECT_EQ(ZQDate::getAge(born1116), 29);
  EXPECT_EQ(ZQDate::getAge(born1116 - kDay), 30);
  EXPECT_EQ(ZQDate::getAge(born1116 - 2 * kDay), 30);
  EXPECT_EQ(ZQDate::getAge(1700000000987 + 1), 0);  // in the future
  EXPECT_EQ(ZQDate::getAge(1700000000987), 0);
}

// A moment that is no calendar time (not a number, infinite, beyond tens of thousands of years) has
// no fields and no text, rather than an undefined conversion to whole seconds.
TEST_F(ZQDateTest, MomentThatIsNoCalendarTimeHasNoFields) {
  for (double s : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e20}) {
    EXPECT_EQ(ZQDate::year(s), 0) << s;
    EXPECT_EQ(ZQDate::weekday(s), 0) << s;
    EXPECT_EQ(ZQDate::weekday(s, false), "") << s;
    EXPECT_EQ(ZQDate::date(s), "") << s;
    const ZQDateComponents c = ZQDate::dateComponents(ZQCalendarUnitYear | ZQCalendarUnitSecond,
                                                      base::Date::fromTimeIntervalSince1970(s));
    EXPECT_EQ(c.year, kZQUndefinedDateComponent) << s;
    EXPECT_EQ(c.second, kZQUndefinedDateComponent) << s;
  }
}

// The earliest birth time has no calendar date and its distance from now does not fit 64 bits
// signed: the age is the elapsed years, without an overflow.
TEST_F(ZQDateTest, AgeOfTheEarliestBirthTimeDoesNotOverflow) {
  base::VirtualClock clock(1700000000.9876);
  EXPECT_EQ(ZQDate::getAge(INT64_MIN), 292471262);
}

// Seconds whose milliseconds, or their sum with now, pass 64 bits signed give the farthest moment
// that way, not an overflow.
TEST_F(ZQDateTest, MillisecondsFarAwayStopAtTheLimits) {
  base::VirtualClock clock(1700000000.9876);
  EXPECT_EQ(ZQDate::timeMillisAfterSeconds(INT64_MAX), INT64_MAX);
  EXPECT_EQ(ZQDate::timeMillisAfterSeconds(INT64_MIN), INT64_MIN);
  EXPECT_EQ(ZQDate::timeMillisBeforeSeconds(INT64_MAX), INT64_MIN);
  EXPECT_EQ(ZQDate::timeMillisBeforeSeconds(INT64_MIN), INT64_MAX);
  EXPECT_EQ(ZQDate::timeMillisAfterSeconds(INT64_MAX / 1000), INT64_MAX);
  EXPECT_EQ(ZQDate::timeMillisBeforeSeconds(-(INT64_MAX / 1000)), INT64_MAX);
}

}  // namespace
