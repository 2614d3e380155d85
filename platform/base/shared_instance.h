#pragma once
// base::SharedInstance<T>: the one way to keep a process-wide instance that tests can drop, as a
// restart of the app would.
//
//   namespace { constinit base::SharedInstance<UserManager> gShared; }
//   std::shared_ptr<UserManager> UserManager::sharedManager() {
//     return gShared.get([] { auto m = std::make_shared<UserManager>(); m->initData(); return m; });
//   }
//   void UserManager::resetSharedManagerForTesting() { gShared.reset(); }
//
// Thread-safe: get(), set() and reset() may be called from any thread. The instance is made under
// the lock, so `make` must not ask for the same instance again. reset() hands back the dropped
// instance, so a caller that must tear it down (invalidate its timers, remove its observers) does
// so outside the lock; whoever still holds the old instance keeps it alive.
// Constant-initialised (no static-initialisation order to worry about); the instance, if any, is
// released at exit like any static.

#include <memory>
#include <mutex>
#include <utility>

namespace base {

template <class T>
class SharedInstance {
 public:
  constexpr SharedInstance() = default;
  SharedInstance(const SharedInstance&) = delete;
  SharedInstance& operator=(const SharedInstance&) = delete;

  // The instance, made with `make()` (which returns a shared_ptr<T>) when there is none.
  template <class Make>
  std::shared_ptr<T> get(Make&& make) {
    std::lock_guard lock(mutex_);
    if (!instance_) instance_ = std::forward<Make>(make)();
    return instance_;
  }
  // The instance, made with std::make_shared<T>() when there is none.
  std::shared_ptr<T> get() {
    return get([] { return std::make_shared<T>(); });
  }
  // The instance if there is one; never makes it.
  std::shared_ptr<T> peek() const {
    std::lock_guard lock(mutex_);
    return instance_;
  }
  // Puts `instance` in place (nullptr drops it); returns the one it replaces.
  std::shared_ptr<T> set(std::shared_ptr<T> instance) {
    std::lock_guard lock(mutex_);
    std::swap(instance_, instance);
    return instance;
  }
  // Drops the instance (the next get() makes a new one) and returns it.
  std::shared_ptr<T> reset() { return set(nullptr); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> instance_;
};

}  // namespace base
