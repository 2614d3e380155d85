#pragma once
// base::NotificationCenter: the platform's notification center.
//
// Posting is synchronous: every matching observer is called on the posting thread, in the order the
// observers were added, before post() returns. Observers are held weakly: an observer that is gone
// is skipped and forgotten. Adding or removing observers while a notification is being delivered is
// safe: an observer removed during delivery is not called afterwards, one added during delivery first
// hears the next notification.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/value.h"

namespace base {

struct Notification {
  std::string name;
  Value object;                          // the sender, or nil
  std::shared_ptr<Dictionary> userInfo;  // may be null
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // The process's default center.
  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Calls the handler for notifications named `name` (empty: every name) sent by `object` (nil: any
  // sender; an object sender matches by identity, any other value by equality) while `observer` lives.
  void addObserver(const std::shared_ptr<const void>& observer, std::string name, Value object, Handler handler);
  template <class T>
  void addObserver(const std::shared_ptr<T>& observer, std::string name, Value object, Handler handler) {
    addObserver(std::static_pointer_cast<const void>(observer), std::move(name), std::move(object), std::move(handler));
  }
  // A block observer that lives until the returned token is passed to removeObserver or released.
  std::shared_ptr<const void> addObserverForName(std::string name, Value object, Handler handler);

  // Removes every registration of the observer, or those matching a name and a sender.
  void removeObserver(const void* observer);
  void removeObserver(const void* observer, const std::string& name, const Value& object = Value());

  void post(const Notification& notification);
  void post(std::string name, Value object = Value(), std::shared_ptr<Dictionary> userInfo = nullptr) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
  }

  // Number of live registrations (for tests).
  size_t observerCount();

 private:
  struct Registration;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace base
