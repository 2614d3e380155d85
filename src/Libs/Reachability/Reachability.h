#pragma once
// Reachability: whether traffic can leave the device for one target (a host name or an IPv4
// address), and over which kind of link; optionally a notification on every change.
//
// Flags come from the process's ReachabilityEnvironment (ReachabilityEnvironment.h). After
// startNotifier(), every change the environment reports posts kReachabilityChangedNotification
// ("NetworkReachabilityChangedNotification") on the default notification center with this
// instance as the object, on the run loop of the thread that called startNotifier() (default
// mode). Observers ask the instance for its status; the notification carries none. After
// stopNotifier() or the instance's destruction nothing more is posted. startNotifier(onChange)
// calls onChange at those moments instead of posting.
//
// Instances are made by the class methods and held by their user (never shared); a notifier
// holds the instance only weakly. Use an instance from one thread (the one that started it).

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/runloop.h"
#include "platform/base/value.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"

enum NetworkStatus : unsigned {
  NotReachable = 0,
  ReachableViaWWAN = 1,
  ReachableViaWiFi = 2,
};

inline constexpr const char* kReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

class Reachability : public base::Object {
 public:
  // Null when the target cannot be made (an empty host name, or one holding a NUL).
  static std::shared_ptr<Reachability> reachabilityWithHostName(std::string_view hostName);
  // The key is the dotted form of the address. Null unless the address is IPv4.
  static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr_in& address);
  // The default route, 0.0.0.0; key "InternetConnection".
  static std::shared_ptr<Reachability> reachabilityForInternetConnection();
  // The link-local network 169.254.0.0; key "LocalWiFiConnection".
  static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
  // "%d.%d.%d.%d" of an IPv4 address given in network byte order.
  static std::string makeAddressKey(uint32_t address);

  Reachability(ReachabilityTarget target, std::string key);
  ~Reachability() override;

  // Starts watching from the calling thread's run loop; false when the environment cannot watch.
  bool startNotifier();
  // As startNotifier(), but each change calls onChange (same loop, same rules) and posts nothing.
  bool startNotifier(std::function<void()> onChange);
  void stopNotifier();

  NetworkStatus currentReachabilityStatus() const;
  NetworkStatus networkStatusForFlags(uint32_t flags) const;
  // The mapping itself; localWiFi picks the local-Wi-Fi rule.
  static NetworkStatus networkStatusForFlags(uint32_t flags, bool localWiFi);
  // Each false when the flags cannot be read.
  bool isReachable() const { return currentReachabilityStatus() != NotReachable; }
  bool isReachableViaWWAN() const { return currentReachabilityStatus() == ReachableViaWWAN; }
  bool isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }
  bool isConnectionRequired() const;
  bool connectionRequired() const { return isConnectionRequired(); }
  bool isConnectionOnDemand() const;
  bool isInterventionRequired() const;
  // 0 when unreadable.
  uint32_t reachabilityFlags() const;

  const std::string& key() const { return key_; }
  // A key set here is a new text: even "LocalWiFiConnection" no longer marks the local-Wi-Fi
  // instance (see networkStatusForFlags).
  void setKey(std::string key);

  std::string className() const override { return "Reachability"; }
  // Equal keys.
  bool isEqual(const base::Object& other) const override;
  size_t hash() const override;

 private:
  std::optional<uint32_t> readFlags() const;

  ReachabilityTarget target_;
  std::string key_;
  // True only for the instance reachabilityForLocalWiFi made, while its key is untouched: the
  // local-Wi-Fi rule goes by that instance, not by a key that merely reads the same.
  bool localWiFi_ = false;
  std::shared_ptr<void> subscription_;
};
