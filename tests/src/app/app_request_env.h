#pragma once
// A throw-away app installation for the request-layer tests: a sandbox and a keychain folder of
// their own, an app package (Info values) as the main bundle, fresh singletons, and helpers to run
// the main run loop with deadlines and to catch result notifications.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/sandbox.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/security/keychain_store.h"
#include "src/Config/SystemManager.h"
#include "src/Config/UUIDUtilites.h"
#include "src/Config/UserManager.h"
#include "src/app/request/JsonResult.h"

namespace apptest {

// Runs the main run loop (where every report arrives) until `done` or a real-time deadline.
inline bool runMainUntil(const std::function<bool()>& done, double seconds = 15) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    base::RunLoop::main()->runUntil(base::now() + 0.01);
  }
  return true;
}

// Runs the main run loop for a short real time, for checks that something does not happen.
inline void settleMain(double seconds = 0.3) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) base::RunLoop::main()->runUntil(base::now() + 0.01);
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

class AppRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string base = (std::filesystem::temp_directory_path() / "lw-request-test-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(base.data()));
    root_ = base;
    package_ = root_ / "package";
    std::filesystem::create_directories(package_);
    ASSERT_TRUE(
        base::files::writeAtomically((package_ / "Info.plist").string(), std::string_view(kInfoPlist)));
    base::Bundle::setMainBundle(std::make_shared<base::Bundle>(package_.string()));
    security::KeychainStore::setSharedFolderForTesting(root_ / "keychain");
    base::sandbox::setRoot((root_ / "sandbox").string());
    restart();
  }
  void TearDown() override {
    restart();
    base::Settings::setShared(nullptr);
    base::Bundle::setMainBundle(nullptr);
    base::sandbox::setRoot("");
    security::KeychainStore::setSharedFolderForTesting({});
    std::filesystem::remove_all(root_);
  }
  void restart() {
    UserManager::resetSharedManagerForTesting();
    SystemManager::resetSharedManagerForTesting();
    UUIDUtilites::resetForTesting();
    base::UserDefaults::resetStandardUserDefaults();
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

  std::filesystem::path root_, package_;
};

}  // namespace apptest
