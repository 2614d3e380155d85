/*
 * Builds Reachability instances for a host name or an IPv4 address and reads their flags from the
 * current ReachabilityEnvironment on each query, with no caching, mapping them to a NetworkStatus.
 * startNotifier subscribes to the environment and moves each change onto the run loop of the
 * starting thread. The stored pair of environment token and start token is all that keeps a
 * notifier alive, so stopNotifier and the destructor only drop it. Equality and hashing go by key
 * alone.
 */
#include "src/Libs/Reachability/Reachability.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"

namespace {

constexpr const char* kInternetConnectionKey = "InternetConnection";
constexpr const char* kLocalWiFiConnectionKey = "LocalWiFiConnection";

// The target is the integer alternative of the variant, already in network byte order.
std::shared_ptr<Reachability> forAddress(uint32_t networkOrder, std::string key) {
  return std::make_shared<Reachability>(ReachabilityTarget(networkOrder), std::move(key));
}

}  // namespace

Reachability::Reachability(ReachabilityTarget target, std::string key)
    : target_(std::move(target)), key_(std::move(key)) {}

Reachability::~Reachability() {
  stopNotifier();
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(std::string_view hostName) {
  // The host name is kept whole as the key.
  if (hostName.empty() || hostName.find('\0') != std::string_view::npos) return nullptr;
  return std::make_shared<Reachability>(ReachabilityTarget(std::string(hostName)), std::string(hostName));
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return nullptr;
  return forAddress(address.sin_addr.s_addr, makeAddressKey(address.sin_addr.s_addr));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  // Zero reads the same in either byte order, so no conversion is needed.
  return forAddress(0, kInternetConnectionKey);
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
  // htonl turns the host-order constant into the network order that ReachabilityTarget expects.
  auto r = forAddress(htonl(0xA9FE0000u), kLocalWiFiConnectionKey);  // 169.254.0.0
  r->localWiFi_ = true;
  return r;
}

std::string Reachability::makeAddressKey(uint32_t address) {
  unsigned char octets[4];
  std::memcpy(octets, &address, 4);  // network order: the first octet is first in memory
  return base::format("%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

bool Reachability::startNotifier() {
  // shared_from_this requires the instance to be owned by a shared_ptr, as the class methods make
  // it. The weak capture means a queued post never keeps the instance alive.
  std::weak_ptr<Reachability> weakSelf = std::static_pointer_cast<Reachability>(shared_from_this());
  return startNotifier([weakSelf] {
    if (auto self = weakSelf.lock())
      base::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, base::Value(self));
  });
}

bool Reachability::startNotifier(std::function<void()> onChange) {
  // The environment is taken now, so a later setCurrent does not move a running notifier.
  auto environment = ReachabilityEnvironment::current();
  std::shared_ptr<base::RunLoop> loop = base::RunLoop::current();
  std::weak_ptr<Reachability> weakSelf = std::static_pointer_cast<Reachability>(shared_from_this());
  // The token identifies this start: a change already queued when the notifier is stopped (or
  // restarted) finds its token gone and delivers nothing.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weakToken = token;
  // The environment may call on any thread; perform hands delivery to the loop that was current at
  // start.
  auto subscription = environment->subscribe([loop, weakSelf, weakToken, onChange = std::move(onChange)] {
    loop->perform(
        [weakSelf, weakToken, onChange] {
          auto self = weakSelf.lock();
          // Either check stops delivery: the instance is gone, or this start's token was dropped
          // by a stop or a restart.
          if (!self || weakToken.expired()) return;
          onChange();
        },
        base::kDefaultRunLoopMode);
  });
  // On failure subscription_ is left as it was, so an earlier notifier keeps running.
  if (!subscription) return false;
  // A restart replaces the earlier pair, which ends the earlier subscription and expires its
  // token.
  subscription_ = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<int>>>(
      std::move(subscription), std::move(token));
  return true;
}

void Reachability::stopNotifier() {
  subscription_.reset();
}

std::optional<uint32_t> Reachability::readFlags() const {
  return ReachabilityEnvironment::current()->flags(target_);
}

NetworkStatus Reachability::networkStatusForFlags(uint32_t flags) const {
  return networkStatusForFlags(flags, localWiFi_);
}

NetworkStatus Reachability::networkStatusForFlags(uint32_t flags, bool localWiFi) {
  // Examples: Reachable|IsWWAN gives WWAN. Reachable alone, or with only IsLocalAddress/IsDirect,
  // leaves rest at 0 and gives WiFi. Reachable|TransientConnection|ConnectionRequired gives
  // NotReachable. Reachable|ConnectionRequired|ConnectionOnTraffic gives WiFi.
  // Reachable|InterventionRequired gives NotReachable.
  if (!(flags & kReachabilityFlagReachable)) return NotReachable;
  // For local Wi-Fi only a direct route counts; WWAN and the other bits are ignored.
  if (localWiFi) return (flags & kReachabilityFlagIsDirect) ? ReachableViaWiFi : NotReachable;
  if (flags & kReachabilityFlagIsWWAN) return ReachableViaWWAN;
  uint32_t rest =
      flags & ~(kReachabilityFlagReachable | kReachabilityFlagIsLocalAddress | kReachabilityFlagIsDirect);
  if (rest == (kReachabilityFlagTransientConnection | kReachabilityFlagConnectionRequired))
    return NotReachable;
  if (rest & kReachabilityFlagTransientConnection) return ReachableViaWiFi;
  if (rest == 0) return ReachableViaWiFi;
  return (rest & kReachabilityFlagConnectionRequired) ? ReachableViaWiFi : NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
  auto flags = readFlags();
  return flags ? networkStatusForFlags(*flags) : NotReachable;
}

bool Reachability::isConnectionRequired() const {
  auto flags = readFlags();
  return flags && (*flags & kReachabilityFlagConnectionRequired);
}

bool Reachability::isConnectionOnDemand() const {
  auto flags = readFlags();
  // On-demand needs ConnectionRequired plus either on-traffic or on-demand.
  return flags && (*flags & kReachabilityFlagConnectionRequired) &&
         (*flags & (kReachabilityFlagConnectionOnTraffic | kReachabilityFlagConnectionOnDemand));
}

bool Reachability::isInterventionRequired() const {
  auto flags = readFlags();
  return flags && (*flags & kReachabilityFlagConnectionRequired) &&
         (*flags & kReachabilityFlagInterventionRequired);
}

uint32_t Reachability::reachabilityFlags() const {
  return readFlags().value_or(0);
}

void Reachability::setKey(std::string key) {
  key_ = std::move(key);
  localWiFi_ = false;
}

bool Reachability::isEqual(const base::Object& other) const {
  // An object of any other class compares unequal.
  auto* r = dynamic_cast<const Reachability*>(&other);
  return r && r->key_ == key_;
}

size_t Reachability::hash() const {
  // Hashes the key only, matching isEqual.
  return base::hashString(key_);
}
