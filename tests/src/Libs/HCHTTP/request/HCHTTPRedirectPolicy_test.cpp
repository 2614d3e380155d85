// The redirect rule as a table: which replies are followed, what method, body and headers go on, and
// what crosses to another origin; and the redirect limit of a request's redirect state.

#include "src/Libs/HCHTTP/request/HCHTTPRedirectPolicy.h"

#include <gtest/gtest.h>

namespace {

HCHeaderMap callerHeaders() {
  HCHeaderMap h;
  h.set("User-Agent", "ua");
  h.set("Accept", "*/*");
  h.set("Content-Type", "text/plain");
  h.set("Authorization", "Basic YTpi");
  h.set("Cookie", "c=1");
  h.set("X-Token", "t");
  return h;
}

std::vector<std::string> names(const HCHeaderMap& h) {
  std::vector<std::string> out;
  for (const auto& [name, value] : h) out.push_back(name);
  return out;
}

HCHTTPRedirectPolicy::Request post(bool keepMethodFor301And302 = false, bool cookieHeaderIsOurs = false) {
  return {*base::URL::parse("http://a.example/form"), "POST", callerHeaders(), cookieHeaderIsOurs,
          keepMethodFor301And302};
}

TEST(HCHTTPRedirectPolicy, StatusDecidesMethodAndBody) {
  struct Case {
    int status;
    bool keepMethodFor301And302;
    bool followed;
    bool keepsBody;
    const char* method;
  } cases[] = {
      {301, false, true, false, "GET"}, {302, false, true, false, "GET"}, {303, false, true, false, "GET"},
      {307, false, true, true, "POST"}, {301, true, true, true, "POST"},  {302, true, true, true, "POST"},
      {303, true, true, false, "GET"},  {308, false, false, false, ""},   {300, false, false, false, ""},
      {304, false, false, false, ""},   {200, false, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << (c.keepMethodFor301And302 ? " keeping" : ""));
    auto out = HCHTTPRedirectPolicy::decide({c.status, "/next"}, post(c.keepMethodFor301And302));
    ASSERT_EQ(out.has_value(), c.followed);
    if (!out) continue;
    EXPECT_EQ(out->target.absoluteString(), "http://a.example/next");
    EXPECT_EQ(out->keepsBody, c.keepsBody);
    EXPECT_EQ(out->method, c.method);
    if (c.keepsBody) {
      EXPECT_EQ(names(out->headers), names(callerHeaders()));  // same origin: every header stays
    } else {
      EXPECT_EQ(names(out->headers), (std::vector<std::string>{"User-Agent", "Accept"}));
    }
  }
}

TEST(HCHTTPRedirectPolicy, HeadStaysHeadAndUnusableLocationsAreNotFollowed) {
  auto head = post();
  head.method = "HEAD";
  auto out = HCHTTPRedirectPolicy::decide({302, "/x"}, head);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->method, "HEAD");

  EXPECT_FALSE(HCHTTPRedirectPolicy::decide({302, std::nullopt}, post()));
  EXPECT_FALSE(HCHTTPRedirectPolicy::decide({302, "http://[bad"}, post()));
  // Blanks around the location do not count.
  out = HCHTTPRedirectPolicy::decide({302, "  https://b.example/y \t"}, post());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->target.absoluteString(), "https://b.example/y");
}

TEST(HCHTTPRedirectPolicy, AnotherOriginGetsOnlyDescribingHeaders) {
  struct Case {
    const char* location;
    bool cookieHeaderIsOurs;
    std::vector<std::string> kept;
  } cases[] = {
      // Same origin (the default port written out): everything stays.
      {"http://A.example:80/n", false, names(callerHeaders())},
      // Another host, scheme or port: credentials, the caller's cookies and unknown headers go.
      {"http://b.example/n", false, {"User-Agent", "Accept", "Content-Type"}},
      {"https://a.example/n", false, {"User-Agent", "Accept", "Content-Type"}},
      {"http://a.example:8080/n", false, {"User-Agent", "Accept", "Content-Type"}},
      // A cookie header made from the cookie store goes on (it is made again for the new origin).
      {"http://b.example/n", true, {"User-Agent", "Accept", "Content-Type", "Cookie"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto out = HCHTTPRedirectPolicy::decide({307, c.location}, post(false, c.cookieHeaderIsOurs));
    ASSERT_TRUE(out);
    EXPECT_EQ(names(out->headers), c.kept);
    EXPECT_EQ(out->cookieHeaderIsOurs, c.cookieHeaderIsOurs);
  }
  // A redirect that drops the body forgets whose the cookie header was.
  auto out = HCHTTPRedirectPolicy::decide({303, "http://b.example/n"}, post(false, true));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->cookieHeaderIsOurs);
  EXPECT_EQ(names(out->headers), (std::vector<std::string>{"User-Agent", "Accept"}));
}

TEST(HCHTTPRedirectPolicy, StateCountsUpToTheLimit) {
  HCHTTPRedirectPolicy state;
  for (int i = 1; i <= HCHTTPRedirectPolicy::kMaxRedirects; ++i) EXPECT_TRUE(state.countOne()) << i;
  EXPECT_FALSE(state.countOne());
  EXPECT_EQ(state.count(), HCHTTPRedirectPolicy::kMaxRedirects + 1);
}

}  // namespace
