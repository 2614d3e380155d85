#pragma once
// A throw-away phone for the Weibo kit's tests: its own sandbox, a fresh device environment,
// pasteboards and installed apps, the virtual clock, a registered app key, and an app whose URL entry
// hands the kit's callback URLs to WeiboSDK::handleOpenURL with a recording delegate. A fake Weibo
// client answers the probe schemes of its version and keeps the URLs it was opened with.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "tests/support/app_sandbox.h"

inline constexpr const char* kTestAppKey = "2045436852";
inline constexpr const char* kFakeClientBundle = "com.example.weibo";

struct RecordingWeiboDelegate : WeiboSDKDelegate {
  std::vector<std::shared_ptr<WBBaseRequest>> requests;
  std::vector<std::shared_ptr<WBBaseResponse>> responses;
  void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>& r) override { requests.push_back(r); }
  void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& r) override { responses.push_back(r); }
};

// The app: its URL entry gives the kit's URLs to the kit.
struct WeiboHostApp : ui::ApplicationDelegate {
  std::shared_ptr<RecordingWeiboDelegate> delegate = std::make_shared<RecordingWeiboDelegate>();
  std::vector<std::string> opened;
  bool applicationOpenURL(ui::Application&, const std::string& url, const std::string&) override {
    opened.push_back(url);
    return WeiboSDK::handleOpenURL(url, delegate);
  }
};

// Client versions by the schemes they answer.
enum class ClientLevel { None, Basic, SDK21, SDK25 };

class WeiboTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = std::make_unique<testsupport::AppSandbox>();
    device::Environment::shared().reset();
    device::InstalledApps::shared().reset();
    device::Pasteboard::resetAll();
    ui::AlertView::removeAllAlerts();
    base::Settings::setShared(std::make_shared<base::Settings>(
        base::Dictionary::create({{kWeiboDownloadHostSetting, "download.example.test"}})));
    app_ = std::make_shared<WeiboHostApp>();
    ui::Application::sharedApplication().setDelegate(app_);
    ui::Application::sharedApplication().registerURLSchemes({std::string("wb") + kTestAppKey});
  }

  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    ui::AlertView::removeAllAlerts();
    ui::Application::sharedApplication().reset();
    device::InstalledApps::shared().reset();
    device::Pasteboard::resetAll();
    base::Settings::setShared(nullptr);
    sandbox_.reset();
  }

  void useSystem(const char* version) { device::Environment::shared().setSystem("iPhone OS", version); }

  // Installs the fake client answering the schemes of `level`; what it is opened with goes to visits_.
  void installClient(ClientLevel level) {
    std::vector<std::string> schemes;
    if (level != ClientLevel::None) schemes.push_back("weiboapp");
    if (level == ClientLevel::SDK21 || level == ClientLevel::SDK25) schemes.push_back("weibosdk");
    if (level == ClientLevel::SDK25) schemes.push_back("weibosdk2.5");
    device::InstalledApps::shared().uninstall(kFakeClientBundle);
    if (schemes.empty()) return;
    device::InstalledApps::shared().install(device::InstalledApps::App{
        kFakeClientBundle, schemes,
        [this](const std::string& url, const std::string&) { visits_.push_back(url); }});
  }

  bool spinUntil(const std::function<bool()>& done) { return base::RunLoop::main()->spinUntil(done); }

  base::VirtualClock clock_;
  std::unique_ptr<testsupport::AppSandbox> sandbox_;
  std::shared_ptr<WeiboHostApp> app_;
  std::vector<std::string> visits_;
};
