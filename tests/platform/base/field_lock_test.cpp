#include "platform/base/field_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace base {
namespace {

// Threads that outnumber the machine's cores add to one plain counter under the lock, each with a
// critical section long enough that the others spin out and sleep on the lock word: every addition
// counts, and the holders' releases wake every sleeper (a lost wake-up would hang the join).
TEST(FieldLockTest, ExcludesAndWakesEveryWaiter) {
  FieldLock lock;
  long counter = 0;
  std::vector<long> scratch(64);
  const unsigned threads = std::max(8u, 2 * std::thread::hardware_concurrency());
  constexpr int kRounds = 4000;
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard held(lock);
        for (auto& s : scratch) s += i;  // a section that outlasts the waiters' spin now and then
        ++counter;
      }
    });
  }
  go = true;
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, static_cast<long>(threads) * kRounds);
}

// try_lock fails while another thread holds the lock and succeeds once it is let go; two locks taken
// together in opposite orders by two threads (as a copy between two objects does) never deadlock.
TEST(FieldLockTest, TryLockAndTwoLocksInEitherOrder) {
  FieldLock a, b;
  a.lock();
  bool tookHeld = true;
  std::thread([&] { tookHeld = a.try_lock(); }).join();
  EXPECT_FALSE(tookHeld);
  a.unlock();
  bool tookFree = false;
  std::thread([&] {
    tookFree = a.try_lock();
    if (tookFree) a.unlock();
  }).join();
  EXPECT_TRUE(tookFree);

  int both = 0;
  constexpr int kRounds = 20000;
  std::thread ab([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::scoped_lock held(a, b);
      ++both;
    }
  });
  std::thread ba([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::scoped_lock held(b, a);
      ++both;
    }
  });
  ab.join();
  ba.join();
  EXPECT_EQ(both, 2 * kRounds);
}

}  // namespace
}  // namespace base
