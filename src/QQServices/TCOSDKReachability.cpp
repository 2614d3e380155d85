/*
 * Wraps a Reachability monitor to add the kit's status enum, the local-Wi-Fi rule keyed on the
 * monitor's key, and the kit's change notifications. The factories create the inner monitor and
 * return null when it cannot be made. networkStatus() lazily creates one shared internet monitor
 * in a process-wide instance, starts it and keeps its last status. startNotifier gives the inner
 * monitor a callback holding a weak reference that leads to changed(), which posts the public
 * notification and refreshes the shared status for the shared monitor, or posts the per-instance
 * notification for any other. Instances must be owned by a shared_ptr before startNotifier, which
 * calls shared_from_this.
 */
#include "src/QQServices/TCOSDKReachability.h"

#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "src/Libs/Reachability/Reachability.h"

// Makes the plain cast from the inner status to TCOSDKNetworkStatus value-preserving; changing
// either enum fails the build instead of silently mapping wrongly.
static_assert(TCOSDKNotReachable == static_cast<int32_t>(NotReachable) &&
              TCOSDKReachableViaWWAN == static_cast<int32_t>(ReachableViaWWAN) &&
              TCOSDKReachableViaWiFi == static_cast<int32_t>(ReachableViaWiFi));

namespace {

// Holding monitor here keeps the shared notifier running; changed() writes status and
// networkStatus reads it.
struct Shared {
  std::shared_ptr<TCOSDKReachability> monitor;
  TCOSDKNetworkStatus status = TCOSDKNotReachable;
};

constinit base::SharedInstance<Shared> gShared;

}  // namespace

TCOSDKReachability::TCOSDKReachability(ReachabilityTarget target, std::string key)
    : inner_(std::make_shared<Reachability>(std::move(target), std::move(key))) {
  LW_DCHECK_MAIN_THREAD();
}

TCOSDKReachability::TCOSDKReachability(std::shared_ptr<Reachability> inner) : inner_(std::move(inner)) {
  LW_DCHECK_MAIN_THREAD();
}

// Stops the inner notifier so it does not keep reporting for a destroyed wrapper.
TCOSDKReachability::~TCOSDKReachability() {
  stopNotifier();
}

// A null inner monitor gives null, so every factory passes a failure through. It uses new because
// the private constructor is out of make_shared's reach.
std::shared_ptr<TCOSDKReachability> TCOSDKReachability::wrap(std::shared_ptr<Reachability> inner) {
  if (!inner) return nullptr;
  return std::shared_ptr<TCOSDKReachability>(new TCOSDKReachability(std::move(inner)));
}

std::shared_ptr<TCOSDKReachability> TCOSDKReachability::reachabilityWithHostName(std::string_view hostName) {
  LW_DCHECK_MAIN_THREAD();
  return wrap(Reachability::reachabilityWithHostName(hostName));
}

std::shared_ptr<TCOSDKReachability> TCOSDKReachability::reachabilityWithAddress(const sockaddr_in& address) {
  LW_DCHECK_MAIN_THREAD();
  return wrap(Reachability::reachabilityWithAddress(address));
}

std::shared_ptr<TCOSDKReachability> TCOSDKReachability::reachabilityForInternetConnection() {
  LW_DCHECK_MAIN_THREAD();
  auto r = wrap(Reachability::reachabilityForInternetConnection());
  r->setKey(kTCOSDKInternetConnectionKey);
  return r;
}

std::shared_ptr<TCOSDKReachability> TCOSDKReachability::reachabilityForLocalWiFi() {
  LW_DCHECK_MAIN_THREAD();
  auto r = wrap(Reachability::reachabilityForLocalWiFi());
  // The key makes networkStatusForFlags apply the local-Wi-Fi rule to this monitor.
  r->setKey(kTCOSDKLocalWiFiConnectionKey);
  return r;
}

std::string TCOSDKReachability::makeAddressKey(uint32_t address) {
  LW_DCHECK_MAIN_THREAD();
  return Reachability::makeAddressKey(address);
}

// made is true only when get had to create the instance, so the monitor is built, started and read
// once; later calls return the status that changed() keeps current.
TCOSDKNetworkStatus TCOSDKReachability::networkStatus() {
  LW_DCHECK_MAIN_THREAD();
  bool made = false;
  auto shared = gShared.get([&] {
    made = true;
    return std::make_shared<Shared>();
  });
  if (made) {
    shared->monitor = reachabilityForInternetConnection();
    shared->monitor->startNotifier();
    shared->status = shared->monitor->currentReachabilityStatus();
  }
  return shared->status;
}

// The next networkStatus call builds and starts a new shared monitor.
void TCOSDKReachability::resetSharedForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

bool TCOSDKReachability::startNotifier() {
  LW_DCHECK_MAIN_THREAD();
  // The weak capture means the inner monitor's callback does not keep this wrapper alive, which
  // would form a cycle through inner_.
  std::weak_ptr<TCOSDKReachability> weakSelf =
      std::static_pointer_cast<TCOSDKReachability>(shared_from_this());
  return inner_->startNotifier([weakSelf] {
    if (auto self = weakSelf.lock()) self->changed();
  });
}

void TCOSDKReachability::stopNotifier() {
  LW_DCHECK_MAIN_THREAD();
  inner_->stopNotifier();
}

void TCOSDKReachability::changed() {
  // Holding self keeps the object alive while observers run; it is also the notification's object.
  auto self = shared_from_this();
  auto shared = gShared.peek();
  // Identity, not key equality, decides: a second monitor with the internet key still posts the
  // per-instance notification.
  if (shared && shared->monitor.get() == this) {
    shared->status = currentReachabilityStatus();
    base::NotificationCenter::defaultCenter().post(kTCOSDKPublicReachabilityChangedNotification,
                                                   base::Value(self));
  } else {
    base::NotificationCenter::defaultCenter().post(kTCOSDKReachabilityChangedNotification, base::Value(self));
  }
}

// The local-Wi-Fi rule is chosen by comparing the key, so setKey can switch it on or off.
TCOSDKNetworkStatus TCOSDKReachability::networkStatusForFlags(uint32_t flags) const {
  LW_DCHECK_MAIN_THREAD();
  return static_cast<TCOSDKNetworkStatus>(
      Reachability::networkStatusForFlags(flags, key() == kTCOSDKLocalWiFiConnectionKey));
}

TCOSDKNetworkStatus TCOSDKReachability::currentReachabilityStatus() const {
  LW_DCHECK_MAIN_THREAD();
  // Unreadable flags read as 0, which maps to not reachable.
  return networkStatusForFlags(inner_->reachabilityFlags());
}

bool TCOSDKReachability::isConnectionRequired() const {
  LW_DCHECK_MAIN_THREAD();
  return inner_->isConnectionRequired();
}

bool TCOSDKReachability::isConnectionOnDemand() const {
  LW_DCHECK_MAIN_THREAD();
  return inner_->isConnectionOnDemand();
}

bool TCOSDKReachability::isInterventionRequired() const {
  LW_DCHECK_MAIN_THREAD();
  return inner_->isInterventionRequired();
}

uint32_t TCOSDKReachability::reachabilityFlags() const {
  LW_DCHECK_MAIN_THREAD();
  return inner_->reachabilityFlags();
}

const std::string& TCOSDKReachability::key() const {
  LW_DCHECK_MAIN_THREAD();
  return inner_->key();
}

void TCOSDKReachability::setKey(std::string key) {
  LW_DCHECK_MAIN_THREAD();
  inner_->setKey(std::move(key));
}

// A non-TCOSDKReachability object is never equal; otherwise the inner monitors decide.
bool TCOSDKReachability::isEqual(const base::Object& other) const {
  LW_DCHECK_MAIN_THREAD();
  auto* r = dynamic_cast<const TCOSDKReachability*>(&other);
  return r && inner_->isEqual(*r->inner_);
}

// Delegated to the inner monitor, so equal objects hash alike.
size_t TCOSDKReachability::hash() const {
  LW_DCHECK_MAIN_THREAD();
  return inner_->hash();
}
