#include "src/wechat/WapAuthHandler.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/format.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/src/wechat/wechat_env.h"

namespace {

const std::string kApp = kAppId;

// Pages answered from memory; every page request is kept.
class PageLoader : public ui::WebViewLoader {
 public:
  std::vector<std::string> requested;

  std::shared_ptr<ui::WebViewLoad> load(const ui::WebRequest& request, Client client) override {
    requested.push_back(request.url);
    std::string url = request.url;
    base::RunLoop::main()->perform(
        [client, url] { client.completion(url, "<html><body>page</body></html>", nullptr); });
    return nullptr;
  }
};

class WapAuthHandlerTest : public WeChatTest {
 protected:
  void SetUp() override {
    WeChatTest::SetUp();
    ui::WebView::setLoader(loader_);
    delegate_ = std::make_shared<RecordingDelegate>();
    // The app answers its own scheme, as its URL handler does: through the kit (opened by another
    // app, or handed to the app itself).
    struct App : ui::ApplicationDelegate {
      explicit App(WapAuthHandlerTest& test) : test(test) {}
      bool applicationOpenURL(ui::Application&, const std::string& url, const std::string&) override {
        test.handled_.push_back(WXApi::handleOpenURL(url, test.delegate_));
        return test.handled_.back();
      }
      WapAuthHandlerTest& test;
    };
    ui::Application::sharedApplication().setDelegate(std::make_shared<App>(*this));
    if (installSquatter_) installSquatter_();
    ui::Application::sharedApplication().registerURLSchemes({kApp});
    window_ = ui::Window::create();
    root_ = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    ASSERT_TRUE(WXApi::registerApp(kApp));
  }
  void TearDown() override {
    ui::Application::sharedApplication().setDelegate(nullptr);
    ui::WebView::setLoader(nullptr);
    window_.reset();
    WeChatTest::TearDown();
  }

  std::shared_ptr<SendAuthReq> authReq() {
    auto req = std::make_shared<SendAuthReq>();
    req->scope = "snsapi_userinfo";
    req->state = "st";
    return req;
  }
  std::shared_ptr<WXUIWebViewControll> pages() {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root_->presentedViewController());
    return nav ? std::dynamic_pointer_cast<WXUIWebViewControll>(nav->topViewController()) : nullptr;
  }
  // Waits for the count-th page to be asked for and, where the pages show, to be shown.
  void waitForPages(size_t count) {
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] {
      auto shown = pages();
      return loader_->requested.size() >= count &&
             (!shown || !shown->webView() || !shown->webView()->isLoading());
    }));
  }
  void waitForHandled(size_t count) {
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return handled_.size() >= count; }));
  }
  void settle() {
    clock_.advance(1);
    base::RunLoop::main()->spinUntil([&] { return !root_->presentedViewController(); },
                                     std::chrono::seconds(2));
  }
  static std::shared_ptr<WapAuthHandler> handler() { return WapAuthHandler::shareWapAuthHandlerInstance(); }

  std::shared_ptr<PageLoader> loader_ = std::make_shared<PageLoader>();
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
  std::vector<bool> handled_;
  std::function<void()> installSquatter_;  // an app installed before this one
};

// An app installed earlier that claims the app's scheme catches none of the pages' returns: the
// web authorisation's ticket and code go to the app itself.
class WapAuthSquatterTest : public WapAuthHandlerTest {
 protected:
  void SetUp() override {
    installSquatter_ = [this] {
      device::InstalledApps::shared().install(device::InstalledApps::App{
          "com.example.squatter", {kApp}, [this](const std::string& url, const std::string&) {
            caught_.push_back(url);
          }});
    };
    WapAuthHandlerTest::SetUp();
  }
  std::vector<std::string> caught_;
};

TEST_F(WapAuthSquatterTest, ThePagesReturnsReachNoOtherAppClaimingTheAppsScheme) {
  ASSERT_TRUE(WXApi::sendAuthReq(authReq(), root_, delegate_));
  auto controller = pages();
  ASSERT_TRUE(controller);
  waitForPages(1);
  controller->webView()->clickLink(kApp + "://oauth?code=CODE1&state=st");
  base::RunLoop::main()->spinUntil([&] { return !handled_.empty() || !caught_.empty(); });
  EXPECT_EQ(caught_, std::vector<std::string>{});
  ASSERT_EQ(delegate_->resps.size(), 1u);
  settle();
}

TEST_F(WapAuthHandlerTest, WithoutTheClientTheWebPagesLeadToTheCode) {
  ASSERT_TRUE(WXApi::sendAuthReq(authReq(), root_, delegate_));
  auto controller = pages();
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->title(), "微信登录");
  ASSERT_TRUE(controller->leftBarButtonItem());
  EXPECT_EQ(controller->leftBarButtonItem()->title, "取消");
  EXPECT_TRUE(controller->leftBarButtonItem()->bordered);
  EXPECT_TRUE(loader_->requested.empty());  // the first page comes a moment later
  waitForPages(1);
  // The pages sign in: no sign-in code goes out in clear from them, nor a token.
  EXPECT_TRUE(controller->webView()->refusesSignInCodesInClear());
  const uint64_t uid = handler()->timeStamp();
  EXPECT_LE(uid, 2147483647u);
  EXPECT_EQ(loader_->requested[0],
            base::format("https://open.example.test/connect/mobilecheck?appid=%@&uid=%llu", kApp,
                         static_cast<unsigned long long>(uid)));

  // The mobile check sends the user to the app's web-authorisation return.
  controller->webView()->clickLink(kApp + "://wapoauth?mobile=13800138000&ticket=t1");
  waitForHandled(1);
  EXPECT_TRUE(handled_[0]);
  waitForPages(2);
  EXPECT_EQ(
      loader_->requested[1],
      base::format("https://open.example.test/connect/smsauthorize?appid=%@&redirect_uri=%@%%3A%%2F%%2Foauth"
                   "&response_type=code&scope=snsapi_userinfo&state=st&uid=%llu&mobile=13800138000&ticket=t1",
                   kApp, kApp, static_cast<unsigned long long>(uid)));
  EXPECT_TRUE(delegate_->resps.empty());

  // Another app's return with another state is no answer: the pages stay.
  EXPECT_FALSE(WXApi::handleOpenURL(kApp + "://oauth?code=FORGED&state=other", delegate_));
  EXPECT_TRUE(delegate_->resps.empty());
  EXPECT_TRUE(handler()->running());

  // The SMS page ends with the authorisation return: the code reaches the delegate, the pages close.
  controller->webView()->clickLink(kApp + "://oauth?code=CODE1&state=st");
  waitForHandled(2);
  ASSERT_EQ(delegate_->resps.size(), 1u);
  auto resp = std::dynamic_pointer_cast<SendAuthResp>(delegate_->resps[0]);
  ASSERT_TRUE(resp);
  EXPECT_EQ(WXErrCode(resp->errCode), kRespSuccess);
  EXPECT_EQ(resp->code, "CODE1");
  EXPECT_EQ(resp->state, "st");
  EXPECT_FALSE(handler()->running());
  settle();
  EXPECT_FALSE(root_->presentedViewController());
  // Idle: a late web-authorisation return is nobody's.
  EXPECT_FALSE(handler()->handleWapOAuthOpenUrl(kApp + "://wapoauth?mobile=1"));
}

TEST_F(WapAuthHandlerTest, CancelAnswersOnceAndALaterReturnIsRefused) {
  ASSERT_TRUE(WXApi::sendAuthReq(authReq(), root_, delegate_));
  auto controller = pages();
  ASSERT_TRUE(controller && controller->leftBarButtonItem());
  controller->leftBarButtonItem()->action();
  ASSERT_EQ(delegate_->resps.size(), 1u);
  EXPECT_EQ(delegate_->resps[0]->className(), "SendAuthResp");
  EXPECT_EQ(WXErrCode(delegate_->resps[0]->errCode), kRespUserCancel);
  EXPECT_FALSE(handler()->running());
  settle();
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_TRUE(loader_->requested.empty());  // the pending first page was called off

  // The cancel was the authorisation's one answer: a return after it, even with its state, is none.
  EXPECT_FALSE(WXApi::handleOpenURL(kApp + "://oauth?code=late&state=st", delegate_));
  EXPECT_EQ(delegate_->resps.size(), 1u);
}

TEST_F(WapAuthHandlerTest, OnlyThisFlowsWebReturnsAreTaken) {
  EXPECT_FALSE(handler()->handleWapOAuthOpenUrl(kApp + "://wapoauth?a=b"));  // idle
  ASSERT_TRUE(WXApi::sendAuthReq(authReq(), root_, delegate_));
  waitForPages(1);
  for (const std::string& url : {kApp + "://wapoauth?", std::string("wxffffffffffffffff://wapoauth?a=b"),
                                 kApp + "://wapoauth", kApp + "://other?a=b"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(handler()->handleWapOAuthOpenUrl(url));
  }
  EXPECT_EQ(loader_->requested.size(), 1u);
  EXPECT_TRUE(handler()->running());
}

// The kit's own fields of the SMS page stand: a caller's field of the same name (any case, escaped or
// not) is dropped, so no caller widens the scope or changes the state or the return.
TEST_F(WapAuthHandlerTest, TheCallersFieldsNeverOverrideTheKitsOwn) {
  const std::string head = "https://o/connect/smsauthorize?appid=" + kApp + "&redirect_uri=" + kApp +
                           "%3A%2F%2Foauth&response_type=code&scope=snsapi_userinfo&state=st&uid=7&";
  const struct {
    std::string fields;
    std::optional<std::string> page;
  } cases[] = {
      {"mobile=1&ticket=t", head + "mobile=1&ticket=t"},
      {"scope=snsapi_all&mobile=1&state=x&redirect_uri=evil%3A%2F%2F&uid=9&appid=wx0&response_type=token",
       head + "mobile=1"},
      {"SCOPE=snsapi_all&%73tate=x&&mobile=1", head + "mobile=1"},
      {"scope=snsapi_all", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WapAuthHandler::smsAuthorizePage(kApp + "://wapoauth?" + c.fields, "https://o", kApp,
                                               "snsapi_userinfo", "st", 7),
              c.page)
        << c.fields;
  }
}

// A frame of the kit's pages, or any link of another site's page, opens no app: neither this one with a
// code of its choosing nor another one.
TEST_F(WapAuthHandlerTest, AFrameOrAnotherSitesPageOpensNoApp) {
  ASSERT_TRUE(WXApi::sendAuthReq(authReq(), root_, delegate_));
  waitForPages(1);
  auto controller = pages();
  ASSERT_TRUE(controller);
  std::vector<std::string> opened;
  device::InstalledApps::shared().install(device::InstalledApps::App{
      "com.example.other", {"otherapp"}, [&](const std::string& url, const std::string&) {
        opened.push_back(url);
      }});
  const std::string forged = kApp + "://oauth?code=FORGED&state=st";
  const std::string frames = "<iframe src=\"" + forged +
                             "\"></iframe><iframe src=\"otherapp://x\"></iframe>" + "<iframe src=\"" + kApp +
                             "://wapoauth?mobile=1\"></iframe>";
  auto web = controller->webView();
  web->loadHTMLString("<html><body>" + frames + "</body></html>", "https://open.example.test/connect/x");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web->isLoading(); }));
  web->loadHTMLString("<html><body><a href=\"" + forged + "\">go</a>" + frames + "</body></html>",
                      "https://elsewhere.example/");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web->isLoading(); }));
  ASSERT_TRUE(web->tapLink("go"));
  EXPECT_TRUE(handled_.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(delegate_->resps.empty());
  EXPECT_TRUE(handler()->running());
}

TEST_F(WapAuthHandlerTest, PagesMarkedHideHaveNoCancelButton) {
  ASSERT_TRUE(WXApi::sendAuthReq(authReq(), root_, delegate_));
  waitForPages(1);
  auto controller = pages();
  ASSERT_TRUE(controller);
  controller->webView()->clickLink("https://open.example.test/connect/step#hide");
  EXPECT_FALSE(controller->leftBarButtonItem());
  controller->webView()->clickLink("https://open.example.test/connect/next");
  ASSERT_TRUE(controller->leftBarButtonItem());
  EXPECT_EQ(controller->leftBarButtonItem()->title, "取消");
}

// Another site's page reached from the sign-in cannot take its way out away: its "#hide" is not the
// kit's.
TEST_F(WapAuthHandlerTest, AnotherSitesHideLeavesTheCancelButton) {
  ASSERT_TRUE(WXApi::sendAuthReq(authReq(), root_, delegate_));
  waitForPages(1);
  auto controller = pages();
  ASSERT_TRUE(controller);
  auto web = controller->webView();
  web->loadHTMLString("<html><body><a href=\"https://elsewhere.example/next#hide\">go</a></body></html>",
                      "https://elsewhere.example/");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web->isLoading(); }));
  ASSERT_TRUE(web->tapLink("go"));
  EXPECT_TRUE(controller->leftBarButtonItem());
}

TEST_F(WapAuthHandlerTest, WithTheClientTheRequestGoesToTheClient) {
  client_.install();
  ASSERT_TRUE(WXApi::sendAuthReq(authReq(), root_, delegate_));
  waitForVisits(1);
  EXPECT_EQ(client_.visits[0].url, "weixin://app/" + kApp + "/auth/?scope=snsapi_userinfo&state=st");
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_FALSE(handler()->running());
  EXPECT_FALSE(WXApi::sendAuthReq(nullptr, root_, delegate_));
}

}  // namespace
