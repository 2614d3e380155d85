// The data detector's reader of dates and times (the forms are listed in data_detector.h).
#include <array>
#include <cmath>
#include <optional>

#include "platform/base/data_detector_internal.h"
#include "platform/base/strings.h"

namespace base::detection {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

struct Civil {
  int year = 0, month = 0, day = 0;
};

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[static_cast<size_t>(m - 1)];
}

bool isValid(const Civil& c) {
  return c.year >= 1000 && c.year <= 9999 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
         c.day <= daysInMonth(c.year, c.month);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back.
long long daysFromCivil(const Civil& c) {
  const long long y = c.month <= 2 ? c.year - 1 : c.year;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long mp = (c.month + 9) % 12;
  const long long doy = (153 * mp + 2) / 5 + c.day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Civil civilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

// A time of day; an hour from 24 is past the midnight that ends the day (the next day's early hours).
struct TimeRead {
  int hour = 0, minute = 0, second = 0;
  double fraction = 0;  // of the second
  size_t end = kNone;
  // The Chinese reader: the period word in force (a Period, 0 none); the English one: -1 for a time
  // written with am, 1 with pm, 0 with neither.
  int period = 0;
  int seconds() const { return hour * 3600 + minute * 60 + second; }
  double exactSeconds() const { return seconds() + fraction; }
};

// A number written in ASCII digits at i: the whole run of digits, `min` to `max` of them.
std::optional<std::pair<int, size_t>> number(const std::u16string& u, size_t i, size_t min, size_t max) {
  size_t j = i;
  int value = 0;
  while (j < u.size() && isAsciiDigit(u[j])) {
    if (j - i >= max) return std::nullopt;
    value = value * 10 + (u[j] - u'0');
    ++j;
  }
  if (j - i < min) return std::nullopt;
  return std::make_pair(value, j);
}

int chineseDigit(char16_t c) {
  switch (c) {
    case u'零':
    case u'〇':
      return 0;
    case u'一':
      return 1;
    case u'二':
    case u'两':
      return 2;
    case u'三':
      return 3;
    case u'四':
      return 4;
    case u'五':
      return 5;
    case u'六':
      return 6;
    case u'七':
      return 7;
    case u'八':
      return 8;
    case u'九':
      return 9;
    default:
      return -1;
  }
}

// A number below 100 in one or two ASCII digits or in Chinese numerals ("三", "十五", "二十三").
std::optional<std::pair<int, size_t>> smallNumber(const std::u16string& u, size_t i) {
  if (isAsciiDigit(unitAt(u, i))) return number(u, i, 1, 2);
  int tens = -1, units = -1;
  size_t j = i;
  if (const int d = chineseDigit(unitAt(u, j)); d >= 0) {
    units = d;
    ++j;
  }
  if (unitAt(u, j) == u'十') {
    tens = units < 0 ? 1 : units;
    units = 0;
    ++j;
    if (const int d = chineseDigit(unitAt(u, j)); d > 0) {
      units = d;
      ++j;
    }
  }
  if (j == i || (tens < 0 && units < 0)) return std::nullopt;
  // A third numeral makes it a larger number than this reader takes.
  if (chineseDigit(unitAt(u, j)) >= 0 || unitAt(u, j) == u'十') return std::nullopt;
  return std::make_pair((tens < 0 ? 0 : tens * 10) + units, j);
}

size_t skipBlanks(const std::u16string& u, size_t i, size_t most = 2) {
  size_t n = 0;
  while (n < most && (unitAt(u, i) == u' ' || unitAt(u, i) == u'\t')) ++i, ++n;
  return i;
}

// The ASCII letters at i, lowered, and where they end.
std::pair<std::string, size_t> word(const std::u16string& u, size_t i) {
  std::string w;
  size_t j = i;
  while (j < u.size() && isAsciiLetter(u[j]) && w.size() < 16) {
    w.push_back(static_cast<char>(isAsciiUpper(u[j]) ? u[j] - u'A' + u'a' : u[j]));
    ++j;
  }
  if (isAsciiLetter(unitAt(u, j))) return {{}, i};
  return {w, j};
}

// A capitalised English month name or its abbreviation (a dot may follow), and where it ends.
std::optional<std::pair<int, size_t>> monthName(const std::u16string& u, size_t i) {
  if (!isAsciiUpper(unitAt(u, i))) return std::nullopt;
  static constexpr std::array<std::pair<const char*, int>, 25> names{{
      {"january", 1},   {"jan", 1},   {"february", 2},  {"feb", 2},      {"march", 3},
      {"mar", 3},       {"april", 4}, {"apr", 4},       {"may", 5},      {"june", 6},
      {"jun", 6},       {"july", 7},  {"jul", 7},       {"august", 8},   {"aug", 8},
      {"september", 9}, {"sep", 9},   {"sept", 9},      {"october", 10}, {"oct", 10},
      {"november", 11}, {"nov", 11},  {"december", 12}, {"dec", 12},     {"", 0},
  }};
  auto [w, end] = word(u, i);
  if (w.empty()) return std::nullopt;
  for (const auto& [name, month] : names) {
    if (w != name) continue;
    if (w.size() <= 4 && unitAt(u, end) == u'.') ++end;
    return std::make_pair(month, end);
  }
  return std::nullopt;
}

// An English ordinal ending after a day number ("st", "nd", "rd", "th").
size_t ordinalEnd(const std::u16string& u, size_t i) {
  for (std::u16string_view s : {u"st", u"nd", u"rd", u"th"})
    if (startsWith(u, i, s) && !isAsciiLetter(unitAt(u, i + 2))) return i + 2;
  return i;
}

// "am", "pm", "a.m.", "p.m." in any case: 1 for the afternoon, -1 for the morning.
std::pair<int, size_t> meridiem(const std::u16string& u, size_t i) {
  const char16_t c = unitAt(u, i);
  const int which = (c == u'a' || c == u'A') ? -1 : (c == u'p' || c == u'P') ? 1 : 0;
  if (which == 0) return {0, i};
  const char16_t m = unitAt(u, i + 1);
  if ((m == u'm' || m == u'M') && !isAsciiLetter(unitAt(u, i + 2))) return {which, i + 2};
  if (m == u'.' && (unitAt(u, i + 2) == u'm' || unitAt(u, i + 2) == u'M') && unitAt(u, i + 3) == u'.')
    return {which, i + 4};
  return {0, i};
}

// "10:30", "10:30:15", "10:30:15.25", "10:30 pm", "3pm", "3 p.m.": a bare hour needs its am or pm. An
// ISO time may have its zone's "Z" right after it.
TimeRead englishTime(const std::u16string& u, size_t i, bool iso = false) {
  TimeRead t;
  auto hour = number(u, i, 1, 2);
  if (!hour) return t;
  size_t j = hour->second;
  bool colon = false, withSeconds = false;
  int minute = 0, second = 0;
  double fraction = 0;
  if (unitAt(u, j) == u':') {
    auto m = number(u, j + 1, 2, 2);
    if (!m) return t;
    minute = m->first;
    j = m->second;
    colon = true;
    if (unitAt(u, j) == u':') {
      auto s = number(u, j + 1, 2, 2);
      if (!s) return t;
      second = s->first;
      j = s->second;
      withSeconds = true;
    }
  }
  // A time is read to its end or not at all: a fraction of its second (after a comma too in an ISO
  // time, where a list cannot follow) is read, so that an ISO time's zone after it is; a fraction of
  // a minute is not, nor is a time that runs on into an offset ("10:30+05:00") outside an ISO time,
  // whose offset only an ISO time reads.
  const char16_t mark = unitAt(u, j);
  if (colon && (mark == u'.' || (iso && mark == u',')) && isAsciiDigit(unitAt(u, j + 1))) {
    if (!withSeconds) return t;
    double scale = 0.1;
    for (++j; isAsciiDigit(unitAt(u, j)); ++j, scale /= 10) fraction += (u[j] - u'0') * scale;
  }
  auto [half, after] = meridiem(u, skipBlanks(u, j, 1));
  if (half != 0) j = after;
  if (!colon && half == 0) return t;
  if (isAsciiAlnum(unitAt(u, j)) && !(iso && half == 0 && unitAt(u, j) == u'Z')) return t;
  if (!iso && unitAt(u, j) == u'+' && isAsciiDigit(unitAt(u, j + 1))) return t;
  int h = hour->first;
  if (half != 0) {
    if (h < 1 || h > 12) return t;
    h = h % 12 + (half > 0 ? 12 : 0);
  }
  if (h > 23 || minute > 59 || second > 59) return t;
  t.hour = h;
  t.minute = minute;
  t.second = second;
  t.fraction = fraction;
  t.end = j;
  t.period = half;
  return t;
}

enum Period { kNoPeriod = 0, kEarly, kMorning, kNoon, kAfternoon, kEvening, kNight };

std::pair<Period, size_t> chinesePeriod(const std::u16string& u, size_t i) {
  static constexpr std::array<std::pair<std::u16string_view, Period>, 11> words{{
      {u"凌晨", kEarly},
      {u"早上", kMorning},
      {u"早晨", kMorning},
      {u"上午", kMorning},
      {u"中午", kNoon},
      {u"下午", kAfternoon},
      {u"傍晚", kEvening},
      {u"晚上", kEvening},
      {u"夜里", kNight},
      {u"夜间", kNight},
      {u"晚间", kEvening},
  }};
  for (const auto& [w, p] : words)
    if (startsWith(u, i, w)) return {p, i + w.size()};
  return {kNoPeriod, i};
}

// The hour a period word makes of a written hour; -1 when they do not fit together. An evening's
// twelve o'clock is its midnight (24) and its one to four o'clock the night's early hours, past it.
int hourInPeriod(int h, Period p) {
  switch (p) {
    case kEvening:
      return h >= 1 && h <= 4 ? h + 24 : h >= 5 && h <= 11 ? h + 12 : h == 12 ? 24 : h;
    case kAfternoon:
      return h >= 1 && h <= 11 ? h + 12 : h;
    case kNight:
      return h >= 1 && h <= 4 ? h : h >= 5 && h <= 11 ? h + 12 : h == 12 ? 24 : h;
    case kNoon:
      return h >= 1 && h <= 3 ? h + 12 : h;
    case kEarly:
      return h == 12 ? 0 : h <= 6 ? h : -1;
    default:
      return h;
  }
}

// "10:30", "下午3点", "晚上8点半", "三点十五分", "3点15", "15时30分": a period word may lead;
// `inherited` is the period of the start of a range, for an end without its own.
TimeRead chineseTime(const std::u16string& u, size_t i, Period inherited = kNoPeriod) {
  TimeRead t;
  auto [period, j] = chinesePeriod(u, i);
  int h = 0, minute = 0, second = 0;
  if (auto n = number(u, j, 1, 2); n && unitAt(u, n->second) == u':') {
    TimeRead clock = englishTime(u, j);
    if (clock.end == kNone || clock.period != 0) return t;
    h = clock.hour;
    minute = clock.minute;
    second = clock.second;
    j = clock.end;
  } else {
    auto hour = smallNumber(u, j);
    if (!hour) return t;
    j = hour->second;
    if (unitAt(u, j) != u'点' && unitAt(u, j) != u'时') return t;
    ++j;
    if (unitAt(u, j) == u'钟') ++j;
    h = hour->first;
    if (unitAt(u, j) == u'半') {
      minute = 30;
      ++j;
    } else if (auto m = smallNumber(u, j)) {
      const bool unit = unitAt(u, m->second) == u'分';
      // "3点15" needs two digits or numerals ending in the minute; "3点5分" its 分.
      if (unit || (m->second - j == 2 && isAsciiDigit(u[j]))) {
        minute = m->first;
        j = m->second + (unit ? 1 : 0);
        if (unit && !isAsciiDigit(unitAt(u, j))) {
          if (auto s = smallNumber(u, j); s && unitAt(u, s->second) == u'秒') {
            second = s->first;
            j = s->second + 1;
          }
        }
      }
    }
    if (isAsciiDigit(unitAt(u, j))) return t;
  }
  if (h > 24) return t;
  const Period effective = period != kNoPeriod ? period : inherited;
  if (effective != kNoPeriod) {
    if (h > 12 && period == kNoPeriod) {
      // An end hour already past noon keeps its value.
    } else {
      h = hourInPeriod(h, effective);
    }
  }
  // 24 is the midnight that ends the day; after an evening's word the night's early hours go on from it
  // ("今晚12点半", "今晚1点").
  if (h < 0 || h > 28 || (h >= 24 && effective == kNoPeriod && (h > 24 || minute != 0 || second != 0)) ||
      minute > 59 || second > 59)
    return t;
  t.hour = h;
  t.minute = minute;
  t.second = second;
  t.end = j;
  t.period = effective;
  return t;
}

// "Z", "+08:00", "+0800", "+08" right after an ISO time, read whole (`end` past it) or not at all
// (`end` kNone); `seconds` east of GMT, none for an offset past the farthest zone.
struct IsoOffset {
  std::optional<int> seconds;
  size_t end = kNone;
};
IsoOffset isoOffset(const std::u16string& u, size_t i) {
  IsoOffset read;
  const char16_t c = unitAt(u, i);
  if (c == u'Z') {
    if (!isAsciiAlnum(unitAt(u, i + 1))) read = {0, i + 1};
    return read;
  }
  if (c != u'+' && c != u'-') return read;
  auto h = number(u, i + 1, 2, 4);
  if (!h) return read;
  int hours = h->first, minutes = 0;
  size_t j = h->second;
  if (j - (i + 1) == 4) {
    hours = h->first / 100;
    minutes = h->first % 100;
  } else if (j - (i + 1) == 2 && unitAt(u, j) == u':') {
    auto m = number(u, j + 1, 2, 2);
    if (!m) return read;
    minutes = m->first;
    j = m->second;
  } else if (j - (i + 1) != 2) {
    return read;
  }
  if (isAsciiAlnum(unitAt(u, j))) return read;
  read.end = j;
  if (minutes <= 59 && hours * 3600 + minutes * 60 <= 18 * 3600)
    read.seconds = (hours * 3600 + minutes * 60) * (c == u'-' ? -1 : 1);
  return read;
}

// " UTC", " GMT", " GMT+8", " UTC+05:30" after a time: the zone's name and offset.
struct ZoneRead {
  std::string name;
  int offset = 0;
  size_t end = kNone;
};

ZoneRead namedZone(const std::u16string& u, size_t i) {
  ZoneRead z;
  size_t j = skipBlanks(u, i, 1);
  const bool utc = startsWith(u, j, u"UTC"), gmt = startsWith(u, j, u"GMT");
  if (!utc && !gmt) return z;
  j += 3;
  int offset = 0;
  const char16_t sign = unitAt(u, j);
  if (sign == u'+' || sign == u'-') {
    auto h = number(u, j + 1, 1, 2);
    if (!h) return z;
    int minutes = 0;
    size_t k = h->second;
    if (unitAt(u, k) == u':') {
      auto m = number(u, k + 1, 2, 2);
      if (!m) return z;
      minutes = m->first;
      k = m->second;
    }
    if (minutes > 59 || h->first * 3600 + minutes * 60 > 18 * 3600) return z;
    offset = (h->first * 3600 + minutes * 60) * (sign == u'-' ? -1 : 1);
    j = k;
  }
  if (isAsciiAlnum(unitAt(u, j))) return z;
  if (offset == 0) {
    z.name = utc ? TimeZone::utc().name() : TimeZone::forSecondsFromGMT(0)->name();
  } else {
    auto zone = TimeZone::forSecondsFromGMT(offset);
    if (!zone) return z;
    z.name = zone->name();
  }
  z.offset = offset;
  z.end = j;
  return z;
}

struct Found {
  Civil day;
  std::optional<TimeRead> time;
  double duration = 0;
  std::optional<int> offset;
  std::string zoneName;
  size_t end = kNone;
};

// English: a time after a date (", " and "at " allowed); Time: an English time right at the
// position, before its day.
enum class Style { English, Chinese, Iso, Time };

// The time that may follow a date (and its range and zone), read into `f`.
void readTimeAfter(const std::u16string& u, size_t i, Style style, Found& f, Period implied = kNoPeriod) {
  TimeRead start;
  size_t j = i;
  if (style == Style::Iso && unitAt(u, i) == u'T') {
    start = englishTime(u, i + 1, true);
    if (start.end == kNone || start.period != 0) return;
  } else if (style == Style::Chinese) {
    start = chineseTime(u, skipBlanks(u, i), implied);
  } else if (style == Style::Time) {
    start = englishTime(u, i);
  } else {
    j = i;
    if (style == Style::English && unitAt(u, j) == u',') ++j;
    const size_t blank = skipBlanks(u, j);
    if (blank == j && style == Style::English) return;
    j = blank;
    if (style == Style::English && startsWith(u, j, u"at ")) j = skipBlanks(u, j + 3);
    start = englishTime(u, j);
    if (start.end == kNone && style == Style::Iso) start = chineseTime(u, j);
  }
  if (start.end == kNone) return;
  const size_t dayEnd = f.end;
  f.time = start;
  f.end = start.end;

  // Right after an ISO time come its zone's "Z" or its offset: a sign and a digit there start the
  // offset ("T08:00-05:00"), never the end of a range; an offset no zone has leaves the time in the
  // given zone, and one not read whole ("+053", "-00:") gives no time.
  const char16_t after = unitAt(u, f.end);
  if (style == Style::Iso && unitAt(u, i) == u'T' &&
      (after == u'Z' || ((after == u'+' || after == u'-') && isAsciiDigit(unitAt(u, f.end + 1))))) {
    const IsoOffset off = isoOffset(u, f.end);
    if (off.end == kNone) {
      f.time.reset();
      f.end = dayEnd;
      return;
    }
    if (!off.seconds) return;
    auto zone = *off.seconds == 0 ? std::optional<TimeZone>(TimeZone::utc())
                                  : TimeZone::forSecondsFromGMT(*off.seconds);
    if (zone) {
      f.offset = *off.seconds;
      f.zoneName = zone->name();
      f.end = off.end;
    }
    return;
  }

  // A range: the end time after a dash, "~", "to", "至" or "到".
  size_t k = skipBlanks(u, start.end);
  size_t afterSeparator = kNone;
  for (std::u16string_view s : {u"-", u"\u2013", u"\u2014", u"~", u"\u81F3", u"\u5230", u"to "}) {
    if (startsWith(u, k, s)) {
      afterSeparator = skipBlanks(u, k + s.size());
      break;
    }
  }
  if (afterSeparator != kNone) {
    TimeRead stop = style == Style::Chinese
                        ? chineseTime(u, afterSeparator, static_cast<Period>(start.period))
                        : englishTime(u, afterSeparator);
    if (stop.end == kNone && style == Style::Iso) stop = chineseTime(u, afterSeparator);
    if (stop.end != kNone && stop.exactSeconds() > start.exactSeconds()) {
      f.duration = stop.exactSeconds() - start.exactSeconds();
      f.end = stop.end;
    }
  }
  ZoneRead zone = namedZone(u, f.end);
  if (zone.end != kNone) {
    f.offset = zone.offset;
    f.zoneName = zone.name;
    f.end = zone.end;
  }
}

// "2026-12-15", "2026/12/15", then a time.
std::optional<Found> isoDate(const std::u16string& u, size_t i) {
  auto y = number(u, i, 4, 4);
  if (!y) return std::nullopt;
  const char16_t sep = unitAt(u, y->second);
  if (sep != u'-' && sep != u'/') return std::nullopt;
  auto m = number(u, y->second + 1, 1, 2);
  if (!m || unitAt(u, m->second) != sep) return std::nullopt;
  auto d = number(u, m->second + 1, 1, 2);
  if (!d) return std::nullopt;
  const char16_t next = unitAt(u, d->second);
  if (isAsciiLetter(next) && next != u'T') return std::nullopt;
  if ((next == sep || next == u'.') && isAsciiDigit(unitAt(u, d->second + 1))) return std::nullopt;
  Found f;
  f.day = {y->first, m->first, d->first};
  f.end = d->second;
  readTimeAfter(u, d->second, Style::Iso, f);
  if (!f.time && next == u'T') return std::nullopt;
  return f;
}

// "2026年12月15日", "12月15号" (the year of now, where there is one), then a time.
std::optional<Found> chineseDate(const std::u16string& u, size_t i, std::optional<int> yearOfNow) {
  Found f;
  size_t j = i;
  if (auto y = number(u, i, 4, 4); y && unitAt(u, y->second) == u'年') {
    f.day.year = y->first;
    j = y->second + 1;
  } else if (yearOfNow) {
    f.day.year = *yearOfNow;
  } else {
    return std::nullopt;
  }
  auto m = smallNumber(u, j);
  if (!m || unitAt(u, m->second) != u'月') return std::nullopt;
  auto d = smallNumber(u, m->second + 1);
  if (!d || (unitAt(u, d->second) != u'日' && unitAt(u, d->second) != u'号')) return std::nullopt;
  f.day.month = m->first;
  f.day.day = d->first;
  f.end = d->second + 1;
  // A weekday after the date ("星期二", "周二", in brackets or not) belongs to it.
  size_t k = skipBlanks(u, f.end);
  const bool bracket = unitAt(u, k) == u'(' || unitAt(u, k) == u'\uFF08';
  size_t w = bracket ? k + 1 : k;
  size_t prefix = startsWith(u, w, u"星期") || startsWith(u, w, u"礼拜") ? 2 : unitAt(u, w) == u'周' ? 1 : 0;
  if (prefix > 0) {
    const char16_t day = unitAt(u, w + prefix);
    if (std::u16string_view(u"一二三四五六日天").find(day) != std::u16string_view::npos) {
      size_t end = w + prefix + 1;
      if (!bracket)
        f.end = end;
      else if (unitAt(u, end) == u')' || unitAt(u, end) == u'\uFF09')
        f.end = end + 1;
    }
  }
  readTimeAfter(u, f.end, Style::Chinese, f);
  return f;
}

// The end of an English date from `j`, just after its day and month: an optional comma, a space,
// a four-digit year, then a time; without the year, the year of now and a time ("Dec 15 at 3pm").
std::optional<Found> englishYearAndTime(const std::u16string& u, size_t j, int month, int day,
                                        std::optional<int> yearOfNow) {
  const size_t k = unitAt(u, j) == u',' ? j + 1 : j;
  if (unitAt(u, k) != u' ') return std::nullopt;
  Found f;
  if (auto y = number(u, k + 1, 4, 4); y && !isAsciiLetter(unitAt(u, y->second))) {
    f.day = {y->first, month, day};
    f.end = y->second;
    readTimeAfter(u, f.end, Style::English, f);
    return f;
  }
  if (!yearOfNow) return std::nullopt;
  f.day = {*yearOfNow, month, day};
  readTimeAfter(u, j, Style::English, f);
  if (!f.time) return std::nullopt;
  return f;
}

// "15 December 2026", "15th Dec. 2026", then a time; "15 Dec at 10:30".
std::optional<Found> dayMonthYear(const std::u16string& u, size_t i, std::optional<int> yearOfNow) {
  auto d = number(u, i, 1, 2);
  if (!d) return std::nullopt;
  size_t j = ordinalEnd(u, d->second);
  if (unitAt(u, j) != u' ') return std::nullopt;
  auto m = monthName(u, j + 1);
  if (!m) return std::nullopt;
  return englishYearAndTime(u, m->second, m->first, d->first, yearOfNow);
}

// "Dec 15, 2026", "December 15th 2026", then a time; "Dec 15 at 3pm".
std::optional<Found> monthDayYear(const std::u16string& u, size_t i, std::optional<int> yearOfNow) {
  auto m = monthName(u, i);
  if (!m || unitAt(u, m->second) != u' ') return std::nullopt;
  auto d = number(u, m->second + 1, 1, 2);
  if (!d) return std::nullopt;
  return englishYearAndTime(u, ordinalEnd(u, d->second), m->first, d->first, yearOfNow);
}

// A word of a day counted from today at i: "明天", "今晚", "tomorrow", "tonight" (English words
// standing apart), its days from today, the period it implies and its end.
struct DayWord {
  int days = 0;
  Period implied = kNoPeriod;
  bool english = false;
  size_t end = kNone;
};

std::optional<DayWord> relativeDayWord(const std::u16string& u, size_t i) {
  struct Word {
    std::u16string_view text;
    int days;
    Period implied;
    bool english;
  };
  static constexpr std::array<Word, 13> words{{
      {u"大后天", 3, kNoPeriod, false},
      {u"今天", 0, kNoPeriod, false},
      {u"今日", 0, kNoPeriod, false},
      {u"明天", 1, kNoPeriod, false},
      {u"明日", 1, kNoPeriod, false},
      {u"后天", 2, kNoPeriod, false},
      {u"今晚", 0, kEvening, false},
      {u"明晚", 1, kEvening, false},
      {u"今早", 0, kMorning, false},
      {u"明早", 1, kMorning, false},
      {u"today", 0, kNoPeriod, true},
      {u"tomorrow", 1, kNoPeriod, true},
      {u"tonight", 0, kEvening, true},
  }};
  const std::u16string lowered = isAsciiLetter(unitAt(u, i)) && !isAsciiAlnum(i > 0 ? u[i - 1] : u' ')
                                     ? base::utf8ToUTF16(word(u, i).first)
                                     : std::u16string();
  for (const Word& w : words) {
    if (w.english && !lowered.empty() && lowered == w.text)
      return DayWord{w.days, w.implied, true, i + w.text.size()};
    if (!w.english && startsWith(u, i, w.text)) return DayWord{w.days, w.implied, false, i + w.text.size()};
  }
  return std::nullopt;
}

// The hour of a time said of tonight: "tonight 8:30" is 20:30, "tonight 12:30" the half hour after
// its midnight, "tonight 1:30" and "tonight 1am" the next day's early hours (hours from 24 are the
// next day's).
int tonightHour(const TimeRead& t) {
  if (t.period < 0) return t.hour + 24;
  if (t.period > 0) return t.hour;
  return t.hour == 0 ? 24 : hourInPeriod(t.hour, kEvening);
}

// "明天下午3点", "今晚8点", "tomorrow at 3pm", "tonight 8:30": a relative day needs its time.
std::optional<Found> relativeDay(const std::u16string& u, size_t i, const Civil& today) {
  const std::optional<DayWord> w = relativeDayWord(u, i);
  if (!w) return std::nullopt;
  Found f;
  f.day = civilFromDays(daysFromCivil(today) + w->days);
  if (w->english) {
    readTimeAfter(u, w->end, Style::English, f);
    if (f.time && w->implied == kEvening) f.time->hour = tonightHour(*f.time);
  } else {
    readTimeAfter(u, w->end, Style::Chinese, f, w->implied);
  }
  if (!f.time) return std::nullopt;
  return f;
}

// "3pm tomorrow", "10:30-11:30 today", "9:30 tonight": an English time before its relative day.
std::optional<Found> timeThenDay(const std::u16string& u, size_t i, const Civil& today) {
  Found f;
  readTimeAfter(u, i, Style::Time, f);
  if (!f.time) return std::nullopt;
  const size_t at = skipBlanks(u, f.end, 1);
  const std::optional<DayWord> w = at > f.end ? relativeDayWord(u, at) : std::nullopt;
  if (!w || !w->english) return std::nullopt;
  f.day = civilFromDays(daysFromCivil(today) + w->days);
  if (w->implied == kEvening) f.time->hour = tonightHour(*f.time);
  f.end = w->end;
  return f;
}

double epochOf(const Found& f, const TimeZone& zone) {
  const double seconds = f.time ? f.time->exactSeconds() : 12 * 3600;
  const double local = static_cast<double>(daysFromCivil(f.day)) * 86400 + seconds;
  if (f.offset) return local - *f.offset;
  // The zone's offsets a day before and a day after (no zone is 24 hours from GMT): a local time is
  // read with the one it has at the moment it names, the earlier where the clocks went back and
  // both do; one the clocks skipped, with the offset before the gap (it falls past the gap).
  auto offsetAt = [&](double t) { return zone.secondsFromGMT(Date::fromTimeIntervalSince1970(t)); };
  const int before = offsetAt(local - 86400), after = offsetAt(local + 86400);
  if (offsetAt(local - before) == before) return local - before;
  if (offsetAt(local - after) == after) return local - after;
  return local - before;
}

// The day `now` falls on in the zone: none for a now that is no time (not a number, infinite) or
// outside the calendar the reader knows, so that nothing is counted from it.
std::optional<Civil> dayOf(Date now, const TimeZone& zone) {
  if (!now.isCalendarTime()) return std::nullopt;
  const double local = now.timeIntervalSince1970() + zone.secondsFromGMT(now);
  const Civil day = civilFromDays(static_cast<long long>(std::floor(local / 86400)));
  if (!isValid(day)) return std::nullopt;
  return day;
}

}  // namespace

void findDates(const std::u16string& u, Date now, const TimeZone& zone, std::vector<TextCheckingMatch>& out) {
  const std::optional<Civil> today = dayOf(now, zone);
  const std::optional<int> yearOfNow = today ? std::optional<int>(today->year) : std::nullopt;
  for (size_t i = 0; i < u.size();) {
    const char16_t c = u[i], before = i > 0 ? u[i - 1] : u' ';
    std::optional<Found> f;
    // A digit after a sign is an offset's, never a time's own ("10:30+05:00").
    if (isAsciiDigit(c) && !isAsciiAlnum(before) && before != u'.' && before != u'-' && before != u'/' &&
        before != u':' && before != u'+') {
      f = isoDate(u, i);
      if (!f) f = chineseDate(u, i, yearOfNow);
      if (!f) f = dayMonthYear(u, i, yearOfNow);
      if (!f && today) f = timeThenDay(u, i, *today);
    } else if (isAsciiLetter(c) && !isAsciiAlnum(before)) {
      f = monthDayYear(u, i, yearOfNow);
      if (!f && today) f = relativeDay(u, i, *today);
    } else if (isIdeograph(c) || c == u'〇') {
      if (today) f = relativeDay(u, i, *today);
      if (!f && smallNumber(u, i) && chineseDigit(before) < 0 && before != u'十')
        f = chineseDate(u, i, yearOfNow);
    }
    if (!f || !isValid(f->day)) {
      ++i;
      continue;
    }
    TextCheckingMatch m;
    m.type = TextCheckingMatch::Type::Date;
    m.location = i;
    m.length = f->end - i;
    m.date = Date::fromTimeIntervalSince1970(epochOf(*f, zone));
    if (!f->zoneName.empty()) m.timeZone = f->zoneName;
    m.duration = f->duration;
    out.push_back(std::move(m));
    i = f->end;
  }
}

}  // namespace base::detection
