/*
 * Answers reachability questions for one target by reading the current flags from the process's
 * ReachabilityEnvironment on every call, and can also watch for changes. startNotifier subscribes
 * to the environment and holds a private serial queue plus a strong reference to the object itself
 * in self_. Each change hops onto that queue, which calls reachabilityChanged with freshly read
 * flags; that method runs the matching block and posts the change notification on the main queue.
 * stopNotifier drops the subscription, the queue and the self reference.
 */
#include "src/Analytics/STAWXOReachability.h"

#include <arpa/inet.h>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"

std::shared_ptr<STAWXOReachability> STAWXOReachability::reachabilityWithHostname(const std::string& host) {
  return std::make_shared<STAWXOReachability>(ReachabilityTarget(host));
}

std::shared_ptr<STAWXOReachability> STAWXOReachability::reachabilityWithAddress(uint32_t address) {
  return std::make_shared<STAWXOReachability>(ReachabilityTarget(address));
}

std::shared_ptr<STAWXOReachability> STAWXOReachability::reachabilityForInternetConnection() {
  return reachabilityWithAddress(0);
}

std::shared_ptr<STAWXOReachability> STAWXOReachability::reachabilityForLocalWiFi() {
  return reachabilityWithAddress(htonl(0xA9FE0000u));  // 169.254.0.0
}

STAWXOReachability::~STAWXOReachability() {
  subscription_.reset();
}

std::optional<uint32_t> STAWXOReachability::readFlags() const {
  auto environment = ReachabilityEnvironment::current();
  // With no environment there are no flags, so every query answers false, 0 or "No Connection".
  return environment ? environment->flags(target_) : std::nullopt;
}

bool STAWXOReachability::isReachableWithFlags(uint32_t flags) const {
  // The Reachable flag is required, and a connection that is both required and transient counts as
  // unreachable. A cellular route counts only while reachableOnWWAN_ is set, so Reachable | IsWWAN
  // with reachableOnWWAN_ false gives false.
  if (!(flags & kReachabilityFlagReachable)) return false;
  constexpr uint32_t both = kReachabilityFlagConnectionRequired | kReachabilityFlagTransientConnection;
  if ((flags & both) == both) return false;
  if ((flags & kReachabilityFlagIsWWAN) && !reachableOnWWAN_) return false;
  return true;
}

bool STAWXOReachability::isReachable() const {
  auto f = readFlags();
  return f && isReachableWithFlags(*f);
}

bool STAWXOReachability::isReachableViaWWAN() const {
  auto f = readFlags();
  return f && (*f & kReachabilityFlagReachable) && (*f & kReachabilityFlagIsWWAN);
}

bool STAWXOReachability::isReachableViaWiFi() const {
  auto f = readFlags();
  return f && (*f & kReachabilityFlagReachable) && !(*f & kReachabilityFlagIsWWAN);
}

bool STAWXOReachability::isConnectionRequired() const {
  auto f = readFlags();
  return f && (*f & kReachabilityFlagConnectionRequired);
}

bool STAWXOReachability::isConnectionOnDemand() const {
  auto f = readFlags();
  return f && (*f & kReachabilityFlagConnectionRequired) &&
         (*f & (kReachabilityFlagConnectionOnTraffic | kReachabilityFlagConnectionOnDemand));
}

bool STAWXOReachability::isInterventionRequired() const {
  auto f = readFlags();
  return f && (*f & kReachabilityFlagConnectionRequired) && (*f & kReachabilityFlagInterventionRequired);
}

int STAWXOReachability::currentReachabilityStatus() const {
  // Not reachable gives 0; a reachable route without the WWAN flag gives 2, any other reachable
  // route 1.
  if (!isReachable()) return 0;
  return isReachableViaWiFi() ? 2 : 1;
}

uint32_t STAWXOReachability::reachabilityFlags() const {
  return readFlags().value_or(0);
}

std::string STAWXOReachability::currentReachabilityString() const {
  // The app carries no translations of these texts, so each is its own key.
  const char* key = "No Connection";
  switch (currentReachabilityStatus()) {
    case 1:
      key = "Cellular";
      break;
    case 2:
      key = "WiFi";
      break;
  }
  return key;
}

std::string STAWXOReachability::flagsText(uint32_t f) {
  // One character per flag, with the WWAN letter set apart by a space, so Reachable | IsDirect
  // gives "- R------d".
  auto c = [f](uint32_t bit, char letter) { return (f & bit) ? letter : '-'; };
  std::string out;
  out += c(kReachabilityFlagIsWWAN, 'W');
  out += ' ';
  out += c(kReachabilityFlagReachable, 'R');
  out += c(kReachabilityFlagConnectionRequired, 'c');
  out += c(kReachabilityFlagTransientConnection, 't');
  out += c(kReachabilityFlagInterventionRequired, 'i');
  out += c(kReachabilityFlagConnectionOnTraffic, 'C');
  out += c(kReachabilityFlagConnectionOnDemand, 'D');
  out += c(kReachabilityFlagIsLocalAddress, 'l');
  out += c(kReachabilityFlagIsDirect, 'd');
  return out;
}

std::string STAWXOReachability::currentReachabilityFlags() const {
  return flagsText(reachabilityFlags());
}

void STAWXOReachability::setReachableBlock(Block b) {
  std::lock_guard lock(mu_);
  reachableBlock_ = std::move(b);
}

void STAWXOReachability::setUnreachableBlock(Block b) {
  std::lock_guard lock(mu_);
  unreachableBlock_ = std::move(b);
}

bool STAWXOReachability::startNotifier() {
  auto environment = ReachabilityEnvironment::current();
  std::lock_guard lock(mu_);
  // A second start while already watching succeeds without subscribing again.
  if (subscription_) return true;
  // The object keeps itself alive while watching, so the caller may drop its reference.
  self_ = std::static_pointer_cast<STAWXOReachability>(shared_from_this());
  queue_ = std::make_shared<base::SerialQueue>("com.stawxo.reachability");
  std::weak_ptr<STAWXOReachability> weak = self_;
  std::weak_ptr<base::SerialQueue> weakQueue = queue_;
  // The callback holds only weak references, so once stopNotifier drops the queue or the object is
  // gone, changes are ignored. The flags are read again on the queue rather than passed in.
  subscription_ = environment ? environment->subscribe([weak, weakQueue] {
    auto queue = weakQueue.lock();
    if (!queue) return;
    queue->async([weak] {
      if (auto self = weak.lock()) self->reachabilityChanged(self->reachabilityFlags());
    });
  })
                              : nullptr;
  // Without a subscription, the queue and the self reference are undone so the object can be
  // freed.
  if (!subscription_) {
    base::log(base::LogLevel::Warning, "SCNetworkReachabilitySetCallback() failed: unsupported");
    queue_.reset();
    self_.reset();
    return false;
  }
  return true;
}

void STAWXOReachability::stopNotifier() {
  // Declared before the lock so the self reference is released only after mu_ is unlocked, since
  // releasing it may destroy this object and its mutex.
  std::shared_ptr<STAWXOReachability> keep;
  std::lock_guard lock(mu_);
  subscription_.reset();
  queue_.reset();
  keep = std::move(self_);
}

void STAWXOReachability::reachabilityChanged(uint32_t flags) {
  Block block;
  {
    std::lock_guard lock(mu_);
    // The block is copied under the lock and run outside it, so a block may replace the blocks
    // without deadlocking.
    block = isReachableWithFlags(flags) ? reachableBlock_ : unreachableBlock_;
  }
  if (block) block(*this);
  // The main-queue post holds only a weak reference, so an object freed in the meantime posts
  // nothing.
  std::weak_ptr<STAWXOReachability> weak = std::static_pointer_cast<STAWXOReachability>(shared_from_this());
  base::dispatchMain([weak] {
    if (auto self = weak.lock())
      base::NotificationCenter::defaultCenter().post(kSTAWXOReachabilityChangedNotification,
                                                     base::Value(self));
  });
}
