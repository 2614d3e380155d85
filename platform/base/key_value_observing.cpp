/*
 * Keeps a list of shared registrations, each pairing a weakly held observer with a key and a
 * handler, and delivers each change notice to the registrations that match it. addObserver and
 * post both drop registrations whose observer has expired. removeObserver flags the ones it drops
 * as removed, so a delivery that already holds them skips them. post copies the matching
 * registrations before calling any handler, so a handler may add or remove observers while the
 * loop runs.
 */
#include "platform/base/key_value_observing.h"

#include <algorithm>

namespace base {

struct KeyValueObservable::Registration {
  std::weak_ptr<const void> observer;
  // The observer's raw address, kept beside the weak pointer so that removeObserver can match by
  // address without locking it.
  const void* identity = nullptr;
  std::string key;
  Handler handler;
  bool prior = false;
  // Set by removeObserver; a snapshot taken by post still shares this registration and checks the
  // flag before calling.
  bool removed = false;
};

void KeyValueObservable::addObserver(const std::shared_ptr<const void>& observer, std::string key,
                                     Handler handler, bool prior) {
  if (!observer || !handler) return;
  std::erase_if(registrations_, [](const std::shared_ptr<Registration>& r) { return r->observer.expired(); });
  auto r = std::make_shared<Registration>();
  r->observer = observer;
  r->identity = observer.get();
  r->key = std::move(key);
  r->handler = std::move(handler);
  r->prior = prior;
  registrations_.push_back(std::move(r));
}

void KeyValueObservable::removeObserver(const void* observer, std::string_view key) {
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    if (r->identity != observer || (!key.empty() && r->key != key)) return false;
    r->removed = true;
    return true;
  });
}

bool KeyValueObservable::hasObservers(std::string_view key) const {
  return std::any_of(
      registrations_.begin(), registrations_.end(),
      [&](const std::shared_ptr<Registration>& r) { return r->key == key && !r->observer.expired(); });
}

void KeyValueObservable::willChangeValueForKey(std::string_view key, const std::any& oldValue) {
  post(KeyValueChange{std::string(key), true, oldValue, {}});
}

void KeyValueObservable::didChangeValueForKey(std::string_view key, const std::any& oldValue,
                                              const std::any& newValue) {
  post(KeyValueChange{std::string(key), false, oldValue, newValue});
}

void KeyValueObservable::post(const KeyValueChange& change) {
  // Observers that are gone are forgotten first; nothing here touches the object once handlers run
  // (a handler may add or remove observers, or even release the object).
  std::erase_if(registrations_, [](const std::shared_ptr<Registration>& r) { return r->observer.expired(); });
  std::vector<std::shared_ptr<Registration>> snapshot;
  for (const auto& r : registrations_)
    if (r->key == change.key && (!change.prior || r->prior)) snapshot.push_back(r);
  for (const auto& r : snapshot) {
    if (r->removed) continue;
    // Locking keeps the observer alive while its handler runs; one that expired after the snapshot
    // was taken is skipped.
    std::shared_ptr<const void> alive = r->observer.lock();
    if (alive) r->handler(change);
  }
}

}  // namespace base
