/*
 * Converts between seconds since 1970 and the ISO 8601 text of XML dates, and builds the errors of
 * the property-list domain. formatISODate splits whole seconds into days and seconds of the day,
 * then turns the days into a year, month and day through civilFromDays. parseISODate checks the
 * fixed layout field by field, checks the ranges with isLeap, and turns the date back into days
 * through daysFromCivil. Both day helpers count in 400-year eras of 146097 days, on a calendar
 * whose year starts on 1 March so that a leap day falls last in its year.
 */
#include "platform/base/plist_internal.h"

#include <cmath>
#include <cstdio>

#include "platform/base/strings.h"

namespace base::plist_detail {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Counting years from March puts February, and any leap day, at the end of the year, and January
  // and February belong to the year before. Example: 2000-02-29 becomes day 365 of March-based
  // year 1999.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the count of days from 0000-03-01 to 1970-01-01, so 1970-01-01 gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool isLeap(long long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

ErrorPtr makeError(plist::ErrorCode code, std::string reason) {
  return Error::make(plist::kErrorDomain, static_cast<long>(code), std::move(reason));
}

bool isWritableText(std::string_view text) {
  return isValidUTF8(text);
}

std::optional<std::string> formatISODate(double secondsSince1970) {
  if (!std::isfinite(secondsSince1970)) return std::nullopt;
  double whole = std::floor(secondsSince1970);
  // Years 1-9999 are what the four-digit form can carry.
  if (whole < -62135596800.0 || whole > 253402300799.0) return std::nullopt;
  auto t = static_cast<long long>(whole);
  // Floor division keeps secs in 0..86399 for times before 1970: t = -1 gives days -1 and secs
  // 86399, that is 1969-12-31T23:59:59Z.
  long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  long long secs = t - days * 86400;
  long long y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d, secs / 3600,
                secs / 60 % 60, secs % 60);
  return std::string(buf);
}

std::optional<double> parseISODate(std::string_view s) {
  auto num = [&](size_t pos, size_t len, int& out) {
    if (pos + len > s.size()) return false;
    out = 0;
    for (size_t k = pos; k < pos + len; ++k) {
      if (s[k] < '0' || s[k] > '9') return false;
      out = out * 10 + (s[k] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  if (!num(0, 4, y) || s.size() < 20 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
      s[10] != 'T' || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) || s[16] != ':' || !num(17, 2, se))
    return std::nullopt;
  size_t pos = 19;
  double fraction = 0;
  if (s[pos] == '.') {
    double scale = 0.1;
    ++pos;
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      fraction += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos + 1 != s.size() || s[pos] != 'Z') return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A seconds field of 60 is accepted and simply adds to the total, landing on the first second of
  // the next minute.
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  if (d > kDays[mo - 1] + (mo == 2 && isLeap(y) ? 1 : 0)) return std::nullopt;
  long long days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // The fraction is added only after the whole seconds are summed as integers.
  return static_cast<double>(days * 86400 + h * 3600 + mi * 60 + se) + fraction;
}

}  // namespace base::plist_detail
