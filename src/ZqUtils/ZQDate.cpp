/*
 * Turns dates into local calendar fields and text, and computes millisecond times and ages.
 * civilFrom is the single conversion: it shifts the instant by the local zone offset and splits it
 * into a proleptic Gregorian date, time of day and weekday. Every calendar reader here relies on
 * it, and each falls back when the date is no calendar time.
 */
#include "src/ZqUtils/ZQDate.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/base/format.h"

namespace {

struct Civil {
  long year, month, day, hour, minute, second, weekday;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's algorithm, inverted); none for
// a date that is no calendar time.
std::optional<Civil> civilFrom(base::Date date) {
  if (!date.isCalendarTime()) return std::nullopt;
  double local = date.timeIntervalSince1970() + base::TimeZone::local().secondsFromGMT(date);
  auto t = static_cast<long long>(std::floor(local));
  // The day count is rounded down. For example, t = -1 gives days = -1 and secs = 86399, which is
  // 23:59:59 on the day before the epoch.
  long long days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  long long secs = t - days * 86400;
  // The shift makes day 0 fall on a 1 March, which puts the leap day last in each shifted year. An
  // era is a 400-year block of 146097 days.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  // For days = -1 this gives ((-1) + 7 + 4) % 7 = 3, which is Wednesday. The + 1 below makes
  // Sunday 1 and Saturday 7.
  long long wd = ((days % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday (index 4 from Sunday)
  return Civil{static_cast<long>(y),
               static_cast<long>(m),
               static_cast<long>(d),
               static_cast<long>(secs / 3600),
               static_cast<long>(secs / 60 % 60),
               static_cast<long>(secs % 60),
               static_cast<long>(wd + 1)};
}

std::string twoDigits(long v) {
  return v > 9 ? base::format("%d", v) : base::format("0%d", v);
}

}  // namespace

ZQDateComponents ZQDate::dateComponents(unsigned units, base::Date date) {
  ZQDateComponents r;
  const std::optional<Civil> c = civilFrom(date);
  // A date that is no calendar time leaves every field at its default, whatever units were asked
  // for.
  if (!c) return r;
  if (units & ZQCalendarUnitYear) r.year = c->year;
  if (units & ZQCalendarUnitMonth) r.month = c->month;
  if (units & ZQCalendarUnitDay) r.day = c->day;
  if (units & ZQCalendarUnitHour) r.hour = c->hour;
  if (units & ZQCalendarUnitMinute) r.minute = c->minute;
  if (units & ZQCalendarUnitSecond) r.second = c->second;
  if (units & ZQCalendarUnitWeekday) r.weekday = c->weekday;
  return r;
}

namespace {

// A field of a date, 0 for a date that is no calendar time.
int field(base::Date date, long Civil::*member) {
  const std::optional<Civil> c = civilFrom(date);
  return c ? static_cast<int>((*c).*member) : 0;
}

}  // namespace

int ZQDate::Year(base::Date date) {
  return field(date, &Civil::year);
}
int ZQDate::Month(base::Date date) {
  return field(date, &Civil::month);
}
int ZQDate::Day(base::Date date) {
  return field(date, &Civil::day);
}
int ZQDate::Hour(base::Date date) {
  return field(date, &Civil::hour);
}
int ZQDate::Minute(base::Date date) {
  return field(date, &Civil::minute);
}
int ZQDate::Second(base::Date date) {
  return field(date, &Civil::second);
}
int ZQDate::Weekday(base::Date date) {
  return field(date, &Civil::weekday);
}

std::string ZQDate::Weekday(base::Date date, bool number) {
  int wd = Weekday(date);
  if (number) return base::format("%d", wd);
  static const char* const kNames[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
  // Weekday gives 0 for a date that is no calendar time, so that date yields "0" with number set
  // and the empty string otherwise.
  return wd >= 1 && wd <= 7 ? kNames[wd - 1] : "";
}

std::string ZQDate::Date(base::Date date, std::string_view separator, long tag) {
  const std::optional<Civil> calendar = civilFrom(date);
  if (!calendar) return {};
  const Civil& c = *calendar;
  std::string sep(separator);
  // Tag 0 leaves month and day unpadded ("y-6-5 09:05:03"), and any other tag pads them ("y-06-05
  // 09:05:03"). The time is always padded.
  std::string day = tag == 0
                        ? base::format("%d%@%d%@%d", c.year, sep, c.month, sep, c.day)
                        : base::format("%d%@%@%@%@", c.year, sep, twoDigits(c.month), sep, twoDigits(c.day));
  std::string time = base::format("%@:%@:%@", twoDigits(c.hour), twoDigits(c.minute), twoDigits(c.second));
  return base::format("%@ %@", day, time);
}

// The current instant is moved by the local offset, so reading the result as GMT shows the local
// wall-clock time.
base::Date ZQDate::TimeZoneChange() {
  base::Date now = base::Date::now();
  return now.addingTimeInterval(base::TimeZone::local().secondsFromGMT(now));
}

int64_t ZQDate::currentTimeMillis() {
  return static_cast<int64_t>(base::Date::now().timeIntervalSince1970() * 1000.0);
}

namespace {

// Now plus `seconds` of `direction` (1 or -1), in milliseconds, held at the 64-bit limits.
int64_t millisFromNow(int64_t seconds, int direction) {
  // The limit follows the sign the result would take. "Before" with negative seconds, or "after"
  // with positive seconds, saturates at INT64_MAX; the other cases saturate at INT64_MIN.
  const int64_t far = (seconds < 0) == (direction < 0) ? INT64_MAX : INT64_MIN;
  int64_t millis = 0, out = 0;
  // For example, timeMillisBeforeSeconds(INT64_MIN) overflows the multiply by -1000 and answers
  // INT64_MAX.
  if (__builtin_mul_overflow(seconds, int64_t{1000} * direction, &millis)) return far;
  if (__builtin_add_overflow(ZQDate::currentTimeMillis(), millis, &out)) return far;
  return out;
}

}  // namespace

int64_t ZQDate::timeMillisBeforeSeconds(int64_t seconds) {
  return millisFromNow(seconds, -1);
}

int64_t ZQDate::timeMillisAfterSeconds(int64_t seconds) {
  return millisFromNow(seconds, 1);
}

int ZQDate::getAge(int64_t birthMillis) {
  int64_t now = currentTimeMillis();
  // A birth time in the future counts as age 0.
  if (now < birthMillis) return 0;
  // The distance from the earliest birth times does not fit 64 bits signed; unsigned it does.
  const uint64_t since = static_cast<uint64_t>(now) - static_cast<uint64_t>(birthMillis);
  // This counts 365-day years, which run ahead of the calendar by about one day every four years.
  const long elapsed = static_cast<long>(since / 31536000000ULL);
  const std::optional<Civil> today = civilFrom(base::Date::now());
  const std::optional<Civil> birth =
      civilFrom(base::Date::fromTimeIntervalSince1970(static_cast<double>(birthMillis) / 1000.0));
  if (!today || !birth) return static_cast<int>(elapsed);
  long calendar = today->year - birth->year;
  if (today->month < birth->month || (today->month == birth->month && today->day < birth->day)) --calendar;
  // The calendar age wins unless the two counts differ by 2 or more. For example, with a birthday
  // tomorrow 24 years on, about 8765 days / 365 gives 24 while the calendar gives 24 - 1 = 23, so
  // the answer is 23.
  return static_cast<int>(std::labs(elapsed - calendar) < 2 ? calendar : elapsed);
}
