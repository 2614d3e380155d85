#pragma once
// A throw-away phone for the WeChat kit's tests: its own sandbox (registration starts the analytics,
// which keeps its store there), a fresh device environment and pasteboards, no network, the virtual
// clock, and a small fake WeChat client that answers the client's schemes, takes the record the kit
// left on the pasteboard (clearing it, as the client does) and keeps what it was opened with.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/application.h"
#include "src/Analytics/STAWXO.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"
#include "src/wechat/AppCommunicate.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WapAuthHandler.h"
#include "src/wechat/WeChatApiUtil.h"
#include "tests/support/app_sandbox.h"

inline constexpr const char* kAppId = "wx0123456789abcdef";
inline constexpr const char* kClientBundle = "com.example.wechat";

// What the fake client received: each URL it was opened with, and the record it found with it.
struct FakeWeChatClient {
  struct Visit {
    std::string url;
    std::shared_ptr<AppCommunicateData> record;
  };
  std::vector<Visit> visits;

  void install(std::vector<std::string> schemes = {"weixin", "wechat"}) {
    device::InstalledApps::shared().install(device::InstalledApps::App{
        kClientBundle, std::move(schemes), [this](const std::string& url, const std::string&) {
          visits.push_back({url, AppCommunicate::appCommunicateDataForAppID(std::string(kAppId))});
        }});
  }
};

// The delegate the kit answers.
struct RecordingDelegate : WXApiDelegate {
  std::vector<std::shared_ptr<BaseReq>> reqs;
  std::vector<std::shared_ptr<BaseResp>> resps;
  void onReq(const std::shared_ptr<BaseReq>& req) override { reqs.push_back(req); }
  void onResp(const std::shared_ptr<BaseResp>& resp) override { resps.push_back(resp); }
};

class WeChatTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = std::make_unique<testsupport::AppSandbox>();
    device::Environment::shared().reset();
    device::InstalledApps::shared().reset();
    device::Pasteboard::resetAll();
    ReachabilityEnvironment::setCurrent(std::make_shared<StaticReachabilityEnvironment>(0u));
    base::Settings::setShared(std::make_shared<base::Settings>(
        base::Dictionary::create({{kWXOpenBaseURLSetting, "https://open.example.test"},
                                  {kWXAppStoreHostSetting, "store.example.test"}})));
  }

  void TearDown() override {
    STAWXO::waitUntilIdle();
    sandbox_.reset();
    ui::Application::sharedApplication().reset();
    device::InstalledApps::shared().reset();
    device::Pasteboard::resetAll();
    ReachabilityEnvironment::setCurrent(nullptr);
    base::Settings::setShared(nullptr);
  }

  // Runs the main loop until the client has been opened `count` times in all.
  void waitForVisits(size_t count) {
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return client_.visits.size() >= count; }));
  }

  // Puts {app id: dictionary} on the general pasteboard, as the client leaves an answer.
  static void leaveRecord(const std::shared_ptr<base::Dictionary>& record,
                          const std::string& appId = kAppId) {
    auto all = base::Dictionary::create({{base::Value(appId), base::Value(record)}});
    auto data = WeChatApiUtil::dataFromPropertyList(base::Value(all));
    ASSERT_TRUE(data);
    device::Pasteboard::general()->setData(*data, kWXPasteboardType);
  }

  base::VirtualClock clock_;
  std::unique_ptr<testsupport::AppSandbox> sandbox_;
  FakeWeChatClient client_;
};
