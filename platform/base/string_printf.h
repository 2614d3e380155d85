#pragma once
// C printf into a std::string, never truncated: the text is as long as the format makes it.
//
// For C formats with C arguments only (messages of parsers, fixed number layouts). Text meant for
// people or the wire, and anything with "%@", uses base::format (platform/base/format.h), which
// also keeps doubles in the C locale. Any thread.

#include <cstdarg>
#include <string>

namespace base {

std::string stringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a va_list; `args` is left as vsnprintf leaves it (the caller va_ends it).
std::string vstringPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace base
