// The proxy choice on its own: the caller's proxy before a script before the device's settings, the
// script's time budget, and reading and running script files.

#include "src/Libs/HCHTTP/request/HCHTTPProxyChooser.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/device/environment.h"
#include "tests/support/temp_dir.h"

namespace {

using Kind = HCProxyChoice::Kind;
using Mode = device::ProxySettings::Mode;

// The fixture's TearDown resets the shared device environment after every test, because each table
// case below writes proxy settings into it. page_ is the page URL handed to every choice.
class ProxyChooser : public ::testing::Test {
 protected:
  void TearDown() override { device::Environment::shared().reset(); }
  std::optional<base::URL> page_ = base::URL::parse("http://site.example/page");
};

// The expected values encode the order of the choice. A caller's own proxy yields a
// default-constructed choice, and a caller's script URL beats the device settings. Only then do
// the device settings decide. A manual entry with port 0 gives Kind::Proxy with an empty entry,
// the same as no proxy at all. Automatic mode with an empty script URL gives the same default
// choice as the caller's-proxy case.
TEST_F(ProxyChooser, CallerThenScriptThenDeviceSettings) {
  auto script = base::URL::parse("http://conf.example/proxy.pac");
  net::ProxyEntry manual{net::kProxyTypeHTTP, "10.0.0.1", 3128, ""};
  struct Case {
    const char* name;
    bool callerChoseProxy;
    std::optional<base::URL> scriptURL;
    std::optional<device::ProxySettings> device;
    HCProxyChoice expected;
  } cases[] = {
      {"caller's proxy wins", true, script, device::ProxySettings{Mode::Manual, "10.0.0.1", 3128, ""}, {}},
      {"caller's script before the device",
       false,
       script,
       device::ProxySettings{Mode::Manual, "10.0.0.1", 3128, ""},
       {Kind::Script, {}, script}},
      {"device: manual",
       false,
       std::nullopt,
       device::ProxySettings{Mode::Manual, "10.0.0.1", 3128, ""},
       {Kind::Proxy, manual, std::nullopt}},
      {"device: manual without a port is none",
       false,
       std::nullopt,
       device::ProxySettings{Mode::Manual, "10.0.0.1", 0, ""},
       {Kind::Proxy, {}, std::nullopt}},
      {"device: none", false, std::nullopt, device::ProxySettings{}, {Kind::Proxy, {}, std::nullopt}},
      {"device: automatic",
       false,
       std::nullopt,
       device::ProxySettings{Mode::Automatic, "", 0, "http://conf.example/proxy.pac"},
       {Kind::Script, {}, script}},
      {"device: automatic without a URL",
       false,
       std::nullopt,
       device::ProxySettings{Mode::Automatic, "", 0, ""},
       {}},
      {"device: unavailable", false, std::nullopt, std::nullopt, {Kind::Unavailable, {}, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the shared settings before choosing. A std::nullopt here leads to
    // Kind::Unavailable, as the last case shows.
    device::Environment::shared().setProxySettings(c.device);
    EXPECT_EQ(HCHTTPProxyChooser::choose(c.callerChoseProxy, c.scriptURL, page_), c.expected);
  }
}

// The budget is the time-out clamped to ten. A time-out of 3 stays 3, 60 becomes 10, and 0, which
// means no time-out, also becomes 10.
TEST_F(ProxyChooser, ScriptBudgetIsTheTimeOutAtMostTenSeconds) {
  EXPECT_EQ(HCHTTPProxyChooser::scriptBudget(3), 3);
  EXPECT_EQ(HCHTTPProxyChooser::scriptBudget(60), 10);
  EXPECT_EQ(HCHTTPProxyChooser::scriptBudget(0), 10);  // no time-out
}

TEST_F(ProxyChooser, ScriptFilesAreReadAndRunForTheURL) {
  testsupport::TempDir dir("hc-proxy-chooser");
  // The temporary ofstream is destroyed at the end of the statement, which flushes and closes it,
  // so the script is complete on disk before it is read.
  std::ofstream(dir / "p.pac")
      << "function FindProxyForURL(url, host) {\n"
         "  return host == 'site.example' ? 'PROXY 10.1.1.1:8080; DIRECT' : 'DIRECT';\n"
         "}\n";
  auto proxies = HCHTTPProxyChooser::proxiesFromScriptFile(dir / "p.pac", *page_, 5);
  ASSERT_TRUE(proxies) << proxies.error()->localizedDescription();
  ASSERT_FALSE(proxies->empty());
  EXPECT_EQ(proxies->front(), (net::ProxyEntry{net::kProxyTypeHTTP, "10.1.1.1", 8080, ""}));

  // An empty file is read successfully and gives an empty list. A missing file gives an error, so
  // the two outcomes stay distinguishable.
  std::ofstream(dir / "empty.pac").flush();
  proxies = HCHTTPProxyChooser::proxiesFromScriptFile(dir / "empty.pac", *page_, 5);
  ASSERT_TRUE(proxies);
  EXPECT_TRUE(proxies->empty());
  EXPECT_FALSE(HCHTTPProxyChooser::proxiesFromScriptFile(dir / "missing.pac", *page_, 5));

  // Both a missing script and text that does not parse make firstProxyFromScript fail. A "SOCKS
  // host:port" result maps to kProxyTypeSOCKS with that port.
  EXPECT_FALSE(HCHTTPProxyChooser::firstProxyFromScript(std::nullopt, *page_, 5));
  EXPECT_FALSE(HCHTTPProxyChooser::firstProxyFromScript("this is no script(", *page_, 5));
  auto first = HCHTTPProxyChooser::firstProxyFromScript(
      "function FindProxyForURL(u, h) { return 'SOCKS 10.2.2.2:1080'; }", *page_, 5);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, net::kProxyTypeSOCKS);
  EXPECT_EQ(first->port, 1080);
}

}  // namespace
