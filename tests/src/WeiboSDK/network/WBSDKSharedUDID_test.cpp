// The kit's device identifier: the keychain item first, else the shared identifier under the kit's
// names (then kept in the keychain); the keychain store's edges; reachability statuses by flags.
#include "src/WeiboSDK/network/WBSDKSharedUDID.h"

#include <gtest/gtest.h>

#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/device/environment.h"
#include "platform/device/pasteboard.h"
#include "src/WeiboSDK/network/WBSDKReachability.h"
#include "tests/src/WeiboSDK/weibo_env.h"

namespace {

// Adds nothing to WeiboTest; each test works from the state WeiboTest gives it, including
// sandbox_.
class WBSDKIdentityTest : public WeiboTest {};

// Pins the order of sources: an item already in the keychain answers, and the shared identifier is
// left untouched.
TEST_F(WBSDKIdentityTest, KeychainItemWinsAndIsNeverReplacedByTheSharedIdentifier) {
  // The fourth argument false keeps an existing item (see KeychainStoreEdges); with none there
  // yet, this stores "stored-id" under the kit's own account and service.
  ASSERT_TRUE(WBSDKKeychainUtils::storeUsername(kWBSDKKeyChainUDIDAccount, std::string("stored-id"),
                                                kWBSDKKeyChainAuthService, false, nullptr));
  EXPECT_EQ(WBSDKHelpers::weibosdk_openUniqueIdentifier(), "stored-id");
  // The shared identifier was not consulted: no slot, no local copy.
  EXPECT_FALSE(device::Pasteboard::withName("org.WBSDKSharedUDID.slot.0", false));
  EXPECT_TRUE(base::UserDefaults::standardUserDefaults()->objectForKey("WBSDKSharedUDID").isNil());
}

TEST_F(WBSDKIdentityTest, FirstRunTakesTheSharedIdentifierUnderTheKitsNamesAndKeepsIt) {
  // With no keychain item, the value comes from the shared identifier, as the slot, defaults and
  // keychain checks below show.
  std::string id = WBSDKHelpers::weibosdk_openUniqueIdentifier();
  // Forty characters, all lowercase hex digits: find_first_not_of returning npos means no other
  // character appears.
  ASSERT_EQ(id.size(), 40u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The slot is named with the kit's prefix, and the plain prefix is checked to stay unused.
  EXPECT_TRUE(device::Pasteboard::withName("org.WBSDKSharedUDID.slot.0", false));
  EXPECT_FALSE(device::Pasteboard::withName("org.SharedUDID.slot.0", false));
  // The local copy is a dictionary kept under the same key that it holds the value at.
  auto local = base::UserDefaults::standardUserDefaults()->objectForKey("WBSDKSharedUDID");
  ASSERT_TRUE(local.isDictionary());
  EXPECT_EQ(local["WBSDKSharedUDID"].str(), id);
  // The value is then written to the keychain, which is what the reinstall below relies on.
  EXPECT_EQ(WBSDKKeychainUtils::getPasswordForUsername(kWBSDKKeyChainUDIDAccount, kWBSDKKeyChainAuthService,
                                                       nullptr),
            id);
  // A reinstall loses the defaults and the slot's owner, not the keychain.
  sandbox_->reinstall();
  // Clearing every pasteboard removes the shared slot as well, so the keychain is the only place
  // the old id remains.
  device::Pasteboard::resetAll();
  EXPECT_EQ(WBSDKHelpers::weibosdk_openUniqueIdentifier(), id);

  // Asked directly, the shared identifier now fails in its own error domain, so the unchanged id
  // above could not have come from it.
  base::ErrorPtr error;
  WBSDKSharedUDID::valueWithError(&error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "org.WBSDKSharedUDID");
}

// Covers a missing password, reading an absent item, overwrite on and off, and deleting twice.
TEST_F(WBSDKIdentityTest, KeychainStoreEdges) {
  base::ErrorPtr error;
  // A missing password is refused with code -2000 in the utilities' own domain, and no item is
  // written (the lookup below finds none).
  EXPECT_FALSE(WBSDKKeychainUtils::storeUsername("a", std::nullopt, "s", true, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "WBSDKKeychainUtilsErrorDomain");
  EXPECT_EQ(error->code(), -2000);
  // The same error variable is reused: a lookup that finds no item returns none and resets it,
  // which is how a caller tells absent from failed.
  EXPECT_FALSE(WBSDKKeychainUtils::getPasswordForUsername("a", "s", &error));
  EXPECT_FALSE(error);  // no item: none, without an error

  ASSERT_TRUE(WBSDKKeychainUtils::storeUsername("a", std::string("one"), "s", true, &error));
  // Overwrite false on an existing item still reports success but keeps "one"; only overwrite true
  // replaces it.
  EXPECT_TRUE(WBSDKKeychainUtils::storeUsername("a", std::string("two"), "s", false, &error));
  EXPECT_EQ(WBSDKKeychainUtils::getPasswordForUsername("a", "s", nullptr), "one");
  EXPECT_TRUE(WBSDKKeychainUtils::storeUsername("a", std::string("two"), "s", true, &error));
  EXPECT_EQ(WBSDKKeychainUtils::getPasswordForUsername("a", "s", nullptr), "two");
  EXPECT_TRUE(WBSDKKeychainUtils::deleteItemForUsername("a", "s", &error));
  EXPECT_FALSE(WBSDKKeychainUtils::getPasswordForUsername("a", "s", nullptr));
  // Deleting an item that is already gone fails, reporting code -25300.
  EXPECT_FALSE(WBSDKKeychainUtils::deleteItemForUsername("a", "s", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), -25300);
}

// Two reachability objects read the same environment flags; each row gives the flags and the
// status each object must report.
TEST_F(WBSDKIdentityTest, ReachabilityStatusFromFlags) {
  using namespace device;
  // The rows trace the rules: IsWWAN gives WWAN, reachable alone gives WiFi, ConnectionRequired
  // blocks unless ConnectionOnTraffic is set, InterventionRequired blocks again, and local WiFi
  // reports WiFi only with IsDirect.
  struct Case {
    uint32_t flags;
    WBSDKNetworkStatus internet, localWiFi;
  } cases[] = {
      {0, WBSDKNotReachable, WBSDKNotReachable},
      {kReachabilityReachable | kReachabilityIsWWAN, WBSDKReachableViaWWAN, WBSDKNotReachable},
      {kReachabilityReachable, WBSDKReachableViaWiFi, WBSDKNotReachable},
      {kReachabilityReachable | kReachabilityIsDirect, WBSDKReachableViaWiFi, WBSDKReachableViaWiFi},
      {kReachabilityReachable | kReachabilityConnectionRequired, WBSDKNotReachable, WBSDKNotReachable},
      {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnTraffic,
       WBSDKReachableViaWiFi, WBSDKNotReachable},
      {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnTraffic |
           kReachabilityInterventionRequired,
       WBSDKNotReachable, WBSDKNotReachable},
  };
  auto internet = WBSDKReachability::reachabilityForInternetConnection();
  auto wifi = WBSDKReachability::reachabilityForLocalWiFi();
  EXPECT_TRUE(wifi->localWiFiRef());
  // An empty host name yields no object at all.
  EXPECT_FALSE(WBSDKReachability::reachabilityWithHostName(""));
  for (const auto& c : cases) {
    Environment::shared().setReachabilityFlags(c.flags);
    EXPECT_EQ(internet->currentReachabilityStatus(), c.internet) << c.flags;
    EXPECT_EQ(wifi->currentReachabilityStatus(), c.localWiFi) << c.flags;
  }

  base::RunLoop::main()->runUntil(base::now() + 1);  // the changes above are announced first
  int posted = 0;
  // Counts 1 for each notification that carries an object and 100 for one that does not, so a
  // single stray post shows as 100 rather than 2.
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      kWBSDKNetworkStatusNetworkReachabilityChangedNotification, base::Value(),
      [&](const base::Notification& n) { posted += n.object.isObject() ? 1 : 100; });
  // Only the internet object notifies; the wifi object is never started.
  ASSERT_TRUE(internet->startNotifier());
  Environment::shared().setReachabilityFlags(kReachabilityReachable | kReachabilityIsWWAN);
  EXPECT_TRUE(spinUntil([&] { return posted > 0; }));
  EXPECT_EQ(posted, 1);
  internet->stopNotifier();
  // After stopNotifier, a further change given a second of run loop posts nothing.
  Environment::shared().setReachabilityFlags(0);
  base::RunLoop::main()->runUntil(base::now() + 1);
  EXPECT_EQ(posted, 1);
  // The observer captures posted by reference, so it is removed before that local goes out of
  // scope.
  base::NotificationCenter::defaultCenter().removeObserver(token.get());
}

}  // namespace
