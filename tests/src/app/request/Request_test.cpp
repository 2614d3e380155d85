// Every back-end call against the loopback back end: its wire form (method, target, the common
// headers in order, form fields in order) and the back end's verdict on it, and the encrypted
// account calls end to end.

#include "src/app/request/Request.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/loopback_listener.h"
#include "platform/base/strings.h"
#include "platform/net/cookie_store.h"
#include "src/Config/NSDataAES.h"
#include "src/Config/SigningKeys.h"
#include "src/Config/ZQUtil.h"
#include "src/ZqUtils/DeviceFacts.h"
#include "src/app/request/Authorization.h"
#include "src/app/request/BackendSettings.h"
#include "tests/src/app/request/app_request_env.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/tls_front.h"
#include "tools/hotspot/world.h"

namespace {

using apptest::Catcher;
using hotspot::Role;

constexpr const char* kPhone = "13800138000";
constexpr const char* kPassword = "s3cret-pw";

// A hotspot that cuts a connection after the request passed: a relay on loopback to a port of the
// back end that passes every request on and, for each cut asked for, closes the connection as the
// answer comes back, so the back end acted on the request and the phone never hears of it. A TLS
// origin with the world's certificate stands in front of it, as the back end's own do.
class CuttingRelay {
 public:
  CuttingRelay(const hotspot::World& world, Role role) : upstream_(world.port(role)) {
    ready_ = listener_.start([this](int fd) { accepted(fd); }).hasValue() &&
             front_.start(world.tlsIdentity(), listener_.port(), &error_);
  }
  ~CuttingRelay() {
    front_.stop();
    listener_.stop();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }
  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }
  std::string origin() const { return front_.origin(); }
  // The next `n` answers are cut.
  void cut(int n) { cuts_ = n; }
  int cutsLeft() const { return cuts_.load(); }

 private:
  void accepted(int client) {
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(client);
      return;
    }
    open_.insert(client);
    threads_.emplace_back([this, client] { relay(client); });
  }

  void relay(int client) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(upstream_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(server);
      server = -1;
    }
    if (server >= 0) {
      std::lock_guard lock(mu_);
      open_.insert(server);
    }
    char buffer[16384];
    bool answering = false;
    while (server >= 0) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 10000) <= 0) break;
      if (fds[0].revents) {
        ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0 || ::write(server, buffer, static_cast<size_t>(n)) != n) break;
        answering = false;
      }
      if (fds[1].revents) {
        ssize_t n = ::read(server, buffer, sizeof buffer);
        if (n <= 0) break;
        // The first bytes of an answer: the request passed and the back end acted on it.
        if (!answering) {
          int left = cuts_.load();
          while (left > 0 && !cuts_.compare_exchange_weak(left, left - 1)) {
          }
          if (left > 0) break;
          answering = true;
        }
        if (::write(client, buffer, static_cast<size_t>(n)) != n) break;
      }
    }
    std::lock_guard lock(mu_);
    for (int fd : {client, server}) {
      if (fd < 0) continue;
      open_.erase(fd);
      ::close(fd);
    }
  }

  const int upstream_;
  base::LoopbackListener listener_;
  hotspot::TlsFront front_;
  bool ready_ = false;
  std::string error_;
  std::atomic<int> cuts_{0};
  std::mutex mu_;
  bool stopping_ = false;             // under mu_
  std::set<int> open_;                // under mu_
  std::vector<std::thread> threads_;  // under mu_
};

// The nonce of a signed call's "Authorization"; empty for one without.
std::string nonceOf(const hotspot::HttpRequest& request) {
  std::string value = request.header("Authorization").value_or("");
  size_t at = value.find("&nonce=");
  if (at == std::string::npos) return "";
  at += 7;
  return value.substr(at, value.find('&', at) - at);
}

class RequestTest : public apptest::AppRequestTest {
 protected:
  void SetUp() override {
    AppRequestTest::SetUp();
    std::string error;
    world = hotspot::World::start({package_.string(), (root_ / "settings.plist").string()}, &error);
    ASSERT_TRUE(world) << error;
    auto loaded = base::Settings::loadShared(world->settingsPath());
    ASSERT_TRUE(loaded) << loaded.errorDescription();
    uid = world->backend().addAccount(kPhone, kPassword);
  }
  void TearDown() override {
    request.reset();
    world.reset();
    AppRequestTest::TearDown();
  }

  // Sends a call and waits for its notification.
  std::shared_ptr<JsonResult> call(const std::function<void(const std::string&)>& send) {
    Catcher catcher("call");
    send("call");
    if (!catcher.wait()) return nullptr;
    return catcher.result();
  }

  // Logs in as a screen does: decrypts the session with the request's key, keeps 32 characters.
  std::shared_ptr<JsonResult> logIn(const std::string& phone = kPhone,
                                    const std::string& password = kPassword) {
    auto result = call([&](const std::string& n) { request->Login(n, phone, password, 0); });
    if (!result || result->status() != 200) return result;
    auto record = result->data().dictionaryPtr()->mutableCopy();
    auto session =
        AES::AESDecrypt(result->data()["session"].str(), base::Value(result->userInfo())["KEY"].str());
    record->setObject(session ? base::Value(session->substr(0, 32)) : base::Value(), "session");
    record->setObject(phone, "account");
    record->setObject(password, "pwd");
    UserManager::sharedManager()->setCurrentUser(base::Value(record));
    return result;
  }

  hotspot::RecordedRequest lastRequest() {
    auto all = world->backend().requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? hotspot::RecordedRequest{} : all.back();
  }

  // Positions of the named headers in the request, -1 when absent.
  static std::vector<int> positions(const hotspot::HttpRequest& r, std::vector<std::string> names) {
    std::vector<int> out;
    for (const auto& name : names) {
      int at = -1;
      for (size_t i = 0; i < r.headers.size(); ++i)
        if (r.headers[i].first == name) at = static_cast<int>(i);
      out.push_back(at);
    }
    return out;
  }

  std::unique_ptr<hotspot::World> world;
  std::shared_ptr<Request> request = Request::create();
  int64_t uid = 0;
};

TEST_F(RequestTest, LoginIsEncryptedEndToEndAndCarriesNoClientHeaders) {
  SystemManager::sharedManager()->setProxyNode(std::string("node-7"));
  base::LogCapture log;
  auto result = logIn();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->httpStatus(), 200);
  EXPECT_EQ(result->status(), 200);

  auto sent = lastRequest();
  EXPECT_EQ(sent.role, Role::Accounts);
  EXPECT_EQ(sent.request.method, "POST");
  EXPECT_EQ(sent.request.target, "/v2/api/user/login");
  auto fields = hotspot::parseForm(sent.request.body);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].first, "data");
  EXPECT_EQ(fields[1].first, "encryptkey");
  // Only the proxy node: no device id, no signature, and the client's own User-Agent.
  EXPECT_EQ(sent.request.header("X-Proxy-Node"), "node-7");
  EXPECT_FALSE(sent.request.header("X-CLIENT-ID"));
  EXPECT_FALSE(sent.request.header("Authorization"));
  EXPECT_EQ(sent.request.header("User-Agent"), HCHTTPRequest::defaultUserAgentString());

  // The result carries the request's key; the session decrypts to what the back end issued.
  std::string key = base::Value(result->userInfo())["KEY"].str();
  EXPECT_EQ(key.size(), 24u);
  auto user = UserManager::sharedManager()->getCurrentUser();
  ASSERT_TRUE(user && user->sid());
  EXPECT_EQ(user->session(), world->backend().sessionForSid(*user->sid()));
  EXPECT_EQ(user->userId(), uid);

  // Secrets stay out of the log.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(*user->session()), std::string::npos) << line;
    EXPECT_EQ(line.find(*user->sid()), std::string::npos) << line;
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    EXPECT_EQ(line.find(fields[1].second.substr(0, 20)), std::string::npos) << line;
  }
  EXPECT_TRUE(log.contains("httpRequest url=========="));
}

TEST_F(RequestTest, SignedCallCarriesCommonHeadersInOrder) {
  ASSERT_TRUE(logIn());
  SystemManager::sharedManager()->setProxyNode(std::string("node-7"));
  base::LogCapture log;
  auto result = call([&](const std::string& n) { request->synclogin(n); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status(), 200);  // the back end checked the signature

  auto sent = lastRequest().request;
  auto at = positions(sent, {"X-Proxy-Node", "X-CLIENT-ID", "Authorization", "User-Agent"});
  for (int p : at) EXPECT_GE(p, 0);
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << at[0] << at[1] << at[2] << at[3];
  EXPECT_EQ(sent.header("X-Proxy-Node"), "node-7");
  EXPECT_EQ(sent.header("X-CLIENT-ID"), SystemManager::sharedManager()->DeviceId());
  auto user = UserManager::sharedManager()->getCurrentUser();
  EXPECT_THAT(
      *sent.header("Authorization"),
      testing::MatchesRegex(" APIV3 app=vivaviriro&sid=" + *user->sid() +
                            "&nonce=[0-9]{19}&sig=[0-9a-f]{40}&device=18&uid=" + std::to_string(uid)));
  EXPECT_EQ(sent.header("User-Agent"),
            base::format("daruvoruvidivave/2.3.1;IOS/%.2f;apple/%@;zh;iphone_vivaviriro",
                         ZQUtil::versionByCode(), DeviceFacts::current()->model()));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(*user->session()), std::string::npos) << line;
    EXPECT_EQ(line.find(*user->sid()), std::string::npos) << line;
  }
}

TEST_F(RequestTest, AnonymousAndForgedCallsAreRefused) {
  // Nobody logged in: device id and User-Agent, no signature; the portal wants a user.
  auto result = call([&](const std::string& n) { request->checkServer(n); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->httpStatus(), 200);
  EXPECT_EQ(result->status(), 401);
  auto sent = lastRequest().request;
  EXPECT_TRUE(sent.header("X-CLIENT-ID"));
  EXPECT_TRUE(sent.header("User-Agent"));
  EXPECT_FALSE(sent.header("Authorization"));
  EXPECT_FALSE(sent.header("X-Proxy-Node"));

  // A user whose session is not the one the back end issued: the signature does not check out.
  ASSERT_TRUE(logIn());
  auto record = UserManager::sharedManager()->getCurrentUserInfo().dictionaryPtr()->mutableCopy();
  record->setObject(std::string(32, 'f'), "session");
  UserManager::sharedManager()->setCurrentUser(base::Value(record));
  result = call([&](const std::string& n) { request->synclogin(n); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status(), 401);
}

TEST_F(RequestTest, EveryCallHasItsWireForm) {
  ASSERT_TRUE(logIn());
  SystemManager::sharedManager()->setProxyNode(std::string("node-7"));
  std::string gatewayURL = world->origin(Role::Gateway) + "/wifidog/auth?token=t1";
  std::string nodeURL = world->origin(Role::Config) + "/api2/network/get_node_cfg";
  std::string wxURL = world->origin(Role::Gateway) + "/wifidog/auth?token=unknown";
  std::string wxAuth = world->backend().wechatAuthCode(world->deviceMac());
  std::string identify = "1700000000000" + std::to_string(uid);
  using Fields = hotspot::FormFields;
  const std::string unknown = kSpeedReportUnknownField;
  struct Case {
    const char* what;
    std::function<void(Request&, const std::string&)> send;
    Role role;
    std::string method, target;
    Fields fields;
    int status;  // the back end's JSON status (the HTTP status of a redirect)
    int httpStatus = 200;
  } cases[] = {
      {"checkIsRegister",
       [](Request& r, auto& n) { r.checkIsRegister(n, kPhone); },
       Role::Accounts,
       "GET",
       "/v2/api/user/info?name=13800138000",
       {},
       200},
      {"checkIsRegister escaped",
       [](Request& r, auto& n) { r.checkIsRegister(n, "+86 139&x=1"); },
       Role::Accounts,
       "GET",
       "/v2/api/user/info?name=%2B86%20139%26x%3D1",
       {},
       404},
      {"Valid",
       [](Request& r, auto& n) { r.Valid(n, "13900000000", 1, 1); },
       Role::Accounts,
       "POST",
       "/v2/api/user/valid",
       {{"mobile", "13900000000"}, {"type", "1"}, {"msg", "1"}},
       200},
      {"ValidCheck",
       [](Request& r, auto& n) { r.ValidCheck(n, "abc", "123456", 1); },
       Role::Accounts,
       "POST",
       "/v2/api/user/valid_check",
       {{"id", "abc"}, {"code", "123456"}, {"type", "1"}},
       403},
      {"proxyNode",
       [](Request& r, auto& n) { r.proxyNode(n); },
       Role::Config,
       "GET",
       "/api2/network/get_cfgserver",
       {},
       200},
      {"proxyNodeCallback",
       [&](Request& r, auto& n) { r.proxyNodeCallback(n, nodeURL); },
       Role::Config,
       "GET",
       "/api2/network/get_node_cfg",
       {},
       200},
      {"synclogin",
       [](Request& r, auto& n) { r.synclogin(n); },
       Role::Portal,
       "GET",
       "/api/client/synclogin",
       {},
       200},
      {"checkServer",
       [](Request& r, auto& n) { r.checkServer(n); },
       Role::Portal,
       "GET",
       "/api/client/networkstatus",
       {},
       200},
      // The device is still captive: the probe sees the gateway's redirect.
      {"checkBaidu", [](Request& r, auto& n) { r.checkBaidu(n); }, Role::Probe, "GET", "/", {}, 302, 302},
      {"tqAuth",
       [](Request& r, auto& n) { r.tqAuth(n, "gw 1", "2060", "10.0.0.1", "AA:BB:CC:DD:EE:01", {}); },
       Role::Portal,
       "POST",
       "/api/client/startnetwork",
       {{"gw_id", "gw 1"}, {"gw_port", "2060"}, {"gw_address", "10.0.0.1"}, {"mac", "AA:BB:CC:DD:EE:01"}},
       200},
      {"tqAuth off_client",
       [](Request& r, auto& n) {
         r.tqAuth(n, "gw1", "2060", "10.0.0.1", "AA:BB:CC:DD:EE:02",
                  SystemManager::sharedManager()->DeviceId());
       },
       Role::Portal,
       "POST",
       "/api/client/startnetwork",
       {{"gw_id", "gw1"},
        {"gw_port", "2060"},
        {"gw_address", "10.0.0.1"},
        {"mac", "AA:BB:CC:DD:EE:02"},
        {"off_client", SystemManager::sharedManager()->DeviceId()}},
       200},
      {"tqCallBack",
       [&](Request& r, auto& n) { r.tqCallBack(n, gatewayURL); },
       Role::Gateway,
       "GET",
       "/wifidog/auth?token=t1",
       {},
       0,
       403},
      {"weixinAuth",
       [&](Request& r, auto& n) { r.weixinAuth(n, wxAuth); },
       Role::Portal,
       "POST",
       "/api/wxclient/apply",
       {{"auth", wxAuth}},
       200},
      {"weixinCallBack",
       [&](Request& r, auto& n) { r.weixinCallBack(n, wxURL); },
       Role::Gateway,
       "GET",
       "/wifidog/auth?token=unknown",
       {},
       0,
       403},
      {"stopnetwork",
       [](Request& r, auto& n) { r.stopnetwork(n); },
       Role::Portal,
       "GET",
       "/api/client/stopnetwork",
       {},
       200},
      {"networkSpeed",
       [](Request& r, auto& n) { r.networkSpeed(n, 12.5f, "很快 & 稳"); },
       Role::Portal,
       "POST",
       "/api/client/netspeedreport",
       {{"netspeed", "12.5"},
        {"content", "很快 & 稳"},
        {"cpu", unknown},
        {"memory", unknown},
        {"sdcard", unknown},
        {"wifiquality", unknown},
        {"wifispeed", unknown}},
       200},
      {"customerSupport",
       [](Request& r, auto& n) { r.customerSupport(n, "loopback-node-1"); },
       Role::Portal,
       "POST",
       "/api/client/proxynodeinfo",
       {{"proxyNode", "loopback-node-1"}},
       200},
      {"homeAds",
       [](Request& r, auto& n) { r.homeAds(n, 13); },
       Role::Campaign,
       "POST",
       "/get_adv/adv_list",
       {{"positionId", "13"}},
       200},
      {"invite",
       [](Request& r, auto& n) { r.invite(n, R"(["13900000001","13900000002"])", 3); },
       Role::Campaign,
       "POST",
       "/api/activityinfo/act_sms",
       {{"phones", R"(["13900000001","13900000002"])"}, {"actid", "3"}},
       200},
      {"task", [](Request& r, auto& n) { r.task(n); }, Role::Campaign, "GET", "/mission/list", {}, 200},
  };
  for (const auto& c : cases) {
    auto result = call([&](const std::string& n) { c.send(*request, n); });
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->httpStatus(), c.httpStatus) << c.what;
    EXPECT_EQ(result->status(), c.status) << c.what << " " << result->message().value_or("");
    auto sent = lastRequest();
    EXPECT_EQ(sent.role, c.role) << c.what;
    EXPECT_EQ(sent.request.method, c.method) << c.what;
    EXPECT_EQ(sent.request.target, c.target) << c.what;
    EXPECT_EQ(hotspot::parseForm(sent.request.body), c.fields) << c.what;
    auto contentType = sent.request.header("Content-Type");
    if (c.method == "POST") {
      ASSERT_TRUE(contentType) << c.what;
      EXPECT_EQ(contentType->rfind("application/x-www-form-urlencoded", 0), 0u) << c.what;
    } else {
      EXPECT_TRUE(sent.request.body.empty()) << c.what;
    }
    // The identity goes to the back end's origins only: the probe site and the gateway (the same host
    // on other ports) never see it.
    const bool backEnd = c.role != Role::Probe && c.role != Role::Gateway;
    for (const char* name : {"Authorization", "X-CLIENT-ID", "X-Proxy-Node"})
      EXPECT_EQ(sent.request.header(name).has_value(), backEnd) << c.what << " " << name;
    EXPECT_TRUE(sent.request.header("User-Agent")) << c.what;
  }
}

// A gateway callback's URL is built from what the hotspot's redirect named: even one that points at
// the back end's own origin (a forged request there, signed as the user) goes without the identity.
TEST_F(RequestTest, GatewayCallbacksNeverCarryTheIdentity) {
  ASSERT_TRUE(logIn());
  const std::string forged = world->origin(Role::Portal) + "/api/client/stopnetwork";
  for (auto send : {&Request::tqCallBack, &Request::weixinCallBack}) {
    auto result = call([&](const std::string& n) { ((*request).*send)(n, forged); });
    ASSERT_TRUE(result);
    auto sent = lastRequest();
    EXPECT_EQ(sent.role, Role::Portal);
    for (const char* name : {"Authorization", "X-CLIENT-ID", "X-Proxy-Node"})
      EXPECT_FALSE(sent.request.header(name)) << name;
    EXPECT_NE(result->status(), 200) << "the back end took the forged call";
  }
}

// A settings file that names the back end over plain http (a relay on the hotspot's path would read
// every byte): the phone refuses it at start, and a call made anyway goes without the identity.
TEST_F(RequestTest, IdentityNeverGoesOverPlainHttp) {
  ASSERT_TRUE(logIn());
  SystemManager::sharedManager()->setProxyNode(std::string("node-7"));
  EXPECT_FALSE(BackendSettings::checkTransport({world->setting(kMobileSiteURLSetting)}));
  for (const char* key : {kAccountsBaseURLSetting, kPortalBaseURLSetting}) {
    SCOPED_TRACE(key);
    auto values = world->settings()->mutableCopy();
    const Role role = std::string_view(key) == kPortalBaseURLSetting ? Role::Portal : Role::Accounts;
    const char* path = role == Role::Portal ? "/api" : "";
    values->setObject(base::Value(world->plainOrigin(role) + path), base::Value(key));
    base::Settings::setShared(std::make_shared<base::Settings>(values));
    auto refused = BackendSettings::checkTransport({});
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find(key), std::string::npos) << *refused;
    auto result = call([&](const std::string& n) {
      role == Role::Portal ? request->synclogin(n) : request->checkIsRegister(n, kPhone);
    });
    ASSERT_TRUE(result);
    auto sent = lastRequest();
    EXPECT_EQ(sent.role, role);
    for (const char* name : {"Authorization", "X-CLIENT-ID", "X-Proxy-Node"})
      EXPECT_FALSE(sent.request.header(name)) << name;
    EXPECT_TRUE(sent.request.header("User-Agent"));
  }
  // The service's web origins too.
  EXPECT_TRUE(BackendSettings::checkTransport({world->plainOrigin(Role::Campaign)}));
}

// The clock stands still: two signed calls in one millisecond still carry two nonces, and the back
// end, which takes a nonce once, answers both as the user's.
TEST_F(RequestTest, TwoSignedCallsInOneMillisecondCarryTwoNonces) {
  ASSERT_TRUE(logIn());
  base::VirtualClock frozen(std::floor(base::now()));
  std::vector<std::string> sent;
  for (int i = 0; i < 2; ++i) {
    auto result = call([&](const std::string& n) { request->synclogin(n); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status(), 200) << i;
    sent.push_back(lastRequest().request.header("Authorization").value_or(""));
  }
  EXPECT_NE(sent[0], sent[1]);
  // Back to back, without the run loop turning (nothing moves the frozen clock): still two nonces.
  auto user = UserManager::sharedManager()->getCurrentUser();
  EXPECT_NE(Authorization::createAuthorization(*user->session(), user->userId(), *user->sid()),
            Authorization::createAuthorization(*user->session(), user->userId(), *user->sid()));
  std::set<int64_t> nonces;
  for (int i = 0; i < 1000; ++i) nonces.insert(Authorization::nextNonce());
  EXPECT_EQ(nonces.size(), 1000u);
}

// The connection road carries the gateway's token in a URL (one the app sends, one the start-network
// reply holds in a JSON string), the portal's code in a form body, the WeChat net token in a reply and
// the back end's cookies in headers: none may reach the log.
TEST_F(RequestTest, ConnectRoadSecretsStayOutOfTheLog) {
  ASSERT_TRUE(logIn());
  net::Cookie cookie;
  cookie.name = "SESSIONID";
  cookie.value = "cookie-secret-42";
  cookie.domain = "127.0.0.1";
  net::CookieStore::shared().setCookie(cookie);
  std::string wxAuth = world->backend().wechatAuthCode(world->deviceMac());
  std::shared_ptr<JsonResult> applied;
  struct Case {
    const char* what;
    std::function<void(Request&, const std::string&)> send;
    std::function<std::vector<std::string>()> secrets;  // read after the call
  } cases[] = {
      {"gateway token in the URL",
       [&](Request& r, auto& n) {
         r.tqCallBack(n, world->origin(Role::Gateway) + "/wifidog/auth?token=gw-tok-77");
       },
       [] { return std::vector<std::string>{"gw-tok-77"}; }},
      {"gateway token in the URL of the start-network reply",
       [](Request& r, auto& n) { r.tqAuth(n, "gw1", "2060", "127.0.0.1", "AA:BB:CC:DD:EE:03", {}); },
       [&] {
         std::string url = applied->data()["url"].str();
         size_t at = url.find("token=");
         if (at == std::string::npos) return std::vector<std::string>{""};  // fails below
         return std::vector<std::string>{url.substr(at + 6, url.find('&', at) - at - 6)};
       }},
      {"portal code in the form body, net token in the reply",
       [&](Request& r, auto& n) { r.weixinAuth(n, wxAuth); },
       [&] {
         return std::vector<std::string>{wxAuth, applied->data()["netToken"].str()};
       }},
      {"net token in the URL",
       [&](Request& r, auto& n) {
         r.weixinCallBack(n, world->origin(Role::Gateway) + "/wifidog/auth?a=1&token=wx-net-88#f");
       },
       [] { return std::vector<std::string>{"wx-net-88"}; }},
      {"cookie header", [](Request& r, auto& n) { r.synclogin(n); },
       [] { return std::vector<std::string>{"cookie-secret-42"}; }},
  };
  for (const auto& c : cases) {
    base::LogCapture log;
    applied = call([&](const std::string& n) { c.send(*request, n); });
    ASSERT_TRUE(applied) << c.what;
    EXPECT_TRUE(log.contains("<not shown>")) << c.what;
    for (const std::string& secret : c.secrets()) {
      ASSERT_FALSE(secret.empty()) << c.what;
      for (const auto& line : log.lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << c.what << ": " << line;
    }
  }
  EXPECT_TRUE(world->backend().requests().back().request.header("Cookie"));
}

TEST_F(RequestTest, FormBodiesAreEscapedUTF8) {
  auto result = call([&](const std::string& n) { request->networkSpeed(n, 0.25f, "a b&c=d/é"); });
  ASSERT_TRUE(result);
  EXPECT_EQ(
      lastRequest().request.body,
      "netspeed=0.25&content=a%20b%26c%3Dd%2F%C3%A9&cpu=ios%2F%E5%8F%96%E4%B8%8D%E5%88%B0%E6%95%B0%E6%8D%AE"
      "&memory=ios%2F%E5%8F%96%E4%B8%8D%E5%88%B0%E6%95%B0%E6%8D%AE"
      "&sdcard=ios%2F%E5%8F%96%E4%B8%8D%E5%88%B0%E6%95%B0%E6%8D%AE"
      "&wifiquality=ios%2F%E5%8F%96%E4%B8%8D%E5%88%B0%E6%95%B0%E6%8D%AE"
      "&wifispeed=ios%2F%E5%8F%96%E4%B8%8D%E5%88%B0%E6%95%B0%E6%8D%AE");
}

TEST_F(RequestTest, ShareCompletionIsSignedWithTheMissionKey) {
  ASSERT_TRUE(logIn());
  std::string identify = "1700000000000" + std::to_string(uid);
  auto result = call([&](const std::string& n) { request->shareComplete(n, 5, 1, base::Value(identify)); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status(), 200);
  EXPECT_EQ(result->data()["integral"].intValue(), 10);
  auto fields = hotspot::parseForm(lastRequest().request.body);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>("type", "5")));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>("param", "1")));
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>("identify", identify)));
  EXPECT_EQ(fields[3].first, "sign");
  EXPECT_EQ(fields[3].second.size(), 40u);

  // Signed with another key, the back end refuses it.
  auto values = base::Settings::shared()->dictionary().mutableCopy();
  values->setObject("another-key", kMissionSignKeySetting);
  base::Settings::setShared(std::make_shared<base::Settings>(values));
  result = call([&](const std::string& n) { request->shareComplete(n, 6, 1, base::Value(identify)); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status(), 403);
}

TEST_F(RequestTest, AccountRoadSignUpResetAndLogIn) {
  const std::string phone = "13900000099";
  // Sign-up: a code for a new number, then the encrypted sign-up with it.
  auto code = call([&](const std::string& n) { request->Valid(n, phone, 1, 1); });
  ASSERT_TRUE(code && code->status() == 200);
  std::string id = code->data()["id"].str();
  auto sms = world->backend().lastSmsCode(phone);
  ASSERT_TRUE(sms);
  auto wrong = call([&](const std::string& n) { request->MobileSignup(n, "first-pw", id, "000000x"); });
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status(), 403);
  auto signUp = call([&](const std::string& n) { request->MobileSignup(n, "first-pw", id, *sms); });
  ASSERT_TRUE(signUp);
  EXPECT_EQ(signUp->status(), 200);
  EXPECT_TRUE(signUp->success());
  EXPECT_TRUE(signUp->userInfo() && signUp->userInfo()->objectForKey("KEY"));
  auto sent = hotspot::parseForm(lastRequest().request.body);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "data");
  EXPECT_EQ(sent[1].first, "encryptkey");

  // Reset: a code of type 2 names the user; the encrypted reset sets the new password.
  code = call([&](const std::string& n) { request->Valid(n, phone, 2, 1); });
  ASSERT_TRUE(code && code->status() == 200);
  int64_t newUid = code->data()["uid"].longLongValue();
  auto reset = call([&](const std::string& n) {
    request->Reset(n, newUid, code->data()["id"].str(), *world->backend().lastSmsCode(phone), "second-pw");
  });
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->status(), 200);

  auto old = logIn(phone, "first-pw");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status(), 403);
  auto now = logIn(phone, "second-pw");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->status(), 200);
  EXPECT_EQ(UserManager::sharedManager()->getCurrentUser()->userId(), newUid);
}

TEST_F(RequestTest, PaymentIsEncrypted) {
  ASSERT_TRUE(logIn());
  auto result = call([&](const std::string& n) { request->requestPrepayId(n); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status(), 200);
  EXPECT_FALSE(result->data()["prepayId"].str().empty());
  EXPECT_EQ(lastRequest().request.target, "/api/payment/pay");
}

TEST_F(RequestTest, EncryptedCallWithoutCertificateIsNotSent) {
  std::filesystem::remove(world->certificatePath());
  size_t before = world->backend().requests().size();
  Catcher catcher("nocert");
  request->Login("nocert", kPhone, kPassword, 18);
  ASSERT_TRUE(catcher.wait());
  EXPECT_TRUE(catcher.last().isNil());
  EXPECT_EQ(world->backend().requests().size(), before);
}

// ---- A hotspot that cuts a connection after the request passed

// Going online through the cut: the POST that started the network reached the back end once and is
// not sent again (a second start, a second SMS, a second log-in would be the user's doing, not the
// client's); the call fails as a cut one does, not as an expired session. A GET cut the same way goes
// again with a nonce of its own, which the back end takes: the user stays signed in, and no nonce
// reaches the back end twice.
TEST_F(RequestTest, ACutCallFailsOrGoesAgainSignedAfreshNeverWithTheSameNonce) {
  ASSERT_TRUE(logIn());
  CuttingRelay relay(*world, Role::Portal);
  ASSERT_TRUE(relay.ready()) << relay.error();
  auto values = world->settings()->mutableCopy();
  values->setObject(base::Value(relay.origin() + "/api"), base::Value(kPortalBaseURLSetting));
  base::Settings::setShared(std::make_shared<base::Settings>(values));
  auto countOf = [&](std::string_view target) {
    size_t n = 0;
    for (const auto& r : world->backend().requests())
      if (r.request.target.find(target) != std::string::npos) ++n;
    return n;
  };

  relay.cut(1);
  Catcher online("online");
  request->tqAuth("online", "gw-1", "2060", "10.0.0.1", world->deviceMac(), std::nullopt);
  ASSERT_TRUE(online.wait());
  EXPECT_FALSE(online.result()) << "a cut call ends as a failure";
  EXPECT_EQ(countOf("/client/startnetwork"), 1u);
  EXPECT_EQ(relay.cutsLeft(), 0);

  relay.cut(1);
  auto synced = call([&](const std::string& n) { request->synclogin(n); });
  ASSERT_TRUE(synced);
  EXPECT_EQ(synced->httpStatus(), 200);
  EXPECT_EQ(synced->status(), 200) << "the back end took the new try as the user's";
  EXPECT_EQ(countOf("/client/synclogin"), 2u);
  EXPECT_TRUE(UserManager::sharedManager()->checkUserIsLogin());

  std::set<std::string> nonces;
  for (const auto& r : world->backend().requests()) {
    std::string nonce = nonceOf(r.request);
    if (!nonce.empty()) {
      EXPECT_TRUE(nonces.insert(nonce).second) << "nonce " << nonce << " on " << r.request.target;
    }
  }
  EXPECT_GE(nonces.size(), 3u);
}

// A log-in cut after it passed: its nonce is in its body, so it goes out once; the screen shows the
// failure and the user's next tap makes a new one, which succeeds.
TEST_F(RequestTest, ACutLogInIsNotSentAgain) {
  CuttingRelay relay(*world, Role::Accounts);
  ASSERT_TRUE(relay.ready()) << relay.error();
  auto values = world->settings()->mutableCopy();
  values->setObject(base::Value(relay.origin()), base::Value(kAccountsBaseURLSetting));
  base::Settings::setShared(std::make_shared<base::Settings>(values));
  auto logIns = [&] {
    size_t n = 0;
    for (const auto& r : world->backend().requests()) n += r.request.target == "/v2/api/user/login";
    return n;
  };
  relay.cut(1);
  EXPECT_FALSE(logIn());
  EXPECT_EQ(logIns(), 1u);
  auto again = logIn();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status(), 200);
  EXPECT_EQ(logIns(), 2u);
}

}  // namespace
