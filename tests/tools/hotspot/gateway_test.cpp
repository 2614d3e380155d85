// The captive gateway and the probe site behind it, driven over raw HTTP the way the app drives
// them: the probe's answer in each scenario, before and after the device is let through, the
// gateway's token checks, and what the world refuses to start with.

#include "tools/hotspot/gateway.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "src/Config/SettingKeys.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/hotspot/world_client.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/world.h"

namespace {

using hotspot::Role;
using hotspot::Scenario;
using hotspottest::Headers;
using hotspottest::kDevice;
using hotspottest::Reply;

constexpr const char* kPhone = "13800138000";
constexpr const char* kPassword = "123456";

// Each test builds one world of loopback servers through start() and drives it over HTTP; TearDown
// resets the world so its servers stop before the temporary folder holding its package is removed.
class GatewayTest : public ::testing::Test {
 protected:
  void TearDown() override { world.reset(); }

  // The package folder sits under this test's own temporary root, so each world starts from empty
  // stores; the default device limit of 3 is what the network-status checks expect.
  hotspot::World::Options options(Scenario scenario, int maxDevices = 3) {
    hotspot::World::Options o;
    o.packageFolder = (root_ / "package").string();
    o.maxDeviceCount = maxDevices;
    o.scenario = scenario;
    return o;
  }

  // The previous world is dropped first because the scenario loop calls start() once per case; the
  // account is added only after a successful start, so logIn with kPhone and kPassword can
  // succeed.
  void start(Scenario scenario, int maxDevices = 3) {
    world.reset();
    std::string error;
    world = hotspot::World::start(options(scenario, maxDevices), &error);
    ASSERT_TRUE(world) << error;
    world->backend().addAccount(kPhone, kPassword);
  }

  // Every request carries this device's X-CLIENT-ID unless the caller passes other headers;
  // probe() passes none, as a system probe would.
  Reply send(Role role, const std::string& method, const std::string& target, const std::string& body = "",
             const Headers& headers = {{"X-CLIENT-ID", kDevice}}) {
    return hotspottest::send(*world, role, method, target, body, headers);
  }
  Reply probe() { return send(Role::Probe, "GET", "/", "", {}); }

  // The query items of a Location, split as the app splits them (no decoding).
  static std::map<std::string, std::string> queryOf(const std::string& location) {
    std::map<std::string, std::string> out;
    size_t q = location.find('?');
    if (q == std::string::npos) return out;
    for (auto& [k, v] : hotspot::parsePlain(location.substr(q + 1))) out[k] = v;
    return out;
  }

  // The target of a URL on the world's loopback servers ("http://127.0.0.1:P/x?y" gives "/x?y").
  static std::string targetOf(const std::string& url) {
    size_t scheme = url.find("://");
    // The slash search starts after "://" so the scheme's own slashes are skipped; a URL with no
    // path after the host gives "/".
    size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
  }

  // Gateway authentication with the gateway values of a probe redirect, as the app sends it.
  Reply startNetwork(const std::function<std::string()>& authorization, std::map<std::string, std::string> gw,
                     const char* device = kDevice, const std::string& offClient = "") {
    // gw is taken by value, so the operator[] lookups below insert empty strings for absent keys
    // without changing the caller's map; every value is percent-escaped for the form body.
    auto f = [](const std::string& s) { return base::percentEscapeForQuery(s); };
    std::string body = "gw_id=" + f(gw["gw_id"]) + "&gw_port=" + f(gw["gw_port"]) +
                       "&gw_address=" + f(gw["gw_address"]) + "&mac=" + f(gw["mac"]);
    // off_client is sent only when the caller names a device to take off; an empty string leaves
    // the field out of the body.
    if (!offClient.empty()) body += "&off_client=" + f(offClient);
    return send(Role::Portal, "POST", "/api/client/startnetwork", body,
                {{"X-CLIENT-ID", device}, {"Authorization", authorization()}});
  }

  // tmp_ is declared before root_ so it is built first and root_ can copy its path; swapping the
  // two lines would read an unbuilt member.
  testsupport::TempDir tmp_{"lw-gateway-test"};
  const std::filesystem::path root_ = tmp_.path();
  std::unique_ptr<hotspot::World> world;
};

TEST_F(GatewayTest, ProbeAnswersEachScenarioWhileTheDeviceIsCaptive) {
  struct Case {
    Scenario scenario;
    bool gatewayParams;  // gw_address, gw_port, gw_id, mac of the world's gateway and device
    bool entryPrefix;    // the Location begins with the portal entry prefix
  } cases[] = {
      {Scenario::Gateway, true, false},
      {Scenario::DeviceLimit, true, false},
      {Scenario::WeChat, true, true},
      {Scenario::NoGatewayParams, false, false},
  };
  // Each case starts a fresh world, so the request counts and the repeated-probe check below see
  // only this case's traffic.
  for (const auto& c : cases) {
    SCOPED_TRACE(hotspot::scenarioName(c.scenario));
    start(c.scenario);
    EXPECT_EQ(world->setting("probe_url"), world->origin(Role::Probe));
    std::string prefix = world->setting(kPortalEntryPrefixSetting);
    EXPECT_EQ(prefix, world->origin(Role::Portal) + "?");

    Reply r = probe();
    ASSERT_EQ(r.http, 302);
    std::string location = r.header("Location");
    auto query = queryOf(location);
    // rfind(x, 0) == 0 is a starts-with test: only the WeChat case is expected to send the device
    // to the portal entry prefix.
    EXPECT_EQ(location.rfind(prefix, 0) == 0, c.entryPrefix) << location;
    if (!c.entryPrefix) {
      // Without the entry prefix, the redirect goes to the gateway's own /login page.
      EXPECT_EQ(location.rfind(world->origin(Role::Gateway) + "/login?", 0), 0u) << location;
    }
    // queryOf does not decode, so the url item is compared with the escaped form of the probe
    // origin plus "/".
    EXPECT_EQ(query["url"], base::percentEscapeForQuery(world->origin(Role::Probe) + "/")) << location;
    if (c.gatewayParams) {
      EXPECT_EQ(query["gw_address"], "127.0.0.1");
      EXPECT_EQ(query["gw_port"], std::to_string(world->port(Role::Gateway)));
      EXPECT_EQ(query["gw_id"], hotspot::kGatewayId);
      EXPECT_EQ(query["mac"], "02:00:00:00:00:01") << "the MAC goes unescaped";
    } else {
      // count() is used rather than operator[], which would insert the key and hide its absence.
      for (const char* key : {"gw_address", "gw_port", "gw_id", "mac"})
        EXPECT_EQ(query.count(key), 0u) << key;
    }
    if (c.entryPrefix) {
      EXPECT_FALSE(query["auth"].empty());
    }

    // The probe does not follow the redirect; a browser that does reaches a page.
    EXPECT_EQ(world->backend().requestCount(Role::Gateway, "/login"), 0u);
    // Exactly one probe request so far in this world, the one made above.
    EXPECT_EQ(world->backend().requestCount(Role::Probe, "/"), 1u);
    // Following the redirect by hand: the portal serves prefixed Locations, the gateway serves its
    // /login ones.
    Role target = c.entryPrefix ? Role::Portal : Role::Gateway;
    EXPECT_EQ(send(target, "GET", targetOf(location), "", {}).http, 200) << location;
    // Still captive: the same answer again.
    EXPECT_EQ(probe().header("Location"), location);
  }
}

// In this scenario the probe port is assigned but refuses connections, while the other servers of
// the world still answer.
TEST_F(GatewayTest, NoInternetRefusesTheProbeConnection) {
  start(Scenario::NoInternet);
  ASSERT_GT(world->port(Role::Probe), 0);
  EXPECT_EQ(world->setting("probe_url"), world->origin(Role::Probe));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(world->port(Role::Probe)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // errno is read straight after the failed connect, before any other call can overwrite it.
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(fd);
  // The rest of the world is there: the back end answers.
  EXPECT_EQ(send(Role::Config, "GET", "/api2/network/get_cfgserver").json["status"].intValue(), 200);
}

TEST_F(GatewayTest, GatewayRoadLetsTheDeviceThroughWhenItFetchesTheGatewayUrl) {
  start(Scenario::Gateway);
  auto authorization = hotspottest::logIn(*world, kPhone, kPassword);
  ASSERT_TRUE(authorization);
  auto gw = queryOf(probe().header("Location"));

  // Before any startnetwork call the account has the default limit of 3 and no device online.
  Reply status = send(Role::Portal, "GET", "/api/client/networkstatus", "",
                      {{"X-CLIENT-ID", kDevice}, {"Authorization", authorization()}});
  EXPECT_EQ(status.json["data"]["maxdevicecount"].intValue(), 3);
  EXPECT_EQ(status.json["data"]["onlinedevices"].array()->count(), 0u);

  // Authenticating returns the gateway URL carrying a one-time token; the device stays captive
  // until that URL is fetched.
  Reply r = startNetwork(authorization, gw);
  ASSERT_EQ(r.json["status"].intValue(), 200);
  std::string url = r.json["data"]["url"].str();
  EXPECT_EQ(url.rfind(world->origin(Role::Gateway) + "/wifidog/auth?token=", 0), 0u) << url;
  EXPECT_EQ(probe().http, 302) << "authenticated but the gateway URL not fetched yet";

  // Fetching the URL authorises the device's MAC, after which the probe answers 200 with no
  // redirect.
  EXPECT_EQ(send(Role::Gateway, "GET", targetOf(url), "", {}).http, 200);
  EXPECT_TRUE(world->backend().isMacAuthorised(world->deviceMac()));
  Reply online = probe();
  EXPECT_EQ(online.http, 200);
  EXPECT_TRUE(online.header("Location").empty());
  EXPECT_EQ(send(Role::Gateway, "GET", targetOf(url), "", {}).http, 403) << "a token is good once";
}

TEST_F(GatewayTest, DeviceLimitScenarioStartsFullAndReplacingADeviceLetsThroughBothWays) {
  // This scenario starts with the account already at its limit of 3, all held by other clients.
  start(Scenario::DeviceLimit, 3);
  auto authorization = hotspottest::logIn(*world, kPhone, kPassword);
  ASSERT_TRUE(authorization);
  auto status = [&] {
    return send(Role::Portal, "GET", "/api/client/networkstatus", "",
                {{"X-CLIENT-ID", kDevice}, {"Authorization", authorization()}})
        .json["data"];
  };
  base::Value data = status();
  EXPECT_EQ(data["maxdevicecount"].intValue(), 3);
  base::Value devices = data["onlinedevices"];
  ASSERT_EQ(devices.array()->count(), 3u);
  // beginTime has a fixed-width "YYYY-MM-DD hh:mm:ss" form, so comparing the strings orders them
  // by time; the list is checked to be oldest first.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(devices[i]["clientId"].str(), kDevice);
    EXPECT_EQ(devices[i]["method"].str(), "tq");
    // A readable local time, as a service sends it; the longest online first.
    const std::string begin = devices[i]["beginTime"].str();
    EXPECT_TRUE(std::regex_match(begin, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << begin;
    if (i > 0) {
      EXPECT_LT(devices[i - 1]["beginTime"].str(), begin);
    }
  }
  auto gw = queryOf(probe().header("Location"));

  // "替换此设备" names the device to take off.
  std::string replaced = devices[1]["clientId"].str();
  // Replacing devices[1] keeps the count at 3, and this device, the newest, is expected last in
  // the list.
  Reply r = startNetwork(authorization, gw, kDevice, replaced);
  ASSERT_EQ(r.json["status"].intValue(), 200);
  EXPECT_EQ(send(Role::Gateway, "GET", targetOf(r.json["data"]["url"].str()), "", {}).http, 200);
  EXPECT_EQ(probe().http, 200);
  devices = status()["onlinedevices"];
  ASSERT_EQ(devices.array()->count(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(devices[i]["clientId"].str(), replaced);
  EXPECT_EQ(devices[2]["clientId"].str(), kDevice);

  // "自动替换上网" from another phone of the account takes off the one online longest.
  const char* other = "1700000009-99999999999999999999999999999999";
  std::string oldest = devices[0]["clientId"].str();
  // The second phone copies the gateway values with its own MAC and client id and names no device,
  // so the service must choose which device to take off.
  auto otherGw = gw;
  otherGw["mac"] = "02:00:00:00:00:99";
  ASSERT_EQ(startNetwork(authorization, otherGw, other).json["status"].intValue(), 200);
  devices = status()["onlinedevices"];
  ASSERT_EQ(devices.array()->count(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(devices[i]["clientId"].str(), oldest);
  EXPECT_EQ(probe().http, 200) << "our device was not the oldest";
}

TEST_F(GatewayTest, WeChatRoadLetsTheDeviceThroughWithItsTokenOnce) {
  start(Scenario::WeChat);
  std::string auth = queryOf(probe().header("Location"))["auth"];
  ASSERT_FALSE(auth.empty());

  // No log-in is needed for the WeChat road; an auth the hotspot did not give out is refused.
  Reply refused = send(Role::Portal, "POST", "/api/wxclient/apply", "auth=not-a-code");
  EXPECT_EQ(refused.http, 200);
  EXPECT_EQ(refused.json["status"].intValue(), 403);
  EXPECT_FALSE(refused.json["message"].str().empty());

  // The auth value is escaped because queryOf left it exactly as it appeared in the Location.
  Reply r = send(Role::Portal, "POST", "/api/wxclient/apply", "auth=" + base::percentEscapeForQuery(auth));
  ASSERT_EQ(r.json["status"].intValue(), 200);
  std::string loginUrl = r.json["data"]["wifiLoginUrl"].str();
  std::string token = r.json["data"]["netToken"].str();
  EXPECT_EQ(loginUrl, world->origin(Role::Gateway) + "/wifidog/auth");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(probe().http, 302) << "applied but the log-in URL not fetched yet";

  // The WeChat road hands back the login URL and the token apart; the token goes on as a query
  // item.
  std::string target = targetOf(loginUrl) + "?token=" + token;
  EXPECT_EQ(send(Role::Gateway, "GET", target, "", {}).http, 200);
  EXPECT_EQ(probe().http, 200);
  EXPECT_EQ(send(Role::Gateway, "GET", target, "", {}).http, 403) << "a token is good once";
}

TEST_F(GatewayTest, GatewayRefusesBadRequests) {
  start(Scenario::Gateway);
  auto authorization = hotspottest::logIn(*world, kPhone, kPassword);
  ASSERT_TRUE(authorization);
  // The token is taken from the returned gateway URL and used in raw requests that bypass the send
  // helper.
  std::string url =
      startNetwork(authorization, queryOf(probe().header("Location"))).json["data"]["url"].str();
  std::string token = queryOf(url)["token"];
  ASSERT_FALSE(token.empty());
  struct Case {
    const char* what;
    Role role;
    std::string request;
    int http;
  } cases[] = {
      {"redeem by POST", Role::Gateway, "POST /wifidog/auth?token=" + token + " HTTP/1.1\r\nHost: g\r\n",
       405},
      {"redeem by HEAD", Role::Gateway, "HEAD /wifidog/auth?token=" + token + " HTTP/1.1\r\nHost: g\r\n",
       405},
      {"no token", Role::Gateway, "GET /wifidog/auth HTTP/1.1\r\nHost: g\r\n", 400},
      {"empty token", Role::Gateway, "GET /wifidog/auth?token= HTTP/1.1\r\nHost: g\r\n", 400},
      {"unknown token", Role::Gateway, "GET /wifidog/auth?token=feedface HTTP/1.1\r\nHost: g\r\n", 403},
      {"another device's MAC", Role::Gateway,
       "GET /wifidog/auth?token=" + token + "&mac=02:00:00:00:00:02 HTTP/1.1\r\nHost: g\r\n", 403},
      {"unknown path", Role::Gateway, "GET /wifidog/ping HTTP/1.1\r\nHost: g\r\n", 404},
      {"probe by POST", Role::Probe,
       "POST / HTTP/1.1\r\nHost: p\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", 405},
      {"probe without Host", Role::Probe, "GET / HTTP/1.0\r\n", 400},
  };
  for (const auto& c : cases) {
    std::string request = c.request;
    // Cases whose head is not already ended get Connection: close and the blank line; the POST
    // probe case carries its own full head and body.
    if (request.find("\r\n\r\n") == std::string::npos) request += "Connection: close\r\n\r\n";
    std::string raw = hotspottest::exchange(world->port(c.role), request);
    // Only the status line is checked, by a starts-with test on the raw reply.
    EXPECT_EQ(raw.rfind(base::format("HTTP/1.1 %d ", c.http), 0), 0u) << c.what << ": " << raw.substr(0, 40);
  }
  // No refusal authorised the MAC, and the unused token still works once afterwards.
  EXPECT_FALSE(world->backend().isMacAuthorised(world->deviceMac()));
  // None of the refusals used the token up.
  EXPECT_EQ(send(Role::Gateway, "GET", targetOf(url), "", {}).http, 200);
  EXPECT_EQ(probe().http, 200);
}

TEST_F(GatewayTest, TokenOfAReplacedDeviceIsVoid) {
  // With a limit of 1, the second phone's startnetwork has to take this device's only place.
  start(Scenario::Gateway, 1);
  auto authorization = hotspottest::logIn(*world, kPhone, kPassword);
  ASSERT_TRUE(authorization);
  auto gw = queryOf(probe().header("Location"));
  std::string url = startNetwork(authorization, gw).json["data"]["url"].str();
  // Another phone of the account takes the only place before this one fetched its URL.
  auto otherGw = gw;
  otherGw["mac"] = "02:00:00:00:00:99";
  ASSERT_EQ(startNetwork(authorization, otherGw, "1700000009-99999999999999999999999999999999")
                .json["status"]
                .intValue(),
            200);
  // The earlier token belonged to the replaced device, so redeeming it is refused and the probe
  // still redirects.
  EXPECT_EQ(send(Role::Gateway, "GET", targetOf(url), "", {}).http, 403);
  EXPECT_EQ(probe().http, 302);
}

// Each case must fail to start and report a non-empty error.
TEST_F(GatewayTest, WorldRefusesOptionsThatDoNotFit) {
  struct Case {
    const char* what;
    hotspot::World::Options options;
  } cases[] = {
      {"device limit without a limit", options(Scenario::DeviceLimit, 0)},
      {"no MAC",
       [&] {
         auto o = options(Scenario::Gateway);
         o.deviceMac = "";
         return o;
       }()},
      {"not a MAC",
       [&] {
         auto o = options(Scenario::Gateway);
         // The last MAC group holds a non-hex digit.
         o.deviceMac = "02:00:00:00:00:0g";
         return o;
       }()},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(hotspot::World::start(c.options, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// A stored file of the world that is not a database stops the start with its path, so the user
// knows which file to remove; the file stays as it was.
TEST_F(GatewayTest, ADamagedStoreStopsTheStartNamingItsPath) {
  // Each store name is both a folder and the file inside it, and packageFolder points at that
  // folder.
  for (const char* name : {"accounts.sqlite", "analytics-collector.db"}) {
    SCOPED_TRACE(name);
    const auto folder = root_ / name;
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    // 4096 bytes of 'x' cannot be read as a database, and the check below requires them left
    // unchanged.
    const std::string damaged(4096, 'x');
    std::ofstream(path, std::ios::binary) << damaged;
    auto o = options(Scenario::Gateway);
    o.packageFolder = folder.string();
    std::string error;
    EXPECT_FALSE(hotspot::World::start(o, &error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
  }
}

TEST_F(GatewayTest, ScenarioFlagNames) {
  std::pair<const char*, Scenario> names[] = {{"gateway", Scenario::Gateway},
                                              {"wechat", Scenario::WeChat},
                                              {"device-limit", Scenario::DeviceLimit},
                                              {"no-internet", Scenario::NoInternet},
                                              {"no-gateway-params", Scenario::NoGatewayParams}};
  for (const auto& [name, scenario] : names) {
    EXPECT_EQ(hotspot::scenarioFromName(name), scenario) << name;
    EXPECT_STREQ(hotspot::scenarioName(scenario), name);
  }
  // Names match only in lowercase, so a capitalised name yields no scenario.
  EXPECT_FALSE(hotspot::scenarioFromName("Gateway"));
}

}  // namespace
