#pragma once
// TCOSDKReachability: the QQ kits' reachability monitor: whether a host, an IPv4 address or the
// internet can be reached, and over which kind of link (0 not reachable, 1 cellular, 2 Wi-Fi or any
// other path). A face over the app's own Reachability, which it holds: targets, flags, the flag
// queries, the mapping and the notifier are that monitor's; only the local-Wi-Fi rule goes by the
// key here.
//
// After startNotifier(), each change the environment reports posts, on the run loop of the thread
// that started it (default mode), "TCOSDKReachabilityChangedNotification" with the monitor as
// object; the shared internet monitor of networkStatus() posts
// "TCOSDKPublicReachabilityChangedNotification" instead and keeps the shared status current.
//
// Main thread only (the shared monitor and status are made and read there).

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"

class Reachability;

enum TCOSDKNetworkStatus : int32_t {
  TCOSDKNotReachable = 0,
  TCOSDKReachableViaWWAN = 1,
  TCOSDKReachableViaWiFi = 2,
};

inline constexpr const char* kTCOSDKReachabilityChangedNotification = "TCOSDKReachabilityChangedNotification";
inline constexpr const char* kTCOSDKPublicReachabilityChangedNotification =
    "TCOSDKPublicReachabilityChangedNotification";
inline constexpr const char* kTCOSDKInternetConnectionKey = "TCOSDKInternetConnection";
inline constexpr const char* kTCOSDKLocalWiFiConnectionKey = "TCOSDKLocalWiFiConnection";

class TCOSDKReachability : public base::Object {
 public:
  // Null when the host name cannot be a target (empty, or holding a NUL).
  static std::shared_ptr<TCOSDKReachability> reachabilityWithHostName(std::string_view hostName);
  // Null unless the address is IPv4; the key is its dotted form.
  static std::shared_ptr<TCOSDKReachability> reachabilityWithAddress(const sockaddr_in& address);
  // 0.0.0.0, key "TCOSDKInternetConnection".
  static std::shared_ptr<TCOSDKReachability> reachabilityForInternetConnection();
  // 169.254.0.0, key "TCOSDKLocalWiFiConnection".
  static std::shared_ptr<TCOSDKReachability> reachabilityForLocalWiFi();
  // "%d.%d.%d.%d" of an IPv4 address in network byte order.
  static std::string makeAddressKey(uint32_t address);

  // The shared internet monitor's status: made, started and read on the first call, then kept
  // current by its notifier.
  static TCOSDKNetworkStatus networkStatus();
  // Test hook: drops the shared monitor and its status.
  static void resetSharedForTesting();

  TCOSDKReachability(ReachabilityTarget target, std::string key);
  ~TCOSDKReachability() override;

  bool startNotifier();
  void stopNotifier();

  // 0 when the flags cannot be read.
  TCOSDKNetworkStatus currentReachabilityStatus() const;
  TCOSDKNetworkStatus networkStatusForFlags(uint32_t flags) const;
  bool isReachable() const { return currentReachabilityStatus() != TCOSDKNotReachable; }
  bool isReachableViaWWAN() const { return currentReachabilityStatus() == TCOSDKReachableViaWWAN; }
  bool isReachableViaWiFi() const { return currentReachabilityStatus() == TCOSDKReachableViaWiFi; }
  bool isConnectionRequired() const;
  bool connectionRequired() const { return isConnectionRequired(); }
  bool isConnectionOnDemand() const;
  bool isInterventionRequired() const;
  // 0 when unreadable.
  uint32_t reachabilityFlags() const;

  const std::string& key() const;
  void setKey(std::string key);

  std::string className() const override { return "TCOSDKReachability"; }
  // Equal keys.
  bool isEqual(const base::Object& other) const override;
  size_t hash() const override;

 private:
  explicit TCOSDKReachability(std::shared_ptr<Reachability> inner);
  static std::shared_ptr<TCOSDKReachability> wrap(std::shared_ptr<Reachability> inner);
  void changed();

  // Never null; holds the key.
  std::shared_ptr<Reachability> inner_;
};
