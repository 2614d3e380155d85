/*
 * Backs Date, TimeZone and DateFormatter with ICU's C API. Strings go to ICU as UTF-16 and come
 * back as UTF-8 through the two converters at the top. Points in time go to ICU as milliseconds
 * since 1970. Zone names are checked against ICU's canonical zone IDs before a TimeZone is made
 * from them. A DateFormatter opens one strict ICU formatter in its constructor and closes it in
 * its destructor; if opening fails, the handle stays null and formatting and parsing return empty
 * results.
 */
#include "platform/base/date.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/clock.h"

namespace base {

namespace {

std::optional<std::u16string> toUTF16(std::string_view s) {
  // Each UTF-8 byte yields at most one UTF-16 unit, so a buffer of size()+1 units holds the
  // result; this limit keeps that size within int32.
  if (s.size() > INT32_MAX / 2) return std::nullopt;
  std::u16string out(s.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, s.data(),
                static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Trims the buffer to the units ICU wrote; input ICU rejects as malformed UTF-8 yields nothing
  // instead.
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string toUTF8(const UChar* s, int32_t length) {
  // A UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair (two units) becomes
  // four, so length*3+1 bytes always suffice; a failed conversion yields an empty string.
  std::string out(static_cast<size_t>(length) * 3 + 1, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, s, length, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(written));
  return out;
}

// The zone database's name for `name`, or nothing when ICU does not know it.
std::optional<std::string> canonicalZone(std::string_view name) {
  auto id = toUTF16(name);
  if (!id || id->empty()) return std::nullopt;
  UChar result[128];
  UBool system = false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucal_getCanonicalTimeZoneID(reinterpret_cast<const UChar*>(id->data()),
                                          static_cast<int32_t>(id->size()), result, 128, &system, &status);
  if (U_FAILURE(status) || n <= 0) return std::nullopt;
  // ICU answers "Etc/Unknown" for names it cannot place.
  std::string canonical = toUTF8(result, n);
  if (canonical == "Etc/Unknown") return std::nullopt;
  return canonical;
}

double toMillis(Date d) {
  // UDate counts milliseconds since 1970: 1.5 seconds becomes 1500.0.
  return d.timeIntervalSince1970() * 1000.0;
}

}  // namespace

Date Date::now() {
  return Date(base::now());
}

std::optional<Date> Date::fromValue(const Value& v) {
  if (!v.isDate()) return std::nullopt;
  return Date(v.dateValue());
}

std::optional<TimeZone> TimeZone::named(std::string_view name) {
  if (!canonicalZone(name)) return std::nullopt;
  // Keeps the name as given, not its canonical form, as both name and ICU id; because == compares
  // names, two aliases of one zone compare unequal.
  return TimeZone(std::string(name), std::string(name));
}

std::optional<TimeZone> TimeZone::forSecondsFromGMT(int seconds) {
  // Accepts only whole minutes up to ±18 h: 19800 (5 h 30 east) gives name "GMT+0530" and id
  // "GMT+05:30", while 90 is refused.
  if (seconds % 60 != 0 || std::abs(seconds) > 18 * 3600) return std::nullopt;
  // Zero gets plain "GMT", not "GMT+0000".
  if (seconds == 0) return TimeZone("GMT", "GMT");
  int minutes = std::abs(seconds) / 60;
  char name[16], id[16];
  std::snprintf(name, sizeof name, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  std::snprintf(id, sizeof id, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return TimeZone(name, id);
}

TimeZone TimeZone::utc() {
  return TimeZone("UTC", "UTC");
}

TimeZone TimeZone::local() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    // A leading colon in TZ is skipped; a TZ value ICU does not know falls through to ICU's
    // default zone.
    std::string_view name = tz[0] == ':' ? tz + 1 : tz;
    if (auto zone = named(name)) return *zone;
  }
  UChar buf[128];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucal_getDefaultTimeZone(buf, 128, &status);
  // Falls back to UTC when ICU cannot give its default zone; otherwise the default's id serves as
  // both name and id.
  if (U_FAILURE(status) || n <= 0) return utc();
  std::string id = toUTF8(buf, n);
  return TimeZone(id, id);
}

int TimeZone::secondsFromGMT(Date at) const {
  auto id = toUTF16(id_);
  if (!id) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // A fresh calendar is opened for each call; any failure below makes the result 0, the same as
  // GMT.
  UCalendar* cal = ucal_open(reinterpret_cast<const UChar*>(id->data()), static_cast<int32_t>(id->size()),
                             "en_US_POSIX", UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return 0;
  ucal_setMillis(cal, toMillis(at), &status);
  int32_t zone = ucal_get(cal, UCAL_ZONE_OFFSET, &status);
  int32_t dst = ucal_get(cal, UCAL_DST_OFFSET, &status);
  ucal_close(cal);
  // Standard offset plus daylight offset, converted from milliseconds: 28800000 + 0 gives 28800.
  return U_FAILURE(status) ? 0 : (zone + dst) / 1000;
}

DateFormatter::DateFormatter(std::string_view pattern, std::optional<TimeZone> zone, std::string_view locale)
    : pattern_(pattern), zone_(zone ? *zone : TimeZone::local()) {
  auto pat = toUTF16(pattern);
  auto id = toUTF16(zone_.id_);
  if (!pat || !id) return;
  std::string loc(locale);
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* f =
      udat_open(UDAT_PATTERN, UDAT_PATTERN, loc.c_str(), reinterpret_cast<const UChar*>(id->data()),
                static_cast<int32_t>(id->size()), reinterpret_cast<const UChar*>(pat->data()),
                static_cast<int32_t>(pat->size()), &status);
  if (U_FAILURE(status)) {
    if (f) udat_close(f);
    return;
  }
  // Strict parsing: a field out of range, such as month 13, is refused instead of rolled over.
  udat_setLenient(f, false);
  format_ = f;
}

DateFormatter::~DateFormatter() {
  if (format_) udat_close(static_cast<UDateFormat*>(format_));
}

std::string DateFormatter::stringFromDate(Date date) const {
  // Not-a-number and infinite dates give an empty string and are not handed to ICU.
  if (!format_ || !std::isfinite(date.timeIntervalSince1970())) return {};
  auto* f = static_cast<UDateFormat*>(format_);
  std::vector<UChar> buf(64);
  // First try uses 64 units; on overflow ICU reports the needed length n, and the second try gets
  // n+1 units.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n =
        udat_format(f, toMillis(date), buf.data(), static_cast<int32_t>(buf.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buf.resize(static_cast<size_t>(n) + 1);
      continue;
    }
    if (U_FAILURE(status)) return {};
    return toUTF8(buf.data(), n);
  }
  return {};
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  if (!format_) return std::nullopt;
  auto t = toUTF16(text);
  if (!t) return std::nullopt;
  int32_t pos = 0;
  UErrorCode status = U_ZERO_ERROR;
  UDate ms = udat_parse(static_cast<UDateFormat*>(format_), reinterpret_cast<const UChar*>(t->data()),
                        static_cast<int32_t>(t->size()), &pos, &status);
  // The parse must consume the whole text, so a matching date followed by extra characters is
  // refused.
  if (U_FAILURE(status) || pos != static_cast<int32_t>(t->size())) return std::nullopt;
  return Date::fromTimeIntervalSince1970(ms / 1000.0);
}

std::string formatDate(Date date, std::string_view pattern, std::optional<TimeZone> zone) {
  // Opens and closes an ICU formatter on every call; repeated use is cheaper through one
  // DateFormatter.
  return DateFormatter(pattern, std::move(zone)).stringFromDate(date);
}

std::optional<Date> parseDate(std::string_view text, std::string_view pattern, std::optional<TimeZone> zone) {
  return DateFormatter(pattern, std::move(zone)).dateFromString(text);
}

}  // namespace base
