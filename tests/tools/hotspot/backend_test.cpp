// The loopback back end's own checks, driven over raw HTTP: what it refuses, and the portal road
// (device limit, replacement, WeChat log-in) that the app's request tests do not walk.

#include "tools/hotspot/backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/settings.h"
#include "src/Config/SettingKeys.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/hotspot/world_client.h"
#include "tools/hotspot/world.h"

namespace {

using hotspot::Role;
using hotspottest::kDevice;
using hotspottest::Reply;

// Each test gets a fresh World started in its own temporary folder. One known account is added so
// that the log-in helpers have a user to sign in as.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The world starts from the package folder under the temporary root. The device-limit test
    // expects these options to allow at most two devices online.
    world = hotspot::World::start({(root_ / "package").string(), "", 2}, &error);
    ASSERT_TRUE(world) << error;
    // This is the account that logIn and logInSigner use in later tests. The folder is new for
    // each test, so the account is added every time.
    world->backend().addAccount("13800138000", "123456");
  }
  // Destroys the world while the fixture's temporary folder still exists.
  void TearDown() override { world.reset(); }

  // Sends one raw request to the server playing the given role. By default the request carries
  // only the test device's X-CLIENT-ID, so calls that need a session must pass their own headers.
  // Passing {} sends no headers at all.
  Reply send(Role role, const std::string& method, const std::string& target, const std::string& body = "",
             const hotspottest::Headers& headers = {{"X-CLIENT-ID", kDevice}}) {
    return hotspottest::send(*world, role, method, target, body, headers);
  }

  // Private folder under which the world keeps its files for this test.
  testsupport::TempDir tmp_{"lw-hotspot-test"};
  const std::filesystem::path root_ = tmp_.path();
  // Null only between a reset and the restart in the tests that restart the world.
  std::unique_ptr<hotspot::World> world;
};

// Refusals about the session or a mission come back as HTTP 200 with 401 in the JSON status.
// Malformed requests, unknown paths and wrong methods are refused at the HTTP level with the same
// code in both places.
TEST_F(BackendTest, RefusesWhatTheServiceRefuses) {
  struct Case {
    const char* what;
    Role role;
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    // http is the code on the HTTP status line. status is the value in the reply's JSON body.
    int http, status;
  } cases[] = {
      {"no device id", Role::Accounts, "GET", "/v2/api/user/info?name=1", "", {}, 400, 400},
      {"malformed device id",
       Role::Portal,
       "GET",
       "/api/client/synclogin",
       "",
       {{"X-CLIENT-ID", "12-abc"}},
       400,
       400},
      {"log-in not encrypted",
       Role::Accounts,
       "POST",
       "/v2/api/user/login",
       "name=1&password=2",
       {},
       400,
       400},
      {"log-in key not RSA",
       Role::Accounts,
       "POST",
       "/v2/api/user/login",
       "data=AAAA&encryptkey=AAAA",
       {},
       400,
       400},
      {"unknown sid",
       Role::Portal,
       "GET",
       "/api/client/synclogin",
       "",
       {{"X-CLIENT-ID", kDevice},
        {"Authorization", " APIV3 app=vivaviriro&sid=x&nonce=1&sig=00&device=18&uid=1"}},
       200,
       401},
      {"anonymous mission",
       Role::Campaign,
       "POST",
       "/mission/complete",
       "type=5&param=1&identify=1&sign=0",
       {{"X-CLIENT-ID", kDevice}},
       200,
       401},
      {"unknown path", Role::Campaign, "GET", "/nothing", "", {{"X-CLIENT-ID", kDevice}}, 404, 404},
      {"config by POST",
       Role::Config,
       "POST",
       "/api2/network/get_cfgserver",
       "a=1",
       {{"X-CLIENT-ID", kDevice}},
       405,
       405},
  };
  // Every refusal, whatever its code, must still carry a JSON body with a numeric status and a
  // string message.
  for (const auto& c : cases) {
    // The case's headers replace the default, so "no device id" sends no X-CLIENT-ID at all.
    Reply r = send(c.role, c.method, c.target, c.body, c.headers);
    EXPECT_EQ(r.http, c.http) << c.what;
    EXPECT_EQ(r.json["status"].intValue(), c.status) << c.what;
    EXPECT_TRUE(r.json["message"].isString()) << c.what;
  }
}

// Brings two devices online under the two-device limit, then brings in a third. It checks that
// each replaced or stopped device's MAC loses authorisation at the gateway.
TEST_F(BackendTest, DeviceLimitReplacesAndTheGatewayFollows) {
  // logIn gives something that is false when log-in fails and, when called, produces an
  // Authorization header. signedHeaders calls it anew for each request, so no header is ever sent
  // twice. The replay test shows that a repeated header is refused.
  auto authorization = hotspottest::logIn(*world, "13800138000", "123456");
  ASSERT_TRUE(authorization);
  auto signedHeaders = [&](const char* device) {
    return hotspottest::Headers{{"X-CLIENT-ID", device}, {"Authorization", authorization()}};
  };
  // Two more device ids of the form number, dash, 32 hex digits. The "malformed device id" case
  // shows that other forms are refused.
  const char* second = "1700000001-FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
  const char* third = "1700000002-EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE";
  // Gateway query prefix. The MAC is appended last and percent-escaped, so its colons travel as
  // %3A, as the 404 request below spells out.
  std::string gateway =
      base::format("gw_id=g1&gw_port=%d&gw_address=127.0.0.1&mac=", world->port(Role::Gateway));
  // Authenticates a device and fetches the gateway URL the back end answers, as the app does.
  auto goOnline = [&](const char* device, const std::string& mac, const std::string& extra = "") {
    // The start request is signed as the given device.
    Reply r = send(Role::Portal, "POST", "/api/client/startnetwork",
                   gateway + base::percentEscapeForQuery(mac) + extra, signedHeaders(device));
    EXPECT_EQ(r.json["status"].intValue(), 200) << device;
    std::string url = r.json["data"]["url"].str();
    std::string origin = world->origin(Role::Gateway) + "/";
    EXPECT_EQ(url.rfind(origin, 0), 0u) << url;
    // Starting the network alone must not authorise the MAC. Only the gateway GET of the returned
    // URL does, which is why this check sits between the two steps.
    EXPECT_FALSE(world->backend().isMacAuthorised(mac)) << "through before the gateway URL is fetched";
    EXPECT_EQ(send(Role::Gateway, "GET", url.substr(origin.size() - 1)).http, 200) << url;
  };
  goOnline(kDevice, "AA:00:00:00:00:01");
  // The device went online as AA:00:... with colons and is found as aa-00-... with dashes, so the
  // lookup ignores case and the separator.
  EXPECT_TRUE(world->backend().isMacAuthorised("aa-00-00-00-00-01"));
  goOnline(second, "AA:00:00:00:00:02");

  // With both devices online, the status reports a limit of two and lists two devices.
  Reply r = send(Role::Portal, "GET", "/api/client/networkstatus", "", signedHeaders(kDevice));
  EXPECT_EQ(r.json["data"]["maxdevicecount"].intValue(), 2);
  ASSERT_EQ(r.json["data"]["onlinedevices"].array()->count(), 2u);

  // Full: naming a device replaces it; naming none replaces the one online longest. Either way the
  // gateway shuts the replaced device out.
  goOnline(third, "AA:00:00:00:00:03", std::string("&off_client=") + second);
  // The third device named the second via off_client. The second device's MAC ...:02 loses
  // authorisation and the third takes its slot.
  EXPECT_FALSE(world->backend().isMacAuthorised("AA:00:00:00:00:02"));
  // The second device returns on a new MAC without naming anyone. The device online longest,
  // kDevice on ...:01, is replaced, and the third device's MAC stays authorised.
  goOnline(second, "AA:00:00:00:00:04");
  EXPECT_FALSE(world->backend().isMacAuthorised("AA:00:00:00:00:01"));
  EXPECT_TRUE(world->backend().isMacAuthorised("AA:00:00:00:00:03"));
  r = send(Role::Portal, "GET", "/api/client/networkstatus", "", signedHeaders(kDevice));
  auto online = r.json["data"]["onlinedevices"];
  ASSERT_EQ(online.array()->count(), 2u);
  // The online list is ordered by when each device came online: the third joined before the second
  // returned.
  EXPECT_EQ(online[0]["clientId"].str(), third);
  EXPECT_EQ(online[1]["clientId"].str(), second);
  // kDevice is no longer online, so naming it as the device to replace gives status 404.
  r = send(Role::Portal, "POST", "/api/client/startnetwork",
           gateway + "AA%3A00%3A00%3A00%3A00%3A05&off_client=" + kDevice, signedHeaders(third));
  EXPECT_EQ(r.json["status"].intValue(), 404) << "the device to replace is not online";

  // A device that stops is shut out too.
  send(Role::Portal, "GET", "/api/client/stopnetwork", "", signedHeaders(third));
  // After stopnetwork, sent with the third device's header, its MAC ...:03 is shut out as well.
  EXPECT_FALSE(world->backend().isMacAuthorised("AA:00:00:00:00:03"));
}

// The settings file names each role's loopback origin and a mission sign key of 216 characters.
// The config server's own reply reports the TLS port of its origin.
TEST_F(BackendTest, WritesCertificateAndSettings) {
  auto loaded = base::Settings::load(world->settingsPath());
  ASSERT_TRUE(loaded) << loaded.errorDescription();
  auto settings = loaded.releaseValue();
  EXPECT_EQ(settings->string("portal_base_url"), world->origin(Role::Portal) + "/api");
  EXPECT_EQ(settings->string("config_server_url"),
            world->origin(Role::Config) + "/api2/network/get_cfgserver");
  EXPECT_EQ(settings->string("mission_sign_key")->size(), 216u);
  EXPECT_TRUE(std::filesystem::exists(world->certificatePath()));
  Reply r = send(Role::Config, "GET", "/api2/network/get_cfgserver");
  // server_port arrives as a string and must equal the port in the config role's https origin.
  EXPECT_EQ(world->origin(Role::Config), "https://127.0.0.1:" + r.json["data"][0]["server_port"].str());
}

// Every origin that receives the app's identity is https (the phone refuses anything else); the probe
// site and the gateway, which receive none, are plain http.
TEST_F(BackendTest, TheSettingsNameTheIdentitysOriginsOverTls) {
  // Each of these six settings must name an https origin on 127.0.0.1.
  for (const char* key : {kAccountsBaseURLSetting, kPortalBaseURLSetting, kCampaignBaseURLSetting,
                          kConfigServerURLSetting, kMobileSiteURLSetting, kMemberBaseURLSetting})
    EXPECT_EQ(world->setting(key).rfind("https://127.0.0.1:", 0), 0u) << key << " " << world->setting(key);
  const base::Value& hosts = *world->settings()->objectForKey(std::string_view(kServiceHostsSetting));
  ASSERT_EQ(hosts.array()->count(), 3u);
  for (size_t i = 0; i < hosts.array()->count(); ++i)
    EXPECT_EQ(hosts[i].str().rfind("https://", 0), 0u) << hosts[i].str();
  EXPECT_EQ(world->setting(kProbeURLSetting).rfind("http://", 0), 0u);
  // Each back-end role has a TLS origin and a separate plain one. The advert pictures and task
  // images below are fetched from the plain one without headers.
  for (Role role : hotspot::kBackendRoles) EXPECT_NE(world->origin(role), world->plainOrigin(role));
}

// A header read on the way and sent again, to the same call or another, is refused as an expired
// session; so is one whose nonce's time is outside the window.
TEST_F(BackendTest, AReplayedAuthorizationIsRefusedAsAnExpiredSession) {
  // Unlike logIn, logInSigner lets the test choose the nonce that each header is signed with.
  auto signer = hotspottest::logInSigner(*world, "13800138000", "123456");
  ASSERT_TRUE(signer);
  // Every reply here is HTTP 200. A refused session shows as status 401 with the log-in prompt as
  // its message. The lambda returns the JSON status for comparison.
  auto status = [&](const std::string& method, const std::string& path, const std::string& authorization) {
    Reply r =
        send(Role::Portal, method, path, "", {{"X-CLIENT-ID", kDevice}, {"Authorization", authorization}});
    EXPECT_EQ(r.http, 200) << path;
    if (r.json["status"].intValue() == 401) {
      EXPECT_EQ(r.json["message"].str(), "请先登录");
    }
    return r.json["status"].intValue();
  };
  // One header is signed once and sent four times. Only its first use succeeds, whether the repeat
  // goes to the same path or to another.
  const std::string captured = signer(hotspottest::nonceAt());
  EXPECT_EQ(status("GET", "/api/client/synclogin", captured), 200);
  EXPECT_EQ(status("GET", "/api/client/synclogin", captured), 401);
  EXPECT_EQ(status("GET", "/api/client/networkstatus", captured), 401);
  EXPECT_EQ(status("GET", "/api/client/stopnetwork", captured), 401);
  // A fresh nonce is taken; a nonce from long ago or far ahead is not, even unseen.
  EXPECT_EQ(status("GET", "/api/client/synclogin", signer(hotspottest::nonceAt() + 1)), 200);
  // nonceAt() + 1 is a nonce not yet seen, so it is accepted. The loop then signs nonces one
  // minute beyond the window on either side. With a window of W ms, the offsets -(W + 60000) and W
  // + 60000 are both outside it, so both are refused even though neither was used before.
  for (int64_t millis : {-hotspot::kNonceWindowMillis - 60000, hotspot::kNonceWindowMillis + 60000})
    EXPECT_EQ(status("GET", "/api/client/synclogin", signer(hotspottest::nonceAt(millis))), 401) << millis;
}

}  // namespace

// Position 4's advert list holds three tiles, each pointing at a picture under /ads/ on the
// campaign role's plain origin. The pictures are served without headers, and only names of the
// accepted form are served.
TEST_F(BackendTest, AdvertisementsPointAtPicturesAnyoneCanFetch) {
  Reply list = send(Role::Campaign, "POST", "/get_adv/adv_list", "positionId=4",
                    {{"X-CLIENT-ID", kDevice}, {"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_EQ(list.json["status"].intValue(), 200) << list.raw;
  ASSERT_EQ(list.json["data"].array()->count(), 3u);
  std::string picUrl = list.json["data"][0]["picUrl"].str();
  std::string prefix = world->plainOrigin(Role::Campaign) + "/ads/";
  ASSERT_EQ(picUrl.rfind(prefix, 0), 0u) << picUrl;
  EXPECT_FALSE(list.json["data"][0]["detail"].str().empty());
  // The connection screen's tiles open the app's screens: the task list first, by its app code.
  const std::pair<const char*, int> tiles[] = {{"赚翎豆", 306}, {"每日签到", 302}, {"天天抽奖", 303}};
  for (size_t i = 0; i < 3; ++i) {
    const base::Value& tile = list.json["data"][i];
    EXPECT_EQ(tile["title"].str(), tiles[i].first);
    EXPECT_EQ(tile["appCode"].intValue(), tiles[i].second);
    // No tile may use any of these three link types.
    for (const char* link : {"外部链接", "内部链接", "无链接"}) EXPECT_NE(tile["type"].str(), link);
  }

  // The image cache fetches pictures without the app's headers.
  Reply picture = send(Role::Campaign, "GET", "/ads/" + picUrl.substr(prefix.size()), "", {});
  EXPECT_EQ(picture.http, 200);
  EXPECT_EQ(picture.header("Content-Type"), "image/png");
  // The PNG signature must come straight after the blank line that ends the headers, so the body
  // is the image from its first byte.
  EXPECT_NE(picture.raw.find("\r\n\r\n\x89PNG\r\n\x1a\n"), std::string::npos);
  // Each of these must get 404: a non-numeric part, another extension, a path containing .., a
  // name without the dash part, and 12345-1.png.
  for (const char* bad :
       {"/ads/x-1.png", "/ads/4-1.jpg", "/ads/../4-1.png", "/ads/4.png", "/ads/12345-1.png"})
    EXPECT_EQ(send(Role::Campaign, "GET", bad, "", {}).http, 404) << bad;
}

namespace {

// A netspeed that is not a number is refused with HTTP 400 and not recorded, which is why only two
// reports are kept. Accepted reports keep their fields as sent: content is percent-decoded, and an
// empty content stays empty.
TEST_F(BackendTest, SpeedReportsAreRecordedAsSent) {
  // These fields are the same in every request, so only netspeed and content vary between them.
  const std::string fields = "&cpu=x&memory=x&sdcard=x&wifiquality=x&wifispeed=x";
  EXPECT_EQ(send(Role::Portal, "POST", "/api/client/netspeedreport", "netspeed=abc&content=c" + fields).http,
            400);
  EXPECT_EQ(send(Role::Portal, "POST", "/api/client/netspeedreport", "netspeed=31.5&content=" + fields).http,
            200);
  EXPECT_EQ(send(Role::Portal, "POST", "/api/client/netspeedreport", "netspeed=7&content=%E6%85%A2" + fields)
                .json["status"]
                .intValue(),
            200);
  auto reports = world->backend().speedReports();
  ASSERT_EQ(reports.size(), 2u);
  // netspeed is kept as the text that was sent, so "31.5" stays "31.5".
  EXPECT_EQ(reports[0].netspeed, "31.5");
  EXPECT_EQ(reports[0].content, "");
  EXPECT_EQ(reports[1].content, "慢");
}

// The record of requests is a bounded window: many large requests leave a bounded amount of text
// held, the latest requests stay, and a large body leaves its length and a mark instead of its bytes.
TEST_F(BackendTest, RequestRecordIsABoundedWindow) {
  using hotspot::RequestLog;
  // Builds a request object directly and passes it to handle(), with no socket involved.
  auto request = [](std::string target, std::string body) {
    hotspot::HttpRequest r;
    r.method = "POST";
    r.target = r.path = std::move(target);
    r.version = "HTTP/1.1";
    // Content-Length is set to the real body size, so a request whose body is dropped still states
    // its length in this header.
    r.headers = {{"Content-Length", std::to_string(body.size())}};
    r.body = std::move(body);
    return r;
  };
  const std::string large(1024 * 1024, 'x');
  // Forty uploads of 1 MiB each, 40 MiB in all, which is far more than kMaxHeldBytes lets the
  // record hold.
  for (int i = 0; i < 40; ++i) world->backend().handle(Role::Config, request("/upload", large));
  // A body exactly kMaxKeptBodyBytes long, the largest size kept whole.
  const std::string form(RequestLog::kMaxKeptBodyBytes, 'f');
  world->backend().handle(Role::Config, request("/form", form));

  auto all = world->backend().requests();
  size_t bodyBytes = 0;
  // The body bytes still held across every recorded request must total no more than kMaxHeldBytes.
  for (const auto& r : all) bodyBytes += r.request.body.size();
  EXPECT_LE(bodyBytes, RequestLog::kMaxHeldBytes);
  const auto window = world->backend().requestWindow();
  EXPECT_EQ(window.requests, all.size());
  EXPECT_LE(window.heldBytes, RequestLog::kMaxHeldBytes);
  ASSERT_GE(all.size(), 2u);
  // The second-to-last entry is the final upload, because /form was handled after it.
  const auto& upload = all[all.size() - 2];
  EXPECT_EQ(upload.request.target, "/upload");
  EXPECT_TRUE(upload.bodyDropped);
  EXPECT_EQ(upload.bodyLength, large.size());
  EXPECT_TRUE(upload.request.body.empty());
  // The header survives even though the body is dropped, so the original length is still visible
  // there.
  EXPECT_EQ(upload.request.header("Content-Length"), std::to_string(large.size()));
  EXPECT_FALSE(all.back().bodyDropped);  // a body up to the limit is kept whole
  EXPECT_EQ(all.back().request.body, form);

  // Past the window's count the oldest go; counts and the latest request come from the window.
  for (size_t i = 0; i < RequestLog::kMaxRequests + 10; ++i)
    world->backend().handle(Role::Config, request("/n" + std::to_string(i), ""));
  all = world->backend().requests();
  // kMaxRequests + 10 requests push out everything older plus /n0 to /n9. If kMaxRequests were
  // 100, the 110 requests would leave /n10 through /n109.
  ASSERT_EQ(all.size(), RequestLog::kMaxRequests);
  EXPECT_EQ(all.front().request.target, "/n10");
  EXPECT_EQ(all.back().request.target, "/n" + std::to_string(RequestLog::kMaxRequests + 9));
  // requestCount counts only what the window still holds. The uploads have been pushed out, so
  // they count zero.
  EXPECT_EQ(world->backend().requestCount(Role::Config, "/upload"), 0u);
  EXPECT_EQ(world->backend().requestCount(Role::Config, "/n10"), 1u);
}

// The static host is reached only through its origin. Its port is parsed from the text after the
// last colon.
TEST_F(BackendTest, StaticHostServesTheTestFileOnly) {
  const int port = std::stoi(world->staticOrigin().substr(world->staticOrigin().rfind(':') + 1));
  EXPECT_EQ(world->setting("static_host_url"), world->staticOrigin());
  Reply head = hotspottest::send(port, "HEAD", "/test.zip");
  EXPECT_EQ(head.http, 200);
  // A HEAD of /test.zip reports a Content-Length of kFastRate times kFileSeconds, cast to int to
  // match the %d format.
  EXPECT_NE(head.raw.find(base::format(
                "Content-Length: %d\r\n",
                static_cast<int>(hotspot::StaticHost::kFastRate * hotspot::StaticHost::kFileSeconds))),
            std::string::npos)
      << head.raw;
  EXPECT_EQ(hotspottest::send(port, "GET", "/other.zip").http, 404);
  EXPECT_EQ(hotspottest::send(port, "POST", "/test.zip", "x").http, 405);
  // A HEAD does not record a download, so lastDownload is still null.
  EXPECT_EQ(world->staticHost().lastDownload(), nullptr);  // a HEAD is no download
}

// An account added while the world runs is written to the accounts file. A world restarted with
// the same options must let that account log in with its password, refuse another password, and
// still hold the demo account.
TEST_F(BackendTest, AccountsOutliveARestartOfTheWorld) {
  world->backend().addAccount("13900000011", "kept-pw-1");
  const std::string db = world->accountsPath();
  world.reset();
  std::string error;
  world = hotspot::World::start({(root_ / "package").string(), "", 2}, &error);
  ASSERT_TRUE(world) << error;
  // The same start options must lead to the same accounts file.
  EXPECT_EQ(world->accountsPath(), db);
  EXPECT_TRUE(hotspottest::logIn(*world, "13900000011", "kept-pw-1"));
  EXPECT_FALSE(hotspottest::logIn(*world, "13900000011", "other-pw"));
  EXPECT_TRUE(hotspottest::logIn(*world, hotspot::kDemoPhone, hotspot::kDemoPassword));
  // Passwords are kept as salted digests, never as typed.
  std::ifstream in(db, std::ios::binary);
  // Reads the whole file as raw bytes. The phone number must appear in it and the typed password
  // must not, whatever the storage format.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("13900000011"), std::string::npos);
  EXPECT_EQ(bytes.find("kept-pw-1"), std::string::npos);
}

// A code has six characters and is checked against the id returned when it was sent. A wrong code
// gives 403, and a code older than kSmsCodeLifetime is refused even while a newer code for the
// same number is still valid.
TEST_F(BackendTest, SmsCodesExpire) {
  auto code = [&](const char* mobile) {
    Reply r =
        send(Role::Accounts, "POST", "/v2/api/user/valid", std::string("mobile=") + mobile + "&type=1&msg=1");
    EXPECT_EQ(r.json["status"].intValue(), 200);
    // The code is read from the back end. The reply gives the id that goes with it in valid_check.
    return std::make_pair(r.json["data"]["id"].str(), world->backend().lastSmsCode(mobile).value_or(""));
  };
  auto check = [&](const std::pair<std::string, std::string>& c) {
    return send(Role::Accounts, "POST", "/v2/api/user/valid_check",
                "id=" + c.first + "&code=" + c.second + "&type=1")
        .json["status"]
        .intValue();
  };
  auto fresh = code("13900000012");
  EXPECT_EQ(fresh.second.size(), 6u);
  // A non-matching code, here seven characters long, is refused with 403 even with the right id.
  EXPECT_EQ(check({fresh.first, "000000x"}), 403);
  EXPECT_EQ(check(fresh), 200);

  // The late code is made at t = 0 and the second at t = lifetime - 1. Moving the clock 2 further
  // puts it at lifetime + 1, which is past the late code's lifetime but only 2 into the second's.
  auto late = code("13900000013");
  world->backend().advanceCodeClock(hotspot::Backend::kSmsCodeLifetime - 1);
  auto second = code("13900000013");
  // A second code for the same number replaces the one lastSmsCode reports.
  EXPECT_EQ(world->backend().lastSmsCode("13900000013"), second.second);
  world->backend().advanceCodeClock(2);
  EXPECT_EQ(check(late), 403);  // expired
  EXPECT_EQ(check(second), 200);
}

// The phone's user reads a code as an SMS: each code made is printed and appended to the inbox
// file, where the newest line for a number wins.
TEST_F(BackendTest, SentCodesArePrintedAndReachTheInbox) {
  // LogCapture collects log output while it lives, so each generated code can be looked for in the
  // log text.
  base::LogCapture log;
  std::vector<std::string> codes;
  // 13900000021 asks twice, so the inbox must answer with its later code, codes[2], because the
  // newest line wins.
  for (const char* mobile : {"13900000021", "13900000022", "13900000021"}) {
    EXPECT_EQ(
        send(Role::Accounts, "POST", "/v2/api/user/valid", std::string("mobile=") + mobile + "&type=1&msg=1")
            .json["status"]
            .intValue(),
        200);
    codes.push_back(world->backend().lastSmsCode(mobile).value_or(""));
    EXPECT_TRUE(log.contains(std::string("SMS code for ") + mobile + ": " + codes.back())) << mobile;
  }
  const std::string inbox = world->smsLogPath();
  EXPECT_EQ(hotspot::latestSmsCode(inbox, "13900000021"), codes[2]);
  EXPECT_EQ(hotspot::latestSmsCode(inbox, "13900000022"), codes[1]);
  // A number that was never sent a code, and an inbox file that does not exist, both give nullopt.
  EXPECT_EQ(hotspot::latestSmsCode(inbox, "13900000023"), std::nullopt);
  EXPECT_EQ(hotspot::latestSmsCode((root_ / "no-such-inbox").string(), "13900000021"), std::nullopt);
}

}  // namespace

namespace {

// Works through the campaign role in one session: the task list, signed completion of a task with
// its once-a-day points, and SMS invitations. It then checks that completions and invitations
// survive a restart with the same options.
TEST_F(BackendTest, CampaignTasksCompletionsAndInvitationsAreKept) {
  auto authorization = hotspottest::logIn(*world, "13800138000", "123456");
  ASSERT_TRUE(authorization);
  auto headers = [&] {
    return hotspottest::Headers{{"X-CLIENT-ID", kDevice}, {"Authorization", authorization()}};
  };
  const std::string auth = authorization();
  // The uid is everything after the last "uid=" in the Authorization header, since uid is the
  // header's final field.
  const std::string uid = auth.substr(auth.rfind("uid=") + 4);
  // The mission sign key the world wrote into its settings, which completions must be signed with.
  const std::string key = world->settings()->valueForKey(kMissionSignKeySetting).str();
  auto complete = [&](const std::string& type, const std::string& signKey) {
    const std::string identify = "1700000000000" + uid;
    // The sign is the hex-encoded HMAC-SHA1, under signKey, of the fields written as name=value
    // with no separators, in the order identify, param, type.
    const std::string sign =
        base::hexEncode(security::hmacSha1(signKey, "identify=" + identify + "param=1type=" + type));
    return send(Role::Campaign, "POST", "/mission/complete",
                "type=" + type + "&param=1&identify=" + identify + "&sign=" + sign, headers());
  };
  // Returns the type of each task the list marks complete. A reply without an array gives an empty
  // list.
  auto doneTypes = [&] {
    std::vector<int> done;
    Reply list = send(Role::Campaign, "GET", "/mission/list", "", headers());
    const base::Array* tasks = list.json["data"].array();
    for (size_t i = 0; tasks && i < tasks->count(); ++i)
      if (list.json["data"][i]["complete"].boolValue())
        done.push_back(list.json["data"][i]["type"].intValue());
    return done;
  };

  // The list: the five task types, each with a picture anyone can fetch.
  Reply list = send(Role::Campaign, "GET", "/mission/list", "", headers());
  ASSERT_EQ(list.json["status"].intValue(), 200) << list.raw;
  ASSERT_EQ(list.json["data"].array()->count(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    // Task types run from 2 to 6 in list order.
    EXPECT_EQ(list.json["data"][i]["type"].intValue(), static_cast<int>(i) + 2);
    const std::string image = list.json["data"][i]["image"].str();
    const std::string prefix = world->plainOrigin(Role::Campaign);
    ASSERT_EQ(image.rfind(prefix, 0), 0u) << image;
    // Each image URL starts with the campaign plain origin. The path after that prefix is fetched
    // with no headers and must be served.
    EXPECT_EQ(send(Role::Campaign, "GET", image.substr(prefix.size()), "", {}).http, 200) << image;
  }

  // The sign is checked; a task earns its points once a day.
  EXPECT_EQ(complete("5", "not-the-key").json["status"].intValue(), 403);
  Reply first = complete("5", key);
  EXPECT_EQ(first.json["data"]["integral"].intValue(), hotspot::Backend::kMissionPoints) << first.raw;
  // Completing the same task again on the same day earns 0 points and comes back with the
  // already-done message.
  Reply again = complete("5", key);
  EXPECT_EQ(again.json["data"]["integral"].intValue(), 0);
  EXPECT_EQ(again.json["message"].str(), "今日已完成");
  EXPECT_EQ(doneTypes(), std::vector<int>{5});

  // The numbers each SMS invitation reaches are logged and kept.
  base::LogCapture log;
  // phones is a JSON array of numbers, sent percent-escaped as one query value.
  Reply sms =
      send(Role::Campaign, "POST", "/api/activityinfo/act_sms",
           "phones=" + base::percentEscapeForQuery(R"(["13800138000","10086"])") + "&actid=3", headers());
  EXPECT_EQ(sms.json["status"].intValue(), 200) << sms.raw;
  // The invited numbers are kept in the order they were sent.
  EXPECT_EQ(world->backend().invitedPhones(), (std::vector<std::string>{"13800138000", "10086"}));
  EXPECT_TRUE(log.contains("10086"));

  // Completions and invitations outlive a restart of the world.
  world.reset();
  // The restarted world needs a new log-in before the task list is read again.
  std::string error;
  world = hotspot::World::start({(root_ / "package").string(), "", 2}, &error);
  ASSERT_TRUE(world) << error;
  authorization = hotspottest::logIn(*world, "13800138000", "123456");
  ASSERT_TRUE(authorization);
  EXPECT_EQ(doneTypes(), std::vector<int>{5});
  EXPECT_EQ(world->backend().invitedPhones().size(), 2u);
}

}  // namespace
