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
// them all at once, as a new process would start. Each slot belongs to a scope: the app's (the
// default: the app, its libraries and kits) or the platform's (the phone: settings, bundle, user
// defaults, the other apps' stand-ins), which a slot under platform/ or tools/ names when it is declared:
//
//   constinit SharedInstance<Settings> gShared{SharedScope::kPlatform};
//
// resetSharedInstances(SharedScope::kApp) then ends the app's process state, as a restart of the
// app would, and keeps what a test set up on the phone. A slot whose instance must be torn down when it
// is dropped (a pending upload cancelled, a page closed) names that step when it is declared:
//
//   constinit base::SharedInstance<QQOpenUpload> gShared{[](QQOpenUpload& u) { u.cancelUpload(); }};
//
// The step runs on the caller's thread, outside every lock, whenever reset() or
// resetSharedInstances() drops an instance (not when set() replaces one, nor at exit).
//
// A slot whose users keep plain references (an instance() that returns T&), which another thread
// may still use when a reset drops the instance, holds it through keptWhenDropped(new T): the
// dropped instance is then kept, never freed, so such a reference stays valid.
//
// At exit the instances go before any slot does, last made first, so an instance's destructor may
// still look at another slot (the slots themselves are destroyed in no order the program controls).
// Before that, the work of the threads that serve the process to its end (the HTTP client's network
// thread) is ended, so nothing still running there asks for an instance or a slot that is going
// (endAtExit).

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace base {

// Whose process-wide state a slot holds (see above).
enum class SharedScope { kApp, kPlatform };

// Drops the instance of every SharedInstance that holds one, running each slot's tear-down step: the
// slots in the reverse of the order in which they first held an instance. An instance that a tear-down
// step makes again (a statistics manager that waits for the database it writes to) is dropped by a
// further round, until a round drops nothing (at most a few). Instances made meanwhile by another
// thread may survive; call it where nothing else runs (between tests, between simulated app runs).
void resetSharedInstances();
// The same for the slots of one scope only.
void resetSharedInstances(SharedScope scope);

// Registers how to end the work of a thread that serves the process until it ends: at exit, before any
// instance is dropped or any slot destroyed, each `end` runs (last registered first) on the exiting
// thread, and returns once that thread runs nothing more (or a deadline of its own passed).
void endAtExit(std::function<void()> end);

namespace detail {
// Called by an exit step whose deadline passed while its thread still runs (an `end`, the wait for the
// background tasks): the instances are then kept, not dropped under that thread.
void keepInstancesAtExit();

// For work the exit does not wait for (a name look-up held by its server, on a thread of its own): it
// takes an ExitHold before it touches anything of the process (an instance, a static, a shared
// object), and touches nothing when the hold is false, the process being on its way out. The exit's
// first step waits for the holds taken to go, so hold one only across work that does not block.
class ExitHold {
 public:
  ExitHold();
  ~ExitHold();
  ExitHold(const ExitHold&) = delete;
  ExitHold& operator=(const ExitHold&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_ = false;
};

// Keeps `instance` alive until the program ends.
void keepForever(std::shared_ptr<void> instance);

class SharedInstanceSlot {
 public:
  SharedInstanceSlot(const SharedInstanceSlot&) = delete;
  SharedInstanceSlot& operator=(const SharedInstanceSlot&) = delete;
  // Drops the slot's instance as reset() does (tear-down included); false when it held none.
  virtual bool dropForReset() = 0;
  // Drops the slot's instance without its tear-down step, as the program exits.
  virtual void dropAtExit() = 0;
  SharedScope scope() const { return scope_; }

 protected:
  constexpr explicit SharedInstanceSlot(SharedScope scope) : scope_(scope) {}
  ~SharedInstanceSlot();
  // Puts the slot on the list (once, under the slot's own lock).
  void enlist();

 private:
  SharedScope scope_;
  bool enlisted_ = false;
};

}  // namespace detail

// An instance (made with new) that is kept, not freed, when its last owner lets it go (see above).
template <class T>
std::shared_ptr<T> keptWhenDropped(T* instance) {
  return std::shared_ptr<T>(instance, [](T* dropped) {
    detail::keepForever(std::shared_ptr<void>(dropped, [](void* p) { delete static_cast<T*>(p); }));
  });
}

template <class T>
class SharedInstance final : private detail::SharedInstanceSlot {
 public:
  constexpr SharedInstance() : SharedInstanceSlot(SharedScope::kApp) {}
  constexpr explicit SharedInstance(SharedScope scope) : SharedInstanceSlot(scope) {}
  // `teardown` runs on each instance that reset() drops.
  constexpr explicit SharedInstance(void (*teardown)(T&), SharedScope scope = SharedScope::kApp)
      : SharedInstanceSlot(scope), teardown_(teardown) {}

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
  // True when there was an instance to drop.
  bool dropForReset() override { return reset() != nullptr; }
  void dropAtExit() override { set(nullptr); }

  mutable std::mutex mutex_;
  std::shared_ptr<T> instance_;
  void (*teardown_)(T&) = nullptr;
};

}  // namespace base
