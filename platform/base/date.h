#pragma once
// Dates, time zones and date formatting.
//
// base::Date is a point in time: seconds since 1970-01-01 00:00:00 UTC, as a double (the same number
// that Value::date() holds). The platform's reference date is 2001-01-01 00:00:00 UTC.
// Date::now() reads the process clock (base::now(), virtual in tests that install a VirtualClock).
//
// DateFormatter formats and parses with the platform's date patterns ("yyyy-MM-dd HH:mm:ss",
// "EEE, dd MMM yyyy HH:mm:ss zzz", ...) in a time zone (the process's by default: TZ when set) and
// in the fixed "en_US_POSIX" locale, so texts do not change with the user's settings. A formatter
// is used by one thread at a time; make one per thread or guard it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace base {

class Date {
 public:
  // Seconds from 1970-01-01 to 2001-01-01 (UTC).
  static constexpr double kTimeIntervalBetween1970AndReferenceDate = 978307200.0;

  constexpr Date() = default;
  static Date now();
  static constexpr Date fromTimeIntervalSince1970(double seconds) { return Date(seconds); }
  static constexpr Date fromTimeIntervalSinceReferenceDate(double seconds) {
    return Date(seconds + kTimeIntervalBetween1970AndReferenceDate);
  }
  // The date a date value holds; nothing when the value is no date.
  static std::optional<Date> fromValue(const Value& v);

  constexpr double timeIntervalSince1970() const { return since1970_; }
  constexpr double timeIntervalSinceReferenceDate() const {
    return since1970_ - kTimeIntervalBetween1970AndReferenceDate;
  }
  // Whether the date is a moment the calendar counts: a number within ±10^12 seconds (some 31,000
  // years) of 1970, whose seconds and days convert to whole numbers without overflow. Not a number,
  // an infinity or a moment past that is no calendar time.
  constexpr bool isCalendarTime() const { return since1970_ > -1e12 && since1970_ < 1e12; }
  // Seconds from `other` to this date (positive when this one is later).
  constexpr double timeIntervalSinceDate(Date other) const { return since1970_ - other.since1970_; }
  constexpr Date addingTimeInterval(double seconds) const { return Date(since1970_ + seconds); }
  Value value() const { return Value::date(since1970_); }

  constexpr auto operator<=>(const Date&) const = default;

 private:
  constexpr explicit Date(double since1970) : since1970_(since1970) {}
  double since1970_ = 0;
};

class TimeZone {
 public:
  // A zone by its name ("Asia/Shanghai", "UTC", "GMT", "GMT+08:00"); nothing when unknown.
  static std::optional<TimeZone> named(std::string_view name);
  // A fixed zone this many seconds east of GMT (whole minutes; at most ±18 hours).
  static std::optional<TimeZone> forSecondsFromGMT(int seconds);
  static TimeZone utc();
  // The process's zone: TZ when set to a known zone, otherwise the system's.
  static TimeZone local();

  // The zone's name: the known name, or "GMT+0800" style for a fixed offset.
  const std::string& name() const { return name_; }
  // Seconds east of GMT at that date (daylight saving included).
  int secondsFromGMT(Date at = Date::now()) const;

  bool operator==(const TimeZone& o) const { return name_ == o.name_; }

 private:
  explicit TimeZone(std::string name, std::string id) : name_(std::move(name)), id_(std::move(id)) {}
  friend class DateFormatter;
  std::string name_;
  std::string id_;  // the name the zone database knows
};

class DateFormatter {
 public:
  explicit DateFormatter(std::string_view pattern, std::optional<TimeZone> zone = std::nullopt,
                         std::string_view locale = "en_US_POSIX");
  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  const std::string& pattern() const { return pattern_; }
  const TimeZone& timeZone() const { return zone_; }

  std::string stringFromDate(Date date) const;
  // The date the whole text names; nothing when it does not match the pattern.
  std::optional<Date> dateFromString(std::string_view text) const;

 private:
  std::string pattern_;
  TimeZone zone_;
  void* format_ = nullptr;  // the ICU formatter
};

// Shorthands for one-off use.
std::string formatDate(Date date, std::string_view pattern, std::optional<TimeZone> zone = std::nullopt);
std::optional<Date> parseDate(std::string_view text, std::string_view pattern,
                              std::optional<TimeZone> zone = std::nullopt);

}  // namespace base
