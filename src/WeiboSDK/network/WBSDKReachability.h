#pragma once
// WBSDKReachability: whether a host, an address, the internet or the local Wi-Fi network can be
// reached, from the device's reachability flags, and a notification when they change.
//
// Statuses: 0 not reachable, 1 through Wi-Fi (or without a cellular link), 2 through the cellular
// network. startNotifier() watches the device's changes; each is posted as
// kWBSDKNetworkStatusNetworkReachabilityChangedNotification with the object as its sender, on the
// main run loop. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/base/collections.h"

inline constexpr const char* kWBSDKNetworkStatusNetworkReachabilityChangedNotification =
    "kWBSDKNetworkStatusNetworkReachabilityChangedNotification";

enum WBSDKNetworkStatus : long {
  WBSDKNotReachable = 0,
  WBSDKReachableViaWiFi = 1,
  WBSDKReachableViaWWAN = 2,
};

class WBSDKReachability : public base::Object {
 public:
  // None for an empty host name.
  static std::shared_ptr<WBSDKReachability> reachabilityWithHostName(const std::string& hostName);
  // An IPv4 address in host byte order.
  static std::shared_ptr<WBSDKReachability> reachabilityWithAddress(uint32_t ipv4);
  // 0.0.0.0.
  static std::shared_ptr<WBSDKReachability> reachabilityForInternetConnection();
  // 169.254.0.0, as the local Wi-Fi network.
  static std::shared_ptr<WBSDKReachability> reachabilityForLocalWiFi();

  ~WBSDKReachability() override;
  bool startNotifier();
  void stopNotifier();
  WBSDKNetworkStatus currentReachabilityStatus() const;
  bool connectionRequired() const;
  WBSDKNetworkStatus networkStatusForFlags(uint32_t flags) const;
  WBSDKNetworkStatus localWiFiStatusForFlags(uint32_t flags) const;
  bool localWiFiRef() const { return localWiFi_; }
  std::string className() const override { return "WBSDKReachability"; }

 private:
  WBSDKReachability(std::variant<std::string, uint32_t> target, bool localWiFi)
      : target_(std::move(target)), localWiFi_(localWiFi) {}

  std::variant<std::string, uint32_t> target_;
  bool localWiFi_ = false;
  std::shared_ptr<const void> observer_;
};
