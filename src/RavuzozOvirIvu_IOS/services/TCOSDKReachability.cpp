/*
 * Watches whether a host name, an IPv4 address, the internet in general or the link-local range is
 * reachable, and turns the environment's flags into a network status. networkStatus lazily makes
 * one shared monitor for the general connection and caches its status. A change of that monitor
 * refreshes the cache and posts the public notification; a change of any other monitor posts the
 * plain one. startNotifier needs the object to be owned by a shared_ptr, and it hands each change
 * back to the run loop that started it. Equality and hashing go by the key alone.
 */
#include "src/RavuzozOvirIvu_IOS/services/TCOSDKReachability.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"

namespace {

// State made lazily by networkStatus: the monitor it keeps alive for notifications and the last
// status that monitor read.
struct Shared {
  std::shared_ptr<TCOSDKReachability> monitor;
  TCOSDKNetworkStatus status = TCOSDKNotReachable;
};

constinit base::SharedInstance<Shared> gShared;

std::shared_ptr<TCOSDKReachability> forAddress(uint32_t networkOrder, std::string key) {
  return std::make_shared<TCOSDKReachability>(ReachabilityTarget(networkOrder), std::move(key));
}

}  // namespace

TCOSDKReachability::TCOSDKReachability(ReachabilityTarget target, std::string key)
    : target_(std::move(target)), key_(std::move(key)) {}

TCOSDKReachability::~TCOSDKReachability() {
  stopNotifier();
}

std::shared_ptr<TCOSDKReachability> TCOSDKReachability::reachabilityWithHostName(std::string_view hostName) {
  // An empty name or one holding a NUL byte gives no object.
  if (hostName.empty() || hostName.find('\0') != std::string_view::npos) return nullptr;
  return std::make_shared<TCOSDKReachability>(ReachabilityTarget(std::string(hostName)),
                                              std::string(hostName));
}

std::shared_ptr<TCOSDKReachability> TCOSDKReachability::reachabilityWithAddress(const sockaddr_in& address) {
  // Only IPv4 addresses are accepted; any other family gives null.
  if (address.sin_family != AF_INET) return nullptr;
  return forAddress(address.sin_addr.s_addr, makeAddressKey(address.sin_addr.s_addr));
}

std::shared_ptr<TCOSDKReachability> TCOSDKReachability::reachabilityForInternetConnection() {
  return forAddress(0, kTCOSDKInternetConnectionKey);
}

std::shared_ptr<TCOSDKReachability> TCOSDKReachability::reachabilityForLocalWiFi() {
  return forAddress(htonl(0xA9FE0000u), kTCOSDKLocalWiFiConnectionKey);  // 169.254.0.0
}

std::string TCOSDKReachability::makeAddressKey(uint32_t address) {
  unsigned char octets[4];
  std::memcpy(octets, &address, 4);  // network order: the first octet is first in memory
  return base::format("%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

TCOSDKNetworkStatus TCOSDKReachability::networkStatus() {
  bool made = false;
  // The factory runs only on the first call or after resetSharedForTesting, so only that call
  // starts the monitor and reads a status. Later calls return the cached value, which only
  // changed() updates.
  auto shared = gShared.get([&] {
    made = true;
    return std::make_shared<Shared>();
  });
  if (made) {
    shared->monitor = reachabilityForInternetConnection();
    shared->monitor->startNotifier();
    shared->status = shared->monitor->currentReachabilityStatus();
  }
  return shared->status;
}

void TCOSDKReachability::resetSharedForTesting() {
  gShared.reset();
}

bool TCOSDKReachability::startNotifier() {
  auto environment = ReachabilityEnvironment::current();
  std::shared_ptr<base::RunLoop> loop = base::RunLoop::current();
  // shared_from_this requires the object to be owned by a shared_ptr. The weak reference keeps the
  // subscription from holding the monitor alive.
  std::weak_ptr<TCOSDKReachability> weakSelf =
      std::static_pointer_cast<TCOSDKReachability>(shared_from_this());
  // A change queued before a stop (or a restart) finds its token gone and posts nothing.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weakToken = token;
  // The callback holds only weak references, so a pending change neither keeps the monitor alive
  // nor reaches it once the token is dropped.
  auto subscription = environment->subscribe([loop, weakSelf, weakToken] {
    loop->perform(
        [weakSelf, weakToken] {
          auto self = weakSelf.lock();
          if (self && !weakToken.expired()) self->changed();
        },
        base::kDefaultRunLoopMode);
  });
  // With no subscription nothing is stored, and any earlier subscription stays in place.
  if (!subscription) return false;
  // Keeps the subscription and the token together. A second start replaces the pair and drops the
  // old token, so changes queued under it post nothing.
  subscription_ = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<int>>>(
      std::move(subscription), std::move(token));
  return true;
}

void TCOSDKReachability::stopNotifier() {
  // Releases the subscription and the token, so changes already queued find the token expired.
  subscription_.reset();
}

void TCOSDKReachability::changed() {
  auto self = shared_from_this();
  auto shared = gShared.peek();
  // Only the monitor that networkStatus stored refreshes the cached status. With no shared state,
  // or another monitor as the shared one, only the plain notification is posted.
  if (shared && shared->monitor.get() == this) {
    shared->status = currentReachabilityStatus();
    base::NotificationCenter::defaultCenter().post(kTCOSDKPublicReachabilityChangedNotification,
                                                   base::Value(self));
  } else {
    base::NotificationCenter::defaultCenter().post(kTCOSDKReachabilityChangedNotification, base::Value(self));
  }
}

TCOSDKNetworkStatus TCOSDKReachability::networkStatusForFlags(uint32_t flags) const {
  // Example: reachable|WWAN gives WWAN for a non-link-local target, and reachable|direct under the
  // link-local key gives WiFi.
  if (!(flags & kReachabilityFlagReachable)) return TCOSDKNotReachable;
  if (key_ == kTCOSDKLocalWiFiConnectionKey)
    return (flags & kReachabilityFlagIsDirect) ? TCOSDKReachableViaWiFi : TCOSDKNotReachable;
  if (flags & kReachabilityFlagIsWWAN) return TCOSDKReachableViaWWAN;
  // Strips the bits that do not decide the outcome. Reachable|transient|connection-required leaves
  // exactly that pair and is not reachable; reachable alone or reachable|connection-required gives
  // WiFi; reachable|intervention-required is not reachable.
  uint32_t rest =
      flags & ~(kReachabilityFlagReachable | kReachabilityFlagIsLocalAddress | kReachabilityFlagIsDirect);
  if (rest == (kReachabilityFlagTransientConnection | kReachabilityFlagConnectionRequired))
    return TCOSDKNotReachable;
  if (rest & kReachabilityFlagTransientConnection) return TCOSDKReachableViaWiFi;
  if (rest == 0) return TCOSDKReachableViaWiFi;
  return (rest & kReachabilityFlagConnectionRequired) ? TCOSDKReachableViaWiFi : TCOSDKNotReachable;
}

TCOSDKNetworkStatus TCOSDKReachability::currentReachabilityStatus() const {
  auto flags = ReachabilityEnvironment::current()->flags(target_);
  // When the environment gives no flags, the target counts as not reachable.
  return flags ? networkStatusForFlags(*flags) : TCOSDKNotReachable;
}

bool TCOSDKReachability::isConnectionRequired() const {
  return reachabilityFlags() & kReachabilityFlagConnectionRequired;
}

bool TCOSDKReachability::isConnectionOnDemand() const {
  uint32_t f = reachabilityFlags();
  return (f & kReachabilityFlagConnectionRequired) &&
         (f & (kReachabilityFlagConnectionOnTraffic | kReachabilityFlagConnectionOnDemand));
}

bool TCOSDKReachability::isInterventionRequired() const {
  uint32_t f = reachabilityFlags();
  return (f & kReachabilityFlagConnectionRequired) && (f & kReachabilityFlagInterventionRequired);
}

uint32_t TCOSDKReachability::reachabilityFlags() const {
  // With no flags this reads 0, so each of the is... predicates above gives false.
  return ReachabilityEnvironment::current()->flags(target_).value_or(0);
}

bool TCOSDKReachability::isEqual(const base::Object& other) const {
  auto* r = dynamic_cast<const TCOSDKReachability*>(&other);
  // Monitors with the same key are equal even when their targets or notifier states differ.
  return r && r->key_ == key_;
}

size_t TCOSDKReachability::hash() const {
  return base::hashString(key_);
}
