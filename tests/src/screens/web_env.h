#pragma once
// The web screens in a window of the test phone, against the hotspot world's mobile site (the static
// host and the other host on loopback) and a portal / configuration server whose replies the test
// chooses. The settings name the site's origin and the portal's as the service's own origins; both
// are served over TLS (the test CA's identity, which the settings tell the phone to trust), as the
// identity headers go over nothing else; the other host is plain http.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/settings.h"
#include "platform/net/cookie_store.h"
#include "platform/net/read_stream.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "src/Config/SystemManager.h"
#include "tests/src/app/base/shell_env.h"
#include "tests/support/test_ca.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/static_host.h"
#include "tools/hotspot/tls_front.h"
#include "tools/hotspot/world.h"
#include "tools/phone/player.h"

namespace webtest {

class WebEnvTest : public ShellEnvTest {
 protected:
  void SetUp() override {
    ShellEnvTest::SetUp();
    net::CookieStore::shared().removeAll();
    ui::WebView::setLoader(nullptr);
    ASSERT_TRUE(siteServer_.start(0));
    ASSERT_TRUE(otherServer_.start(0));
    ASSERT_TRUE(portal_.start(0));
    const auto& ca = testsupport::TestCA::shared();
    const hotspot::TlsIdentity tls{ca.caFile(), ca.serverCertFile(), ca.serverKeyFile()};
    std::string why;
    ASSERT_TRUE(siteFront_.start(tls, siteServer_.port(), &why)) << why;
    ASSERT_TRUE(portalFront_.start(tls, portal_.port(), &why)) << why;
    host_.site().setOtherOrigin(otherServer_.origin());
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kMobileSiteURLSetting, siteFront_.origin()},
        {kMemberBaseURLSetting, siteFront_.origin()},
        {kServiceHostsSetting,
         base::Array::create({base::Value(siteFront_.origin()), base::Value(portalFront_.origin())})},
        {kPortalBaseURLSetting, portalFront_.origin() + "/api"},
        {kConfigServerURLSetting, portalFront_.origin() + "/api2/network/get_cfgserver"},
        {net::kTLSExtraCAFileSetting, ca.caFile()},
        {kCustomerServicePhoneSetting, hotspot::kServicePhone},
        {kWeChatPublicAccountSetting, hotspot::kPublicAccount},
    })));
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
    siteFront_.stop();
    portalFront_.stop();
    siteServer_.stop();
    otherServer_.stop();
    portal_.stop();
    net::CookieStore::shared().removeAll();
    ShellEnvTest::TearDown();
  }

  std::string site(const std::string& path) const { return siteFront_.origin() + path; }

  // A navigation stack with a plain root in a window.
  void show() {
    root_ = std::make_shared<BaseViewController>();
    nav_ = ui::NavigationController::create(root_);
    window_ = ui::Window::create();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    driver_.runPending();
  }
  void push(const std::shared_ptr<ui::ViewController>& vc) {
    nav_->pushViewController(vc, false);
    driver_.runPending();
  }
  std::shared_ptr<ui::ViewController> top() const { return nav_->topViewController(); }

  // Runs the main loop without moving the clock while something is on its way, else 0.05 s at a
  // time, until `done`; false after 20 real seconds.
  bool until(const std::function<bool()>& done) { return phone::runUntil(driver_, done, 20); }
  // `seconds` of virtual time, then until nothing is on its way.
  bool runFor(double seconds) { return phone::runFor(driver_, seconds, 20); }

  // The portal's and the configuration server's reply for a path (default 404).
  void reply(const std::string& path, hotspot::HttpResponse r) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(r);
  }
  std::vector<std::string> portalPaths() {
    std::lock_guard lock(mu_);
    return portalPaths_;
  }

  hotspot::StaticHost host_;
  hotspot::HttpServer siteServer_{[this](const hotspot::HttpRequest& r) { return host_.handle(r); }};
  hotspot::HttpServer otherServer_{
      [this](const hotspot::HttpRequest& r) { return host_.site().handleOther(r); }};
  std::mutex mu_;
  std::map<std::string, hotspot::HttpResponse> replies_;
  std::vector<std::string> portalPaths_;
  hotspot::HttpServer portal_{[this](const hotspot::HttpRequest& r) {
    std::lock_guard lock(mu_);
    portalPaths_.push_back(r.path);
    auto it = replies_.find(r.path);
    return it != replies_.end() ? it->second : hotspot::HttpResponse::json(404, R"({"status":404})");
  }};
  // The site's and the portal's TLS origins.
  hotspot::TlsFront siteFront_, portalFront_;
  std::shared_ptr<BaseViewController> root_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace webtest
