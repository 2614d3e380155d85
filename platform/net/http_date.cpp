#include "platform/net/http_date.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace net {

namespace {

// Days from 1970-01-01 to the given date of the Gregorian calendar.
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The year of the calendar `date` falls in (UTC); 1970 for a date no calendar counts.
int64_t yearOf(base::Date date) {
  if (!date.isCalendarTime()) return 1970;
  const auto t = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return 1970;
  return int64_t{tm.tm_year} + 1900;
}

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

// A reader of one date's text from left to right; any mismatch leaves it failed.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool ok() const { return ok_ && text_.empty(); }

  void literal(std::string_view what) {
    if (!text_.starts_with(what)) ok_ = false;
    text_.remove_prefix(ok_ ? what.size() : text_.size());
  }
  int digits(size_t n) {
    int v = 0;
    if (text_.size() < n) ok_ = false;
    for (size_t i = 0; ok_ && i < n; ++i) {
      if (text_[i] < '0' || text_[i] > '9') ok_ = false;
      v = v * 10 + (text_[i] - '0');
    }
    text_.remove_prefix(ok_ ? n : text_.size());
    return v;
  }
  // A month's three-letter name: 1 to 12.
  unsigned month() {
    std::string_view name = text_.substr(0, 3);
    size_t at = name.size() == 3 ? kMonths.find(name) : std::string_view::npos;
    if (at == std::string_view::npos || at % 3) ok_ = false;
    text_.remove_prefix(ok_ ? 3 : text_.size());
    return ok_ ? static_cast<unsigned>(at / 3 + 1) : 0;
  }
  // A weekday's name, whole or its first three letters: 0 (Sunday) to 6.
  int weekday(bool whole) {
    for (int day = 0; day < 7; ++day) {
      std::string_view name = whole ? kWeekdays[day] : kWeekdays[day].substr(0, 3);
      if (text_.starts_with(name)) {
        text_.remove_prefix(name.size());
        return day;
      }
    }
    ok_ = false;
    return -1;
  }
  // "HH:MM:SS" as seconds into the day.
  int timeOfDay() {
    int hour = digits(2);
    literal(":");
    int minute = digits(2);
    literal(":");
    int second = digits(2);
    if (hour > 23 || minute > 59 || second > 59) ok_ = false;
    return hour * 3600 + minute * 60 + second;
  }
  // The rest starts with `c`.
  bool next(char c) const { return !text_.empty() && text_.front() == c; }

 private:
  std::string_view text_;
  bool ok_ = true;
};

}  // namespace

std::optional<base::Date> parseHTTPDate(std::string_view text, base::Date now) {
  Cursor in(text);
  int weekday = -1, day = 0, seconds = 0;
  int64_t year = 0;
  unsigned month = 0;
  const size_t comma = text.find(',');
  if (comma == 3) {
    // The preferred form: "Sun, 06 Nov 1994 08:49:37 GMT"
    weekday = in.weekday(false);
    in.literal(", ");
    day = in.digits(2);
    in.literal(" ");
    month = in.month();
    in.literal(" ");
    year = in.digits(4);
    in.literal(" ");
    seconds = in.timeOfDay();
    in.literal(" GMT");
  } else if (comma != std::string_view::npos) {
    // The obsolete form: "Sunday, 06-Nov-94 08:49:37 GMT"; the year is the nearest not over 50 years ahead.
    weekday = in.weekday(true);
    in.literal(", ");
    day = in.digits(2);
    in.literal("-");
    month = in.month();
    in.literal("-");
    const int yy = in.digits(2);
    in.literal(" ");
    seconds = in.timeOfDay();
    in.literal(" GMT");
    const int64_t thisYear = yearOf(now);
    year = thisYear - thisYear % 100 + yy;
    if (year > thisYear + 50) year -= 100;
  } else {
    // The C library's form: "Sun Nov  6 08:49:37 1994"
    weekday = in.weekday(false);
    in.literal(" ");
    month = in.month();
    in.literal(" ");
    if (in.next(' ')) {
      in.literal(" ");
      day = in.digits(1);
    } else {
      day = in.digits(2);
    }
    in.literal(" ");
    seconds = in.timeOfDay();
    in.literal(" ");
    year = in.digits(4);
  }
  if (!in.ok()) return std::nullopt;
  static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (day < 1 || day > kDaysIn[month - 1] + (month == 2 && leap)) return std::nullopt;
  const int64_t days = daysFromCivil(year, month, static_cast<unsigned>(day));
  // 1970-01-01 was a Thursday.
  if (((days + 4) % 7 + 7) % 7 != weekday) return std::nullopt;
  return base::Date::fromTimeIntervalSince1970(static_cast<double>(days * 86400 + seconds));
}

}  // namespace net
