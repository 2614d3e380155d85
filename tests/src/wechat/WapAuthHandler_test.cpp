#include "src/wechat/WapAuthHandler.h"

#include <gtest/gtest.h>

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
    // The app answers its own scheme, as its URL handler does: through the kit.
    device::InstalledApps::shared().install(device::InstalledApps::App{
        "com.example.hotspot", {kApp}, [this](const std::string& url, const std::string&) {
          handled_.push_back(WXApi::handleOpenURL(url, delegate_));
        }});
    window_ = ui::Window::create();
    root_ = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    ASSERT_TRUE(WXApi::registerApp(kApp));
  }
  void TearDown() override {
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
  void waitForPages(size_t count) {
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return loader_->requested.size() >= count; }));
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
};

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
