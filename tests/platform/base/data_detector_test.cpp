#include "platform/base/data_detector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace base {
namespace {

struct Found {
  TextCheckingMatch::Type type;
  size_t location, length;
  std::string value;  // the URL, the phone number, the date (see describe) or the address components
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << static_cast<int>(f.type) << " " << f.location << "+" << f.length << " " << f.value
            << "}";
}

// A date as "yyyy-MM-dd HH:mm:ss +0800" in Shanghai time, its zone and its duration; an address as
// its components.
std::string describe(const TextCheckingMatch& m) {
  switch (m.type) {
    case TextCheckingMatch::Type::Link:
      return m.url;
    case TextCheckingMatch::Type::PhoneNumber:
      return m.phoneNumber;
    case TextCheckingMatch::Type::Date:
      return formatDate(m.date, "yyyy-MM-dd HH:mm:ss", TimeZone::named("Asia/Shanghai")) +
             (m.timeZone ? " in " + *m.timeZone : "") +
             (m.duration != 0 ? " for " + std::to_string(static_cast<int>(m.duration)) : "");
    case TextCheckingMatch::Type::Address: {
      std::string out;
      for (const auto& [key, value] : m.addressComponents)
        out += (out.empty() ? "" : "; ") + key + "=" + value;
      return out;
    }
  }
  return {};
}

// Now is 2026-06-01 10:00 in Shanghai, the zone dates are read in.
std::vector<Found> find(unsigned types, std::string_view text) {
  const Date now = *parseDate("2026-06-01 10:00", "yyyy-MM-dd HH:mm", TimeZone::named("Asia/Shanghai"));
  std::vector<Found> out;
  for (const TextCheckingMatch& m : DataDetector(types).matches(text, now, *TimeZone::named("Asia/Shanghai")))
    out.push_back({m.type, m.location, m.length, describe(m)});
  return out;
}

constexpr auto kLink = TextCheckingMatch::Type::Link;
constexpr auto kPhone = TextCheckingMatch::Type::PhoneNumber;
constexpr auto kDate = TextCheckingMatch::Type::Date;
constexpr auto kAddress = TextCheckingMatch::Type::Address;
constexpr unsigned kBoth = kDataDetectorTypeLink | kDataDetectorTypePhoneNumber;
constexpr unsigned kAll = kBoth | kDataDetectorTypeAddress | kDataDetectorTypeCalendarEvent;

struct Case {
  unsigned types;
  const char* text;
  std::vector<Found> expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(find(c.types, c.text), c.expected) << c.text;
}

TEST(DataDetectorTest, FindsLinksAndPhoneNumbersInText) {
  check({
      {kBoth, "see http://a.cn/x?y=1.", {{kLink, 4, 17, "http://a.cn/x?y=1"}}},
      {kBoth, "(HTTPS://A.cn/p)", {{kLink, 1, 14, "HTTPS://A.cn/p"}}},
      {kBoth, "go www.x.cn now", {{kLink, 3, 8, "http://www.x.cn"}}},
      // Ranges count UTF-16 units; CJK text ends a link.
      {kBoth, "打开http://a.cn看看", {{kLink, 2, 11, "http://a.cn"}}},
      {kBoth, "call +86 138-0013-8000!", {{kPhone, 5, 17, "+86 138-0013-8000"}}},
      {kBoth, "电话(010) 6552 9988。", {{kPhone, 2, 15, "(010) 6552 9988"}}},
      {kBoth,
       "tel 13800138000 or http://a.cn/13800138000",
       {{kPhone, 4, 11, "13800138000"}, {kLink, 19, 23, "http://a.cn/13800138000"}}},
      // Too short, too long, glued to letters, a date-like pair of groups with a short total.
      {kBoth, "123456 1234567890123456 ab1234567 12-34", {}},
      {kDataDetectorTypeLink, "13800138000 http://a.cn", {{kLink, 12, 11, "http://a.cn"}}},
      {kDataDetectorTypePhoneNumber, "13800138000 http://a.cn", {{kPhone, 0, 11, "13800138000"}}},
      {kBoth, "http:// nothing", {}},
  });
}

TEST(DataDetectorTest, FindsDatesAndTimesInWrittenForms) {
  constexpr unsigned kDates = kDataDetectorTypeCalendarEvent;
  check({
      // Year first; a date alone stands for its noon.
      {kDates, "会议 2026-12-15 开始", {{kDate, 3, 10, "2026-12-15 12:00:00"}}},
      {kDates, "due 2026/12/15 10:30.", {{kDate, 4, 16, "2026-12-15 10:30:00"}}},
      {kDates, "at 2026-12-15T10:30:00Z", {{kDate, 3, 20, "2026-12-15 18:30:00 in UTC"}}},
      {kDates, "2026-12-15T10:30+05:30", {{kDate, 0, 22, "2026-12-15 13:00:00 in GMT+0530"}}},
      // An offset past the farthest zone names none: the time is read in the given zone.
      {kDates, "2026-12-15T10:30+18:30 or 10:30 GMT+18:30", {{kDate, 0, 16, "2026-12-15 10:30:00"}}},
      // Right after an ISO time a dash starts its offset, never the end of a range.
      {kDates, "2026-12-15T01:30:00-05:00", {{kDate, 0, 25, "2026-12-15 14:30:00 in GMT-0500"}}},
      {kDates, "2026-12-15T08:00-10:00", {{kDate, 0, 22, "2026-12-16 02:00:00 in GMT-1000"}}},
      {kDates, "2026-12-15T08:00-0330", {{kDate, 0, 21, "2026-12-15 19:30:00 in GMT-0330"}}},
      {kDates, "2026-12-15T08:00-19:00", {{kDate, 0, 16, "2026-12-15 08:00:00"}}},
      {kDates, "2026-12-15T08:00 - 10:00", {{kDate, 0, 24, "2026-12-15 08:00:00 for 7200"}}},
      {kDates, "2026-12-15 08:00-10:00", {{kDate, 0, 22, "2026-12-15 08:00:00 for 7200"}}},
      // Fractional seconds are read whole, the zone after them too; a time not read to its end is no time.
      {kDates, "at 2026-12-15T10:30:00.000Z.", {{kDate, 3, 24, "2026-12-15 18:30:00 in UTC"}}},
      {kDates, "2026-12-15T10:30:00.5-05:00", {{kDate, 0, 27, "2026-12-15 23:30:00 in GMT-0500"}}},
      {kDates, "2026-12-15T10:30:00,25+05:30", {{kDate, 0, 28, "2026-12-15 13:00:00 in GMT+0530"}}},
      {kDates, "2026-12-15T10:30:00.5 - 11:30:00.5", {{kDate, 0, 34, "2026-12-15 10:30:00 for 3600"}}},
      {kDates, "2026-12-15T10:30.5Z 2026-12-15T10:30:00.5x 2026-12-15T10:30,5Z", {}},
      // So is one whose offset is not read whole: it would be a local time, up to 18 hours off.
      {kDates, "2026-12-15T08:00+053 2026-12-15T08:00+5 2026-12-15T08:00-00: 2026-12-15T08:00+0800x", {}},
      {kDates, "2026-12-15 10:30:00.000Z", {{kDate, 0, 10, "2026-12-15 12:00:00"}}},
      {kDates, "2026-12-15 10:30+05:00", {{kDate, 0, 10, "2026-12-15 12:00:00"}}},
      // English, day first or month first, with a time after.
      {kDates, "on 15 December 2026 we", {{kDate, 3, 16, "2026-12-15 12:00:00"}}},
      {kDates, "Dec 15, 2026 10:30", {{kDate, 0, 18, "2026-12-15 10:30:00"}}},
      {kDates, "December 15th, 2026 at 3pm!", {{kDate, 0, 26, "2026-12-15 15:00:00"}}},
      {kDates, "15 Dec. 2026, 10:30 pm GMT+8", {{kDate, 0, 28, "2026-12-15 22:30:00 in GMT+0800"}}},
      {kDates, "Feb 29, 2028 10am to 11:30am UTC", {{kDate, 0, 32, "2028-02-29 18:00:00 in UTC for 5400"}}},
      // Chinese, with and without the year, numerals in digits or in characters.
      {kDates, "2026年12月15日 10:30", {{kDate, 0, 17, "2026-12-15 10:30:00"}}},
      {kDates, "定于12月15号下午3点半出发", {{kDate, 2, 11, "2026-12-15 15:30:00"}}},
      {kDates, "十二月十五日", {{kDate, 0, 6, "2026-12-15 12:00:00"}}},
      {kDates, "2026年12月15日（星期二）上午9:00-11:30", {{kDate, 0, 28, "2026-12-15 09:00:00 for 9000"}}},
      {kDates, "２０２６年１２月１５日　晚上八点", {{kDate, 0, 16, "2026-12-15 20:00:00"}}},
      // Relative days, counted from now.
      {kDates, "明天下午3点见", {{kDate, 0, 6, "2026-06-02 15:00:00"}}},
      {kDates, "后天晚上8点到10点", {{kDate, 0, 10, "2026-06-03 20:00:00 for 7200"}}},
      {kDates, "今晚七点半", {{kDate, 0, 5, "2026-06-01 19:30:00"}}},
      {kDates, "see you tomorrow at 3pm", {{kDate, 8, 15, "2026-06-02 15:00:00"}}},
      {kDates, "Tonight 8:30", {{kDate, 0, 12, "2026-06-01 20:30:00"}}},
      // The time before its day; a month and day without a year, with a time, are in the year of now.
      {kDates, "see you at 3pm tomorrow.", {{kDate, 11, 12, "2026-06-02 15:00:00"}}},
      {kDates, "10:30-11:30 today", {{kDate, 0, 17, "2026-06-01 10:30:00 for 3600"}}},
      {kDates, "9:30 tonight", {{kDate, 0, 12, "2026-06-01 21:30:00"}}},
      {kDates, "Dec 15 at 3pm", {{kDate, 0, 13, "2026-12-15 15:00:00"}}},
      {kDates, "on 15 Dec, 10:30 am", {{kDate, 3, 16, "2026-12-15 10:30:00"}}},
      // Tonight's twelve o'clock is its midnight, and a time past it the next day's.
      {kDates, "tonight 12:30", {{kDate, 0, 13, "2026-06-02 00:30:00"}}},
      {kDates, "tonight 9:00", {{kDate, 0, 12, "2026-06-01 21:00:00"}}},
      {kDates, "tonight 12am", {{kDate, 0, 12, "2026-06-02 00:00:00"}}},
      {kDates, "tonight 1:30 am", {{kDate, 0, 15, "2026-06-02 01:30:00"}}},
      {kDates, "tonight at 9pm", {{kDate, 0, 14, "2026-06-01 21:00:00"}}},
      {kDates, "tonight 11:00-12:30", {{kDate, 0, 19, "2026-06-01 23:00:00 for 5400"}}},
      {kDates, "今晚12点半", {{kDate, 0, 6, "2026-06-02 00:30:00"}}},
      {kDates, "今晚11点到12点半", {{kDate, 0, 10, "2026-06-01 23:00:00 for 5400"}}},
      // An evening's one to four o'clock are the night's early hours, never the afternoon's.
      {kDates, "tonight 1:30", {{kDate, 0, 12, "2026-06-02 01:30:00"}}},
      {kDates, "4:00 tonight", {{kDate, 0, 12, "2026-06-02 04:00:00"}}},
      {kDates, "tonight 5:00", {{kDate, 0, 12, "2026-06-01 17:00:00"}}},
      {kDates, "今晚1点", {{kDate, 0, 4, "2026-06-02 01:00:00"}}},
      {kDates, "明晚两点半", {{kDate, 0, 5, "2026-06-03 02:30:00"}}},
      {kDates, "今晚11点到1点", {{kDate, 0, 8, "2026-06-01 23:00:00 for 7200"}}},
      {kDates, "12月15号晚上1点", {{kDate, 0, 10, "2026-12-16 01:00:00"}}},
      {kDates, "12月15号晚上25点", {{kDate, 0, 6, "2026-12-15 12:00:00"}}},
      // Not dates: impossible days and times, ambiguous or partial forms, running text.
      {kDates,
       "2026-13-01 2026-02-30 Feb 29, 2027 Dec 15 12/15/2026 20261215 2026-12-15x 3:2 10:30 "
       "v1.2026-12-15 2026-12-15T25:00 may 5, 2026 Dec 15, 2026 25:00",
       {{kDate, 127, 12, "2026-12-15 12:00:00"}}},
      {kDates, "今天天气很好，明天见。13月5日 二十二月", {}},
      {kDates, "3pm todays, 10:30 tomorrows, Dec 15 people, Dec 15 3, 3 tomorrow, Feb 30 at 3pm", {}},
      // An offset after a time is part of it: neither is read as a time of its own.
      {kDates, "10:30+05:00 tomorrow, 23:30+1 today", {}},
  });
}

TEST(DataDetectorTest, FindsStreetAddresses) {
  constexpr unsigned kAddresses = kDataDetectorTypeAddress;
  check({
      {kAddresses,
       "Visit 1600 Amphitheatre Parkway, Mountain View, CA 94043 today",
       {{kAddress, 6, 50, "City=Mountain View; State=CA; Street=1600 Amphitheatre Parkway; ZIP=94043"}}},
      {kAddresses,
       "221B Baker Street, London NW1 6XE.",
       {{kAddress, 0, 33, "City=London; Street=221B Baker Street; ZIP=NW1 6XE"}}},
      {kAddresses,
       "1 Main St NW, Springfield, IL 62704-1234",
       {{kAddress, 0, 40, "City=Springfield; State=IL; Street=1 Main St NW; ZIP=62704-1234"}}},
      // A city that runs on into a sentence is not taken; an ordinal is a name word.
      {kAddresses, "10 Downing Street, London is near", {{kAddress, 0, 17, "Street=10 Downing Street"}}},
      {kAddresses, "meet at 350 5th Avenue", {{kAddress, 8, 14, "Street=350 5th Avenue"}}},
      {kAddresses,
       "地址：广东省深圳市南山区科技园路1号",
       {{kAddress, 3, 15, "City=深圳市; District=南山区; State=广东省; Street=科技园路1号"}}},
      {kAddresses,
       "我住在北京市朝阳区建国路88号。",
       {{kAddress, 3, 12, "City=北京市; District=朝阳区; Street=建国路88号"}}},
      {kAddresses,
       "上海市浦东新区世纪大道100号",
       {{kAddress, 0, 15, "City=上海市; District=浦东新区; Street=世纪大道100号"}}},
      {kAddresses, "请到中山路88号来", {{kAddress, 2, 6, "Street=中山路88号"}}},
      {kAddresses,
       "公司在上海市黄浦区南京东路",
       {{kAddress, 3, 10, "City=上海市; District=黄浦区; Street=南京东路"}}},
      // Not addresses: no street word, no name before it, a lower-case name, a road without a number
      // or a place, places without a road.
      {kAddresses,
       "I have 3 apples; 12 Main; 5 Street; 7 main Street; 一路顺风；思路；这条路3号关闭；北京市朝阳区",
       {}},
  });
}

// Links win over the rest, dates over addresses and addresses over phone numbers; a type not asked
// for is not found.
TEST(DataDetectorTest, OverlappingMatchesKeepTheStrongerKind) {
  check({
      {kAll,
       "http://a.cn/2026-12-15 2026-12-15",
       {{kLink, 0, 22, "http://a.cn/2026-12-15"}, {kDate, 23, 10, "2026-12-15 12:00:00"}}},
      {kAll,
       "tel 1380-0138-000 on 2026-12-15",
       {{kPhone, 4, 13, "1380-0138-000"}, {kDate, 21, 10, "2026-12-15 12:00:00"}}},
      {kDataDetectorTypePhoneNumber | kDataDetectorTypeCalendarEvent,
       "2026-12-15",
       {{kDate, 0, 10, "2026-12-15 12:00:00"}}},
      {kDataDetectorTypePhoneNumber, "2026-12-15", {{kPhone, 0, 10, "2026-12-15"}}},
      // Digit groups around a date are not joined across it.
      {kAll,
       "1234567 2026-12-15 7654321",
       {{kPhone, 0, 7, "1234567"}, {kDate, 8, 10, "2026-12-15 12:00:00"}, {kPhone, 19, 7, "7654321"}}},
      {kAll,
       "call 138-0013-8000 2026-12-15T10:30:00Z",
       {{kPhone, 5, 13, "138-0013-8000"}, {kDate, 19, 20, "2026-12-15 18:30:00 in UTC"}}},
      {kDataDetectorTypeAddress, "Dec 15, 2026 10:30", {}},
  });
}

// A now that is no time (not a number, infinite, past any calendar) has no today: the dates counted
// from it are not found, the others are.
TEST(DataDetectorTest, NowThatIsNoTimeFindsNoDayCountedFromIt) {
  const std::string text = "明天下午3点, 12月15号, tomorrow at 3pm, 2026-12-15, 2026年12月16日";
  for (double now : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 1e17}) {
    const auto found = DataDetector(kAll).matches(text, Date::fromTimeIntervalSince1970(now),
                                                  *TimeZone::named("Asia/Shanghai"));
    ASSERT_EQ(found.size(), 2u) << now;
    EXPECT_EQ(found[0].location, 33u) << now;
    EXPECT_EQ(found[1].location, 45u) << now;
  }
}

// A local time the zone skipped (its clocks went forward over it) is read with the offset before the
// gap, so it falls as far past the gap as it was written into it; one the zone repeated (its clocks
// went back) is its first reading, east of GMT as west of it.
TEST(DataDetectorTest, TimesAroundDaylightSavingChangesReadEastAndWestAlike) {
  struct Reading {
    const char* zone;
    const char* text;
    const char* gmt;
  };
  for (const Reading& r : std::vector<Reading>{
           {"America/New_York", "2026-03-08 01:30", "2026-03-08 06:30"},
           {"America/New_York", "2026-03-08 02:30", "2026-03-08 07:30"},  // skipped: 03:30 EDT
           {"America/New_York", "tomorrow at 2:30am", "2026-03-08 07:30"},
           {"America/New_York", "2026-03-08 03:30", "2026-03-08 07:30"},
           {"America/New_York", "2026-11-01 01:30", "2026-11-01 05:30"},  // repeated: 01:30 EDT
           {"Europe/Berlin", "2026-03-29 02:30", "2026-03-29 01:30"},     // skipped: 03:30 CEST
           {"Europe/Berlin", "2026-10-25 02:30", "2026-10-25 00:30"},     // repeated: 02:30 CEST
           {"Europe/Berlin", "2026-10-25 03:30", "2026-10-25 02:30"},
       }) {
    const TimeZone zone = *TimeZone::named(r.zone);
    const Date now = *parseDate("2026-03-07 12:00", "yyyy-MM-dd HH:mm", zone);
    const auto found = DataDetector(kDataDetectorTypeCalendarEvent).matches(r.text, now, zone);
    ASSERT_EQ(found.size(), 1u) << r.zone << " " << r.text;
    EXPECT_EQ(formatDate(found[0].date, "yyyy-MM-dd HH:mm", TimeZone::utc()), r.gmt)
        << r.zone << " " << r.text;
  }
}

// Each kind is kept out of the stronger ones by one walk in text order: the comparisons grow with
// the text, whatever mix of kinds it repeats.
TEST(DataDetectorTest, KeepingKindsApartCostsInProportionToTheText) {
  const Date now = Date::fromTimeIntervalSince1970(0);
  constexpr size_t kPieces = 1000;
  struct Shape {
    const char* piece;
    size_t matchesEach;
  };
  for (const Shape& shape : std::vector<Shape>{
           {"www.a 1234567 ", 2},                                 // phone numbers after links
           {"1234567 www.a ", 2},                                 // links after phone numbers
           {"2026-12-15 www.a ", 2},                              // dates and links
           {"www.a/2026-12-15 1234567 ", 2},                      // dates inside links, phone numbers
           {"1 Main St, tel 1234567 on 2026-12-15 ", 3},          // addresses, phone numbers and dates
           {"tel 1234-567-890 on 2026-12-15 at 1 Main St. ", 3},  // the same, in another order
       }) {
    std::string text;
    for (size_t i = 0; i < kPieces; ++i) text += shape.piece;
    const DataDetector detector(kAll);
    ASSERT_EQ(detector.matches(text, now, TimeZone::utc()).size(), kPieces * shape.matchesEach)
        << shape.piece;
    EXPECT_LE(dataDetectorStepsForTesting(detector, text, now, TimeZone::utc()), 16 * kPieces) << shape.piece;
  }
}

}  // namespace
}  // namespace base
