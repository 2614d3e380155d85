// The request's headers on their own: the "Cookie" header made from its cookies within the size a
// header line may take, built once per run, and only the request's own cookie header taken back.

#include "src/Libs/HCHTTP/request/HCRequestHeaders.h"

#include <gtest/gtest.h>

namespace {

net::Cookie cookie(std::string name, std::string value) {
  net::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  return c;
}

TEST(HCRequestHeaders, CookieHeaderTable) {
  const size_t kMax = HCRequestHeaders::kMaxCookieHeaderSize;
  // "a=" plus the value: a cookie of exactly the limit, and one a byte past it.
  const std::string whole(kMax - 2, 'x'), over(kMax - 1, 'x');
  struct Case {
    const char* name;
    std::vector<net::Cookie> cookies;
    std::string header;  // empty: none set
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"in order", {cookie("b", "2"), cookie("a", "1")}, "b=2; a=1"},
      {"exactly the limit", {cookie("a", whole)}, "a=" + whole},
      {"the first past the limit", {cookie("a", over)}, ""},
      // The one that does not fit is left out with every later one, even one that would fit.
      {"later ones after an overflow", {cookie("s", "1"), cookie("a", whole), cookie("t", "2")}, "s=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HCRequestHeaders headers;
    headers.add("Cookie", "caller=1");
    bool set = headers.applyCookies(c.cookies);
    EXPECT_EQ(set, !c.header.empty());
    EXPECT_EQ(headers.cookieHeaderIsOurs(), set);
    EXPECT_EQ(headers.fields().get("Cookie"), set ? c.header : "caller=1");
  }
}

TEST(HCRequestHeaders, BuiltOncePerRun) {
  HCRequestHeaders headers;
  EXPECT_TRUE(headers.beginBuilding());
  EXPECT_FALSE(headers.beginBuilding());
  EXPECT_TRUE(headers.isBuilt());
  headers.forgetBuilt();
  EXPECT_TRUE(headers.beginBuilding());
}

TEST(HCRequestHeaders, OnlyTheRequestsOwnCookieHeaderIsTakenBack) {
  HCRequestHeaders callers;
  callers.add("Cookie", "caller=1");
  EXPECT_FALSE(callers.dropOwnCookieHeader());
  EXPECT_EQ(callers.fields().get("Cookie"), "caller=1");

  HCRequestHeaders own;
  own.add("Accept", "*/*");
  ASSERT_TRUE(own.applyCookies({cookie("old", "site")}));
  EXPECT_TRUE(own.dropOwnCookieHeader());
  EXPECT_FALSE(own.fields().contains("Cookie"));
  EXPECT_FALSE(own.cookieHeaderIsOurs());
  EXPECT_FALSE(own.dropOwnCookieHeader());
  EXPECT_EQ(own.fields().get("Accept"), "*/*");
}

TEST(HCRequestHeaders, CopyTakesFieldsAndCookiesNotTheRunsFlags) {
  HCRequestHeaders from;
  from.add("X-One", "1");
  from.setCookies({cookie("a", "1")});
  from.appendCookies({cookie("b", "2")});
  from.beginBuilding();
  from.applyCookies(from.cookies());

  HCRequestHeaders to;
  from.copyTo(to);
  EXPECT_EQ(to.fields(), from.fields());
  ASSERT_EQ(to.cookies().size(), 2u);
  EXPECT_EQ(to.cookies()[1].name, "b");
  EXPECT_FALSE(to.isBuilt());
  EXPECT_FALSE(to.cookieHeaderIsOurs());
}

}  // namespace
