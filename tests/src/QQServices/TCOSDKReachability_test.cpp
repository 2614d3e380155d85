// TCOSDKReachability: flags to status, keys and equality, and the shared status with its
// notifications, over the process's reachability environment.

#include "src/QQServices/TCOSDKReachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"
#include "src/Libs/Reachability/Reachability.h"

namespace {

// These are short aliases for the reachability flag bits, so that the case table below fits on a
// few lines.
constexpr uint32_t R = kReachabilityFlagReachable;
constexpr uint32_t T = kReachabilityFlagTransientConnection;
constexpr uint32_t C = kReachabilityFlagConnectionRequired;
constexpr uint32_t W = kReachabilityFlagIsWWAN;
constexpr uint32_t D = kReachabilityFlagIsDirect;
constexpr uint32_t L = kReachabilityFlagIsLocalAddress;
constexpr uint32_t OT = kReachabilityFlagConnectionOnTraffic;
constexpr uint32_t I = kReachabilityFlagInterventionRequired;

// Installs a static reachability environment and clears app-scoped shared instances both before
// and after each test. This stops monitors and the shared status from carrying over between tests.
class TCOSDKReachabilityTest : public testing::Test {
 protected:
  void SetUp() override {
    ReachabilityEnvironment::setCurrent(env_);
    base::resetSharedInstances(base::SharedScope::kApp);
  }
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    ReachabilityEnvironment::setCurrent(nullptr);
  }
  // Every test starts with only the reachable bit set.
  std::shared_ptr<StaticReachabilityEnvironment> env_ = std::make_shared<StaticReachabilityEnvironment>(R);
};

TEST_F(TCOSDKReachabilityTest, FlagsGiveTheStatus) {
  auto internet = TCOSDKReachability::reachabilityForInternetConnection();
  auto wifi = TCOSDKReachability::reachabilityForLocalWiFi();
  struct Case {
    uint32_t flags;
    // The statuses follow the rows R→2 and R|W→1, which the shared-status test identifies as WiFi
    // and WWAN, while 0 means not reachable.
    int internet, localWiFi;
  } cases[] = {
      {0, 0, 0},          {W, 0, 0},      {R, 2, 0},         {R | W, 1, 0}, {R | T | C, 0, 0},
      {R | C, 2, 0},      {R | OT, 0, 0}, {R | T, 2, 0},     {R | D, 2, 2}, {R | D | L | T | C, 0, 2},
      {R | C | OT, 2, 0}, {R | I, 0, 0},  {R | W | D, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    env_->setFlags(c.flags);
    EXPECT_EQ(internet->currentReachabilityStatus(), c.internet);
    EXPECT_EQ(wifi->currentReachabilityStatus(), c.localWiFi);
    // The monitor reports the raw flags unchanged, whatever status they map to.
    EXPECT_EQ(internet->reachabilityFlags(), c.flags);
  }
  // When the environment has no flags to give, the status is not reachable and the flags read as
  // zero.
  env_->setFlags(std::nullopt);
  EXPECT_EQ(internet->currentReachabilityStatus(), TCOSDKNotReachable);
  EXPECT_EQ(internet->reachabilityFlags(), 0u);

  // The three query methods each test one bit, independently of the status those flags produce.
  env_->setFlags(R | C | OT | I);
  EXPECT_TRUE(internet->isConnectionRequired());
  EXPECT_TRUE(internet->isConnectionOnDemand());
  EXPECT_TRUE(internet->isInterventionRequired());
}

TEST_F(TCOSDKReachabilityTest, KeysAndEquality) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "10.0.0.1", &a.sin_addr);
  // A monitor made from an address uses the dotted address text as its key, while the two special
  // monitors use fixed keys.
  EXPECT_EQ(TCOSDKReachability::reachabilityWithAddress(a)->key(), "10.0.0.1");
  EXPECT_EQ(TCOSDKReachability::reachabilityForInternetConnection()->key(), "TCOSDKInternetConnection");
  EXPECT_EQ(TCOSDKReachability::reachabilityForLocalWiFi()->key(), "TCOSDKLocalWiFiConnection");
  auto one = TCOSDKReachability::reachabilityWithHostName("openmobile.example");
  auto two = TCOSDKReachability::reachabilityWithHostName("openmobile.example");
  EXPECT_TRUE(one->isEqual(*two));
  EXPECT_FALSE(one->isEqual(*TCOSDKReachability::reachabilityWithHostName("other.example")));
  // An empty host name yields no monitor at all.
  EXPECT_FALSE(TCOSDKReachability::reachabilityWithHostName(""));
}

TEST_F(TCOSDKReachabilityTest, SharedStatusFollowsChangesAndPostsThePublicName) {
  // Notifications are delivered on the main run loop, so this thread must be marked as the main
  // one before spinning it below.
  base::RunLoop::setMainThread();
  int publicPosts = 0, otherPosts = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  auto o1 = center.addObserverForName(kTCOSDKPublicReachabilityChangedNotification, base::Value(),
                                      [&](const base::Notification&) { ++publicPosts; });
  auto o2 = center.addObserverForName(kTCOSDKReachabilityChangedNotification, base::Value(),
                                      [&](const base::Notification&) { ++otherPosts; });
  auto host = TCOSDKReachability::reachabilityWithHostName("openmobile.example");
  ASSERT_TRUE(host->startNotifier());

  env_->setFlags(R | W);
  EXPECT_EQ(TCOSDKReachability::networkStatus(), TCOSDKReachableViaWWAN);
  env_->setFlags(R);
  EXPECT_EQ(TCOSDKReachability::networkStatus(), TCOSDKReachableViaWWAN);  // kept until the change arrives
  // The wait needs two posts under the kit's name but only one under the public name, and the
  // shared status changes only once these have been delivered.
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return publicPosts == 1 && otherPosts == 2; }));
  EXPECT_EQ(TCOSDKReachability::networkStatus(), TCOSDKReachableViaWiFi);
  center.removeObserver(o1.get());
  center.removeObserver(o2.get());
}

TEST_F(TCOSDKReachabilityTest, TheLocalWiFiRuleFollowsTheKey) {
  auto internet = TCOSDKReachability::reachabilityForInternetConnection();
  // The local WiFi rule depends on the key, not on the factory used: with the WiFi key, R|W gives
  // not reachable and R|D gives WiFi.
  internet->setKey(kTCOSDKLocalWiFiConnectionKey);
  EXPECT_EQ(internet->networkStatusForFlags(R | W), TCOSDKNotReachable);
  EXPECT_EQ(internet->networkStatusForFlags(R | D), TCOSDKReachableViaWiFi);
  auto wifi = TCOSDKReachability::reachabilityForLocalWiFi();
  wifi->setKey("elsewhere");
  EXPECT_EQ(wifi->networkStatusForFlags(R | W), TCOSDKReachableViaWWAN);
  // The hash follows the key as well, so this retargeted monitor hashes like a fresh local WiFi
  // monitor.
  EXPECT_EQ(internet->hash(), TCOSDKReachability::reachabilityForLocalWiFi()->hash());
}

TEST_F(TCOSDKReachabilityTest, AChangePostsOnlyTheKitsNameWithTheKitsMonitor) {
  base::RunLoop::setMainThread();
  std::vector<TCOSDKReachability*> senders;  // not owning
  int appPosts = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  auto o1 = center.addObserverForName(
      kTCOSDKReachabilityChangedNotification, base::Value(),
      [&](const base::Notification& n) { senders.push_back(n.object.as<TCOSDKReachability>().get()); });
  // Counts posts under the app's own reachability name, to show that the kit's monitors never use
  // it.
  auto o2 = center.addObserverForName(kReachabilityChangedNotification, base::Value(),
                                      [&](const base::Notification&) { ++appPosts; });
  auto wifi = TCOSDKReachability::reachabilityForLocalWiFi();
  ASSERT_TRUE(wifi->startNotifier());
  env_->setFlags(R | D);
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return !senders.empty(); }));
  ASSERT_EQ(senders.size(), 1u);
  // The notification's object is the started monitor itself.
  EXPECT_EQ(senders[0], wifi.get());
  EXPECT_EQ(appPosts, 0);

  // Stopped, or gone: nothing more.
  wifi->stopNotifier();
  // This change happens while the monitor is stopped.
  env_->setFlags(R);
  ASSERT_TRUE(wifi->startNotifier());
  // The monitor is started again, then released before the next change.
  wifi.reset();
  env_->setFlags(R | W);
  auto host = TCOSDKReachability::reachabilityWithHostName("openmobile.example");
  ASSERT_TRUE(host->startNotifier());
  env_->setFlags(R);
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return senders.size() == 2; }));
  // The second sender is the host monitor, which shows that the stopped and the released WiFi
  // monitor posted nothing in between.
  EXPECT_EQ(senders[1], host.get());
  EXPECT_EQ(appPosts, 0);
  center.removeObserver(o1.get());
  center.removeObserver(o2.get());
}

}  // namespace
