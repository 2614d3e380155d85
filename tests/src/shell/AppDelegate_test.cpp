#include "src/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/device/installed_apps.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "tests/src/shell/shell_fixture.h"

namespace {

using AppDelegateTest = LaunchedAppTest;

TEST_F(AppDelegateTest, LaunchShowsTheShellInAHiddenBarStackBeforeRegisteringTheKits) {
  auto window = delegate_->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame(), ui::Rect(0, 0, 320, 568));
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(window->backgroundColor(), ui::Color::whiteColor());
  auto stack = nav();
  ASSERT_TRUE(stack);
  EXPECT_TRUE(stack->isNavigationBarHidden());
  ASSERT_EQ(stack->viewControllers().size(), 1u);
  EXPECT_EQ(stack->viewControllers()[0], delegate_->mainTabViewVc());

  // The shell was on screen before any kit was registered.
  EXPECT_TRUE(shell().appeared);
  EXPECT_EQ(shell().wechatAtAppearance, std::nullopt);
  EXPECT_EQ(WXApi::registeredAppId(), kTestWeChatAppId);
  EXPECT_EQ(WXApi::registeredDescription(), "小翎WiFi");
  EXPECT_TRUE(WeiboSDK::isDebugModeEnabled());
  EXPECT_EQ(WeiboSDK::registeredAppKey(), kTestWeiboAppKey);
}

TEST_F(AppDelegateTest, UrlsGoToTheKitOwningTheirExactSchemeAndOthersAreAcceptedAndIgnored) {
  // The WeChat kit refuses a payment return no payment waits for; the Weibo kit takes its callback
  // scheme (true, even for an id with nothing behind it); the QQ kit refuses an answer no share waits
  // for and what carries no message; a URL that reaches no kit answers true.
  struct Case {
    std::string url;
    bool answer;
  } cases[] = {
      {std::string(kTestWeChatAppId) + "://pay/?returnKey=&ret=0", false},  // no payment waiting
      {std::string(kTestWeChatAppId) + "://platformId=wechat", false},      // no record waiting
      {"WX0123456789ABCDEF://pay/?ret=0", true},                            // letter case differs: no kit
      {"wx0123456789abcdeF://pay/?ret=0", true},
      {std::string(kTestQQScheme) + "://response_from_qq?source=qq", false},  // no share waiting
      {std::string(kTestQQScheme) + "://response_from_qq", false},
      {"qq05fc5b14://response_from_qq", true},
      {std::string("wb") + kTestWeiboAppKey + "://response?id=1", true},
      {std::string("wb") + kTestWeiboAppKey + "1://response?id=1", true},  // another key: no kit
      {std::string("WB") + kTestWeiboAppKey + "://response?id=1", true},
      {"http://example.test/", true},
      {"revoradad://help", true},
      {"not a url", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app().handleOpenURL(c.url, "com.example.chat"), c.answer);
    EXPECT_EQ(delegate_->application(app(), c.url), c.answer);
  }
}

TEST_F(AppDelegateTest, AQQAnswerOnTheAppsOwnSchemeReachesTheShareCallbackOncePerShare) {
  // The QQ answer names no sender the app could check: whichever app opens the app's "QQ%08X"
  // scheme, its answer is taken while a share waits for one, once per share. Only that exact scheme
  // reaches the QQ kit.
  std::vector<std::string> results;
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      "Notif_msg_sharecallback", base::Value(), [&](const base::Notification& n) {
        if (auto resp = n.object.as<QQBaseResp>()) results.push_back(resp->result);
      });
  const std::string answer = "://response_from_qq?source=qq&error=0";
  EXPECT_FALSE(app().handleOpenURL(kTestQQScheme + answer, "com.loopback.mqq"));  // nothing shared
  device::InstalledApps::shared().install({"com.loopback.mqq", {"mqq", "mqqapi"}, {}});
  QQApiDatastore::instance()->scheme = kTestQQScheme;
  auto share = [] {
    auto file = QQApiExtendObject::objectWithData(base::Data(std::string("bytes")), std::nullopt, "t", "d");
    return QQApi::sendMessage(QQApiMessage::messageWithObject(file));
  };
  for (const char* source : {"com.loopback.mqq", "com.example.other"}) {
    ASSERT_EQ(share(), QQApiSendResultSent);
    EXPECT_TRUE(app().handleOpenURL(kTestQQScheme + answer, source)) << source;
    EXPECT_FALSE(app().handleOpenURL(kTestQQScheme + answer, source)) << source << ": once";
  }
  for (const char* scheme : {"qq05fc5b14", "QQ05FC5B15", "QQ05FC5B140", "QQ05FC5B1"})
    EXPECT_TRUE(app().handleOpenURL(scheme + answer, "com.loopback.mqq")) << scheme;
  EXPECT_EQ(results, std::vector<std::string>(2, "0"));
}

TEST_F(AppDelegateTest, AWebShareResultOnTheKitsRezevazSchemeReachesTheQQKit) {
  // The package declares the QQ kits' "rezevaz" + app id scheme, on which the kit's share page hands
  // the app its result: it goes to the QQ kit, which takes it only for a share that waits for it (none
  // here), so it reaches no screen.
  const std::string scheme = std::string("rezevaz") + kTestQQAppId;
  const auto schemes = AppDelegate::urlSchemes();
  EXPECT_NE(std::find(schemes.begin(), schemes.end(), scheme), schemes.end());
  int answers = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      "Notif_msg_sharecallback", base::Value(), [&](const base::Notification&) { ++answers; });
  EXPECT_FALSE(app().handleOpenURL(
      scheme + "://openmobile.rezevaz.com/?#action=shareToQQ&result=complete&response=%7B%22ret%22%3A0%7D",
      "com.lingwifi.app"));
  driver_.runPending();
  EXPECT_EQ(answers, 0);
}

// The QQ kit is registered at launch as the others: a browser's share result after the app was ended
// and launched again is read for the web share's wait the restart kept, once.
TEST_F(AppDelegateTest, ABrowserShareResultAfterARestartReachesTheShareCallbackOnce) {
  QQApiDatastore::noteAnswerWaiting(QQAnswerRoad::Web, base::Dictionary::create({{"task", 6}}));
  relaunch();
  int answers = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      "Notif_msg_sharecallback", base::Value(), [&](const base::Notification&) { ++answers; });
  const std::string result =
      std::string("rezevaz") + kTestQQAppId +
      "://openmobile.rezevaz.com/?#action=shareToQQ&result=complete&response=%7B%22ret%22%3A0%7D";
  EXPECT_TRUE(app().handleOpenURL(result, "com.loopback.browser"));
  EXPECT_FALSE(app().handleOpenURL(result, "com.loopback.browser"));
  driver_.runPending();
  EXPECT_EQ(answers, 1);
}

TEST_F(AppDelegateTest, WithoutConfiguredIdsNoUrlReachesAKit) {
  base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create()));
  EXPECT_TRUE(app().handleOpenURL(std::string(kTestWeChatAppId) + "://pay/", ""));
  EXPECT_TRUE(AppDelegate::urlSchemes().empty());
}

TEST_F(AppDelegateTest, BecomingActivePostsEveryTime) {
  int posts = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      "Notif_msg_appbecomeActive", base::Value(), [&](const base::Notification& n) {
        EXPECT_TRUE(n.object.isNil());
        ++posts;
      });
  app().becomeActive();
  app().becomeActive();
  EXPECT_EQ(posts, 2);
}

TEST_F(AppDelegateTest, KitAnswersArePostedAsShareCallbacksAndWeiboRequestsIgnored) {
  std::vector<base::Value> objects;
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      "Notif_msg_sharecallback", base::Value(),
      [&](const base::Notification& n) { objects.push_back(n.object); });
  auto wx = std::make_shared<SendMessageToWXResp>();
  auto qq = std::make_shared<QQBaseResp>();
  auto wb = std::make_shared<WBSendMessageToWeiboResponse>();
  delegate_->onResp(std::static_pointer_cast<BaseResp>(wx));
  delegate_->onResp(qq);
  delegate_->didReceiveWeiboResponse(wb);
  delegate_->didReceiveWeiboRequest(std::make_shared<WBBaseRequest>());
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].objectPtr(), wx);
  EXPECT_EQ(objects[1].objectPtr(), qq);
  EXPECT_EQ(objects[2].objectPtr(), wb);
  EXPECT_TRUE(driver_.alerts().empty());
}

TEST_F(AppDelegateTest, WeChatRequestsShowTheirAlerts) {
  auto show = std::make_shared<ShowMessageFromWXReq>();
  show->message = WXMediaMessage::message();
  show->message->title = "T";
  show->message->description = "D";
  auto ext = WXAppExtendObject::object();
  ext->extInfo = "E";
  show->message->mediaObject = ext;
  show->message->thumbData = base::Data(std::string(12, 'x'));

  struct Case {
    std::shared_ptr<BaseReq> req;
    const char* title;
    std::string message;
    int tag;
  } cases[] = {
      {std::make_shared<GetMessageFromWXReq>(), "微信请求App提供内容",
       "微信请求App提供内容，App要调用sendResp:GetMessageFromWXResp返回给微信", 1000},
      {show, "微信请求App显示内容", "标题：T \n内容：D \n附带信息：E \n缩略图:12 bytes\n\n", 0},
      {std::make_shared<LaunchFromWXReq>(), "从微信启动", "这是从微信启动的消息", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    base::LogCapture log;
    delegate_->onReq(c.req);
    EXPECT_TRUE(log.contains("支付结果   onReq"));
    auto alerts = driver_.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), c.title);
    EXPECT_EQ(alerts[0]->message(), c.message);
    EXPECT_EQ(alerts[0]->tag(), c.tag);
    ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "OK");
    EXPECT_TRUE(driver_.answerAlert("OK"));
  }
  delegate_->onReq(std::make_shared<BaseReq>());
  EXPECT_TRUE(driver_.alerts().empty());
}

TEST_F(AppDelegateTest, MemoryWarningOnlyLogs) {
  base::LogCapture log;
  app().receiveMemoryWarning();
  EXPECT_TRUE(log.contains("did receiveMemorywarning !!!!!"));
}

}  // namespace
