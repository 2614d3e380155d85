#pragma once
// HTTP dates as servers write them: the one reader of the date forms every recipient accepts,
// "Sun, 06 Nov 1994 08:49:37 GMT" (the preferred form), "Sunday, 06-Nov-94 08:49:37 GMT" (the
// obsolete form with a two-digit year) and "Sun Nov  6 08:49:37 1994" (the C library's form).
// A field that holds a date ("Date", "Last-Modified", "Expires", a cookie's "Expires") is read here.
//
// Threads. A pure function, any thread.

#include <optional>
#include <string_view>

#include "platform/base/date.h"

namespace net {

// The moment an HTTP date names, in one of the three forms exactly as written (names in their case,
// single spaces, "GMT"), no white space around it; none for any other text, a day its month lacks, a
// time past 23:59:59 or a weekday the date does not fall on. A two-digit year is the one in the
// century that makes it no more than 50 years after `now`'s year.
std::optional<base::Date> parseHTTPDate(std::string_view text, base::Date now = base::Date::now());

}  // namespace net
