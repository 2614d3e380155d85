/*
 * Tests ZQNetWork against a StaticReachabilityEnvironment that the fixture installs. Flags set on
 * that environment drive the change notifications, connectedToNetwork and isExistenceNetwork, and
 * a DeviceFacts subclass supplies the SSID. TearDown resets app-scoped shared instances and clears
 * the current environment, device and shared settings, so the shareNetwork singleton and any
 * settings do not carry over into the next test.
 */
#include "src/Config/ZQNetWork.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "src/ZqUtils/DeviceFacts.h"

namespace {

class ZQNetWorkTest : public testing::Test {
 protected:
  void SetUp() override { ReachabilityEnvironment::setCurrent(environment_); }
  // Shared instances are reset before the environment is cleared, so the singleton built over this
  // test's environment goes first.
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    ReachabilityEnvironment::setCurrent(nullptr);
    DeviceFacts::setCurrent(nullptr);
    base::Settings::setShared(nullptr);
  }
  std::shared_ptr<StaticReachabilityEnvironment> environment_ =
      std::make_shared<StaticReachabilityEnvironment>(kReachabilityFlagReachable);
};

TEST_F(ZQNetWorkTest, RelaysReachabilityChangesWithTheStatus) {
  std::vector<int> statuses;
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      kNetworkStatusChangedNotification, base::Value(),
      [&](const base::Notification& n) { statuses.push_back(n.object.intValue()); });
  auto network = ZQNetWork::shareNetwork();
  // A second call inside one test returns the same instance; only TearDown's reset drops it.
  EXPECT_EQ(ZQNetWork::shareNetwork(), network);
  ASSERT_TRUE(network->reachability());
  EXPECT_EQ(network->reachability()->key(), "InternetConnection");

  // The last of these three changes leaves the flags reachable without WWAN, which the
  // notifications report as status 2.
  environment_->setFlags(kReachabilityFlagReachable | kReachabilityFlagIsWWAN);
  environment_->setFlags(0);
  environment_->setFlags(kReachabilityFlagReachable);
  base::RunLoop::current()->runMode(base::kDefaultRunLoopMode, base::now() + 5, false);
  // Each relay reads the status when it runs, after all three changes.
  EXPECT_EQ(statuses, (std::vector<int>{2, 2, 2}));

  // Reachable with WWAN on its own is reported as status 1, so each status follows the flags read
  // at relay time.
  statuses.clear();
  environment_->setFlags(kReachabilityFlagReachable | kReachabilityFlagIsWWAN);
  base::RunLoop::current()->runMode(base::kDefaultRunLoopMode, base::now() + 5, false);
  EXPECT_EQ(statuses, (std::vector<int>{1}));
}

// Only a reachable flag without ConnectionRequired counts as connected, and WWAN makes no
// difference. Flags that cannot be read (nullopt) count as not connected.
TEST_F(ZQNetWorkTest, ConnectedToNetwork) {
  struct Case {
    std::optional<uint32_t> flags;
    bool want;
  } cases[] = {
      {kReachabilityFlagReachable, true},
      {kReachabilityFlagReachable | kReachabilityFlagIsWWAN, true},
      {kReachabilityFlagReachable | kReachabilityFlagConnectionRequired, false},
      {0, false},
      {std::nullopt, false},  // unreadable
  };
  for (const auto& c : cases) {
    environment_->setFlags(c.flags);
    EXPECT_EQ(ZQNetWork::connectedToNetwork(), c.want);
  }
}

// With no probe host in the shared settings the answer is false whatever the flags say. Once a
// host is set it follows reachability: reachable with WWAN stays true, while ConnectionRequired
// without Reachable gives false.
TEST_F(ZQNetWorkTest, ExistenceNetworkNeedsTheProbeHostSetting) {
  EXPECT_FALSE(ZQNetWork::isExistenceNetwork());
  base::Settings::setShared(std::make_shared<base::Settings>(
      base::Dictionary::create({{kReachabilityProbeHostSetting, "probe.example"}})));
  EXPECT_TRUE(ZQNetWork::isExistenceNetwork());
  environment_->setFlags(kReachabilityFlagReachable | kReachabilityFlagIsWWAN);
  EXPECT_TRUE(ZQNetWork::isExistenceNetwork());
  environment_->setFlags(kReachabilityFlagConnectionRequired);
  EXPECT_FALSE(ZQNetWork::isExistenceNetwork());
}

TEST_F(ZQNetWorkTest, SSIDFromTheDevice) {
  struct Device : DeviceFacts {
    std::optional<std::string> ssid;
    std::optional<std::string> currentSSID() override { return ssid; }
  };
  auto device = std::make_shared<Device>();
  DeviceFacts::setCurrent(device);
  // Both a missing SSID and an empty one give none; any other text is returned as the device
  // reports it.
  EXPECT_FALSE(ZQNetWork::getSSID());
  device->ssid = "";
  EXPECT_FALSE(ZQNetWork::getSSID());
  device->ssid = "CMCC-WEB";
  EXPECT_EQ(ZQNetWork::getSSID(), "CMCC-WEB");
}

}  // namespace
