#include "platform/base/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"

namespace base {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

TEST(DispatchTest, DispatchMainRunsOnTheMainThreadInOrderInAnyCommonMode) {
  std::vector<int> seen;
  bool offMain = false;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      dispatchMain([&, i] {
        offMain |= !RunLoop::isMainThread();
        seen.push_back(i);
      });
  });
  worker.join();
  auto loop = RunLoop::main();
  loop->addCommonMode("Tracking");
  loop->runMode("Tracking", now());  // a common mode delivers them too
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_FALSE(offMain);
}

TEST(DispatchTest, DispatchMainSyncWaitsForTheMainThreadAndRunsInlineThere) {
  int inline_ = 0;
  dispatchMainSync([&] { ++inline_; });
  EXPECT_EQ(inline_, 1);

  std::atomic<bool> returned{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    dispatchMainSync([&] { ranOnMain = RunLoop::isMainThread(); });
    returned = true;
  });
  EXPECT_TRUE(RunLoop::main()->spinUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(DispatchTest, GlobalTasksRunConcurrentlySoTasksThatWaitOnEachOtherFinish) {
  // Each task waits until all of them have started: only possible if none waits for a worker.
  constexpr int kTasks = 12;
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0, done = 0;
  bool offMain = false;
  for (int i = 0; i < kTasks; ++i)
    dispatchGlobal([&] {
      std::unique_lock lock(mu);
      offMain |= RunLoop::isMainThread();
      ++arrived;
      cv.notify_all();
      cv.wait_for(lock, kDeadline, [&] { return arrived == kTasks; });
      ++done;
      cv.notify_all();
    });
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, kDeadline, [&] { return done == kTasks; }));
  EXPECT_EQ(arrived, kTasks);
  EXPECT_FALSE(offMain);
}

TEST(SerialQueueTest, RunsTasksOneAtATimeInFifoOrder) {
  SerialQueue queue("serial");
  EXPECT_EQ(queue.name(), "serial");
  std::vector<int> seen;  // touched only by the queue's tasks: no lock, so a second runner is a race
  int inside = 0, peak = 0;
  std::vector<std::thread> producers;
  std::atomic<int> produced{0};
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < 50; ++i) {
        queue.async([&, p, i] {
          peak = std::max(peak, ++inside);
          seen.push_back(p * 1000 + i);
          --inside;
        });
        ++produced;
      }
    });
  for (auto& t : producers) t.join();
  std::vector<int> copy;
  queue.sync([&] { copy = seen; });  // runs after everything queued before it
  ASSERT_EQ(copy.size(), 200u);
  EXPECT_EQ(peak, 1);
  std::vector<int> next(4, 0);
  for (int v : copy) EXPECT_EQ(v % 1000, next[v / 1000]++) << "order within producer " << v / 1000;
}

TEST(SerialQueueTest, SyncFromItsOwnTaskRunsInlineInsteadOfDeadlocking) {
  SerialQueue queue("reentrant");
  std::vector<std::string> trace;
  EXPECT_FALSE(queue.isCurrent());
  queue.sync([&] {
    trace.push_back("outer");
    EXPECT_TRUE(queue.isCurrent());
    queue.sync([&] { trace.push_back("inner"); });
    trace.push_back("after");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST(SerialQueueTest, ThrowingTaskIsLoggedAndLaterTasksRun) {
  SerialQueue queue("throwing");
  testing::internal::CaptureStderr();
  queue.async([] { throw std::runtime_error("task boom"); });
  bool after = false;
  queue.sync([&] { after = true; });
  EXPECT_NE(testing::internal::GetCapturedStderr().find("task boom"), std::string::npos);
  EXPECT_TRUE(after);
}

TEST(SerialQueueTest, TasksQueuedBeforeTheQueueIsDestroyedStillRun) {
  std::mutex mu;
  std::condition_variable cv;
  int ran = 0;
  {
    SerialQueue queue("short-lived");
    for (int i = 0; i < 10; ++i)
      queue.async([&] {
        std::lock_guard lock(mu);
        ++ran;
        cv.notify_all();
      });
  }
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, kDeadline, [&] { return ran == 10; }));
}

// The pool's hook fails the next posts made from this thread, as a pool out of memory would; the
// first failure first runs what the test hands it (another caller's enqueue).
thread_local int tPostsToFail = 0;
thread_local std::function<void()> tDuringFailedPost;

void failingPost() {
  if (tPostsToFail == 0) return;
  --tPostsToFail;
  if (auto during = std::exchange(tDuringFailedPost, nullptr)) during();
  throw std::bad_alloc();
}

TEST(SerialQueueTest, AFailedEnqueueLeavesTheQueueRunningLaterTasks) {
  const struct {
    const char* name;
    int postsToFail;
    bool anotherTaskMeanwhile;  // queued by someone else while the first drain fails to start
  } cases[] = {
      {"the drain cannot start", 1, false},
      {"another task came meanwhile", 1, true},
      {"nor can the drain for the other task", 2, true},
  };
  detail::setPostHookForTesting(failingPost);
  struct Unhook {
    ~Unhook() { detail::setPostHookForTesting(nullptr); }
  } unhook;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SerialQueue queue("failing");
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> ran;
    auto task = [&](std::string name) {
      return [&, name] {
        std::lock_guard lock(mu);
        ran.push_back(name);
        cv.notify_all();
      };
    };
    tPostsToFail = c.postsToFail;
    if (c.anotherTaskMeanwhile) tDuringFailedPost = [&] { queue.async(task("other")); };
    EXPECT_THROW(queue.async(task("refused")), std::bad_alloc);
    tPostsToFail = 0;
    std::unique_lock lock(mu);
    // The other task was accepted (its caller may be waiting in sync()): it runs with nothing more
    // queued after it.
    if (c.anotherTaskMeanwhile) {
      EXPECT_TRUE(cv.wait_for(lock, kDeadline, [&] { return !ran.empty(); })) << "the accepted task waits";
    }
    lock.unlock();
    queue.async(task("later"));
    lock.lock();
    EXPECT_TRUE(cv.wait_for(lock, kDeadline, [&] { return !ran.empty() && ran.back() == "later"; }));
    const std::vector<std::string> expected = c.anotherTaskMeanwhile
                                                  ? std::vector<std::string>{"other", "later"}
                                                  : std::vector<std::string>{"later"};
    EXPECT_EQ(ran, expected);
  }
}

struct Counted {
  int n = 1;
};
constinit SharedInstance<Counted> gCounted;

// The process exits while a background task still asks a shared slot for its instance: the exit waits
// for the task before any instance or slot goes (else the task calls into a destroyed slot, or is cut).
TEST(DispatchDeathTest, AnExitWaitsForTheBackgroundTasksBeforeTheInstancesGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static auto& started = *new std::atomic<bool>(false);
        gCounted.get();
        dispatchGlobal([] {
          started = true;
          long sum = 0;
          for (int i = 0; i < 300000; ++i) sum += gCounted.get()->n;
          std::fprintf(stderr, "the task ended with %ld\n", sum);
        });
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!started && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "the task ended with 300000");
}

}  // namespace
}  // namespace base
