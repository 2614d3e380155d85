#pragma once
// STAWXOReachability: whether the network is reachable for the analytics module, and whether the
// route is Wi-Fi or cellular. It reads the device's flags for its target through the process's
// ReachabilityEnvironment (tests install a static one) and answers synchronous queries; it can also
// watch for changes and report them through two blocks (called on the object's own serial queue)
// and the notification "kReachabilityChangedNotification" (posted on the main queue, object: the
// reachability object).
//
// Queries may run on any thread. startNotifier keeps the object alive until stopNotifier.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/dispatch.h"
#include "platform/base/value.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"

inline constexpr const char* kSTAWXOReachabilityChangedNotification = "kReachabilityChangedNotification";

class STAWXOReachability : public base::Object {
 public:
  using Block = std::function<void(STAWXOReachability&)>;

  static std::shared_ptr<STAWXOReachability> reachabilityWithHostname(const std::string& host);
  // An IPv4 address in network byte order.
  static std::shared_ptr<STAWXOReachability> reachabilityWithAddress(uint32_t address);
  static std::shared_ptr<STAWXOReachability> reachabilityForInternetConnection();
  static std::shared_ptr<STAWXOReachability> reachabilityForLocalWiFi();
  explicit STAWXOReachability(ReachabilityTarget target) : target_(std::move(target)) {}
  ~STAWXOReachability() override;

  bool reachableOnWWAN() const { return reachableOnWWAN_; }
  void setReachableOnWWAN(bool v) { reachableOnWWAN_ = v; }

  bool isReachableWithFlags(uint32_t flags) const;
  bool isReachable() const;
  bool isReachableViaWWAN() const;
  bool isReachableViaWiFi() const;
  bool connectionRequired() const { return isConnectionRequired(); }
  bool isConnectionRequired() const;
  bool isConnectionOnDemand() const;
  bool isInterventionRequired() const;
  // 0 not reachable, 1 cellular, 2 Wi-Fi.
  int currentReachabilityStatus() const;
  uint32_t reachabilityFlags() const;
  // "Cellular", "WiFi" or "No Connection" (the app's localised texts).
  std::string currentReachabilityString() const;
  // "W Rctic…" form: one letter per flag, "-" when clear.
  std::string currentReachabilityFlags() const;
  static std::string flagsText(uint32_t flags);

  bool startNotifier();
  void stopNotifier();
  void reachabilityChanged(uint32_t flags);
  void setReachableBlock(Block b);
  void setUnreachableBlock(Block b);

  std::string className() const override { return "STAWXOReachability"; }

 private:
  std::optional<uint32_t> readFlags() const;

  const ReachabilityTarget target_;
  bool reachableOnWWAN_ = true;
  std::mutex mu_;
  Block reachableBlock_, unreachableBlock_;
  std::shared_ptr<base::SerialQueue> queue_;
  std::shared_ptr<void> subscription_;
  std::shared_ptr<STAWXOReachability> self_;  // while watching
};
