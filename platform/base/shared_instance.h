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
//
// Every slot that has held an instance is on one process-wide list, so resetSharedInstances() drops
// them all at once, as a new process would start. A slot whose instance must be torn down when it
// is dropped (a pending upload cancelled, a page closed) names that step when it is declared:
//
//   constinit base::SharedInstance<QQOpenUpload> gShared{[](QQOpenUpload& u) { u.cancelUpload(); }};
//
// The step runs on the caller's thread, outside every lock, whenever reset() or
// resetSharedInstances() drops an instance (not when set() replaces one, nor at exit).
//
// At exit the instances go before any slot does, last made first, so an instance's destructor may
// still look at another slot (the slots themselves are destroyed in no order the program controls).

#include <memory>
#include <mutex>
#include <utility>

namespace base {

// Drops the instance of every SharedInstance that holds one, running each slot's tear-down step: the
// slots in the reverse of the order in which they first held an instance. Instances made meanwhile by another
// thread may survive; call it where nothing else runs (between tests, between simulated app runs).
void resetSharedInstances();

namespace detail {

class SharedInstanceSlot {
 public:
  SharedInstanceSlot(const SharedInstanceSlot&) = delete;
  SharedInstanceSlot& operator=(const SharedInstanceSlot&) = delete;
  // Drops the slot's instance as reset() does (tear-down included).
  virtual void dropForReset() = 0;
  // Drops the slot's instance without its tear-down step, as the program exits.
  virtual void dropAtExit() = 0;

 protected:
  constexpr SharedInstanceSlot() = default;
  ~SharedInstanceSlot();
  // Puts the slot on the list (once, under the slot's own lock).
  void enlist();

 private:
  bool enlisted_ = false;
};

}  // namespace detail

template <class T>
class SharedInstance final : private detail::SharedInstanceSlot {
 public:
  constexpr SharedInstance() = default;
  // `teardown` runs on each instance that reset() drops.
  constexpr explicit SharedInstance(void (*teardown)(T&)) : teardown_(teardown) {}

  // The instance, made with `make()` (which returns a shared_ptr<T>) when there is none.
  template <class Make>
  std::shared_ptr<T> get(Make&& make) {
    std::lock_guard lock(mutex_);
    if (!instance_) {
      instance_ = std::forward<Make>(make)();
      enlist();
    }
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
    if (instance_) enlist();
    return instance;
  }
  // Drops the instance (the next get() makes a new one), tears it down and returns it.
  std::shared_ptr<T> reset() {
    auto dropped = set(nullptr);
    if (dropped && teardown_) teardown_(*dropped);
    return dropped;
  }

 private:
  void dropForReset() override { reset(); }
  void dropAtExit() override { set(nullptr); }

  mutable std::mutex mutex_;
  std::shared_ptr<T> instance_;
  void (*teardown_)(T&) = nullptr;
};

}  // namespace base
