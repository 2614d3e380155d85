#pragma once
// The speed-test screens in a window of the test phone, against the hotspot world's static host
// (the paced "/test.zip") and a portal server on loopback whose speed-report reply the test chooses.
// The virtual clock stands still unless the test moves it; waits have a real-time deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/settings.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "src/app/request/BackendSettings.h"
#include "src/screens/NetworkSpeedVC.h"
#include "tests/src/app/base/shell_env.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/static_host.h"

namespace speedtest {

class SpeedEnvTest : public ShellEnvTest {
 protected:
  void SetUp() override {
    ShellEnvTest::SetUp();
    ASSERT_TRUE(staticServer_.start(0));
    ASSERT_TRUE(portal_.start(0));
    setStaticHost(staticServer_.origin());
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
    vc_.reset();
    staticServer_.stop();
    portal_.stop();
    ShellEnvTest::TearDown();
  }

  void setStaticHost(const std::string& origin) {
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kStaticHostURLSetting, origin},
        {kPortalBaseURLSetting, portal_.origin() + "/api"},
    })));
  }
  void setPortalReply(hotspot::HttpResponse reply) {
    std::lock_guard lock(mu_);
    portalReply_ = std::move(reply);
  }

  // A navigation stack with a plain root and the speed-test screen on top.
  void show() {
    nav_ = ui::NavigationController::create(std::make_shared<BaseViewController>());
    window_ = ui::Window::create();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    vc_ = std::make_shared<NetworkSpeedVC>();
    nav_->pushViewController(vc_, false);
    driver_.runPending();
  }

  // Runs the main loop without moving the clock until `done`; false after 20 real seconds.
  bool until(const std::function<bool()>& done) {
    return driver_.runUntil(done, std::chrono::seconds(20), [] { return true; });
  }

  std::string operateTitle() const { return vc_->operateButton()->currentTitle().value_or(""); }

  hotspot::StaticHost host_;
  hotspot::HttpServer staticServer_{[this](const hotspot::HttpRequest& r) { return host_.handle(r); }};
  std::mutex mu_;
  hotspot::HttpResponse portalReply_ = hotspot::HttpResponse::json(200, R"({"status":200,"message":"ok"})");
  std::vector<hotspot::HttpRequest> reports_;
  hotspot::HttpServer portal_{[this](const hotspot::HttpRequest& r) {
    std::lock_guard lock(mu_);
    reports_.push_back(r);
    return portalReply_;
  }};
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<NetworkSpeedVC> vc_;
};

}  // namespace speedtest
