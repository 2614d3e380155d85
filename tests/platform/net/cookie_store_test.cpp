#include "platform/net/cookie_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const base::URL& pageURL() {
  static const base::URL url = *base::URL::parse("http://www.example.com/a/page");
  return url;
}

std::optional<double> expiryOf(const std::string& line) {
  auto cookies = net::CookieStore::cookiesWithResponseHeaderFields({{"Set-Cookie", line}}, pageURL());
  EXPECT_EQ(cookies.size(), 1u) << line;
  return cookies.empty() ? std::nullopt : cookies[0].expiresDate;
}

// The date forms servers send in Expires; anything else leaves a session cookie.
TEST(CookieStore, ExpiresInEveryDateFormAndNothingElse) {
  constexpr double kSunday = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* expires;
    std::optional<double> want;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kSunday},
      {"Sun, 06-Nov-1994 08:49:37 GMT", kSunday},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kSunday},
      {"Sun Nov 6 08:49:37 1994", kSunday},
      {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
      // Two-digit years are in the century around today, never the first century.
      {"Thursday, 01-Jan-37 00:00:00 GMT", 2114380800},
      {"Thu, 01 Jan 37 00:00:00 GMT", 2114380800},
      {"Thu, 01-Jan-2037 00:00:00 GMT", 2114380800},
      {"tomorrow", std::nullopt},
      {"Sun, 06 Nov 1994", std::nullopt},
      {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expiryOf(std::string("k=v; Expires=") + c.expires), c.want) << c.expires;
}

// Dates are read on whatever thread a reply arrives on; each reads them alike.
TEST(CookieStore, ExpiresReadOnManyThreadsAtOnce) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (int i = 0; i < 50; ++i)
    fields.emplace_back("Set-Cookie", "c" + std::to_string(i) + "=v; Expires=Sun, 06 Nov 1994 08:49:37 GMT");
  std::vector<std::thread> threads;
  std::vector<size_t> dated(4);
  for (size_t t = 0; t < dated.size(); ++t) {
    threads.emplace_back([&, t] {
      for (const auto& c : net::CookieStore::cookiesWithResponseHeaderFields(fields, pageURL()))
        dated[t] += c.expiresDate == 784111777.0;
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t n : dated) EXPECT_EQ(n, fields.size());
}

}  // namespace
