/*
 * Gives each shell test a reset device environment and installed-apps list, and a settings object
 * holding only fixed test values. Teardown clears app-scoped shared instances, alerts, the
 * application and settings, then calls restart(). The clock, measurer and driver are members built
 * with the fixture, so they exist before SetUp and last through TearDown; logIn is a helper for
 * tests that need a signed-in user.
 */
#pragma once
// A throw-away phone for the shell's tests: its own sandbox and keychain folder, a settings file's
// worth of deployment values, a fresh device environment (320 x 568 points), the virtual clock and
// a fixed-advance text measurer, so sizes and times are exact.

#include <gtest/gtest.h>

#include <string>

#include "platform/base/clock.h"
#include "platform/base/collections.h"
#include "platform/base/notification_center.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_measurer.h"
#include "src/Config/SettingKeys.h"
#include "src/Config/UserManager.h"
#include "src/app/base/ZQToast.h"
#include "tests/src/Config/app_env.h"

inline constexpr const char* kTestWeChatAppId = "wx0123456789abcdef";
inline constexpr const char* kTestQQAppId = "100424468";  // 0x05FC5B14
inline constexpr const char* kTestQQScheme = "QQ05FC5B14";
inline constexpr const char* kTestWeiboAppKey = "2045436852";
inline constexpr const char* kTestCampaignBase = "http://act.example.test";
inline constexpr const char* kTestMemberBase = "http://vip.example.test";

class ShellEnvTest : public AppEnvTest {
 protected:
  void SetUp() override {
    device::Environment::shared().reset();
    device::InstalledApps::shared().reset();
    // The settings are replaced whole, so any key not listed here reads as unset for the test.
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kWeChatAppIdSetting, kTestWeChatAppId},
        {kQQAppIdSetting, kTestQQAppId},
        {kWeiboAppKeySetting, kTestWeiboAppKey},
        {kCampaignBaseURLSetting, kTestCampaignBase},
        {kMemberBaseURLSetting, kTestMemberBase},
        {kPaymentSignKeySetting, "5b0e7c3a91d2f468e0a7c4b1d93f2e86"},
        {kWeChatMerchantIdSetting, "1234567890"},
        {kWeChatPrepayIdSetting, "wx20240101000000aaaabbbbccccdddd0000"},
    })));
  }

  // Cleared so that state held by shared objects, alerts or the application in one test does not
  // reach the next.
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    ui::AlertView::removeAllAlerts();
    ui::Application::sharedApplication().reset();
    base::Settings::setShared(nullptr);
    restart();
  }

  void logIn() {
    UserManager::sharedManager()->setCurrentUser(base::Value(base::Dictionary::create(
        {{"account", "13800138000"}, {"pwd", "pw"}, {"session", "0123456789abcdef0123456789abcdef"}})));
    // An ASSERT in a void helper only returns from logIn, so a caller goes on after a failed login
    // unless it checks for a fatal failure.
    ASSERT_TRUE(UserManager::sharedManager()->checkUserIsLogin());
  }

  // Members are built in this order and torn down in reverse, so the clock outlives the driver.
  base::VirtualClock clock_;
  // At the size-16 font the toast test uses, four characters measure 32 points, so widths come out
  // exact.
  ui::ScopedTextMeasurer measurer_{std::make_shared<ui::FixedAdvanceTextMeasurer>()};
  ui::TestDriver driver_;
};
