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

// The shortest digits that read back as `value`, in the form "%.<maxDigits>g" gives: with an exponent
// when the number's decimal exponent is below -4 or at least maxDigits ("1e+21", "1e-05"), else without
// one ("100", "0.0001"). Among texts of the same length the one nearest the value.
template <class F>
std::string shortest(F value, int maxDigits) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  // The exponent is written with its sign and at least two digits ("e+02", "e-308").
  const size_t e = sci.rfind('e');
  int exponent = 0;
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), exponent);
  if (sci[e + 1] == '-') exponent = -exponent;
  if (exponent < -4 || exponent >= maxDigits) return std::string(sci);
  res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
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
