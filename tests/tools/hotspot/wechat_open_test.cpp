/*
 * Drives a WeChatOpen host with plain GET requests and follows its flow by reading the links in
 * the returned HTML. The first test walks through the phone check, the authorisation page and the
 * verify page. It expects exactly one code and a check that cannot be used again. The second test
 * feeds in queries that each differ from a good one in a single pair, and expects error statuses,
 * escaped echoes and no codes. The helpers split a target into path and query, build the
 * authorisation query, and pull an href out by its link text.
 */
#include "tools/hotspot/wechat_open.h"

#include <gtest/gtest.h>

#include "platform/base/strings.h"

namespace {

constexpr const char* kApp = "wx1f2e3d4c5b6a7980";

// The target is split at its first '?'. Without one, find gives npos, so the path is the whole
// target and the query is empty: "/connect/other" gives path "/connect/other" and query "".
hotspot::HttpResponse get(hotspot::WeChatOpen& open, const std::string& target) {
  hotspot::HttpRequest r;
  r.method = "GET";
  r.target = target;
  size_t q = target.find('?');
  r.path = target.substr(0, q);
  r.query = q == std::string::npos ? "" : target.substr(q + 1);
  return open.handle(r);
}

// The href of the page's link with that text, HTML entities of "&" undone.
std::string link(const std::string& html, const std::string& text) {
  // The anchor is found by its closing `">text</a>`, then the nearest `href="` before it; 6 is
  // that marker's length. If the text is absent, the result is empty.
  size_t end = html.find("\">" + text + "</a>");
  if (end == std::string::npos) return "";
  size_t start = html.rfind("href=\"", end);
  std::string href = html.substr(start + 6, end - start - 6);
  return base::stringByReplacingOccurrencesOfString(href, "&amp;", "&");
}

// The query the kit sends for the authorisation page after a phone-number check.
std::string authorizeQuery(const std::string& uid, const std::string& checked) {
  // The checked pairs (mobile and ticket) come last, so a test can replace any one pair of the
  // query on its own.
  return std::string("appid=") + kApp + "&redirect_uri=" + kApp +
         "%3A%2F%2Foauth&response_type=code&scope=snsapi_userinfo&state=st&uid=" + uid + "&" + checked;
}

TEST(WeChatOpen, ThePagesLeadFromThePhoneCheckToACodeOnce) {
  hotspot::WeChatOpen open(kApp, "13800138000");
  auto check = get(open, std::string("/connect/mobilecheck?appid=") + kApp + "&uid=42");
  ASSERT_EQ(check.status, 200);
  // The next link carries the phone given to the host and ticket T1 of this first check.
  const std::string next = link(check.body, "下一步");
  ASSERT_EQ(next, std::string(kApp) + "://wapoauth?mobile=13800138000&ticket=T1");
  const std::string query = authorizeQuery("42", next.substr(next.find('?') + 1));

  auto authorize = get(open, "/connect/smsauthorize?" + query);
  ASSERT_EQ(authorize.status, 200) << authorize.body;
  // The request-code link goes to smsverify with the same query, plus the "#hide" fragment.
  EXPECT_EQ(link(authorize.body, "获取验证码"), "/connect/smsverify?" + query + "#hide");
  auto verify = get(open, "/connect/smsverify?" + query);
  ASSERT_EQ(verify.status, 200) << verify.body;
  // codes() lists every code issued so far; a single verify issues one.
  ASSERT_EQ(open.codes(), std::vector<std::string>{"WAP-CODE-1"});
  EXPECT_EQ(link(verify.body, "确认登录"), std::string(kApp) + "://oauth?code=WAP-CODE-1&state=st");
  // The check is used up.
  EXPECT_EQ(get(open, "/connect/smsverify?" + query).status, 400);
  // The refused second verify issued no new code.
  EXPECT_EQ(open.codes().size(), 1u);
}

TEST(WeChatOpen, WrongQueriesGetAnErrorPage) {
  hotspot::WeChatOpen open(kApp, "13800138000");
  // This check for uid 7 creates ticket T1, which the good query below relies on.
  ASSERT_EQ(get(open, std::string("/connect/mobilecheck?appid=") + kApp + "&uid=7").status, 200);
  const std::string checked = "mobile=13800138000&ticket=T1";
  struct Case {
    const char* what;
    std::string target;
    int status;
  };
  const std::string good = authorizeQuery("7", checked);
  auto replace = [&](const std::string& from, const std::string& to) {
    return "/connect/smsauthorize?" + base::stringByReplacingOccurrencesOfString(good, from, to);
  };
  const Case cases[] = {
      {"another app's phone check", "/connect/mobilecheck?appid=wxother&uid=7", 400},
      {"no uid", std::string("/connect/mobilecheck?appid=") + kApp, 400},
      {"another app", replace(std::string("appid=") + kApp, "appid=wxother"), 400},
      {"another redirect", replace("%3A%2F%2Foauth", "%3A%2F%2Fevil"), 400},
      {"a token instead of a code", replace("response_type=code", "response_type=token"), 400},
      {"no scope", replace("scope=snsapi_userinfo", "scope="), 400},
      {"a ticket of no check", replace("ticket=T1", "ticket=T9"), 400},
      {"another phone", replace("mobile=13800138000", "mobile=13900000000"), 400},
      {"another uid", replace("uid=7", "uid=8"), 400},
      {"the page with everything right", "/connect/smsauthorize?" + good, 200},
      {"a page that is not there", "/connect/other", 404},
  };
  // All cases share one host. The good case's 200, coming after the refused ones, shows those left
  // the uid 7 check usable.
  for (const Case& c : cases) EXPECT_EQ(get(open, c.target).status, c.status) << c.what;
  // An echoed value is escaped.
  auto page = get(open, "/connect/mobilecheck?appid=%3Cscript%3E&uid=1");
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  EXPECT_NE(page.body.find("&lt;script&gt;"), std::string::npos);
  // No case reached smsverify, so no code was issued.
  EXPECT_TRUE(open.codes().empty());
}

}  // namespace
