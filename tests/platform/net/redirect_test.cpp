/*
 * Checks how a redirect response becomes the next request. redirectHop resolves Location against
 * the current URL and picks the next method and whether the body is dropped. For responses that
 * are not followed, it returns nothing. RedirectChain adds a hop count on top of that, failing
 * with too-many-redirects once its limit is passed, until restart() begins a new load.
 */
#include "platform/net/redirect.h"

#include <gtest/gtest.h>

#include "platform/net/errors.h"

namespace net {
namespace {

// Builds a response with an empty body, plus a Location field when location is non-null.
HTTPMessage reply(int code, const char* location) {
  HTTPMessage m = HTTPMessage::response(code, "");
  if (location) m.setHeaderField("Location", location);
  return m;
}

TEST(Redirect, HopsByStatusMethodAndLocation) {
  const base::URL from = *base::URL::parse("http://a.test:8080/dir/page?x=1");
  struct Case {
    int code;
    const char* method;
    const char* location;  // null: none
    const char* url;       // null: no redirect
    const char* nextMethod;
    bool dropsBody;
  };
  // Relative locations resolve against /dir/page: c?y=2 becomes /dir/c?y=2, ../up climbs out of
  // /dir to /up, and //other.test/p keeps the http scheme but drops port 8080. Only POST becomes
  // GET on 301 and 302, while every method but HEAD becomes GET on 303. Each row that changes the
  // method to GET also drops the body.
  const Case cases[] = {
      {301, "GET", "/b", "http://a.test:8080/b", "GET", false},
      {302, "GET", "c?y=2", "http://a.test:8080/dir/c?y=2", "GET", false},
      {307, "GET", "../up", "http://a.test:8080/up", "GET", false},
      {308, "GET", "//other.test/p", "http://other.test/p", "GET", false},
      {302, "GET", "https://b.test/", "https://b.test/", "GET", false},
      {301, "POST", "/b", "http://a.test:8080/b", "GET", true},
      {302, "POST", "/b", "http://a.test:8080/b", "GET", true},
      {303, "POST", "/b", "http://a.test:8080/b", "GET", true},
      {303, "PUT", "/b", "http://a.test:8080/b", "GET", true},
      {303, "HEAD", "/b", "http://a.test:8080/b", "HEAD", false},
      {307, "POST", "/b", "http://a.test:8080/b", "POST", false},
      {308, "PUT", "/b", "http://a.test:8080/b", "PUT", false},
      {302, "PUT", "/b", "http://a.test:8080/b", "PUT", false},
      // Not redirects: other codes, no Location, a Location that does not resolve.
      {300, "GET", "/b", nullptr, "", false},
      {304, "GET", "/b", nullptr, "", false},
      {305, "GET", "/b", nullptr, "", false},
      {200, "GET", "/b", nullptr, "", false},
      {302, "GET", nullptr, nullptr, "", false},
      {302, "GET", "http://[bad", nullptr, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.method << " "
                                    << (c.location ? c.location : "(none)"));
    auto hop = redirectHop(from, c.method, reply(c.code, c.location));
    // A row with a null url must give no hop at all.
    ASSERT_EQ(hop.has_value(), c.url != nullptr);
    if (!hop) continue;
    EXPECT_EQ(hop->url.absoluteString(), c.url);
    EXPECT_EQ(hop->method, c.nextMethod);
    EXPECT_EQ(hop->dropsBody, c.dropsBody);
  }
}

TEST(Redirect, ChainFailsPastItsLimit) {
  const base::URL from = *base::URL::parse("http://a.test/loop");
  const HTTPMessage loop = reply(302, "/loop");
  // With limit 2, the first two redirects are followed and the third is an error.
  RedirectChain chain(2);
  // next gives an empty result for a non-redirect, a result holding a hop for a followed redirect,
  // and a result holding an error past the limit. hops() counts only followed redirects.
  EXPECT_FALSE(chain.next(from, "GET", reply(200, nullptr))) << "a response is no hop";
  EXPECT_EQ(chain.hops(), 0);
  for (int i = 0; i < 2; ++i) {
    auto hop = chain.next(from, "GET", loop);
    ASSERT_TRUE(hop && *hop) << i;
    EXPECT_EQ((*hop)->url.absoluteString(), "http://a.test/loop");
  }
  auto third = chain.next(from, "GET", loop);
  ASSERT_TRUE(third && !*third);
  EXPECT_EQ(third->error()->domain(), kNetworkErrorDomain);
  EXPECT_EQ(third->error()->code(), kURLErrorHTTPTooManyRedirects);

  // restart() clears the count, so the next redirect is followed again.
  chain.restart();
  auto again = chain.next(from, "GET", loop);
  EXPECT_TRUE(again && *again) << "a new load starts with no hops";
  // With limit 0, the very first redirect is already past the limit.
  EXPECT_FALSE(RedirectChain(0).next(from, "GET", loop)->hasValue()) << "limit 0: no redirect followed";
}

}  // namespace
}  // namespace net
