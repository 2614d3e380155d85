#pragma once
// ZQNetWork: the app's network watcher: the current Wi-Fi name, whether the network is reachable,
// and a relay of reachability changes as the app's own notification.
//
// The shared monitor watches the default route: on each "NetworkReachabilityChangedNotification"
// it posts kNetworkStatusChangedNotification ("NetworkStatusChangedNofication") whose object is
// the notifying Reachability's status as a number (0 not reachable, 1 mobile network, 2 Wi-Fi), on
// the thread that first asked for the monitor (the main thread). Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/notification_center.h"
#include "src/Config/SettingKeys.h"
#include "src/Libs/Reachability/Reachability.h"

inline constexpr const char* kNetworkStatusChangedNotification = "NetworkStatusChangedNofication";

class ZQNetWork {
 public:
  static std::shared_ptr<ZQNetWork> shareNetwork();
  // Test hook: drops the shared monitor (and stops its notifier).
  static void resetForTesting();

  std::shared_ptr<Reachability> reachability() const { return reachability_; }
  void reachabilityChanged(const base::Notification& notification);

  // The current Wi-Fi name; none without Wi-Fi information.
  static std::optional<std::string> getSSID();
  // Reachable without first having to set up a connection (default route).
  static bool connectedToNetwork();
  // A public host (the setting "reachability_probe_host") is reachable by either link; false
  // when the setting is missing.
  static bool isExistenceNetwork();

 private:
  void start(const std::shared_ptr<ZQNetWork>& self);
  std::shared_ptr<Reachability> reachability_;
};
