// The account road end to end against the hotspot world's accounts service: registration and
// password reset through the phone, code and password screens (the code read as the user reads
// the SMS), and the log-in screen with the portal's synclogin.

#include <gtest/gtest.h>

#include <ctime>

#include "platform/device/environment.h"
#include "src/screens/ConnectVC.h"
#include "src/screens/InputCodeVC.h"
#include "src/screens/InputPhoneVC.h"
#include "src/screens/UserLoginVC.h"
#include "src/shell/AppDelegate.h"
#include "src/shell/MainTabViewController.h"
#include "tests/src/screens/account_env.h"
#include "tools/hotspot/world.h"

namespace {

class AccountRoadTest : public accounttest::AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // The virtual day starts now (the service in this process keeps the same clock).
    clock_.advanceTo(static_cast<double>(std::time(nullptr)));
    std::string error;
    world_ =
        hotspot::World::start({(root_ / "package").string(), (root_ / "settings.plist").string()}, &error);
    ASSERT_TRUE(world_) << error;
    auto loaded = base::Settings::loadShared(world_->settingsPath());
    ASSERT_TRUE(loaded) << loaded.errorDescription();
  }
  void TearDown() override {
    world_.reset();
    AccountTest::TearDown();
  }

  // From the phone screen of `type` to the code screen, the code as the SMS brings it, and Next.
  void walk(int type, const std::string& phone, const std::string& password) {
    auto vc = show(std::make_shared<InputPhoneVC>(type));
    this->type(vc->phoneField(), phone);
    tap(kInputPhoneNextTag);
    auto code = std::dynamic_pointer_cast<InputCodeVC>(top());
    ASSERT_TRUE(code) << toast();
    auto sms = world_->backend().lastSmsCode(phone);
    ASSERT_TRUE(sms);
    this->type(code->codeField(), *sms);
    this->type(code->passwordField(), password);
    tap(kInputCodeNextTag);
  }
  void expectLoggedInAs(const std::string& phone) {
    EXPECT_TRUE(onRoot());
    auto user = UserManager::sharedManager()->getCurrentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->account(), phone);
    ASSERT_TRUE(user->sid());
    EXPECT_EQ(user->session(), world_->backend().sessionForSid(*user->sid()));
  }

  std::unique_ptr<hotspot::World> world_;
};

TEST_F(AccountRoadTest, RegistrationWithAPasswordHoldingFormCharacters) {
  walk(InputPhoneTypeLogin, "13900000001", "a&b=c%d+e");
  EXPECT_EQ(toast(), "登录成功");
  expectLoggedInAs("13900000001");
  // The account is there, with the password as typed.
  UserManager::sharedManager()->logout();
  auto login = show(std::make_shared<UserLoginVC>());
  type(login->accountField(), "13900000001");
  type(login->passwordField(), "a&b=c%d+e");
  tap(kUserLoginButtonTag);
  EXPECT_EQ(toast(), "登录成功");
  expectLoggedInAs("13900000001");
}

TEST_F(AccountRoadTest, PasswordReset) {
  world_->backend().addAccount("13900000002", "old-password");
  walk(InputPhoneTypeResetPassword, "13900000002", "new-password");
  expectLoggedInAs("13900000002");

  UserManager::sharedManager()->logout();
  auto login = show(std::make_shared<UserLoginVC>());
  type(login->accountField(), "13900000002");
  type(login->passwordField(), "old-password");
  tap(kUserLoginButtonTag);
  EXPECT_EQ(toast(), "用户名或密码错误");
  EXPECT_FALSE(onRoot());
}

TEST_F(AccountRoadTest, RegisteredNumberLogsInThroughThePasswordScreen) {
  world_->backend().addAccount("13900000003", "secret-pw");
  auto vc = show(std::make_shared<InputPhoneVC>(InputPhoneTypeLogin));
  type(vc->phoneField(), "13900000003");
  tap(kInputPhoneNextTag);
  auto pwd = std::dynamic_pointer_cast<InputPwdVC>(top());
  ASSERT_TRUE(pwd);
  type(pwd->passwordField(), "secret-pw");
  tap(kInputPwdNextTag);
  EXPECT_EQ(toast(), "登录成功");
  expectLoggedInAs("13900000003");
}

// A session the service no longer knows: the tap on "上网" is answered 401, the shell logs the user
// out and opens the phone screen, the user logs in again there, and the next tap gets online.
TEST_F(AccountRoadTest, ReloginFromTheConnectionScreenLogsInAgainAndGetsOnline) {
  device::Environment::shared().setWifi(device::WifiNetwork{"LingWiFi-Loopback", "a0:b1:c2:d3:e4:f5"});
  logIn();  // a session the service does not know
  auto& app = ui::Application::sharedApplication();
  auto delegate = AppDelegate::create();
  app.setDelegate(delegate);
  ASSERT_TRUE(app.launch());
  app.becomeActive();
  runFor(3);
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(delegate->window()->rootViewController());
  ASSERT_TRUE(nav);
  auto connect = delegate->mainTabViewVc()->connectVc();
  ASSERT_EQ(connect->networkStatus(), NetworkStatusTqAuthWaiting);

  ASSERT_TRUE(driver_.tapButton("上网"));
  runFor(1);
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  auto phone = std::dynamic_pointer_cast<InputPhoneVC>(nav->topViewController());
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->type(), InputPhoneTypeLogin);
  type(phone->phoneField(), hotspot::kDemoPhone);
  tap(kInputPhoneNextTag);
  auto pwd = std::dynamic_pointer_cast<InputPwdVC>(nav->topViewController());
  ASSERT_TRUE(pwd) << toast();
  type(pwd->passwordField(), hotspot::kDemoPassword);
  tap(kInputPwdNextTag);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  auto user = UserManager::sharedManager()->getCurrentUser();
  ASSERT_TRUE(user && user->sid());
  EXPECT_EQ(user->session(), world_->backend().sessionForSid(*user->sid()));

  runFor(3);  // the screen's checks on showing again
  ASSERT_EQ(connect->networkStatus(), NetworkStatusTqAuthWaiting);
  ASSERT_TRUE(driver_.tapButton("上网"));
  runFor(0.5);
  EXPECT_EQ(connect->networkStatus(), NetworkStatusTqAuthOnline);
  EXPECT_TRUE(world_->backend().isMacAuthorised(world_->deviceMac()));
}

}  // namespace
