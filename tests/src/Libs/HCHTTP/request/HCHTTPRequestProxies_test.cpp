// Choosing and using a proxy against real peers: tinyproxy for http (absolute form) and https
// (CONNECT to nginx with TLS), the device's settings, PAC scripts from a file and over http (run by
// libpacparser), and SOCKS 5 through microsocks with and without a log-in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>

#include "platform/base/log.h"
#include "platform/device/environment.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "tests/src/Libs/HCHTTP/hc_peers.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

using hctest::describe;
using hctest::errorOf;
using hctest::run;

// Whether the reply came through tinyproxy (it adds its "Via" line).
bool viaTinyproxy(const HCHTTPRequest& r) {
  auto via = r.responseHeaders().get("Via");
  return via && via->find("tinyproxy") != std::string::npos;
}

class Proxy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string binary = testsupport::NginxServer::findBinary();
    ASSERT_FALSE(binary.empty()) << "nginx is not installed";
    ASSERT_TRUE(nginx_.start(binary, "hc-proxy-nginx")) << "nginx did not start";
    nginx_.write("page.txt", "page");
    ASSERT_TRUE(hctest::startTinyproxy(tinyproxy_)) << tinyproxy_.output();
  }
  void TearDown() override { device::Environment::shared().reset(); }

  std::shared_ptr<HCHTTPRequest> page(const std::string& path = "/page.txt") {
    return HCHTTPRequest::requestWithURL(base::URL::parse(nginx_.url(path)));
  }
  std::string proxyAnswer() const { return "PROXY 127.0.0.1:" + std::to_string(tinyproxy_.port()); }

  testsupport::NginxServer nginx_;
  testsupport::PeerProcess tinyproxy_;
};

TEST_F(Proxy, CallersProxyCarriesHttpAndTunnelsHttps) {
  auto r = page();
  r->setProxyHost("127.0.0.1");
  r->setProxyPort(tinyproxy_.port());
  ASSERT_TRUE(run(r)) << describe(*r);
  EXPECT_EQ(*r->responseString(), "page");
  EXPECT_TRUE(viaTinyproxy(*r));
  EXPECT_EQ(r->proxyType(), "HTTP");

  std::string binary = testsupport::NginxServer::findBinary();
  const auto& ca = testsupport::TestCA::shared();
  testsupport::NginxServer tls;
  ASSERT_TRUE(tls.startTLS(
      binary, "hc-proxy-tls",
      " ssl_certificate " + ca.serverCertFile() + "; ssl_certificate_key " + ca.serverKeyFile() + ";\n"));
  tls.write("secure.txt", "secure");
  net::ReadStream::setDefaultExtraCAFile(ca.caFile());
  auto s = HCHTTPRequest::requestWithURL(base::URL::parse(tls.url("/secure.txt")));
  s->setProxyHost("127.0.0.1");
  s->setProxyPort(tinyproxy_.port());
  ASSERT_TRUE(run(s)) << describe(*s);
  EXPECT_EQ(*s->responseString(), "secure");
  EXPECT_FALSE(viaTinyproxy(*s));  // the proxy only carried the tunnel's bytes
}

TEST_F(Proxy, DeviceSettingsNameTheProxyOrNone) {
  auto& env = device::Environment::shared();
  env.setProxySettings(
      device::ProxySettings{device::ProxySettings::Mode::Manual, "127.0.0.1", tinyproxy_.port(), ""});
  auto r = page();
  ASSERT_TRUE(run(r)) << describe(*r);
  EXPECT_TRUE(viaTinyproxy(*r));
  EXPECT_EQ(r->proxyPort(), tinyproxy_.port());

  env.setProxySettings(device::ProxySettings{});
  auto direct = page();
  ASSERT_TRUE(run(direct)) << describe(*direct);
  EXPECT_FALSE(viaTinyproxy(*direct));
  EXPECT_TRUE(direct->proxyHost().empty());

  // No proxy information at all is the request's error.
  env.setProxySettings(std::nullopt);
  auto none = page();
  EXPECT_FALSE(run(none));
  EXPECT_EQ(errorOf(*none), HCInternalErrorWhileBuildingRequestType);
  EXPECT_EQ(none->error()->localizedDescription(),
            "Unable to obtain information on proxy servers needed for request");
}

// One script, loaded from a file and over http (asynchronously and synchronously), chooses by path.
TEST_F(Proxy, PACScriptsChooseTheProxyPerURL) {
  std::string script =
      "function FindProxyForURL(url, host) {\n"
      "  if (shExpMatch(url, '*/via/*')) return '" +
      proxyAnswer() +
      "; DIRECT';\n"
      "  if (shExpMatch(url, '*/dead/*')) return 'PROXY 127.0.0.1:1; DIRECT';\n"
      "  if (shExpMatch(url, '*/garbage/*')) return 'nonsense';\n"
      "  if (shExpMatch(url, '*/throws/*')) throw 'no';\n"
      "  return 'DIRECT';\n}\n";
  nginx_.write("proxy.pac", script);
  for (const char* p : {"via/page.txt", "direct/page.txt", "garbage/page.txt", "throws/page.txt"})
    nginx_.write(p, "page");
  testsupport::TempDir dir("hc-pac");
  std::ofstream(dir / "proxy.pac") << script;

  const struct {
    const char* path;
    bool proxied;
    HCNetworkErrorType error;
  } cases[] = {
      {"/via/page.txt", true, HCNetworkErrorType(0)},
      {"/direct/page.txt", false, HCNetworkErrorType(0)},
      // The first entry wins even when it is dead.
      {"/dead/page.txt", true, HCConnectionFailureErrorType},
      // A script that answers garbage or throws leaves the request direct.
      {"/garbage/page.txt", false, HCNetworkErrorType(0)},
      {"/throws/page.txt", false, HCNetworkErrorType(0)},
  };
  const struct {
    const char* name;
    std::string pac;
    bool synchronous;
  } roads[] = {
      {"file", base::URL::fileURL(dir / "proxy.pac").absoluteString(), false},
      {"file, synchronous", base::URL::fileURL(dir / "proxy.pac").absoluteString(), true},
      {"http", nginx_.url("/proxy.pac"), false},
      {"http, synchronous", nginx_.url("/proxy.pac"), true},
  };
  for (const auto& road : roads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.name) + " " + c.path);
      auto r = page(c.path);
      r->setPACurl(base::URL::parse(road.pac));
      bool ok;
      if (road.synchronous) {
        r->startSynchronous();
        ok = !r->error();
      } else {
        ok = run(r);
      }
      EXPECT_EQ(ok, c.error == 0) << describe(*r);
      EXPECT_EQ(errorOf(*r), c.error);
      EXPECT_EQ(!r->proxyHost().empty(), c.proxied);
      if (ok) {
        EXPECT_EQ(viaTinyproxy(*r), c.proxied);
      }
    }
  }
  // The queue's extra slot for the script's download is given back.
  EXPECT_EQ(HCHTTPRequest::sharedQueue().maxConcurrentOperationCount(), 4);

  // The device's automatic configuration loads the same script; an "ftp" script URL goes direct.
  auto& env = device::Environment::shared();
  env.setProxySettings(
      device::ProxySettings{device::ProxySettings::Mode::Automatic, "", 0, nginx_.url("/proxy.pac")});
  auto automatic = page("/via/page.txt");
  ASSERT_TRUE(run(automatic)) << describe(*automatic);
  EXPECT_TRUE(viaTinyproxy(*automatic));
  env.setProxySettings(device::ProxySettings{});
  auto ftp = page("/via/page.txt");
  ftp->setPACurl(base::URL::parse("ftp://127.0.0.1/proxy.pac"));
  ASSERT_TRUE(run(ftp)) << describe(*ftp);
  EXPECT_FALSE(viaTinyproxy(*ftp));
}

// A PAC file that is a pipe without a writer, a device without end or past the size bound is refused
// at once, without reading it whole and without holding up the network thread: the request goes
// without a proxy (the log says why) and a request started after it is served meanwhile.
TEST_F(Proxy, UnusablePACFilesAreRefusedWithoutHoldingUpOtherRequests) {
  testsupport::TempDir dir("hc-pac-unusable");
  ASSERT_EQ(::mkfifo((dir / "pipe.pac").c_str(), 0600), 0);
  {
    // A working script, padded past the bound: were it run, the request would go through the proxy.
    std::ofstream big(dir / "big.pac");
    big << "function FindProxyForURL(url, host) { return '" << proxyAnswer() << "'; }\n//"
        << std::string(net::kMaxPACScriptSize, 'x') << "\n";
  }
  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"pipe", dir / "pipe.pac", "not a regular file"},
      {"device", "/dev/zero", "not a regular file"},
      {"too large", dir / "big.pac", "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::LogCapture log;
    auto r = page("/page.txt");
    r->setPACurl(base::URL::fileURL(c.path));
    auto other = page("/page.txt");
    auto er = hctest::watch(r), eo = hctest::watch(other);
    r->startAsynchronous();
    other->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return er->done && eo->done; }));
    EXPECT_FALSE(er->failed) << describe(*r);
    EXPECT_FALSE(eo->failed) << describe(*other);
    EXPECT_EQ(*r->responseString(), "page");
    EXPECT_FALSE(viaTinyproxy(*r));
    EXPECT_TRUE(r->proxyHost().empty());
    EXPECT_TRUE(log.contains(c.reason)) << ::testing::PrintToString(log.lines());
  }
}

// A script loaded over http runs off the network thread as a file's does: while it runs (here until
// its time is up) a request started after it is served, and the request it belongs to waits.
TEST_F(Proxy, ScriptLoadedOverHttpRunsWithoutHoldingUpOtherRequests) {
  testsupport::HttpTestServer pacServer;
  pacServer.addConnectionScript(
      {testsupport::HttpTestServer::Step::readRequest(),
       testsupport::HttpTestServer::Step::send(testsupport::HttpTestServer::response(
           200, "function FindProxyForURL(url, host) { while (true) {} }", {{"Connection", "close"}})),
       testsupport::HttpTestServer::Step::signal("sent"), testsupport::HttpTestServer::Step::awaitClose()});
  testsupport::HttpTestServer target;
  target.setHandler([](const testsupport::ReceivedRequest&) {
    return testsupport::HttpTestServer::response(200, "target");
  });
  auto r = HCHTTPRequest::requestWithURL(base::URL::parse(target.url("/")));
  r->setPACurl(base::URL::parse(pacServer.url("/proxy.pac")));
  r->setTimeOutSeconds(60);  // the script may run for its longest time
  auto er = hctest::watch(r);
  r->startAsynchronous();
  ASSERT_TRUE(pacServer.waitForSignal("sent"));
  auto other = page("/page.txt");
  ASSERT_TRUE(run(other)) << describe(*other);
  EXPECT_FALSE(er->done);
  EXPECT_TRUE(target.requests().empty());
  // Its time up, the script is given up and the request goes without a proxy.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return er->done; }, std::chrono::seconds(60)));
  EXPECT_FALSE(er->failed) << describe(*r);
  EXPECT_TRUE(r->proxyHost().empty());
}

TEST_F(Proxy, Socks5WithAndWithoutALogIn) {
  std::string microsocks = testsupport::findProgram("microsocks");
  ASSERT_FALSE(microsocks.empty()) << "microsocks is not installed";
  testsupport::PeerProcess open, guarded;
  ASSERT_TRUE(open.prepare("hc-socks"));
  ASSERT_TRUE(open.start({microsocks, "-i", "127.0.0.1", "-p", std::to_string(open.port())}))
      << open.output();
  ASSERT_TRUE(guarded.prepare("hc-socks-user"));
  ASSERT_TRUE(guarded.start({microsocks, "-i", "127.0.0.1", "-p", std::to_string(guarded.port()), "-u",
                             "erin", "-P", "socks-pass"}))
      << guarded.output();
  const struct {
    const char* name;
    int port;
    const char *user, *password;
    HCNetworkErrorType error;
  } cases[] = {
      {"no log-in", open.port(), "", "", HCNetworkErrorType(0)},
      {"log-in", guarded.port(), "erin", "socks-pass", HCNetworkErrorType(0)},
      {"wrong log-in", guarded.port(), "erin", "nope", HCConnectionFailureErrorType},
      {"log-in missing", guarded.port(), "", "", HCConnectionFailureErrorType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = page();
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(c.port);
    r->setProxyType("SOCKS");
    r->setProxyUsername(c.user);
    r->setProxyPassword(c.password);
    EXPECT_EQ(run(r), c.error == 0) << describe(*r);
    EXPECT_EQ(errorOf(*r), c.error);
    if (!c.error) {
      EXPECT_EQ(*r->responseString(), "page");
    }
  }
}

}  // namespace

// A script's run that has no memory chooses no proxy, as a script that fails does: what waits on the
// choice still hears of it, and the request it belongs to starts.
TEST(ProxyScriptRun, ARunWithoutMemoryChoosesNone) {
  struct Heard {
    std::mutex mu;
    std::condition_variable cv;
    bool called = false;
    std::optional<net::ProxyEntry> proxy = net::ProxyEntry{};
  };
  auto heard = std::make_shared<Heard>();
  HCHTTPProxyChooser::runScript([]() -> std::optional<net::ProxyEntry> { throw std::bad_alloc(); },
                                [heard](std::optional<net::ProxyEntry> proxy) {
                                  std::lock_guard lock(heard->mu);
                                  heard->proxy = std::move(proxy);
                                  heard->called = true;
                                  heard->cv.notify_all();
                                });
  std::unique_lock lock(heard->mu);
  ASSERT_TRUE(heard->cv.wait_for(lock, std::chrono::seconds(20), [&] { return heard->called; }));
  EXPECT_FALSE(heard->proxy);
}
