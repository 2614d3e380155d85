#pragma once
// The Weibo kit's tests against the hotspot world: a WeiboTest phone whose settings are the world's,
// with the app registered under the world's app key and its install id fetched, so every signed call
// carries the aid as on a real phone.

#include <memory>
#include <string>

#include "platform/base/notification_center.h"
#include "platform/base/shared_instance.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "src/WeiboSDK/network/WBAidManager.h"
#include "src/WeiboSDK/network/WBSDKSharedUDID.h"
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"
#include "tests/src/WeiboSDK/weibo_env.h"
#include "tools/hotspot/world.h"

// The world started on loopback for a WeiboTest phone, its settings loaded and the device identifier
// caches reset; nothing registered yet.
class WeiboWorldPhoneTest : public WeiboTest {
 protected:
  void SetUp() override {
    WeiboTest::SetUp();
    ASSERT_TRUE(sandbox_->installPackage(
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        R"(<key>CFBundleIdentifier</key><string>com.lingwifi.app</string>)" +
        packageKeys() + R"(<key>CFBundleDisplayName</key><string>App</string></dict></plist>)"));
    std::string error;
    world_ = hotspot::World::start(
        {sandbox_->packagePath().string(), (sandbox_->root() / "settings.plist").string(), 2}, &error);
    ASSERT_TRUE(world_) << error;
    ASSERT_TRUE(base::Settings::loadShared(world_->settingsPath()));
    base::resetSharedInstances(base::SharedScope::kApp);
  }
  void TearDown() override {
    world_.reset();
    WeiboTest::TearDown();
  }
  // More keys of the app package's property list.
  virtual std::string packageKeys() const { return ""; }

  std::unique_ptr<hotspot::World> world_;
};

// The same with the app registered under the world's app key and its install id fetched.
class WeiboWorldTest : public WeiboWorldPhoneTest {
 protected:
  void SetUp() override {
    WeiboWorldPhoneTest::SetUp();
    ASSERT_TRUE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
    ASSERT_TRUE(spinUntil([] { return WeiboSDK::getWeiboAid().has_value(); }));
  }
  hotspot::WeiboApi& api() { return world_->weiboApi(); }
  // The world's record of the last Open API call.
  hotspot::WeiboApi::Call lastCall() {
    auto calls = api().calls();
    return calls.empty() ? hotspot::WeiboApi::Call{} : calls.back();
  }
};

// The same with a key window whose root view controller the kit presents its pages on.
class WeiboPageWorldTest : public WeiboWorldTest {
 protected:
  void SetUp() override {
    WeiboWorldTest::SetUp();
    window_ = ui::Window::create();
    root_ = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    window_.reset();
    root_.reset();
    WeiboWorldTest::TearDown();
  }
  // Plants the close address `url` on `page` as a frame's navigation (refused at once) and as a link
  // tapped on another site's page shown in the page's own view, where nothing may follow from it.
  void plantCloseFromAFrameAndAnotherSite(WBSDKBasicWebViewController& page, const std::string& url) {
    ui::WebRequest planted;
    planted.url = url;
    planted.isFrame = true;
    EXPECT_FALSE(page.wbsdk_webViewShouldStartLoadWithRequest(*page.webView(), planted,
                                                              ui::WebViewNavigationType::Other));
    // The other site's page is shown as it is, not re-issued, with the close address as a link.
    auto web = page.webView()->internalWebView();
    web->setDelegate({});
    web->loadHTMLString("<a href=\"" + url + "\">win</a>", "https://elsewhere.example/");
    ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
    web->setDelegate(page.webView());
    ASSERT_TRUE(web->tapLink("win"));
  }
  // The kit page of type Page presented on the root, once it has loaded a page that holds `text`.
  template <class Page>
  std::shared_ptr<Page> presentedPageShowing(const std::string& text) {
    std::shared_ptr<Page> page;
    EXPECT_TRUE(spinUntil([&] {
      auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root_->presentedViewController());
      page = nav ? std::dynamic_pointer_cast<Page>(nav->topViewController()) : nullptr;
      return page && page->isViewLoaded() && !page->webView()->internalWebView()->isLoading() &&
             page->webView()->internalWebView()->html().find(text) != std::string::npos;
    })) << text;
    return page;
  }

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
};

// The same on a phone without the Weibo client, so the kit shows its own pages, with a token the world
// issued to its user.
class WeiboWebPageWorldTest : public WeiboPageWorldTest {
 protected:
  void SetUp() override {
    WeiboPageWorldTest::SetUp();
    installClient(ClientLevel::None);
    token_ = api().issueToken(hotspot::kWeiboLoopbackUid);
  }
  hotspot::WeiboApi::TokenPair token_;
};
