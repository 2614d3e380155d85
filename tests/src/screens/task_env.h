#pragma once
// The launched app on the test phone with a campaign server on loopback whose replies the test
// chooses (it records every request's path and form fields) and the settings of the share roads:
// the download page, the logo on the campaign server ("/logo.png", a small PNG unless the test
// replies otherwise), the Weibo redirect and the registration page's base URL.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "src/Config/HMACSHA1.h"
#include "src/ZqUtils/ZQImage.h"
#include "tests/src/shell/shell_fixture.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"
#include "tools/phone/player.h"

namespace tasktest {

inline constexpr const char* kMissionKey = "mission-test-key";
inline constexpr const char* kDownloadPage = "http://dl.example.test/dl";
inline constexpr const char* kRedirect = "http://weibo.example.test/callback";
inline constexpr const char* kRegisterBase = "http://reg.example.test";

struct Seen {
  std::string path;
  hotspot::FormFields fields;
};

class TaskEnvTest : public LaunchedAppTest {
 protected:
  void SetUp() override {
    LaunchedAppTest::SetUp();
    ASSERT_TRUE(campaign_.start(0));
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kWeChatAppIdSetting, kTestWeChatAppId},
        {kQQAppIdSetting, kTestQQAppId},
        {kWeiboAppKeySetting, kTestWeiboAppKey},
        {kCampaignBaseURLSetting, campaign_.origin()},
        {kMemberBaseURLSetting, kTestMemberBase},
        {kMissionSignKeySetting, kMissionKey},
        {kShareDownloadURLSetting, kDownloadPage},
        {kShareLogoURLSetting, campaign_.origin() + "/logo.png"},
        {kWeiboRedirectURISetting, kRedirect},
        {kRegisterBaseURLSetting, kRegisterBase},
    })));
    auto logo = Compress::createImageWithColor(ui::Color{0.2, 0.8, 0.94, 1}, ui::Rect(0, 0, 57, 57));
    // The app answers its kits' reply schemes, as on the phone.
    app().registerURLSchemes(AppDelegate::urlSchemes());
    reply("/logo.png",
          hotspot::HttpResponse{200, {{"Content-Type", "image/png"}}, ui::pngRepresentation(*logo)->str()});
  }
  void TearDown() override {
    campaign_.stop();
    LaunchedAppTest::TearDown();
  }

  void reply(const std::string& path, hotspot::HttpResponse r) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(r);
  }
  std::vector<Seen> seen(const std::string& path) {
    std::lock_guard lock(mu_);
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (s.path == path) out.push_back(s);
    return out;
  }
  static std::string field(const Seen& s, const char* name) {
    return hotspot::field(s.fields, name).value_or("?");
  }
  // The sign the campaign server expects for a completion's fields.
  static std::string expectedSign(const Seen& s) {
    return HMACSHA1::hashedValue(kMissionKey, "identify=" + field(s, "identify") +
                                                  "param=" + field(s, "param") + "type=" + field(s, "type"));
  }

  void push(const std::shared_ptr<ui::ViewController>& vc) {
    nav()->pushViewController(vc, false);
    driver_.runPending();
  }
  bool until(const std::function<bool()>& done) { return phone::runUntil(driver_, done, 20); }
  bool runFor(double seconds) { return phone::runFor(driver_, seconds, 20); }
  std::string toast() const {
    auto all = driver_.toasts();
    return all.empty() ? std::string() : all.back();
  }

  std::mutex mu_;
  std::map<std::string, hotspot::HttpResponse> replies_;
  std::vector<Seen> seen_;
  hotspot::HttpServer campaign_{[this](const hotspot::HttpRequest& r) {
    std::lock_guard lock(mu_);
    seen_.push_back({r.path, hotspot::parseForm(r.body)});
    auto it = replies_.find(r.path);
    return it != replies_.end() ? it->second : hotspot::HttpResponse::json(404, R"({"status":404})");
  }};
};

}  // namespace tasktest
