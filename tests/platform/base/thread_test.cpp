/*
 * Exercises Thread objects. A function, or an overridden main(), runs on a new OS thread once
 * start() is called, under a name seen through currentName() and, cut short, by the OS. The state
 * goes from neither executing nor finished to finished once the function returns or throws.
 * cancel() only sets a flag that the function must poll, and joinFor() waits up to a deadline. The
 * last test checks that RecursiveLock re-enters for its holder while excluding other threads, and
 * that Lock serializes increments.
 */
#include "platform/base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/base/runloop.h"

namespace base {
namespace {

TEST(ThreadTest, RunsNamedOffTheMainThreadAndReportsItsState) {
  std::string nameInside, osName;
  bool mainInside = true;
  std::shared_ptr<Thread> currentInside;
  auto thread = Thread::create(
      [&] {
        nameInside = Thread::currentName();
        char buf[32] = {};
        ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
        osName = buf;
        mainInside = Thread::isMainThread();
        // Saved so it can be compared with the handle create() returned, showing that current()
        // inside the function is that same object.
        currentInside = Thread::current();
      },
      "net.worker.long-name");
  EXPECT_FALSE(thread->isExecuting());
  EXPECT_FALSE(thread->isFinished());
  thread->start();
  ASSERT_TRUE(thread->joinFor(10));
  EXPECT_TRUE(thread->isFinished());
  EXPECT_FALSE(thread->isExecuting());
  EXPECT_EQ(nameInside, "net.worker.long-name");
  EXPECT_EQ(osName, "net.worker.long");  // the OS keeps 15 bytes
  EXPECT_FALSE(mainInside);
  EXPECT_EQ(currentInside, thread);

  EXPECT_TRUE(Thread::isMainThread());
  EXPECT_EQ(Thread::currentName(), "main");
  // The main thread is also represented by a Thread, named "main" and reported as executing.
  EXPECT_TRUE(Thread::current()->isExecuting());
}

TEST(ThreadTest, CancelIsAFlagTheFunctionPolls) {
  std::atomic<bool> running{false};
  std::atomic<int> rounds{0};
  auto thread = Thread::create([&] {
    running = true;
    while (!Thread::current()->isCancelled()) ++rounds;
  });
  thread->start();
  thread->start();  // a second start does nothing
  while (!running) std::this_thread::yield();
  thread->cancel();
  ASSERT_TRUE(thread->joinFor(10));
  EXPECT_TRUE(thread->isCancelled());
}

TEST(ThreadTest, ThrowingFunctionStillFinishes) {
  auto thread = Thread::create([] { throw std::runtime_error("thread boom"); }, "thrower");
  testing::internal::CaptureStderr();
  thread->start();
  ASSERT_TRUE(thread->joinFor(10));
  // The exception is caught on the thread and its message is written to stderr, and the thread
  // still ends up finished.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("thread boom"), std::string::npos);
  EXPECT_TRUE(thread->isFinished());
}

TEST(ThreadTest, SubclassOverridesMainAndDetachedThreadsOutliveTheirHandles) {
  struct Counter : Thread {
    std::atomic<int>* out;
    explicit Counter(std::atomic<int>* o) : out(o) {}
    void main() override { *out = 7; }
  };
  std::atomic<int> value{0};
  auto counter = std::make_shared<Counter>(&value);
  // A subclass given no function runs its main() override when started.
  counter->start();
  ASSERT_TRUE(counter->joinFor(10));
  EXPECT_EQ(value, 7);

  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // A detached thread has no handle to join, so its completion is seen through the condition
  // variable.
  Thread::detachNew([&] {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
}

// The function's captures go once it has returned, outside the thread's lock: a capture whose
// destructor asks the thread something does not lock the thread up, and a join with a deadline
// returns, after they are gone.
TEST(ThreadTest, CaptureThatAsksTheThreadWhenDestroyedDoesNotDeadlockIt) {
  struct AsksWhenDestroyed {
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
    AsksWhenDestroyed() = default;
    AsksWhenDestroyed(const AsksWhenDestroyed&) = default;
    ~AsksWhenDestroyed() {
      // Only a copy destroyed on the worker, while the thread still reports executing and not
      // cancelled, is counted. Copies destroyed on the main thread are ignored.
      if (auto me = Thread::current(); !Thread::isMainThread() && me->isExecuting() && !me->isCancelled())
        ++*asked;
    }
  } capture;
  auto asked = capture.asked;
  auto thread = Thread::create([capture] { (void)capture; }, "asks-when-destroyed");
  thread->start();
  // Joined from a helper: a thread locked up in its own lock would hold the join too.
  auto joined = std::make_shared<std::atomic<int>>(-1);
  // The helper holds its own copies of both shared pointers, so it can outlive this test's stack
  // if the join never returns.
  std::thread([thread, joined] { *joined = thread->joinFor(10) ? 1 : 0; }).detach();
  ASSERT_TRUE(RunLoop::main()->spinUntil([&] { return *joined != -1; }, std::chrono::seconds(20)));
  EXPECT_EQ(*joined, 1);
  EXPECT_TRUE(thread->isFinished());
  EXPECT_EQ(*asked, 1);  // the copy the thread held, asked from the thread while it still ran
}

TEST(ThreadTest, JoinOnANeverStartedThreadReturns) {
  auto thread = Thread::create([] {});
  // A thread that was never started can be joined at once, and join() does not block.
  EXPECT_TRUE(thread->joinFor(0));
  thread->join();
}

TEST(LockTest, RecursiveLockIsReentrantAndLocksExcludeOtherThreads) {
  RecursiveLock recursive("session");
  EXPECT_EQ(recursive.name(), "session");
  // The attempt runs on a separate thread, because the holder's own try_lock would succeed on a
  // recursive lock.
  auto otherTakes = [&] {
    bool took = false;
    std::thread([&] {
      took = recursive.try_lock();
      if (took) recursive.unlock();
    }).join();
    return took;
  };
  {
    std::lock_guard outer(recursive);
    {
      std::lock_guard inner(recursive);
      EXPECT_TRUE(recursive.try_lock());  // the holder takes it once more
      recursive.unlock();
      EXPECT_FALSE(otherTakes());
    }
    EXPECT_FALSE(otherTakes());  // still held by the outer take
  }
  // The lock is free only after each take (outer, inner and the extra try_lock) has been matched
  // by an unlock.
  EXPECT_TRUE(otherTakes());

  Lock plain("plain");
  int counter = 0, nested = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        {
          std::lock_guard lock(plain);
          ++counter;
        }
        std::lock_guard outer(recursive);
        std::lock_guard inner(recursive);
        ++nested;
      }
    });
  for (auto& t : threads) t.join();
  // Four threads of 1000 rounds each reach 4000 only if no increment is lost under either lock.
  EXPECT_EQ(counter, 4000);
  EXPECT_EQ(nested, 4000);
}

}  // namespace
}  // namespace base
