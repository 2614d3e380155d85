/*
 * Tests Reachability against a StaticReachabilityEnvironment that the fixture installs as the
 * current environment, so every instance made in a test reads its flags from environment_. The
 * tests cover how flags map to a NetworkStatus for the internet and local-WiFi instances, how keys
 * and equality work, and how the flag queries read the current flags. The last test checks that
 * change notifications are posted on the thread whose run loop started the notifier, and are
 * dropped once the notifier is stopped or the instance is destroyed.
 */
#include "src/Libs/Reachability/Reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/clock.h"
#include "platform/base/notification_center.h"

namespace {

// Shorthand for the reachable flag, ORed with the other flags in the case tables.
constexpr uint32_t R = kReachabilityFlagReachable;

class ReachabilityTest : public testing::Test {
 protected:
  // The environment has to be current before a test body creates instances; TearDown clears it, so
  // the next test's SetUp installs its own fresh environment.
  void SetUp() override { ReachabilityEnvironment::setCurrent(environment_); }
  void TearDown() override { ReachabilityEnvironment::setCurrent(nullptr); }

  // Runs the calling thread's loop until its queued deliveries are done.
  void drain() { base::RunLoop::current()->runMode(base::kDefaultRunLoopMode, base::now() + 5, false); }

  // Starts with only the reachable flag set. setFlags takes an optional, and nullopt stands for
  // flags that cannot be read.
  std::shared_ptr<StaticReachabilityEnvironment> environment_ =
      std::make_shared<StaticReachabilityEnvironment>(R);
  // Set by the notifier test to its thread's run loop and compared inside the observer.
  std::shared_ptr<base::RunLoop> loop_;
};

TEST_F(ReachabilityTest, StatusFromFlags) {
  auto internet = Reachability::reachabilityForInternetConnection();
  auto local = Reachability::reachabilityForLocalWiFi();
  // Expected status for each flag set. Without kReachabilityFlagIsDirect the local-WiFi instance
  // always answers NotReachable, for example R|IsWWAN gives ReachableViaWWAN for the internet
  // instance and NotReachable for the local one. Intervention or on-demand flags make both
  // NotReachable even with R set.
  struct Case {
    uint32_t flags;
    NetworkStatus internet, localWiFi;
  } cases[] = {
      {0, NotReachable, NotReachable},
      {kReachabilityFlagIsWWAN, NotReachable, NotReachable},
      {R, ReachableViaWiFi, NotReachable},
      {R | kReachabilityFlagIsWWAN, ReachableViaWWAN, NotReachable},
      {R | kReachabilityFlagIsDirect, ReachableViaWiFi, ReachableViaWiFi},
      {R | kReachabilityFlagIsLocalAddress | kReachabilityFlagIsDirect, ReachableViaWiFi, ReachableViaWiFi},
      {R | kReachabilityFlagTransientConnection | kReachabilityFlagConnectionRequired, NotReachable,
       NotReachable},
      {R | kReachabilityFlagTransientConnection, ReachableViaWiFi, NotReachable},
      {R | kReachabilityFlagConnectionRequired | kReachabilityFlagConnectionOnTraffic, ReachableViaWiFi,
       NotReachable},
      {R | kReachabilityFlagInterventionRequired, NotReachable, NotReachable},
      {R | kReachabilityFlagConnectionOnDemand, NotReachable, NotReachable},
  };
  for (const auto& c : cases) {
    // The flags are printed in hex on failure, so the failing case can be identified.
    EXPECT_EQ(internet->networkStatusForFlags(c.flags), c.internet) << std::hex << c.flags;
    EXPECT_EQ(local->networkStatusForFlags(c.flags), c.localWiFi) << std::hex << c.flags;
  }
}

// The local rule belongs to the instance made by reachabilityForLocalWiFi, not to its key text.
// The last expectation shows that after setKey, even with the key it already has, that instance
// maps R|IsWWAN to ReachableViaWWAN, unlike in the StatusFromFlags table.
TEST_F(ReachabilityTest, OnlyTheLocalWiFiInstanceTakesTheLocalRule) {
  auto copy = Reachability::reachabilityForInternetConnection();
  // The key is built by concatenation, so it is equal text rather than the literal the factory
  // uses.
  copy->setKey(std::string("LocalWiFi") + "Connection");
  EXPECT_EQ(copy->networkStatusForFlags(R | kReachabilityFlagIsWWAN), ReachableViaWWAN);
  auto local = Reachability::reachabilityForLocalWiFi();
  EXPECT_EQ(local->key(), "LocalWiFiConnection");
  // isEqual holds here even though the two instances map R|IsWWAN differently.
  EXPECT_TRUE(local->isEqual(*copy));
  local->setKey("LocalWiFiConnection");
  EXPECT_EQ(local->networkStatusForFlags(R | kReachabilityFlagIsWWAN), ReachableViaWWAN);
}

TEST_F(ReachabilityTest, KeysAndEquality) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(inet_pton(AF_INET, "10.0.0.1", &address.sin_addr), 1);
  auto a = Reachability::reachabilityWithAddress(address);
  auto b = Reachability::reachabilityWithAddress(address);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->key(), "10.0.0.1");
  EXPECT_TRUE(a->isEqual(*b));
  // makeAddressKey takes the address in network byte order: 0xC0A80102 gives the bytes C0, A8, 01,
  // 02, which print as 192.168.1.2.
  EXPECT_EQ(Reachability::makeAddressKey(htonl(0xC0A80102)), "192.168.1.2");
  EXPECT_EQ(Reachability::reachabilityForInternetConnection()->key(), "InternetConnection");
  EXPECT_EQ(Reachability::reachabilityWithHostName("example.com")->key(), "example.com");
  // An empty host name yields no instance.
  EXPECT_FALSE(Reachability::reachabilityWithHostName(""));
  EXPECT_FALSE(a->isEqual(*Reachability::reachabilityWithHostName("example.com")));
  address.sin_family = AF_INET6;
  // Only AF_INET addresses are accepted; the same address tagged AF_INET6 yields no instance.
  EXPECT_FALSE(Reachability::reachabilityWithAddress(address));
}

// Each query reads the environment's flags at the moment of the call, so changing the flags
// between cases needs no new instance.
TEST_F(ReachabilityTest, QueriesReadTheCurrentFlags) {
  auto r = Reachability::reachabilityForInternetConnection();
  struct Case {
    std::optional<uint32_t> flags;
    bool reachable, wwan, wifi, required, onDemand, intervention;
  } cases[] = {
      {R, true, false, true, false, false, false},
      {R | kReachabilityFlagIsWWAN, true, true, false, false, false, false},
      {R | kReachabilityFlagConnectionRequired | kReachabilityFlagConnectionOnTraffic, true, false, true,
       true, true, false},
      {kReachabilityFlagConnectionRequired | kReachabilityFlagInterventionRequired, false, false, false, true,
       false, true},
      {std::nullopt, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // nullopt makes every query false and reachabilityFlags() 0, as value_or(0) expects.
    environment_->setFlags(c.flags);
    EXPECT_EQ(r->isReachable(), c.reachable);
    EXPECT_EQ(r->isReachableViaWWAN(), c.wwan);
    EXPECT_EQ(r->isReachableViaWiFi(), c.wifi);
    EXPECT_EQ(r->isConnectionRequired(), c.required);
    EXPECT_EQ(r->connectionRequired(), c.required);
    EXPECT_EQ(r->isConnectionOnDemand(), c.onDemand);
    EXPECT_EQ(r->isInterventionRequired(), c.intervention);
    EXPECT_EQ(r->reachabilityFlags(), c.flags.value_or(0));
  }
}

TEST_F(ReachabilityTest, NotifierPostsOnTheStartingThreadsLoopUntilStopped) {
  // The pointers are only compared, never dereferenced, after r.reset().
  std::vector<Reachability*> senders;  // not owning: the test drops the instance
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      kReachabilityChangedNotification, base::Value(), [&](const base::Notification& n) {
        // Every delivery must arrive on the loop of the thread that called startNotifier.
        EXPECT_TRUE(base::RunLoop::current() == loop_);
        senders.push_back(n.object.as<Reachability>().get());
      });
  // Assigned before the notifier starts, so any delivery finds it already set.
  loop_ = base::RunLoop::current();
  auto r = Reachability::reachabilityForInternetConnection();
  ASSERT_TRUE(r->startNotifier());

  // A change reported from another thread arrives here, with the instance as the object.
  std::thread([&] { environment_->setFlags(R | kReachabilityFlagIsWWAN); }).join();
  // Nothing is delivered synchronously; the notification waits in this thread's loop.
  EXPECT_TRUE(senders.empty());
  drain();
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], r.get());
  EXPECT_EQ(senders[0]->currentReachabilityStatus(), ReachableViaWWAN);

  // A change already queued when the notifier stops is not delivered.
  environment_->setFlags(R);
  // Stopping drops the change queued just before it, and the change made after it is never
  // observed.
  r->stopNotifier();
  environment_->setFlags(0);
  drain();
  EXPECT_EQ(senders.size(), 1u);
  // stopNotifier also unsubscribes the instance from the environment.
  EXPECT_EQ(environment_->subscriberCount(), 0u);

  // Nor after the instance is gone.
  ASSERT_TRUE(r->startNotifier());
  environment_->setFlags(R);
  // Destroying a started instance likewise drops the change that is already queued.
  r.reset();
  drain();
  EXPECT_EQ(senders.size(), 1u);
}

}  // namespace
