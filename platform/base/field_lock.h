#pragma once
// base::FieldLock: a non-recursive lock for critical sections of a few instructions (a field read or
// written, a small value copied) that are almost never contended. Taking and releasing it free is
// one atomic operation each, without the bookkeeping of a general mutex; a thread that finds it
// held spins briefly, then sleeps on the lock word until the holder lets it go. Usable with
// std::lock_guard and std::scoped_lock; not with std::condition_variable.

#include <atomic>

namespace base {

class FieldLock {
 public:
  FieldLock() = default;
  FieldLock(const FieldLock&) = delete;
  FieldLock& operator=(const FieldLock&) = delete;

  void lock() {
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      lockContended();
  }
  bool try_lock() {
    int expected = kFree;
    return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
  }

 private:
  // The lock word: free, held, or held with a thread that may be asleep on it (the release wakes one).
  static constexpr int kFree = 0, kHeld = 1, kWaited = 2;
  // How many times a thread looks at a held lock before it sleeps: a few microseconds at most.
  static constexpr int kSpins = 64;

  void lockContended() {
    for (int i = 0; i < kSpins; ++i) {
      int expected = kFree;
      if (state_.load(std::memory_order_relaxed) == kFree &&
          state_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    // From here on the lock is marked as waited for, so the holder's release wakes a sleeper.
    while (state_.exchange(kWaited, std::memory_order_acquire) != kFree)
      state_.wait(kWaited, std::memory_order_relaxed);
  }

  std::atomic<int> state_{kFree};
};

}  // namespace base
