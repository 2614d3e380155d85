#pragma once
// ZQDate: calendar fields and texts of a moment, the present time in milliseconds and an age.
//
// A moment is given as seconds since 1970 (the lower-case operations) or as a base::Date (the
// capitalised twins). Fields are those of the Gregorian calendar in the process's time zone
// (base::TimeZone::local()); weekdays run from 1 (Sunday) to 7 (Saturday). The present comes from
// the process clock (base::Date::now()), so tests on a virtual clock see virtual time.
// Class operations only; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/date.h"

// Calendar units for dateComponents.
enum ZQCalendarUnit : unsigned {
  ZQCalendarUnitYear = 1u << 2,
  ZQCalendarUnitMonth = 1u << 3,
  ZQCalendarUnitDay = 1u << 4,
  ZQCalendarUnitHour = 1u << 5,
  ZQCalendarUnitMinute = 1u << 6,
  ZQCalendarUnitSecond = 1u << 7,
  ZQCalendarUnitWeekday = 1u << 9,
};

// The fields of a date; those not asked for hold kZQUndefinedDateComponent.
inline constexpr long kZQUndefinedDateComponent = 0x7fffffffffffffffL;
struct ZQDateComponents {
  long year = kZQUndefinedDateComponent;
  long month = kZQUndefinedDateComponent;
  long day = kZQUndefinedDateComponent;
  long hour = kZQUndefinedDateComponent;
  long minute = kZQUndefinedDateComponent;
  long second = kZQUndefinedDateComponent;
  long weekday = kZQUndefinedDateComponent;
};

class ZQDate {
 public:
  static ZQDateComponents dateComponents(unsigned units, base::Date date);

  static int year(double seconds) { return Year(at(seconds)); }
  static int month(double seconds) { return Month(at(seconds)); }
  static int day(double seconds) { return Day(at(seconds)); }
  static int hour(double seconds) { return Hour(at(seconds)); }
  static int minute(double seconds) { return Minute(at(seconds)); }
  static int second(double seconds) { return Second(at(seconds)); }
  static int weekday(double seconds) { return Weekday(at(seconds)); }
  static int Year(base::Date date);
  static int Month(base::Date date);
  static int Day(base::Date date);
  static int Hour(base::Date date);
  static int Minute(base::Date date);
  static int Second(base::Date date);
  static int Weekday(base::Date date);

  // "%d" of the weekday number when `number`, else its short Chinese name ("周日" ... "周六").
  static std::string weekday(double seconds, bool number) { return Weekday(at(seconds), number); }
  static std::string Weekday(base::Date date, bool number);

  // "2014-3-5 09:07:02": tag 0 writes month and day without leading zeros, any other tag with.
  static std::string date(double seconds) { return Date(at(seconds)); }
  static std::string Date(base::Date date) { return Date(date, "-", 0); }
  static std::string date(double seconds, std::string_view separator) {
    return Date(at(seconds), separator, 0);
  }
  static std::string Date(base::Date date, std::string_view separator) { return Date(date, separator, 0); }
  static std::string date(double seconds, std::string_view separator, long tag) {
    return Date(at(seconds), separator, tag);
  }
  static std::string Date(base::Date date, std::string_view separator, long tag);

  // The present moment shifted by the local zone's offset from GMT.
  static base::Date TimeZoneChange();
  static int64_t currentTimeMillis();
  // Now less or plus the seconds, in milliseconds; past 64 bits signed, the farthest moment that way.
  static int64_t timeMillisBeforeSeconds(int64_t seconds);
  static int64_t timeMillisAfterSeconds(int64_t seconds);
  // Whole years since the birth time (milliseconds since 1970); 0 for a birth time in the future.
  static int getAge(int64_t birthMillis);

 private:
  static base::Date at(double seconds) { return base::Date::fromTimeIntervalSince1970(seconds); }
};
