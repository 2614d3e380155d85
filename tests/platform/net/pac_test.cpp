// PAC scripts run by the real engine (libpacparser) in its helper process: answers parsed in order,
// and scripts that throw, loop or answer garbage end in an error within the budget.

#include "platform/net/pac.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using net::ProxyEntry;

TEST(PAC, ScriptsAnswerForTheURL) {
  const std::string script = R"(
    function FindProxyForURL(url, host) {
      if (host == "direct.example") return "DIRECT";
      if (shExpMatch(url, "https://*")) return "PROXY tls.proxy:8443";
      if (dnsDomainIs(host, ".socks.example")) return "SOCKS5 127.0.0.1:1080";
      if (isPlainHostName(host)) return "PROXY a.proxy:3128; DIRECT";
      return "PROXY b.proxy:80; PROXY c.proxy:81";
    })";
  const struct {
    const char* url;
    std::vector<ProxyEntry> expected;
  } cases[] = {
      {"http://direct.example/x", {ProxyEntry{}}},
      {"https://secure.example/", {{"HTTP", "tls.proxy", 8443, ""}}},
      {"http://a.socks.example/", {{"SOCKS", "127.0.0.1", 1080, ""}}},
      {"http://intranet/page", {{"HTTP", "a.proxy", 3128, ""}, ProxyEntry{}}},
      {"http://www.example.org/", {{"HTTP", "b.proxy", 80, ""}, {"HTTP", "c.proxy", 81, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = net::proxiesForAutoConfigurationScript(script, *base::URL::parse(c.url), 10);
    ASSERT_TRUE(got) << got.error()->localizedDescription();
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(PAC, BrokenScriptsEndInAnErrorWithinTheBudget) {
  const struct {
    const char* name;
    std::string script;
    net::PACError error;
  } cases[] = {
      {"throws", "function FindProxyForURL(u, h) { throw 'no'; }", net::kPACScriptFailed},
      {"syntax", "function FindProxyForURL(u, h) { return ", net::kPACScriptFailed},
      {"loops", "function FindProxyForURL(u, h) { for (;;) {} }", net::kPACScriptTimedOut},
      {"garbage", "function FindProxyForURL(u, h) { return 'FTP x:1'; }", net::kPACBadAnswer},
      {"no port", "function FindProxyForURL(u, h) { return 'PROXY x'; }", net::kPACBadAnswer},
      {"empty", "function FindProxyForURL(u, h) { return ''; }", net::kPACBadAnswer},
      {"huge", std::string(net::kMaxPACScriptSize + 1, ' '), net::kPACTooLarge},
      // A megabyte more on every turn, without end: the helper's memory runs out long before its time.
      {"hoards",
       "function FindProxyForURL(u, h) { var a = [], s = 'x'; for (var i = 0; i < 20; i++) s += s;"
       " for (;;) a.push(s + a.length); }",
       net::kPACScriptFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the endless script runs into the budget; the others get room for a slow machine.
    double budget = c.error == net::kPACScriptTimedOut ? 1.0 : 30.0;
    auto got = net::proxiesForAutoConfigurationScript(c.script, *base::URL::parse("http://h/"), budget);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error()->domain(), net::kPACErrorDomain);
    EXPECT_EQ(got.error()->code(), c.error) << net::to_string(net::PACError(got.error()->code()));
  }
  // No helper held more than its allowance (and what a process starts with).
  rusage helpers{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &helpers), 0);
  EXPECT_LT(helpers.ru_maxrss, 128 * 1024) << "KiB";
}

}  // namespace
