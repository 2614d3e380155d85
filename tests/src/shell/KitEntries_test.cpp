// The three kits are one class: launched with every kit set up, then set up again with a page origin
// over plain http in each kit's settings (as a launch under a wrong settings file does), every entry of
// every kit (its sends, statistics and screens) fails at once, nothing of the earlier set-up stands, and
// nothing goes to another app, to a screen or on the wire. A new entry of a kit joins its table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/window.h"
#include "src/Config/SettingKeys.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/app/base/AppSettings.h"
#include "src/app/base/BaseViewController.h"
#include "src/wechat/WXApiObject.h"
#include "src/wechat/WapAuthHandler.h"
#include "tests/src/shell/shell_fixture.h"
#include "tests/support/http_test_server.h"

namespace {

struct Entry {
  const char* name;
  // True when the entry went (sent, opened, showed or started something); an entry that answers a
  // code answers whether the code says sent.
  std::function<bool()> call;
};

class KitEntriesTest : public LaunchedAppTest {
 protected:
  void SetUp() override {
    LaunchedAppTest::SetUp();
    server_.setHandler(
        [](const testsupport::ReceivedRequest&) { return testsupport::HttpTestServer::response(200, "{}"); });
    // Every client answers every scheme its kit probes: nothing but the set-up stops a send.
    auto& apps = device::InstalledApps::shared();
    apps.install({"com.loopback.wechat", {"weixin", "wechat"}, {}});
    apps.install({"com.loopback.mqq",
                  {"mqq", "mqqapi", "mqqopensdkapiV2", "mqqapiwallet", "mqqopensdkfriend", "mqqwpa",
                   "mqqgamebindinggroup", "mqqopensdkdataline", "mqqopensdkgrouptribeshare",
                   "mqqOpensdkSSoLogin", "wtloginmqq2", "mqqopensdkapiV3"},
                  {}});
    apps.install({"com.loopback.weibo", {"weiboapp", "weiboapphd", "weibosdk", "weibosdk2.5"}, {}});
  }

  // The settings the app launched with, the kits' report and statistics hosts on the test's server,
  // and each kit's page origin over plain http on it.
  void settingsWithPlainHttpPages() {
    auto settings = base::Settings::shared()->dictionary().mutableCopy();
    const std::string origin = server_.url("");
    for (const char* key : {kQQWebWidgetOriginSetting, kQQStatsReportOriginSetting,
                            kQQCodeReportOriginSetting, kQQActionReportOriginSetting, kWXOpenBaseURLSetting,
                            kWeiboAuthorizeWebURLSetting, kWeiboOpenApiURLSetting})
      settings->setObject(base::Value(origin), base::Value(key));
    base::Settings::setShared(std::make_shared<base::Settings>(settings));
  }

  testsupport::HttpTestServer server_;
};

std::shared_ptr<SendMessageToQQReq> qqNews() {
  return SendMessageToQQReq::reqWithContent(QQApiNewsObject::objectWithURL(
      "http://news.example.test/1", "title", "description", base::Data("png")));
}

// The scheme the QQ client opens the app by: "QQ" and the app id in eight hex digits.
std::string qqScheme() {
  char scheme[16];
  std::snprintf(scheme, sizeof scheme, "QQ%08llX", std::stoull(kTestQQAppId));
  return scheme;
}

std::shared_ptr<QQApiMessage> qqMessage() {
  return QQApiMessage::messageWithObject(qqNews()->message, QQApiMessageTypeSendMessageToQQRequest);
}

TEST_F(KitEntriesTest, AfterAGoodThenARefusedSetUpEveryEntryOfEveryKitFailsAtOnce) {
  // The good set-up of the launch, with a session the QQ login kit echoed into the messaging kit.
  ASSERT_EQ(WXApi::registeredAppId(), kTestWeChatAppId);
  ASSERT_EQ(WeiboSDK::registeredAppKey(), kTestWeiboAppKey);
  ASSERT_TRUE(QQApi::isRegistered());
  auto good = RezevazOAuth::initWithAppId(std::string(kTestQQAppId), {});
  ASSERT_TRUE(good->isConfigured());
  good->session().setOpenId(std::string("0PENID"));
  good->session().setAccessToken(std::string("T0KEN"));
  ASSERT_EQ(QQApiDatastore::instance()->openId, "0PENID");

  // Set up again, each kit's pages over plain http: each refuses.
  settingsWithPlainHttpPages();
  EXPECT_FALSE(WXApi::registerApp(AppSettings::weChatAppId(), kProductName));
  EXPECT_FALSE(WeiboSDK::registerApp(AppSettings::weiboAppKey()));
  EXPECT_FALSE(RezevazOAuth::registerApp(base::Settings::shared()->string(kQQAppIdSetting)));
  auto refused = RezevazOAuth::initWithAppId(std::string(kTestQQAppId), {});
  ASSERT_TRUE(refused->setupRefusal());
  // The refused facade echoes nothing into the messaging kit.
  refused->session().setOpenId(std::string("0THER"));
  refused->session().setAccessToken(std::string("0THER-T0KEN"));
  refused->session().setUin(std::string("10001"));

  // No id of the earlier set-up stands.
  auto store = QQApiDatastore::instance();
  EXPECT_FALSE(WXApi::registeredAppId());
  EXPECT_FALSE(WeiboSDK::registeredAppKey());
  EXPECT_FALSE(QQApi::isRegistered());
  for (const auto* field : {&store->scheme, &store->appId, &store->openId, &store->uin, &store->webviewToken})
    EXPECT_FALSE(*field) << **field;

  const auto wechat = [](std::shared_ptr<BaseReq> req) { return WXApi::sendReq(req); };
  const std::vector<Entry> entries = {
      // WeChat
      {"WXApi::sendReq share",
       [&] {
         auto req = std::make_shared<SendMessageToWXReq>();
         req->bText = true;
         req->text = "text";
         return wechat(req);
       }},
      {"WXApi::sendReq auth",
       [&] {
         auto req = std::make_shared<SendAuthReq>();
         req->scope = "snsapi_userinfo";
         req->state = "s";
         return wechat(req);
       }},
      {"WXApi::sendAuthReq",
       [&] {
         auto req = std::make_shared<SendAuthReq>();
         req->scope = "snsapi_userinfo";
         req->state = "s";
         return WXApi::sendAuthReq(req, nullptr, nullptr);
       }},
      {"WXApi::sendReq pay",
       [&] {
         auto req = std::make_shared<PayReq>();
         req->partnerId = "1234567890";
         req->prepayId = "wx2024";
         req->nonceStr = "n";
         req->timeStamp = 1;
         req->package = "Sign=WXPay";
         req->sign = "s";
         return wechat(req);
       }},
      {"WXApi::sendReq profile",
       [&] {
         auto req = std::make_shared<JumpToBizProfileReq>();
         req->username = "gh_0123456789ab";
         return wechat(req);
       }},
      {"WXApi::sendResp", [] { return WXApi::sendResp(std::make_shared<GetMessageFromWXResp>()); }},
      {"WXApi::openWXApp", [] { return WXApi::openWXApp(); }},
      {"WXApi::handleOpenURL",
       [] {
         return WXApi::handleOpenURL(std::string(kTestWeChatAppId) + "://oauth?code=c&state=s",
                                     std::make_shared<WXApiDelegate>());
       }},
      // QQ messaging
      {"QQApiInterface::sendReq", [] { return QQApiInterface::sendReq(qqNews()) == 0; }},
      {"QQApiInterface::SendReqToQZone", [] { return QQApiInterface::SendReqToQZone(qqNews()) == 0; }},
      {"QQApiInterface::SendReqToQQGroupTribe",
       [] { return QQApiInterface::SendReqToQQGroupTribe(qqNews()) == 0; }},
      {"QQApiInterface::sendResp",
       [] { return QQApiInterface::sendResp(ShowMessageFromQQResp::respWithResult("0", "")) == 0; }},
      {"QQApiInterface::openQQ", [] { return QQApiInterface::openQQ(); }},
      {"QQApiInterface::handleOpenURL request",
       [] {
         return QQApiInterface::handleOpenURL(qqScheme() + "://request_from_qq/pick?src=qq",
                                              std::make_shared<QQApiInterfaceDelegate>());
       }},
      {"QQApiInterface::getQQUinOnlineStatues",
       [] {
         QQApiInterface::getQQUinOnlineStatues({"10001"}, nullptr);
         return false;
       }},
      {"QQApiInterface::reportSDKCheck",
       [] {
         QQApiInterface::reportSDKCheck(0, "SHARE_CHECK_SDK", false);
         return false;
       }},
      {"QQApi::joinGroup", [] { return QQApi::joinGroup(std::string("20002"), std::string("key")); }},
      {"QQApi::cgiShareReportWithMessage",
       [] {
         QQApi::cgiShareReportWithMessage(qqMessage(), 3, 10, 1);
         return false;
       }},
      {"QQApi::showErrorWithWebView",
       [] {
         QQApi::showErrorWithWebView(qqMessage());
         return QQApi::errorPage() != nullptr;
       }},
      // QQ login
      {"RezevazOAuth::authorize", [&] { return refused->authorize({"get_user_info"}); }},
      {"RezevazOAuth::getUserInfo", [&] { return refused->getUserInfo(); }},
      {"RezevazOAuth::setUserHeadpic",
       [&] {
         std::shared_ptr<ui::ViewController> screen;
         return refused->setUserHeadpic(base::Dictionary::create(), &screen) || screen != nullptr;
       }},
      // Weibo
      {"WeiboSDK::sendRequest auth",
       [] {
         auto req = WBAuthorizeRequest::request();
         req->redirectURI = "https://api.weibo.example.test/oauth2/default.html";
         req->scope = "all";
         return WeiboSDK::sendRequest(req);
       }},
      {"WeiboSDK::openWeiboApp", [] { return WeiboSDK::openWeiboApp(); }},
      {"WeiboSDK::handleOpenURL",
       [] {
         return WeiboSDK::handleOpenURL("wb" + std::string(kTestWeiboAppKey) + "://request?id=1", nullptr);
       }},
      {"WeiboSDK::messageRegister",
       [] {
         WeiboSDK::messageRegister(std::nullopt);
         return false;
       }},
      {"WeiboSDK statistics",
       [] {
         WeiboSDK::event(std::string("tap"));
         WeiboSDK::forceUploadRecords();
         return false;
       }},
  };

  auto& apps = device::InstalledApps::shared();
  const auto window = delegate_->window();
  const size_t windows = ui::Window::allWindows().size();
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    const size_t opened = apps.openedURLs().size();
    EXPECT_FALSE(entry.call());
    driver_.advance(1);
    EXPECT_EQ(apps.openedURLs().size(), opened) << apps.openedURLs().back();
    EXPECT_FALSE(window->rootViewController()->presentedViewController()) << "a screen shows";
    EXPECT_EQ(ui::Window::allWindows().size(), windows) << "a window shows";
  }
  EXPECT_FALSE(QQApi::isRegistered());
  EXPECT_FALSE(store->openId);

  // Nothing went on the wire: the next report of a kit set up again is the first the server sees.
  base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create(
      {{kQQAppIdSetting, kTestQQAppId}, {kQQCodeReportOriginSetting, server_.url("")}})));
  ASSERT_TRUE(RezevazOAuth::registerApp(std::string(kTestQQAppId)));
  QQApiInterface::reportSDKCheck(0, "AFTER", false);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !server_.requests().empty(); }));
  driver_.advance(1);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u) << requests[0].target;
  EXPECT_NE(requests[0].target.find("AFTER"), std::string::npos) << requests[0].target;
}

}  // namespace
