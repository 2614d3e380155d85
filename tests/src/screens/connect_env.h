#pragma once
// The connection screen in a window of the test phone, against a scripted back end on loopback:
// one HttpTestServer over TLS plays the probe site ("/probe"), the portal client ("/api/..."), the
// configuration and node servers ("/cfg", "/node") and the campaign server. Each path answers
// what the test put in `replies` (HTTP 404 when nothing), so every reply of the road can be
// chosen. Waits run the main loop on the virtual clock, which stands still while a request of the
// screen is on its way; every wait has a real-time deadline.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/base/settings.h"
#include "platform/net/read_stream.h"
#include "platform/ui/window.h"
#include "src/Config/SettingKeys.h"
#include "src/screens/ConnectVC.h"
#include "tests/src/app/base/shell_env.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_ca.h"
#include "tools/phone/player.h"

namespace connecttest {

inline constexpr const char* kPortalPrefix = "http://portal.example.test?";

struct Activity {
  base::Value data;
  int tag;
};

class RecordingDelegate : public ConnectVCDelegate {
 public:
  void startActivityFromConnectVC(const base::Value& data, int tag) override { calls.push_back({data, tag}); }
  std::vector<Activity> calls;
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline Reply json(const std::string& body) {
  return {200, body, {{"Content-Type", "application/json; charset=utf-8"}}};
}
inline Reply redirect(int status, const std::string& location) {
  return {status, "<html>moved</html>", {{"Location", location}}};
}

class ConnectTest : public ShellEnvTest {
 protected:
  void SetUp() override {
    ShellEnvTest::SetUp();
    server_.setHandler([this](const testsupport::ReceivedRequest& r) {
      std::lock_guard lock(mu_);
      std::string path = r.target.substr(0, r.target.find('?'));
      auto it = replies_.find(path);
      if (it == replies_.end()) return testsupport::HttpTestServer::response(404, "{}");
      return testsupport::HttpTestServer::response(it->second.status, it->second.body, it->second.headers);
    });
    setProbeURL(server_.url("/probe"));
    device::Environment::shared().setWifi(device::WifiNetwork{"TestNet", "a0:b1:c2:d3:e4:f5"});
    logIn();
  }
  void setProbeURL(const std::string& probe) {
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kProbeURLSetting, probe},
        {kPortalBaseURLSetting, server_.url("/api").c_str()},
        {kCampaignBaseURLSetting, server_.url("").c_str()},
        {kConfigServerURLSetting, server_.url("/cfg")},
        {kPortalEntryPrefixSetting, kPortalPrefix},
        {net::kTLSExtraCAFileSetting, testsupport::TestCA::shared().caFile()},
    })));
  }
  void TearDown() override {
    window_.reset();
    vc_.reset();
    ShellEnvTest::TearDown();
  }

  void reply(const std::string& path, Reply r) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(r);
  }
  // The gateway's redirect with all four parameters.
  static std::string gatewayLocation() {
    return "http://10.1.0.1:2060/"
           "login?gw_address=10.1.0.1&gw_port=2060&gw_id=gw-7&mac=aa:bb:cc:dd:ee:ff&url=x";
  }
  static std::string statusBody(const std::string& max, int online) {
    std::string devices;
    for (int i = 0; i < online; ++i)
      devices += std::string(i ? "," : "") + R"({"clientId":"c)" + std::to_string(i) +
                 R"(","method":"iPhone","beginTime":"10:0)" + std::to_string(i) + R"("})";
    return R"({"status":200,"message":"ok","data":{)" +
           (max.empty() ? "" : R"("maxdevicecount":)" + max + ",") + R"("onlinedevices":[)" + devices + "]}}";
  }

  // Shows the screen in a window (the view loads) without resuming it: as in the tab shell, its
  // view sits inside another screen's, so it gets no appearance callbacks of its own.
  void show() {
    vc_ = std::make_shared<ConnectVC>();
    vc_->setDelegate(delegate_);
    auto root = std::make_shared<ui::ViewController>();
    root->view()->setFrame(ui::Rect(0, 0, 320, 568));
    vc_->view()->setFrame(ui::Rect(0, 0, 320, 568 - 50));
    root->view()->addSubview(vc_->view());
    window_ = ui::Window::create();
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    driver_.runPending();
  }
  // Shows the screen, resumes it and lets the first probe, the Wi-Fi check and the node request
  // run.
  void launch() {
    show();
    vc_->onResume();
    runFor(3);
  }

  bool runUntil(const std::function<bool()>& done, double realSeconds = 20) {
    return phone::runUntil(driver_, done, realSeconds);
  }
  // `seconds` of virtual time, then until no request is on its way. The real-time limit only ends a
  // run that hangs: ten virtual minutes of timers took over 20 s on a loaded machine.
  void runFor(double seconds) { ASSERT_TRUE(phone::runFor(driver_, seconds, 120)); }

  std::vector<testsupport::ReceivedRequest> requestsTo(const std::string& path) const {
    std::vector<testsupport::ReceivedRequest> out;
    for (auto& r : server_.requests())
      if (r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
    return out;
  }
  std::string label(int tag) const {
    auto l = std::dynamic_pointer_cast<ui::Label>(vc_->view()->viewWithTag(tag));
    return l ? l->text() : "(none)";
  }
  bool dialogShown() const { return vc_->mutiDeviceView() && vc_->mutiDeviceView()->superview(); }
  void tapConnect() {
    ASSERT_TRUE(driver_.tapTag(kConnectButtonTag));
    runFor(0.5);
  }

  // Over TLS with the test CA's identity: the back end's calls carry the identity headers only so.
  testsupport::HttpTestServer server_{testsupport::HttpTestServer::TLS{
      testsupport::TestCA::shared().serverCertFile(), testsupport::TestCA::shared().serverKeyFile()}};
  std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<ConnectVC> vc_;
  std::shared_ptr<ui::Window> window_;
};

// Counts the notifications posted under one name.
class Counter {
 public:
  explicit Counter(std::string name) {
    token_ = base::NotificationCenter::defaultCenter().addObserverForName(
        std::move(name), base::Value(), [this](const base::Notification&) { ++count; });
  }
  ~Counter() { base::NotificationCenter::defaultCenter().removeObserver(token_.get()); }
  int count = 0;

 private:
  std::shared_ptr<const void> token_;
};

}  // namespace connecttest
