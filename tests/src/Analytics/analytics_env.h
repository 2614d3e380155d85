#pragma once
// A throw-away app installation for the analytics tests: an app sandbox of their own, a fresh phone (device
// environment, pasteboards), a static reachability the test sets, the analytics collector on 127.0.0.1 as the
// report endpoint, and hooks that restart the module as a new process would. settle() waits until the
// analytics queues have run everything queued.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/sandbox.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/device/environment.h"
#include "platform/device/pasteboard.h"
#include "platform/security/keychain_store.h"
#include "src/Analytics/STAWXO.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXODataConfig.h"
#include "src/Analytics/STAWXODispatcher.h"
#include "src/Analytics/STAWXOEvent.h"
#include "src/Analytics/STAWXOHelper.h"
#include "src/Analytics/STAWXOSettingKeys.h"
#include "src/Analytics/STAWXOSharedUDID.h"
#include "src/Analytics/STAWXOStore.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"
#include "tests/support/app_sandbox.h"
#include "tools/hotspot/analytics_collector.h"
#include "tools/hotspot/http_server.h"

inline constexpr uint32_t kWifiFlags = kReachabilityFlagReachable;
inline constexpr uint32_t kCellFlags = kReachabilityFlagReachable | kReachabilityFlagIsWWAN;
inline constexpr uint32_t kNoNetworkFlags = 0;

class AnalyticsEnv : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = std::make_unique<testsupport::AppSandbox>([this] { pointAtCollector(); });
    device::Environment::shared().reset();
    device::Pasteboard::resetAll();
    reachability_ = std::make_shared<StaticReachabilityEnvironment>(kWifiFlags);
    ReachabilityEnvironment::setCurrent(reachability_);
    base::Settings::setShared(std::make_shared<base::Settings>(
        base::Dictionary::create({{kSTAWXOReportKeySetting, hotspot::kAnalyticsReportKey}})));
    std::string error;
    collector_ = hotspot::AnalyticsCollector::open((sandbox_->root() / "collector.db").string(),
                                                   hotspot::kAnalyticsReportKey, &error);
    ASSERT_TRUE(collector_) << error;
    server_ = std::make_unique<hotspot::HttpServer>(
        [c = collector_.get()](const hotspot::HttpRequest& r) { return c->handle(r); });
    ASSERT_TRUE(server_->start(0, &error)) << error;
    restart();
  }

  void TearDown() override {
    collector_->setSlow(false);
    settle();
    sandbox_.reset();  // restarts once more: nothing of the module runs on
    server_->stop();
    ReachabilityEnvironment::setCurrent(nullptr);
    base::Settings::setShared(nullptr);
  }

  // A new process over the same files (every analytics singleton forgotten, settings back to
  // their defaults) with the report URL pointed at the collector.
  void restart() { sandbox_->restart(); }
  void pointAtCollector() {
    if (server_) STAWXOConfig::getInstance().setStatReportURL(server_->origin() + "/mstat/report");
  }

  // Waits until the task queue, the store's queue and the upload queue are all idle.
  void settle() { STAWXO::waitUntilIdle(); }

  void setFlags(uint32_t flags) { reachability_->setFlags(flags); }

  // The received events parsed, in arrival order.
  std::vector<base::Value> received() {
    std::vector<base::Value> out;
    for (auto& text : collector_->events()) out.push_back(JSONCodecDeserializing::objectFromJSONString(text));
    return out;
  }
  // The "et" of each received event.
  std::vector<int> receivedTypes() {
    std::vector<int> out;
    for (auto& v : received()) out.push_back(v["et"].intValue());
    return out;
  }
  // Rows of the events table: (status, send_count) in store order.
  std::vector<std::pair<int, int>> storedRows() {
    std::vector<std::pair<int, int>> out;
    for (auto& row :
         STAWXOStore::getInstance().query("select status, send_count from events order by event_id", {}))
      out.emplace_back(std::stoi(*row[0]), std::stoi(*row[1]));
    return out;
  }

  std::unique_ptr<testsupport::AppSandbox> sandbox_;
  std::shared_ptr<StaticReachabilityEnvironment> reachability_;
  std::unique_ptr<hotspot::AnalyticsCollector> collector_;
  std::unique_ptr<hotspot::HttpServer> server_;
};
