#pragma once
// A host app logging in through the QQ login kit: the services' world, an app package declaring the
// "rezevaz" + app id scheme, the app installed on the phone routing that scheme to the kit (as a host
// app does), a facade kept with a session delegate that records every callback, and the QQ client.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/shared_instance.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/net/read_stream.h"
#include "platform/ui/alert_view.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQServices/TCOSDKReachability.h"
#include "src/RavuzozOvirIvu_IOS/core/TCOError.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/weblogin/TCWebViewLoadJs.h"
#include "tests/src/QQServices/qq_services_env.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/qq_login.h"
#include "tools/hotspot/tls_front.h"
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
    // The login host over TLS, trusted through the world's own CA.
    std::string why;
    const hotspot::TlsIdentity* identity = &servicesTls_;
    loginServer_ = std::make_unique<hotspot::HttpServer>(
        [this](const hotspot::HttpRequest& r) { return login_.handle(r); });
    ASSERT_TRUE(loginServer_->start(0, &why)) << why;
    ASSERT_TRUE(loginFront_.start(*identity, loginServer_->port(), &why)) << why;
    auto settings = base::Settings::shared()->dictionary().mutableCopy();
    settings->setObject(base::Value(loginFront_.origin()), base::Value(kQQOAuthOriginSetting));
    settings->setObject(base::Value(loginFront_.origin()), base::Value(kQQTokenPageOriginSetting));
    settings->setObject(base::Value(identity->caFile), base::Value(net::kTLSExtraCAFileSetting));
    base::Settings::setShared(std::make_shared<base::Settings>(settings));
    ReachabilityEnvironment::setCurrent(reach_);
    base::resetSharedInstances(base::SharedScope::kApp);
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    device::InstalledApps::shared().reset();
    device::Environment::shared().setSystem("iPhone OS", "8.1");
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
    loginFront_.stop();
    loginServer_->stop();
    base::resetSharedInstances(base::SharedScope::kApp);
    ReachabilityEnvironment::setCurrent(nullptr);
    qqclient::QQClient::uninstall();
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
    oauth->session().setAccessToken(std::nullopt);
    oauth->session().setOpenId(std::nullopt);
    oauth->session().setExpirationDate(std::nullopt);
  }
  // Spins until the app has been opened with `count` URLs (each handled by the kit when this returns).
  bool waitForOpened(size_t count) {
    return base::RunLoop::main()->spinUntil([&] { return opened.size() >= count; });
  }

  testsupport::TempDir pasteboards_{"lw-qq-login-pasteboards"};
  hotspot::QQLogin login_;
  std::unique_ptr<hotspot::HttpServer> loginServer_;
  hotspot::TlsFront loginFront_;
  std::shared_ptr<StaticReachabilityEnvironment> reach_ =
      std::make_shared<StaticReachabilityEnvironment>(kReachabilityFlagReachable);
  std::shared_ptr<RecordingSession> session;
  std::shared_ptr<RezevazOAuth> oauth;
  std::vector<std::string> opened;  // the URLs the app was opened with
};

}  // namespace qqlogintest
