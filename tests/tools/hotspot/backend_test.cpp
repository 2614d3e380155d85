// The loopback back end's own checks, driven over raw HTTP: what it refuses, and the portal road
// (device limit, replacement, WeChat log-in) that the app's request tests do not walk.

#include "tools/hotspot/backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/base/format.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "platform/security/aes.h"
#include "platform/security/base64.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"
#include "platform/security/rsa.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tests/tools/hotspot/raw_client.h"
#include "tools/hotspot/world.h"

namespace {

using hotspot::Role;

constexpr const char* kDevice = "1700000000-0123456789ABCDEF0123456789ABCDEF";

struct Reply {
  int http = 0;
  base::Value json;
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = (std::filesystem::temp_directory_path() / "lw-hotspot-test-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(base.data()));
    root_ = base;
    std::string error;
    world = hotspot::World::start({(root_ / "package").string(), "", 2}, &error);
    ASSERT_TRUE(world) << error;
    world->backend().addAccount("13800138000", "123456");
  }
  void TearDown() override {
    world.reset();
    std::filesystem::remove_all(root_);
  }

  Reply send(Role role, const std::string& method, const std::string& target, const std::string& body = "",
             std::vector<std::pair<std::string, std::string>> headers = {{"X-CLIENT-ID", kDevice}}) {
    std::string bytes =
        base::format("%@ %@ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n", method, target);
    for (const auto& [n, v] : headers) bytes += n + ": " + v + "\r\n";
    if (!body.empty())
      bytes += base::format("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %zu\r\n",
                            body.size());
    std::string raw = hotspottest::exchange(world->port(role), bytes + "\r\n" + body);
    Reply r;
    if (raw.size() > 12) r.http = std::atoi(raw.substr(9, 3).c_str());
    if (auto at = raw.find("\r\n\r\n"); at != std::string::npos)
      r.json = JSONCodecDeserializing::objectFromJSONString(raw.substr(at + 4));
    return r;
  }

  // Logs in as the app does and answers the "Authorization" value maker.
  std::function<std::string()> logIn() {
    std::string keyText = security::base64Encode(security::randomBytes(16));
    auto plain = base::format("name=13800138000&password=123456&device=18&nonce=%lld&app=vivaviriro",
                              static_cast<long long>(std::time(nullptr)) * 1000);
    auto data = security::aes128EcbEncrypt(plain, *security::base64Decode(keyText));
    std::ifstream in(world->certificatePath(), std::ios::binary);
    std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto key = security::rsaEncryptWithCertificate(keyText, der);
    auto form = [](const std::string& s) { return base::percentEscapeForQuery(s); };
    Reply r = send(
        Role::Accounts, "POST", "/v2/api/user/login",
        "data=" + form(security::base64Encode(*data)) + "&encryptkey=" + form(security::base64Encode(*key)),
        {});
    EXPECT_EQ(r.json["status"].intValue(), 200);
    std::string sid = r.json["data"]["sid"].str();
    auto session = security::aes128EcbDecrypt(*security::base64Decode(r.json["data"]["session"].str()),
                                              *security::base64Decode(keyText));
    std::string uid = r.json["data"]["uid"].description();
    EXPECT_TRUE(session && session->size() == 32);
    return [sid, session = session.value_or(""), uid] {
      std::string nonce = std::to_string(static_cast<long long>(std::time(nullptr)) * 1000);
      std::string sig = security::hexLower(security::hmacSha1(session,
                                                              "app=vivaviriro"
                                                              "device=18"
                                                              "nonce=" +
                                                                  nonce + "sid=" + sid));
      return " APIV3 app=vivaviriro&sid=" + sid + "&nonce=" + nonce + "&sig=" + sig + "&device=18&uid=" + uid;
    };
  }

  std::filesystem::path root_;
  std::unique_ptr<hotspot::World> world;
};

TEST_F(BackendTest, RefusesWhatTheServiceRefuses) {
  struct Case {
    const char* what;
    Role role;
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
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
  for (const auto& c : cases) {
    Reply r = send(c.role, c.method, c.target, c.body, c.headers);
    EXPECT_EQ(r.http, c.http) << c.what;
    EXPECT_EQ(r.json["status"].intValue(), c.status) << c.what;
    EXPECT_TRUE(r.json["message"].isString()) << c.what;
  }
}

TEST_F(BackendTest, DeviceLimitReplacesAndWeChatLogInAuthorises) {
  auto authorization = logIn();
  auto signedHeaders = [&](const char* device) {
    return std::vector<std::pair<std::string, std::string>>{{"X-CLIENT-ID", device},
                                                            {"Authorization", authorization()}};
  };
  const char* second = "1700000001-FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
  const char* third = "1700000002-EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE";
  std::string gateway = "gw_id=g1&gw_port=2060&gw_address=10.0.0.1&mac=";
  Reply r = send(Role::Portal, "POST", "/api/client/startnetwork", gateway + "AA%3A00%3A00%3A00%3A00%3A01",
                 signedHeaders(kDevice));
  ASSERT_EQ(r.json["status"].intValue(), 200);
  EXPECT_EQ(r.json["data"]["url"].str().rfind("http://10.0.0.1:2060/", 0), 0u);
  EXPECT_TRUE(world->backend().isMacAuthorised("AA:00:00:00:00:01"));
  send(Role::Portal, "POST", "/api/client/startnetwork", gateway + "AA%3A00%3A00%3A00%3A00%3A02",
       signedHeaders(second));

  r = send(Role::Portal, "GET", "/api/client/networkstatus", "", signedHeaders(kDevice));
  EXPECT_EQ(r.json["data"]["maxdevicecount"].intValue(), 2);
  ASSERT_EQ(r.json["data"]["onlinedevices"].array()->count(), 2u);

  // Full: naming a device replaces it; naming none replaces the one online longest.
  r = send(Role::Portal, "POST", "/api/client/startnetwork",
           gateway + "AA%3A00%3A00%3A00%3A00%3A03&off_client=" + second, signedHeaders(third));
  EXPECT_EQ(r.json["status"].intValue(), 200);
  EXPECT_FALSE(world->backend().isMacAuthorised("AA:00:00:00:00:02"));
  r = send(Role::Portal, "POST", "/api/client/startnetwork", gateway + "AA%3A00%3A00%3A00%3A00%3A04",
           signedHeaders(second));
  EXPECT_EQ(r.json["status"].intValue(), 200);
  EXPECT_FALSE(world->backend().isMacAuthorised("AA:00:00:00:00:01"));
  r = send(Role::Portal, "GET", "/api/client/networkstatus", "", signedHeaders(kDevice));
  auto online = r.json["data"]["onlinedevices"];
  ASSERT_EQ(online.array()->count(), 2u);
  EXPECT_EQ(online[0]["clientId"].str(), third);
  EXPECT_EQ(online[1]["clientId"].str(), second);

  // WeChat: apply, then the log-in URL with its token, once.
  r = send(Role::Portal, "POST", "/api/wxclient/apply", "auth=xyz", {{"X-CLIENT-ID", kDevice}});
  ASSERT_EQ(r.json["status"].intValue(), 200);
  std::string url = r.json["data"]["wifiLoginUrl"].str() + "?token=" + r.json["data"]["netToken"].str();
  std::string target = url.substr(url.find("/api/"));
  EXPECT_EQ(send(Role::Portal, "GET", target).json["status"].intValue(), 200);
  EXPECT_EQ(send(Role::Portal, "GET", target).json["status"].intValue(), 403);
}

TEST_F(BackendTest, WritesCertificateAndSettings) {
  std::string error;
  auto settings = base::Settings::load(world->settingsPath(), &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->string("portal_base_url"), world->origin(Role::Portal) + "/api");
  EXPECT_EQ(settings->string("config_server_url"),
            world->origin(Role::Config) + "/api2/network/get_cfgserver");
  EXPECT_EQ(settings->string("mission_sign_key")->size(), 216u);
  EXPECT_TRUE(std::filesystem::exists(world->certificatePath()));
  Reply r = send(Role::Config, "GET", "/api2/network/get_cfgserver");
  EXPECT_EQ(r.json["data"][0]["server_port"].str(), std::to_string(world->port(Role::Config)));
}

}  // namespace
