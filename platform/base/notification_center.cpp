/*
 * Keeps registrations that each hold a weak observer, its address as the removal key, a name and
 * sender filter, and a handler. post() prunes expired observers and copies the matching
 * registrations under the mutex, then calls the handlers with the mutex released, so a handler may
 * add or remove observers. The removed flag, set under the lock, stops a copied registration from
 * being called.
 */
#include "platform/base/notification_center.h"

#include <algorithm>
#include <atomic>

namespace base {

struct NotificationCenter::Registration {
  std::weak_ptr<const void> observer;
  const void* key;
  std::string name;
  Value object;
  Handler handler;
  // Atomic because removers set it under the mutex while post() reads it without the mutex.
  std::atomic<bool> removed{false};
};

namespace {

bool senderMatches(const Value& filter, const Value& sender) {
  if (filter.isNil()) return true;
  // Kinds from Array on match by the object's identity, the others by value.
  if (filter.kind() >= Value::Kind::Array) return filter.objectPtr() == sender.objectPtr();
  return filter.isEqual(sender);
}

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

void NotificationCenter::addObserver(const std::shared_ptr<const void>& observer, std::string name, Value object,
                                     Handler handler) {
  if (!observer || !handler) return;
  auto r = std::make_shared<Registration>();
  r->observer = observer;
  r->key = observer.get();
  r->name = std::move(name);
  r->object = std::move(object);
  r->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  registrations_.push_back(std::move(r));
}

std::shared_ptr<const void> NotificationCenter::addObserverForName(std::string name, Value object, Handler handler) {
  // The int serves only for its lifetime and address: dropping the token expires the registration,
  // and passing token.get() to removeObserver removes it.
  auto token = std::make_shared<int>(0);
  addObserver(token, std::move(name), std::move(object), std::move(handler));
  return token;
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    if (r->key != observer) return false;
    r->removed = true;
    return true;
  });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const Value& object) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    if (r->key != observer) return false;
    // An empty name or a nil object matches any; a given object is compared with the
    // registration's own filter, not with a sender.
    if (!name.empty() && r->name != name) return false;
    if (!object.isNil() && !senderMatches(object, r->object)) return false;
    r->removed = true;
    return true;
  });
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [](const std::shared_ptr<Registration>& r) { return r->observer.expired(); });
    for (const auto& r : registrations_) {
      if ((r->name.empty() || r->name == n.name) && senderMatches(r->object, n.object)) targets.push_back(r);
    }
  }
  for (const auto& r : targets) {
    if (r->removed) continue;
    // Keep the observer alive while it is being called.
    auto alive = r->observer.lock();
    // The observer may have expired after the registrations were collected.
    if (!alive) continue;
    r->handler(n);
  }
}

size_t NotificationCenter::observerCount() {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(registrations_.begin(), registrations_.end(),
                                           [](const auto& r) { return !r->observer.expired(); }));
}

}  // namespace base
