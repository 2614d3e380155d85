#include "platform/net/cookie_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/date.h"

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

// The usual date forms are read without a date formatter; every text still reads as the formatters
// read it, on the edges of that shortcut too (weekday, leap days, month lengths, ranges, zone, case).
TEST(CookieStore, ExpiresReadsAsTheDateFormattersDo) {
  const base::DateFormatter formatters[] = {
      base::DateFormatter("EEE, dd MMM yy HH:mm:ss zzz", base::TimeZone::utc()),
      base::DateFormatter("EEE, dd-MMM-yy HH:mm:ss zzz", base::TimeZone::utc()),
      base::DateFormatter("EEEE, dd-MMM-yy HH:mm:ss zzz", base::TimeZone::utc()),
      base::DateFormatter("EEE MMM d HH:mm:ss yyyy", base::TimeZone::utc()),
  };
  auto viaFormatters = [&](const std::string& text) -> std::optional<double> {
    for (const auto& f : formatters)
      if (auto d = f.dateFromString(text)) return d->timeIntervalSince1970();
    return std::nullopt;
  };
  const char* texts[] = {
      "Thu, 01 Jan 1970 00:00:00 GMT", "Wed, 31 Dec 1969 23:59:59 GMT",  "Tue, 29 Feb 2000 12:00:00 GMT",
      "Thu, 29 Feb 2024 23:59:59 GMT", "Mon, 29 Feb 2100 00:00:00 GMT",  "Mon, 01 Mar 2100 00:00:00 GMT",
      "Fri, 31 Dec 9999 23:59:59 GMT", "Fri, 31 Apr 2037 10:00:00 GMT",  "Thu, 00 Jan 2038 10:00:00 GMT",
      "Thu, 21 Oct 2037 24:00:00 GMT", "Wed, 21 Oct 2037 07:60:00 GMT",  "Wed, 21 Oct 2037 07:28:60 GMT",
      "Mon, 21 Oct 2037 07:28:00 GMT", "Wed, 21-Oct-2037 07:28:00 GMT",  "Wed, 21 Oct-2037 07:28:00 GMT",
      "Wed, 21 oct 2037 07:28:00 GMT", "WED, 21 Oct 2037 07:28:00 GMT",  "Wed, 21 Oct 2037 07:28:00 UTC",
      "Wed, 21 Oct 2037 07:28:00 gmt", "Wed, 21 Oct 2037 07:28:00 GMT ", "Wed,  21 Oct 2037 07:28:00 GMT",
      "Wed, 21 Oct 37 07:28:00 GMT",   "Wed, 2a Oct 2037 07:28:00 GMT",  "Wed, 21 Okt 2037 07:28:00 GMT",
  };
  for (const char* text : texts)
    EXPECT_EQ(net::CookieStore::expiresDateFromText(text), viaFormatters(text)) << text;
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

// Which domain a Domain attribute gives a cookie: a public suffix is refused unless it names the
// host itself (then the cookie is the host's alone); an IP address takes no wider domain.
TEST(CookieStore, DomainAttributeNeverCoversAPublicSuffix) {
  struct Case {
    const char* url;
    const char* attributes;
    std::optional<std::string> domain;  // none: the cookie is refused
  } cases[] = {
      {"http://www.example.com/", "", "www.example.com"},
      {"http://www.example.com/", "; Domain=example.com", ".example.com"},
      {"http://www.example.com/", "; Domain=.EXAMPLE.com", ".example.com"},
      {"http://www.example.com/", "; Domain=www.example.com", ".www.example.com"},
      {"http://www.example.com/", "; Domain=.com", std::nullopt},
      {"http://www.example.com/", "; Domain=com", std::nullopt},
      {"http://www.example.com/", "; Domain=other.com", std::nullopt},
      {"http://www.example.com/", "; Domain=.", std::nullopt},
      {"http://a.b.example.co.uk/", "; Domain=co.uk", std::nullopt},
      {"http://a.b.example.co.uk/", "; Domain=example.co.uk", ".example.co.uk"},
      {"http://a.b.example.co.uk/", "; Domain=b.example.co.uk", ".b.example.co.uk"},
      // Suffixes that companies run for their users' sites count too.
      {"http://me.github.io/", "; Domain=github.io", std::nullopt},
      {"http://me.github.io/", "; Domain=me.github.io", ".me.github.io"},
      // A host that is itself a suffix keeps its own cookies, for itself only.
      {"http://github.io/", "; Domain=github.io", "github.io"},
      {"http://co.uk/", "; Domain=.co.uk", "co.uk"},
      {"http://localhost:8080/", "", "localhost"},
      {"http://localhost:8080/", "; Domain=localhost", ".localhost"},
      {"http://b1.localhost:8080/", "; Domain=localhost", ".localhost"},
      {"http://127.0.0.1:8080/", "", "127.0.0.1"},
      {"http://127.0.0.1:8080/", "; Domain=127.0.0.1", ".127.0.0.1"},
      {"http://127.0.0.1:8080/", "; Domain=0.0.1", std::nullopt},
      {"http://127.0.0.1:8080/", "; Domain=1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + c.attributes);
    auto cookies = net::CookieStore::cookiesWithResponseHeaderFields(
        {{"Set-Cookie", std::string("k=v") + c.attributes}}, *base::URL::parse(c.url));
    if (!c.domain) {
      EXPECT_TRUE(cookies.empty());
      continue;
    }
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].domain, *c.domain);
  }

  // What the store then sends: a suffix host's cookie stays with that host.
  net::CookieStore store;
  store.setCookies(net::CookieStore::cookiesWithResponseHeaderFields(
      {{"Set-Cookie", "k=v; Domain=github.io"}}, *base::URL::parse("http://github.io/")));
  EXPECT_EQ(store.cookiesForURL(*base::URL::parse("http://github.io/a")).size(), 1u);
  EXPECT_TRUE(store.cookiesForURL(*base::URL::parse("http://other.github.io/")).empty());
}

}  // namespace
