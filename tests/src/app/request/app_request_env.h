#pragma once
// The request-layer tests' app: AppEnvTest's sandbox with an app package (Info values) as the main
// bundle, and helpers to run the main run loop with deadlines and to catch result notifications.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "src/Config/UserManager.h"
#include "src/app/request/JsonResult.h"
#include "tests/src/Config/app_env.h"

namespace apptest {

// Runs the main run loop (where every report arrives) until `done` or a real-time deadline.
inline bool runMainUntil(const std::function<bool()>& done, double seconds = 15) {
  return base::RunLoop::main()->spinUntil(done, std::chrono::duration<double>(seconds));
}

// Runs the main run loop for a short real time, for checks that something does not happen.
inline void settleMain(double seconds = 0.3) {
  (void)runMainUntil([] { return false; }, seconds);
}

// Records the notifications posted under one name.
class Catcher {
 public:
  explicit Catcher(std::string name) : name_(std::move(name)) {
    token_ = base::NotificationCenter::defaultCenter().addObserverForName(
        name_, base::Value(), [this](const base::Notification& n) { got_.push_back(n.object); });
  }
  ~Catcher() { base::NotificationCenter::defaultCenter().removeObserver(token_.get()); }
  const std::string& name() const { return name_; }
  size_t count() const { return got_.size(); }
  // Waits for the next notification; false at the deadline.
  bool wait(size_t count = 1) {
    return runMainUntil([&] { return got_.size() >= count; });
  }
  const base::Value& last() const { return got_.back(); }
  std::shared_ptr<JsonResult> result() const { return got_.empty() ? nullptr : got_.back().as<JsonResult>(); }

 private:
  std::string name_;
  std::shared_ptr<const void> token_;
  std::vector<base::Value> got_;
};

class AppRequestTest : public AppEnvTest {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox_.installPackage(kInfoPlist)); }
  void TearDown() override {
    restart();
    base::Settings::setShared(nullptr);
  }

  static constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.lingwifi</string>
  <key>CFBundleName</key><string>LingWiFi</string>
  <key>CFBundleShortVersionString</key><string>2.3.1</string>
  <key>CFBundleVersion</key><string>231</string>
</dict>
</plist>
)";

  const std::filesystem::path package_ = sandbox_.packagePath();
};

}  // namespace apptest
