#include "src/Libs/Reachability/ReachabilityEnvironment.h"

#include "platform/base/notification_center.h"
#include "platform/base/shared_instance.h"
#include "platform/device/environment.h"

namespace {

// The phone's network as the app sees it: platform state, which a restart of the app keeps.
constinit base::SharedInstance<ReachabilityEnvironment> gCurrent{base::SharedScope::kPlatform};

// The phone's own answer: one set of flags for every target, with the device's change
// notification (posted on the main run loop) as the signal.
class DeviceReachabilityEnvironment : public ReachabilityEnvironment {
 public:
  std::optional<uint32_t> flags(const ReachabilityTarget&) override {
    return device::Environment::shared().reachabilityFlags();
  }
  std::shared_ptr<void> subscribe(std::function<void()> changed) override {
    auto token = base::NotificationCenter::defaultCenter().addObserverForName(
        device::kReachabilityChangedNotification, base::Value(),
        [changed = std::move(changed)](const base::Notification&) { changed(); });
    return std::const_pointer_cast<void>(token);
  }
};

std::shared_ptr<ReachabilityEnvironment> makeDefault() {
  return std::make_shared<DeviceReachabilityEnvironment>();
}

}  // namespace

std::shared_ptr<ReachabilityEnvironment> ReachabilityEnvironment::current() {
  return gCurrent.get(makeDefault);
}

void ReachabilityEnvironment::setCurrent(std::shared_ptr<ReachabilityEnvironment> environment) {
  gCurrent.set(std::move(environment));
}

std::optional<uint32_t> StaticReachabilityEnvironment::flags(const ReachabilityTarget&) {
  std::lock_guard<std::mutex> lock(mutex_);
  return flags_;
}

std::shared_ptr<void> StaticReachabilityEnvironment::subscribe(std::function<void()> changed) {
  auto callback = std::make_shared<Callback>(std::move(changed));
  std::lock_guard<std::mutex> lock(mutex_);
  subscribers_.push_back(callback);
  return callback;
}

void StaticReachabilityEnvironment::setFlags(std::optional<uint32_t> flags) {
  std::vector<std::shared_ptr<Callback>> live;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_ = flags;
    std::erase_if(subscribers_, [](const auto& w) { return w.expired(); });
    for (const auto& w : subscribers_)
      if (auto c = w.lock()) live.push_back(std::move(c));
  }
  // Outside the lock: a subscriber may read the flags or unsubscribe.
  for (const auto& c : live) (*c)();
}

size_t StaticReachabilityEnvironment::subscriberCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(subscribers_, [](const auto& w) { return w.expired(); });
  return subscribers_.size();
}
