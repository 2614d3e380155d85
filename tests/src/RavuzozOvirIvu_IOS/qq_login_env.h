#pragma once
// A host app logging in through the QQ login kit: the services' world, an app package declaring the
// "rezevaz" + app id scheme, the app installed on the phone routing that scheme to the kit (as a host
// app does), a facade kept with a session delegate that records every callback, and the QQ client.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/format.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/alert_view.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "src/RavuzozOvirIvu_IOS/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/TCOError.h"
#include "src/RavuzozOvirIvu_IOS/TCWebViewLoadJs.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_services_env.h"
#include "tests/support/temp_dir.h"
#include "tools/qq_client/qq_client.h"

namespace qqlogintest {

inline constexpr const char* kAppId = "1104528960";
inline constexpr const char* kOwnScheme = "rezevaz1104528960";
inline constexpr const char* kAppBundleId = "com.loopback.lingwifi";

inline std::string packagePlist(bool declareScheme, bool withName = true) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.loopback.lingwifi</string>)") +
         (withName ? "<key>CFBundleDisplayName</key><string>小翎WiFi</string>" : "") +
         "<key>CFBundleVersion</key><string>201</string>" +
         (declareScheme ? "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array>"
                          "<string>rezevaz1104528960</string></array></dict></array>"
                        : "") +
         "</dict></plist>";
}

// Every session callback, in order, as a short line.
class RecordingSession : public RezevazSessionDelegate {
 public:
  void rezevazDidLogin() override { events.push_back("login"); }
  void rezevazDidNotLogin(bool cancelled) override { events.push_back(cancelled ? "cancel" : "fail"); }
  void rezevazDidNotNetWork() override { events.push_back("network"); }
  void rezevazDidUpdate(RezevazOAuth&) override { events.push_back("update"); }
  void rezevazFailedUpdate(int32_t reason) override {
    events.push_back(base::format("failedUpdate %d", reason));
  }
  bool sendStoryResponse(const std::shared_ptr<APIResponse>& r) override {
    events.push_back(base::format("sendStoryResponse %d", r->retCode));
    return true;
  }
  bool responseDidReceived(const std::shared_ptr<APIResponse>& r, const std::string& message) override {
    events.push_back(base::format("responseDidReceived %@ %d", message, r->retCode));
    return true;
  }
  std::vector<std::string> events;
};

class QQLoginTest : public QQServicesTest {
 protected:
  void SetUp() override {
    QQServicesTest::SetUp();
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    device::InstalledApps::shared().reset();
    device::Environment::shared().setSystem("iPhone OS", "8.1");
    QQApiDatastore::resetForTesting();
    OpenApi::resetForTesting();
    TCOError::resetForTesting();
    TCWebViewLoadJs::clear();
    ui::AlertView::removeAllAlerts();
    ASSERT_TRUE(sandbox_->installPackage(packagePlist(true)));
    device::InstalledApps::shared().install(
        {kAppBundleId, {kOwnScheme}, [this](const std::string& url, const std::string&) {
           opened.push_back(url);
           RezevazOAuth::HandleOpenURL(url);
         }});
    session = std::make_shared<RecordingSession>();
    oauth = RezevazOAuth::initWithAppId(kAppId, session);
  }
  void TearDown() override {
    oauth.reset();
    qqclient::QQClient::uninstall();
    QQApiDatastore::resetForTesting();
    QQApiLogCloseForTesting();
    OpenApi::resetForTesting();
    TCOError::resetForTesting();
    TCWebViewLoadJs::clear();
    ui::AlertView::removeAllAlerts();
    device::InstalledApps::shared().reset();
    device::Environment::shared().reset();
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
    QQServicesTest::TearDown();
  }
  // Spins until the session has heard `count` callbacks.
  bool waitForEvents(size_t count) {
    return base::RunLoop::main()->spinUntil([&] { return session->events.size() >= count; });
  }
  // Forgets the session (logout would also drop the facade's registration for client logins).
  void clearSession() {
    oauth->setAccessToken(std::nullopt);
    oauth->setOpenId(std::nullopt);
    oauth->setExpirationDate(std::nullopt);
  }
  // Spins until the app has been opened with `count` URLs (each handled by the kit when this returns).
  bool waitForOpened(size_t count) {
    return base::RunLoop::main()->spinUntil([&] { return opened.size() >= count; });
  }

  testsupport::TempDir pasteboards_{"lw-qq-login-pasteboards"};
  std::shared_ptr<RecordingSession> session;
  std::shared_ptr<RezevazOAuth> oauth;
  std::vector<std::string> opened;  // the URLs the app was opened with
};

}  // namespace qqlogintest
