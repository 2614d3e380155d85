#pragma once
// The Weibo kit's tests against the hotspot world: a WeiboTest phone whose settings are the world's,
// with the app registered under the world's app key and its install id fetched, so every signed call
// carries the aid as on a real phone.

#include <memory>
#include <string>

#include "platform/base/notification_center.h"
#include "src/WeiboSDK/WBAidManager.h"
#include "src/WeiboSDK/WBSDKSharedUDID.h"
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
    WBSDKHelpers::resetForTesting();
    WBSDKSharedUDID::engine().resetCacheForTesting();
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
