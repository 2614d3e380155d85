#pragma once
// base::KeyValueObservable: change notices for an object's properties, by key.
//
// An object that derives from it announces a change of one of its properties by calling
// willChangeValueForKey(key, old) before it changes the value and didChangeValueForKey(key, old, new)
// after. An observer added for that key hears every did-change notice with the old and the new value,
// and the will-change notice too (with the old value) when it asked for it. The values travel as
// std::any holding the property's type (the object's header says which); an object skips making them
// when nobody observes the key (hasObservers).
//
// Observers are held weakly: an observer that is gone is skipped and forgotten. Notices are delivered
// synchronously on the thread that changes the property, in the order the observers were added. An
// observer removed during a delivery is not called afterwards; one added during a delivery first hears
// the next notice. Used on the thread that owns the object (the main thread for views); the observable
// is not copied with its object.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct KeyValueChange {
  std::string key;
  bool prior = false;  // the will-change notice: the value has not changed yet, newValue is empty
  std::any oldValue;
  std::any newValue;
};

class KeyValueObservable {
 public:
  using Handler = std::function<void(const KeyValueChange&)>;

  KeyValueObservable() = default;
  KeyValueObservable(const KeyValueObservable&) = delete;
  KeyValueObservable& operator=(const KeyValueObservable&) = delete;
  virtual ~KeyValueObservable() = default;

  // Calls the handler with the changes of `key` while `observer` lives; with `prior` the will-change
  // notices too. Adding the same observer for the same key again adds a second registration.
  void addObserver(const std::shared_ptr<const void>& observer, std::string key, Handler handler,
                   bool prior = false);
  template <class T>
  void addObserver(const std::shared_ptr<T>& observer, std::string key, Handler handler, bool prior = false) {
    addObserver(std::static_pointer_cast<const void>(observer), std::move(key), std::move(handler), prior);
  }
  // Removes the observer's registrations for the key (every key when `key` is empty).
  void removeObserver(const void* observer, std::string_view key = {});
  bool hasObservers(std::string_view key) const;

 protected:
  void willChangeValueForKey(std::string_view key, const std::any& oldValue);
  void didChangeValueForKey(std::string_view key, const std::any& oldValue, const std::any& newValue);

 private:
  struct Registration;
  void post(const KeyValueChange& change);
  std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace base
