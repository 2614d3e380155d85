#pragma once
// The app launched on the test phone, with a shell whose connect and user pages count their
// onResume calls.

#include <gtest/gtest.h>

#include "platform/base/shared_instance.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "src/Analytics/STAWXO.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/shell/AppDelegate.h"
#include "src/wechat/WXApi.h"
#include "tests/src/app/base/shell_env.h"

class CountingConnectVC : public ConnectVC {
 public:
  void onResume() override { ++resumes; }
  int resumes = 0;
};

class CountingUserMainVC : public UserMainVC {
 public:
  void onResume() override { ++resumes; }
  int resumes = 0;
};

class CountingShell : public MainTabViewController {
 public:
  // What the kits held when the shell first appeared.
  std::optional<std::string> wechatAtAppearance;
  bool appeared = false;

  void viewWillAppear(bool animated) override {
    if (!appeared) wechatAtAppearance = WXApi::registeredAppId();
    appeared = true;
    MainTabViewController::viewWillAppear(animated);
  }
  CountingConnectVC& connect() { return static_cast<CountingConnectVC&>(*connectVc()); }
  CountingUserMainVC& user() { return static_cast<CountingUserMainVC&>(*userMainVc()); }

 protected:
  std::shared_ptr<ConnectVC> makeConnectVC() override { return std::make_shared<CountingConnectVC>(); }
  std::shared_ptr<UserMainVC> makeUserMainVC() override { return std::make_shared<CountingUserMainVC>(); }
};

class TestAppDelegate : public AppDelegate {
 protected:
  std::shared_ptr<MainTabViewController> makeMainTabViewController() override {
    return std::make_shared<CountingShell>();
  }
};

class LaunchedAppTest : public ShellEnvTest {
 protected:
  void SetUp() override {
    ShellEnvTest::SetUp();
    base::resetSharedInstances(base::SharedScope::kApp);
    delegate_ = std::make_shared<TestAppDelegate>();
    app().setDelegate(delegate_);
    ASSERT_TRUE(app().launch());
    driver_.runPending();
  }
  void TearDown() override {
    delegate_.reset();
    ShellEnvTest::TearDown();
  }

  static ui::Application& app() { return ui::Application::sharedApplication(); }
  CountingShell& shell() { return static_cast<CountingShell&>(*delegate_->mainTabViewVc()); }
  std::shared_ptr<ui::NavigationController> nav() {
    return std::dynamic_pointer_cast<ui::NavigationController>(delegate_->window()->rootViewController());
  }
  // The screen on top of the stack once any push animation has ended.
  std::shared_ptr<ui::ViewController> top() {
    driver_.advance(1);
    return nav()->topViewController();
  }
  size_t depth() {
    driver_.advance(1);
    return nav()->viewControllers().size();
  }
  // The app ended in the background and started again by the phone over the same sandbox: every
  // shared instance of the app and its kits goes; the phone (its apps and pasteboards) stays.
  void relaunch() {
    app().enterBackground();
    ui::AlertView::removeAllAlerts();
    app().reset();
    delegate_.reset();
    restart();
    delegate_ = std::make_shared<TestAppDelegate>();
    app().setDelegate(delegate_);
    app().registerURLSchemes(AppDelegate::urlSchemes());
    ASSERT_TRUE(app().launch());
    driver_.runPending();
  }

  std::shared_ptr<AppDelegate> delegate_;
};
