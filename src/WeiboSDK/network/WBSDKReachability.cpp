/*
 * Reports reachability from the device-wide flags that device::Environment provides. The factories
 * build an object for a host name or an IPv4 address. networkStatusForFlags turns the flags into
 * one of the three statuses. startNotifier forwards the device's change notification as the kit's
 * own notification, with the object attached.
 */
#include "src/WeiboSDK/network/WBSDKReachability.h"

#include "platform/base/notification_center.h"
#include "platform/device/environment.h"

std::shared_ptr<WBSDKReachability> WBSDKReachability::reachabilityWithHostName(const std::string& hostName) {
  if (hostName.empty()) return nullptr;
  return std::shared_ptr<WBSDKReachability>(new WBSDKReachability(hostName, false));
}

std::shared_ptr<WBSDKReachability> WBSDKReachability::reachabilityWithAddress(uint32_t ipv4) {
  return std::shared_ptr<WBSDKReachability>(new WBSDKReachability(ipv4, false));
}

std::shared_ptr<WBSDKReachability> WBSDKReachability::reachabilityForInternetConnection() {
  return reachabilityWithAddress(0);
}

std::shared_ptr<WBSDKReachability> WBSDKReachability::reachabilityForLocalWiFi() {
  auto reachability = reachabilityWithAddress(0xA9FE0000u);  // 169.254.0.0
  // Setting this after construction makes networkStatusForFlags hand every flag set to
  // localWiFiStatusForFlags.
  reachability->localWiFi_ = true;
  return reachability;
}

WBSDKReachability::~WBSDKReachability() {
  stopNotifier();
}

bool WBSDKReachability::startNotifier() {
  // When already observing, this returns true without adding a second observer, so each device
  // change is posted once.
  if (observer_) return true;
  // The block holds only a weak reference, so the observer does not keep the object alive. Once
  // the object is gone the block posts nothing, and the destructor removes the observer.
  std::weak_ptr<base::Object> weak = weak_from_this();
  observer_ = base::NotificationCenter::defaultCenter().addObserverForName(
      device::kReachabilityChangedNotification, base::Value(), [weak](const base::Notification&) {
        if (auto self = weak.lock())
          base::NotificationCenter::defaultCenter().post(
              kWBSDKNetworkStatusNetworkReachabilityChangedNotification, base::Value(self));
      });
  return observer_ != nullptr;
}

void WBSDKReachability::stopNotifier() {
  if (!observer_) return;
  base::NotificationCenter::defaultCenter().removeObserver(observer_.get());
  observer_.reset();
}

WBSDKNetworkStatus WBSDKReachability::localWiFiStatusForFlags(uint32_t flags) const {
  const uint32_t wanted = device::kReachabilityReachable | device::kReachabilityIsDirect;
  // Both bits are needed: flags that are reachable but not direct give not reachable.
  return (flags & wanted) == wanted ? WBSDKReachableViaWiFi : WBSDKNotReachable;
}

WBSDKNetworkStatus WBSDKReachability::networkStatusForFlags(uint32_t flags) const {
  if (localWiFi_) return localWiFiStatusForFlags(flags);
  if (!(flags & device::kReachabilityReachable)) return WBSDKNotReachable;
  if (flags & device::kReachabilityIsWWAN) return WBSDKReachableViaWWAN;
  // A connection made on demand or on traffic counts as Wi-Fi only when it needs no user
  // intervention.
  if ((flags & (device::kReachabilityConnectionOnDemand | device::kReachabilityConnectionOnTraffic)) &&
      !(flags & device::kReachabilityInterventionRequired))
    return WBSDKReachableViaWiFi;
  // If the connection-required bit is still set at this point, the host is treated as not yet
  // reachable.
  return (flags & device::kReachabilityConnectionRequired) ? WBSDKNotReachable : WBSDKReachableViaWiFi;
}

WBSDKNetworkStatus WBSDKReachability::currentReachabilityStatus() const {
  return networkStatusForFlags(device::Environment::shared().reachabilityFlags());
}

bool WBSDKReachability::connectionRequired() const {
  return device::Environment::shared().reachabilityFlags() & device::kReachabilityConnectionRequired;
}
