/*
 * Keeps one shared reachability monitor per process and answers one-off network questions.
 * shareNetwork makes the monitor through gShared, and start registers it for reachability changes
 * and starts a Reachability notifier. Each change is posted again as the app's own notification,
 * carrying the numeric status. resetForTesting drops the instance, and gShared's drop hook removes
 * it as an observer. The static queries read settings, flags or device facts on each call and
 * share no state with the monitor.
 */
#include "src/Config/ZQNetWork.h"

#include <cstdio>
#include <mutex>

#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "src/ZqUtils/DeviceFacts.h"

namespace {

// Dropped, it stops listening.
constinit base::SharedInstance<ZQNetWork> gShared{
    [](ZQNetWork& old) { base::NotificationCenter::defaultCenter().removeObserver(&old); }};

}  // namespace

// start takes the shared_ptr itself so it can hand a weak pointer to the observer block.
std::shared_ptr<ZQNetWork> ZQNetWork::shareNetwork() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.get([] {
    auto network = std::make_shared<ZQNetWork>();
    network->start(network);
    return network;
  });
}

void ZQNetWork::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

void ZQNetWork::start(const std::shared_ptr<ZQNetWork>& self) {
  // The block holds only a weak pointer, so the notification center keeps no monitor alive; a
  // notification that arrives after the monitor is gone does nothing.
  std::weak_ptr<ZQNetWork> weakSelf = self;
  base::NotificationCenter::defaultCenter().addObserver(self, kReachabilityChangedNotification, base::Value(),
                                                        [weakSelf](const base::Notification& n) {
                                                          if (auto self = weakSelf.lock())
                                                            self->reachabilityChanged(n);
                                                        });
  // The observer is registered before startNotifier, so a change reported as soon as the notifier
  // starts already reaches reachabilityChanged.
  reachability_ = Reachability::reachabilityForInternetConnection();
  reachability_->startNotifier();
}

void ZQNetWork::reachabilityChanged(const base::Notification& notification) {
  LW_DCHECK_MAIN_THREAD();
  // A notification whose object is not a Reachability is ignored and nothing is posted.
  auto reachability = notification.object.as<Reachability>();
  if (!reachability) return;
  unsigned status = reachability->currentReachabilityStatus();
  base::NotificationCenter::defaultCenter().post(kNetworkStatusChangedNotification, base::Value(status));
}

std::optional<std::string> ZQNetWork::getSSID() {
  LW_DCHECK_MAIN_THREAD();
  auto ssid = DeviceFacts::current()->currentSSID();
  // An empty name is reported as none, the same as having no Wi-Fi information; a non-empty name
  // passes through unchanged.
  if (ssid && ssid->empty()) return std::nullopt;
  return ssid;
}

bool ZQNetWork::connectedToNetwork() {
  LW_DCHECK_MAIN_THREAD();
  // No flags means they could not be read, and that counts as not connected.
  auto flags = ReachabilityEnvironment::current()->flags(ReachabilityTarget(uint32_t{0}));
  if (!flags) {
    std::printf("Error. Could not recover network reachability flags\n");
    return false;
  }
  // Reachable but with a connection still to be set up gives false; reachable with no such
  // requirement gives true.
  return (*flags & kReachabilityFlagReachable) && !(*flags & kReachabilityFlagConnectionRequired);
}

bool ZQNetWork::isExistenceNetwork() {
  LW_DCHECK_MAIN_THREAD();
  // Each call reads the probe host again and builds a fresh Reachability with no notifier, so the
  // answer is a single reading.
  auto host = base::Settings::shared()->string(kReachabilityProbeHostSetting);
  if (!host) {
    base::logf(base::LogLevel::Warning, "the setting %s is missing", kReachabilityProbeHostSetting);
    return false;
  }
  auto reachability = Reachability::reachabilityWithHostName(*host);
  if (!reachability) return false;
  NetworkStatus status = reachability->currentReachabilityStatus();
  return status == ReachableViaWWAN || status == ReachableViaWiFi;
}
