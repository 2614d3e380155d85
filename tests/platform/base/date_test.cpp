/*
 * Tests the Date value type, its formatting and parsing in named or fixed-offset time zones, and
 * how the process clock and the TZ variable feed Date::now and the local zone. A Date is read as
 * seconds since 1970 or since the reference date. formatDate and DateFormatter render it through a
 * pattern in a chosen zone, and parsing accepts only text that matches the whole pattern.
 */
#include "platform/base/date.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/clock.h"

namespace base {
namespace {

TEST(Date, ReferenceDates) {
  Date d = Date::fromTimeIntervalSinceReferenceDate(0);
  // The reference date lies 978307200 seconds after 1970, so 978307260 since 1970 is 60 seconds
  // after it.
  EXPECT_EQ(d.timeIntervalSince1970(), 978307200.0);
  EXPECT_EQ(Date::fromTimeIntervalSince1970(978307260).timeIntervalSinceReferenceDate(), 60.0);
  EXPECT_EQ(Date::fromValue(d.value())->timeIntervalSince1970(), 978307200.0);
  // A Value holding a plain number is not taken as a date, so fromValue yields nothing.
  EXPECT_FALSE(Date::fromValue(Value(5)));
  EXPECT_EQ(d.addingTimeInterval(30).timeIntervalSinceDate(d), 30.0);
  EXPECT_LT(d, d.addingTimeInterval(1));
}

TEST(Date, NowFollowsTheProcessClock) {
  VirtualClock clock(1000.0);
  // Date::now reads the virtual clock rather than the system one: 1000, then 1005 after advancing
  // 5.
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1000.0);
  clock.advance(5);
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1005.0);
}

TEST(Date, FormatsInAGivenZone) {
  Date d = Date::fromTimeIntervalSince1970(1700000000.25);  // 2023-11-14 22:13:20.25 UTC
  struct Case {
    const char* pattern;
    const char* zone;
    const char* text;
  };
  const Case cases[] = {
      {"yyyy-MM-dd HH:mm:ss", "UTC", "2023-11-14 22:13:20"},
      {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2023-11-15 06:13:20"},
      {"yyyy-MM-dd HH:mm:ss.SSS", "UTC", "2023-11-14 22:13:20.250"},
      {"EEE, dd MMM yyyy HH:mm:ss 'GMT'", "GMT", "Tue, 14 Nov 2023 22:13:20 GMT"},
      {"yyyyMMddHHmmss", "America/New_York", "20231114171320"},
      {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "Asia/Shanghai", "2023-11-15T06:13:20+08:00"},
  };
  for (const Case& c : cases) {
    auto zone = TimeZone::named(c.zone);
    ASSERT_TRUE(zone) << c.zone;
    EXPECT_EQ(formatDate(d, c.pattern, zone), c.text) << c.pattern << " " << c.zone;
  }
}

TEST(Date, ParsesWholeTextsOnly) {
  auto shanghai = TimeZone::named("Asia/Shanghai");
  DateFormatter f("yyyy-MM-dd HH:mm:ss", shanghai);
  auto d = f.dateFromString("2023-11-15 06:13:20");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->timeIntervalSince1970(), 1700000000.0);
  EXPECT_EQ(f.stringFromDate(*d), "2023-11-15 06:13:20");
  // A date alone, trailing text, month 13 and a word are all refused, as is the empty string.
  for (const char* bad : {"", "2023-11-15", "2023-11-15 06:13:20 extra", "2023-13-45 06:13:20", "yesterday"})
    EXPECT_FALSE(f.dateFromString(bad)) << bad;
  auto offset = parseDate("2023-11-15T06:13:20+08:00", "yyyy-MM-dd'T'HH:mm:ssZZZZZ", TimeZone::utc());
  ASSERT_TRUE(offset);
  // The +08:00 in the text wins over the UTC zone passed in, so 06:13:20+08:00 gives 22:13:20 UTC,
  // 1700000000.
  EXPECT_EQ(offset->timeIntervalSince1970(), 1700000000.0);
}

TEST(Date, TimeZones) {
  EXPECT_FALSE(TimeZone::named("Nowhere/Special"));
  EXPECT_FALSE(TimeZone::named(""));
  auto plus8 = TimeZone::forSecondsFromGMT(8 * 3600);
  ASSERT_TRUE(plus8);
  EXPECT_EQ(plus8->name(), "GMT+0800");
  EXPECT_EQ(plus8->secondsFromGMT(), 8 * 3600);
  auto minus = TimeZone::forSecondsFromGMT(-(5 * 3600 + 30 * 60));
  EXPECT_EQ(minus->name(), "GMT-0530");
  // At midnight UTC, minus 5:30 gives 18:30 on the previous day.
  EXPECT_EQ(formatDate(Date::fromTimeIntervalSince1970(0), "HH:mm", minus), "18:30");
  EXPECT_FALSE(TimeZone::forSecondsFromGMT(19 * 3600));
  EXPECT_FALSE(TimeZone::forSecondsFromGMT(30));
  auto ny = TimeZone::named("America/New_York");
  EXPECT_EQ(ny->secondsFromGMT(Date::fromTimeIntervalSince1970(1700000000)), -5 * 3600);  // standard time
  EXPECT_EQ(ny->secondsFromGMT(Date::fromTimeIntervalSince1970(1690000000)), -4 * 3600);  // summer time
}

TEST(Date, LocalZoneFollowsTZ) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  ::setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(TimeZone::local().name(), "Asia/Tokyo");
  // A DateFormatter built without a zone uses the local one, so the epoch reads 09:00 in Tokyo.
  EXPECT_EQ(DateFormatter("HH:mm").stringFromDate(Date::fromTimeIntervalSince1970(0)), "09:00");
  ::setenv("TZ", ":UTC", 1);
  EXPECT_EQ(TimeZone::local().name(), "UTC");
  // The saved TZ is restored, or TZ is removed, so later tests see the original local zone. The
  // failed EXPECTs above do not stop the test before this runs.
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

}  // namespace
}  // namespace base
