/*
 * Checks net::parseHTTPDate against a table: each text either parses to the given seconds since
 * 1970 or, where the table holds nullopt, must be refused. One fixed `now` goes to every call, so
 * the two-digit years resolve the same way whichever day the test runs.
 */
#include "platform/net/http_date.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The three forms a recipient reads, each of the same moment, and texts close to them that name none.
TEST(HTTPDate, ReadsTheThreeFormsAndNothingElse) {
  constexpr double kSunday = 784111777;                                      // 1994-11-06 08:49:37 UTC
  const base::Date now = base::Date::fromTimeIntervalSince1970(1797379200);  // 2026-12-16
  const struct {
    const char* text;
    std::optional<double> since1970;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kSunday},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kSunday},
      {"Sun Nov  6 08:49:37 1994", kSunday},
      {"Tue Dec 15 05:00:00 2026", 1797310800},
      {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      // A two-digit year is at most 50 years ahead: 2076 from 2026, 1977 rather than 2077.
      {"Wednesday, 01-Jan-76 00:00:00 GMT", 3345062400},
      {"Saturday, 01-Jan-77 00:00:00 GMT", 220924800},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06-Nov-1994 08:49:37 GMT", std::nullopt},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun Nov 06 08:49:37 1994 GMT", std::nullopt},
      {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
      {"Mon, 29 Feb 2100 00:00:00 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:4x:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Tags every failure inside this iteration with the text of its row.
    SCOPED_TRACE(c.text);
    auto date = net::parseHTTPDate(c.text, now);
    // Presence is checked first and fatally, so the dereference of the expectation below only runs
    // when both sides hold a value.
    ASSERT_EQ(date.has_value(), c.since1970.has_value());
    if (date) {
      // Exact equality is fine here because every expected value in the table is a whole number of
      // seconds.
      EXPECT_EQ(date->timeIntervalSince1970(), *c.since1970);
    }
  }
}

}  // namespace
