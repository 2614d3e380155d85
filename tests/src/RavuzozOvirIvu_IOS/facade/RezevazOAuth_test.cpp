// RezevazOAuth against the world's QQ open platform and the QQ client on the phone: creation as the
// task screen does it (released at once; the plug-in record for the client, both CGIs at every
// creation and completed after the facade is gone), refused app ids, the session and its echo into
// the messaging kit, teardown, URL routing, and secrets kept out of the log.
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/shared_instance.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/application.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQServices/TCAPIRequest.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/weblogin/TCWebViewLoadJs.h"
#include "tests/src/QQServices/qq_services_env.h"
#include "tests/support/temp_dir.h"
#include "tools/qq_client/qq_client.h"

namespace {

constexpr const char* kAppId = "1104528960";
constexpr const char* kScheme = "QQ41D5C640";

class RezevazOAuthTest : public QQServicesTest {
 protected:
  void SetUp() override {
    QQServicesTest::SetUp();
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    device::InstalledApps::shared().reset();
    base::resetSharedInstances(base::SharedScope::kApp);
    ASSERT_TRUE(sandbox_->installPackage(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.loopback.lingwifi</string>
<key>CFBundleDisplayName</key><string>小翎WiFi</string><key>CFBundleVersion</key><string>201</string></dict></plist>)"));
    qqclient::QQClient::install(qqclient::Preset::Current);
  }
  void TearDown() override {
    qqclient::QQClient::uninstall();
    base::resetSharedInstances(base::SharedScope::kApp);
    device::InstalledApps::shared().reset();
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
    QQServicesTest::TearDown();
  }
  // Both CGIs answered and out of the policy manager's table.
  void waitForPolicy(size_t count) {
    waitForCalls(hotspot::kQQPolicyPath, count);
    waitForCalls(hotspot::kQQShareLimitPath, count);
    auto config = ConfigManager::GetInstance();
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return config->requestsInFlight() == 0; }));
  }

  testsupport::TempDir pasteboards_{"lw-qq-oauth-pasteboards"};
};

TEST_F(RezevazOAuthTest, CreationReleasedAtOnceRegistersAndFetchesThePolicy) {
  RezevazOAuth::initWithAppId(kAppId, {});  // not kept, as the task screen does
  EXPECT_FALSE(RezevazURLRouter::routes());

  auto found = qqclient::QQClient::read();
  ASSERT_EQ(found.registrations.size(), 1u);
  EXPECT_EQ(found.registrations[0].scheme, kScheme);
  EXPECT_EQ(found.registrations[0].bundleIdentifier, "com.loopback.lingwifi");
  EXPECT_EQ(QQApiDatastore::instance()->appId, kAppId);

  // Both CGIs complete although the facade is gone, and the answers are saved.
  waitForPolicy(1);
  auto policy = open_.calls(hotspot::kQQPolicyPath);
  EXPECT_EQ(hotspot::field(policy[0].fields, "client_id"), kAppId);
  EXPECT_EQ(hotspot::field(policy[0].fields, "oauth_consumer_key"), kAppId);
  EXPECT_EQ(hotspot::field(policy[0].fields, "format"), "json");
  auto limit = open_.calls(hotspot::kQQShareLimitPath);
  EXPECT_EQ(hotspot::field(limit[0].fields, "appid"), kAppId);
  EXPECT_EQ(ConfigManager::GetInstance()->getServerSDKWebQQShare(), 1);
  EXPECT_TRUE(base::files::exists(ConfigManager::GetInstance()->path()));

  // Every creation asks again, whatever the refetch period says; the record is replaced, not added.
  RezevazOAuth::initWithAppId(kAppId, {});
  waitForPolicy(2);
  EXPECT_EQ(qqclient::QQClient::read().registrations.size(), 1u);
}

TEST_F(RezevazOAuthTest, RefusedAppIdsLeaveTheFacadeUnconfigured) {
  for (const std::optional<std::string>& id :
       {std::optional<std::string>(""), std::optional<std::string>("12345678901"),
        std::optional<std::string>("12ab"), std::optional<std::string>()}) {
    auto oauth = RezevazOAuth::initWithAppId(id, {});
    EXPECT_FALSE(oauth->isConfigured()) << id.value_or("none");
    EXPECT_FALSE(oauth->session().redirectURI());
    EXPECT_FALSE(oauth->isSessionValid());
  }
  EXPECT_TRUE(qqclient::QQClient::read().registrations.empty());
  EXPECT_FALSE(QQApiDatastore::instance()->scheme);
  // A good id afterwards: its CGIs are the first the platform sees.
  auto oauth = RezevazOAuth::initWithAppId(kAppId, {});
  waitForPolicy(1);
  EXPECT_EQ(open_.requests().size(), 2u);
}

// The pages that log the user in, keep the token or take the share and its upload act on the kit and
// receive the token: a settings file that names one of them over plain http leaves the kit unset up,
// and the error names the setting.
TEST_F(RezevazOAuthTest, APageOriginOverPlainHttpIsRefusedAtSetUpByName) {
  const auto secure = base::Settings::shared()->dictionary().mutableCopy();
  for (const char* key : {kQQOAuthOriginSetting, kQQTokenPageOriginSetting, kQQShareOriginSetting,
                          kQQWebWidgetOriginSetting, kQQOpenApiOriginSetting}) {
    SCOPED_TRACE(key);
    auto settings = secure->mutableCopy();
    settings->setObject(base::Value(server_->origin()), base::Value(key));
    base::Settings::setShared(std::make_shared<base::Settings>(settings));
    auto insecure = qqCheckPageTransport();
    ASSERT_TRUE(insecure);
    EXPECT_NE(insecure->find(key), std::string::npos) << *insecure;
    base::LogCapture capture;
    auto oauth = RezevazOAuth::initWithAppId(kAppId, {});
    EXPECT_FALSE(oauth->isConfigured());
    EXPECT_TRUE(capture.contains(key));
  }
  EXPECT_TRUE(qqclient::QQClient::read().registrations.empty());
  base::Settings::setShared(std::make_shared<base::Settings>(secure));
  EXPECT_FALSE(qqCheckPageTransport());
  EXPECT_TRUE(RezevazOAuth::initWithAppId(kAppId, {})->isConfigured());
  waitForPolicy(1);
}

// A facade whose set-up refused a setting keeps the refusal, and every call on it fails at once, even
// with a session the host app handed it: nothing is sent whose answer nobody would take.
TEST_F(RezevazOAuthTest, EveryCallOnAFacadeWhoseSetUpRefusedASettingFailsAtOnce) {
  auto settings = base::Settings::shared()->dictionary().mutableCopy();
  settings->setObject(base::Value(server_->origin()), base::Value(kQQWebWidgetOriginSetting));
  base::Settings::setShared(std::make_shared<base::Settings>(settings));
  auto oauth = RezevazOAuth::initWithAppId(kAppId, {});
  ASSERT_TRUE(oauth->setupRefusal());
  EXPECT_NE(oauth->setupRefusal()->find(kQQWebWidgetOriginSetting), std::string::npos);
  oauth->session().setAccessToken(std::string("T0KEN"));
  oauth->session().setOpenId(std::string("0PENID"));
  oauth->session().setExpirationDate(base::now() + 3600);
  ASSERT_TRUE(oauth->isSessionValid());

  EXPECT_FALSE(oauth->getUserInfo());
  EXPECT_FALSE(oauth->addShareWithParams(base::Dictionary::create({{"title", "t"}})));
  EXPECT_FALSE(oauth->sendAPIRequest(std::make_shared<TCAPIRequest>(pages_ + "/x", "GET"), {}));
  EXPECT_EQ(oauth->openApi()->requestWithGraphPath("m_me", nullptr, {}), nullptr);
  EXPECT_FALSE(oauth->sendStory(base::Dictionary::create({{"title", "t"}}), {}));
  EXPECT_FALSE(oauth->setUserHeadpic(base::Dictionary::create()));
  EXPECT_FALSE(oauth->authorize({"get_user_info"}));
  EXPECT_TRUE(oauth->openApi()->apiRequests().empty());
  EXPECT_FALSE(oauth->openApi()->request());
}

TEST_F(RezevazOAuthTest, SessionEchoesIntoTheMessagingKit) {
  base::VirtualClock clock;
  auto oauth = RezevazOAuth::initWithAppId(kAppId, {});
  EXPECT_EQ(oauth->session().appId(), kAppId);
  EXPECT_EQ(oauth->localEncrytedToken(), "c3ac1521379f7e1c9abfac2cc7164244");
  oauth->session().setAccessToken("TOKEN");
  oauth->session().setOpenId("OPENID");
  oauth->session().setUin("10001");
  auto store = QQApiDatastore::instance();
  EXPECT_EQ(store->openId, "OPENID");
  EXPECT_EQ(store->uin, "10001");
  EXPECT_EQ(oauth->localEncrytedToken(), "eed45edf747ef848e340fe3ca9a5f92a");

  // An expiry equal to now is over; skey and uin make a session with no token.
  oauth->session().setExpirationDate(base::now());
  EXPECT_FALSE(oauth->isSessionValid());
  oauth->session().setExpirationDate(base::now() + 1);
  EXPECT_TRUE(oauth->isSessionValid());
  oauth->session().setAccessToken(std::nullopt);
  oauth->session().setSkey("@SKEY");
  EXPECT_TRUE(oauth->isSessionValid());
  EXPECT_TRUE(oauth->isOpenIdValid());

  oauth->session().setEncryToken(std::nullopt);
  EXPECT_FALSE(TCWebViewLoadJs::exists());
  oauth->session().setEncryToken("ENC");
  EXPECT_EQ(TCWebViewLoadJs::getInstance()->lastStorageKey(), std::string("OPENID_") + kAppId);

  oauth->logout(nullptr);
  EXPECT_FALSE(store->openId);
  EXPECT_FALSE(store->uin);
  EXPECT_FALSE(oauth->session().accessToken());
  // Nothing of the session counts any more, the skey and uin form included.
  EXPECT_FALSE(oauth->isSessionValid());
  EXPECT_FALSE(oauth->isOpenIdValid());
  EXPECT_FALSE(oauth->session().skey());
  EXPECT_FALSE(oauth->session().uin());
  EXPECT_FALSE(oauth->session().encryToken());
}

TEST_F(RezevazOAuthTest, TeardownCancelsItsOwnCallsAndStopsObserving) {
  auto oauth = RezevazOAuth::initWithAppId(kAppId, {});
  std::weak_ptr<RezevazOAuth> weak = oauth;
  auto cgi = std::make_shared<TCAPIRequest>("http://h/x", "GET");
  bool delivered = false;
  auto api = APIBase::create([&](const std::shared_ptr<APIResponse>&) { delivered = true; }, "GET");
  api->setCgiRequest(cgi);
  cgi->setRequestKey(std::to_string(api->seq()));
  cgi->setRezevazOAuth(oauth->openApi());
  oauth->openApi()->addAPIRequest(api);
  api->openUrlBySkey(server_->origin() + "/cgi", "@S", "1", kAppId, nullptr);
  std::weak_ptr<APIBase> weakApi = api;
  api.reset();
  oauth->session().setEncryToken("ENC");

  // Becoming active ends a login through the client (state 1), not a web login (state 2).
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeInWeb);
  base::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
  EXPECT_EQ(OpenApi::rezevazAuhorizeState(), RezevazAuthorizeInWeb);
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeInClient);
  base::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
  EXPECT_EQ(OpenApi::rezevazAuhorizeState(), RezevazAuthorizeIdle);

  oauth.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(weakApi.expired());
  EXPECT_FALSE(cgi->requestKey());
  EXPECT_FALSE(cgi->rezevazOAuth());
  EXPECT_FALSE(TCWebViewLoadJs::exists());
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeInClient);
  base::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
  EXPECT_EQ(OpenApi::rezevazAuhorizeState(), RezevazAuthorizeInClient);
  waitForPolicy(1);
  EXPECT_FALSE(delivered);
}

TEST_F(RezevazOAuthTest, StartingACallWhoseRecordTheFacadeDrops) {
  // Starting a call cancels its record, which has the facade cancel and drop the call: the call
  // and the record, held by nothing else, outlive that start.
  auto oauth = RezevazOAuth::initWithAppId(kAppId, {});
  {
    auto api = APIBase::create({}, "GET");
    auto cgi = std::make_shared<TCAPIRequest>("http://h/x", "GET");
    cgi->setRequestKey(std::to_string(api->seq()));
    cgi->setRezevazOAuth(oauth->openApi());
    api->setCgiRequest(cgi);
    oauth->openApi()->addAPIRequest(api);
  }
  ASSERT_EQ(oauth->openApi()->apiRequests().size(), 1u);
  const std::shared_ptr<APIBase>& held = oauth->openApi()->apiRequests().begin()->second;
  held->openUrl(server_->origin() + "/x", std::nullopt, std::nullopt, kAppId, nullptr);
  EXPECT_TRUE(oauth->openApi()->apiRequests().empty());
}

class TakingKit : public TCLoginViewKit {
 public:
  bool handleOpenURL(const std::string& url) override { return url.rfind("rezevaz", 0) == 0; }
};

TEST_F(RezevazOAuthTest, URLsTheLoginKitTakes) {
  auto oauth = RezevazOAuth::initWithAppId(kAppId, {});
  EXPECT_FALSE(oauth->handleOpenURL("rezevaz1104528960://auth?x=1"));  // no login kit, no transport
  oauth->loginRoads()->setLoginViewKit(std::make_shared<TakingKit>());
  EXPECT_TRUE(oauth->handleOpenURL("rezevaz1104528960://auth?x=1"));
  EXPECT_FALSE(oauth->handleOpenURL("other://x"));
  EXPECT_FALSE(RezevazOAuth::CanHandleOpenURL("rezevaz1104528960://auth"));
  // The current client answers "mqqwpa" (level 4) but no login ladder above it.
  EXPECT_TRUE(RezevazKitInfo::iphoneQQInstalled());
  EXPECT_EQ(RezevazKitInfo::iphoneQQVersion(), 4);
  EXPECT_EQ(RezevazKitInfo::sdkVersion(), "2.9");
}

TEST_F(RezevazOAuthTest, SecretsStayOutOfTheLog) {
  base::LogCapture capture;
  base::setLogDebugEnabled(true);
  auto oauth = RezevazOAuth::initWithAppId(kAppId, {});
  oauth->session().setAccessToken("TOKEN-SECRET-1");
  oauth->session().setOpenId("OPENID");
  const std::string digest = oauth->localEncrytedToken();
  bool answered = false;
  auto api = APIBase::create([&](const std::shared_ptr<APIResponse>&) { answered = true; }, "GET");
  api->openUrlBySkey(pages_ + hotspot::kQQShareLimitPath, "@SKEY-SECRET", "10001", kAppId, nullptr);
  auto token = APIBase::create([&](const std::shared_ptr<APIResponse>&) { answered = true; }, "GET");
  token->openUrl(pages_ + hotspot::kQQShareLimitPath, oauth->session().accessToken(),
                 oauth->session().openId(), kAppId, nullptr);
  waitForCalls(hotspot::kQQShareLimitPath, 3);
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return answered; }));
  base::setLogDebugEnabled(false);
  for (const std::string& secret : {std::string("TOKEN-SECRET-1"), std::string("@SKEY-SECRET"), digest})
    EXPECT_FALSE(capture.contains(secret)) << secret;
}

}  // namespace
