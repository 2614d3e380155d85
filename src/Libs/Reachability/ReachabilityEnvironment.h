#pragma once
// Where Reachability gets its flags: the device's answer for a target (a host name or an IPv4
// address) and a signal when the answer may have changed.
//
// The process has one environment. By default it is the device environment's
// (device::Environment::shared(): one set of flags for every target, changes signalled by its
// "DeviceReachabilityChanged" notification); tests install a StaticReachabilityEnvironment.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The device's reachability flag bits.
inline constexpr uint32_t kReachabilityFlagTransientConnection = 1u << 0;
inline constexpr uint32_t kReachabilityFlagReachable = 1u << 1;
inline constexpr uint32_t kReachabilityFlagConnectionRequired = 1u << 2;
inline constexpr uint32_t kReachabilityFlagConnectionOnTraffic = 1u << 3;
inline constexpr uint32_t kReachabilityFlagInterventionRequired = 1u << 4;
inline constexpr uint32_t kReachabilityFlagConnectionOnDemand = 1u << 5;
inline constexpr uint32_t kReachabilityFlagIsLocalAddress = 1u << 16;
inline constexpr uint32_t kReachabilityFlagIsDirect = 1u << 17;
inline constexpr uint32_t kReachabilityFlagIsWWAN = 1u << 18;

// A host name, or an IPv4 address in network byte order.
using ReachabilityTarget = std::variant<std::string, uint32_t>;

class ReachabilityEnvironment {
 public:
  virtual ~ReachabilityEnvironment() = default;
  // The current flags for the target; none when they cannot be read.
  virtual std::optional<uint32_t> flags(const ReachabilityTarget& target) = 0;
  // Calls `changed` (on any thread) whenever the flags of some target may have changed, for as
  // long as the returned token is held. Null when the environment cannot watch.
  virtual std::shared_ptr<void> subscribe(std::function<void()> changed) = 0;

  static std::shared_ptr<ReachabilityEnvironment> current();
  // Installs the process's environment; null goes back to the default one.
  static void setCurrent(std::shared_ptr<ReachabilityEnvironment> environment);
};

// One set of flags for every target, changed by setFlags (any thread), which tells subscribers.
class StaticReachabilityEnvironment : public ReachabilityEnvironment {
 public:
  explicit StaticReachabilityEnvironment(std::optional<uint32_t> flags = kReachabilityFlagReachable)
      : flags_(flags) {}

  std::optional<uint32_t> flags(const ReachabilityTarget& target) override;
  std::shared_ptr<void> subscribe(std::function<void()> changed) override;
  // None makes the flags unreadable.
  void setFlags(std::optional<uint32_t> flags);
  size_t subscriberCount();

 private:
  using Callback = std::function<void()>;
  std::mutex mutex_;
  std::optional<uint32_t> flags_;
  std::vector<std::weak_ptr<Callback>> subscribers_;
};
