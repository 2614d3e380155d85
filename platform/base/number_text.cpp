#include "platform/base/number_text.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base/string_printf.h"

namespace base {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

size_t skipSpace(std::string_view s, size_t i = 0) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

}  // namespace

long long parseLeadingInteger(std::string_view s, long long min, long long max) {
  size_t i = skipSpace(s);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Accumulate as a negative number so the most negative value is representable; the bounds are
  // applied at the end (a minimum of 0 or more must not stop the accumulation at its first digit).
  constexpr long long kLowest = std::numeric_limits<long long>::min();
  long long acc = 0;
  bool saturated = false;
  if (i >= s.size() || !isDigit(s[i])) return 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    int digit = s[i] - '0';
    if (saturated) continue;
    // acc * 10 - digit >= kLowest, with C's division rounding toward zero (a ceiling here).
    if (acc < (kLowest + digit) / 10) {
      saturated = true;
      continue;
    }
    acc = acc * 10 - digit;
  }
  if (saturated) return negative ? min : max;
  if (negative) return std::clamp(acc, min, max);
  if (acc == kLowest) return max;
  return std::clamp(-acc, min, max);
}

bool parseLeadingBool(std::string_view s) {
  size_t i = skipSpace(s);
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i >= s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

double parseLeadingDouble(std::string_view s) {
  size_t start = skipSpace(s), i = start;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  std::string text(s.substr(start, i - start));
  return strtod_l(text.c_str(), nullptr, cLocale());
}

namespace {

template <class F>
std::string shortest(F value, int maxDigits) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest round-trip digits, then printed in %g style with that many significant digits.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  int digits = 0;
  for (char c : sci.substr(0, sci.find('e')))
    if (isDigit(c)) ++digits;
  if (digits < 1) digits = 1;
  if (digits > maxDigits) digits = maxDigits;
  return formatDouble(static_cast<double>(value), digits, 'g');
}

}  // namespace

std::string shortestText(double d) {
  return shortest(d, 17);
}
std::string shortestText(float f) {
  return shortest(f, 9);
}

std::string formatDouble(double d, int precision, char conv, bool alternate) {
  char fmt[16];
  std::snprintf(fmt, sizeof fmt, "%%%s.%d%c", alternate ? "#" : "", precision, conv);
  // uselocale makes the conversion independent of the process locale.
  locale_t old = uselocale(cLocale());
  std::string out = stringPrintf(fmt, d);
  uselocale(old);
  return out;
}

}  // namespace base
