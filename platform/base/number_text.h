#pragma once
// Numbers read from and written to text, independent of the process locale.

#include <string>
#include <string_view>

namespace base {

// The platform's leading-number readings of a string: white space, an optional sign and digits,
// stopping at the first non-digit; the result saturates at [min, max]; no digits reads 0.
long long parseLeadingInteger(std::string_view s, long long min, long long max);
// YES when the first character after white space, a sign and leading zeros is one of "YyTt1-9".
bool parseLeadingBool(std::string_view s);
// White space, then the longest prefix of the form [+-]digits[.digits][(e|E)[+-]digits]; 0 when
// there is none; overflow gives ±HUGE_VAL.
double parseLeadingDouble(std::string_view s);

// The shortest text that reads back as the same number, in "%.17g" style for a double and "%.9g" for a
// float: an exponent only below 1e-4 or from 1e17 (1e9 for a float) on ("0.1", "100", "3600", "1e+21",
// "1e-05"), "nan", "inf" and "-inf".
std::string shortestText(double d);
std::string shortestText(float f);

// Formats a double exactly as printf's "%.<precision><conv>" would in the C locale, where conv is
// one of "fFeEgG".
std::string formatDouble(double d, int precision, char conv, bool alternate = false);

}  // namespace base
