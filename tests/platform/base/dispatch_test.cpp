#include "platform/base/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"
#include "tests/support/failing_new.h"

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

// The pool's hook refuses the threads this thread would start, as a process out of threads or of
// memory would: the next tPostsToFail of them.
thread_local int tPostsToFail = 0;

void failingPost() {
  if (tPostsToFail == 0) return;
  --tPostsToFail;
  throw std::bad_alloc();
}

struct Unhook {
  Unhook() { detail::setPostHookForTesting(failingPost); }
  ~Unhook() { detail::setPostHookForTesting(nullptr); }
};

// A call that cannot accept its task (out of memory) throws and leaves the queue as it was: the tasks
// it had still run, and so do later ones.
TEST(SerialQueueTest, AFailedEnqueueLeavesTheQueueRunningLaterTasks) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  SerialQueue queue("failing");
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> ran;
  bool open = false;
  queue.async([&] {
    std::unique_lock lock(mu);
    cv.wait_for(lock, kDeadline, [&] { return open; });
    ran.push_back("first");
  });
  {
    testsupport::FailingAllocations failing;
    EXPECT_THROW(queue.async([&] { ran.push_back("refused"); }), std::bad_alloc);
  }
  queue.async([&] {
    std::lock_guard lock(mu);
    ran.push_back("later");
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  open = true;
  cv.notify_all();
  EXPECT_TRUE(cv.wait_for(lock, kDeadline, [&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "later"}));
}

// Once a call accepted its task, the task runs once, on a worker, even when the thread that posted it
// can start no thread: it waits for a worker, never runs on its poster (which may be busy with the
// very queue the task waits for).
TEST(DispatchTest, AcceptedTasksRunOnAWorkerWhenThePosterCannotStartAThread) {
  enum class Kind { GlobalTasksWaitingForEachOther, SerialQueueInOrder, SerialTaskWaitingOnItsPoster };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"global tasks that wait for each other all run at once", Kind::GlobalTasksWaitingForEachOther},
      {"a serial queue's tasks run in order", Kind::SerialQueueInOrder},
      {"a serial queue's task that waits on the queue draining its poster",
       Kind::SerialTaskWaitingOnItsPoster},
  };
  constexpr int kTasks = 4;
  {
    // The pool has its first worker (a pool that cannot start even that one refuses the task).
    std::promise<void> started;
    dispatchGlobal([&] { started.set_value(); });
    ASSERT_EQ(started.get_future().wait_for(kDeadline), std::future_status::ready);
  }
  Unhook unhook;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Run {
      int task;
      std::thread::id thread;
    };
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Run> ran;
    int left = 0;  // global tasks that stopped waiting
    auto record = [&](int task) {
      std::lock_guard lock(mu);
      ran.push_back({task, std::this_thread::get_id()});
      cv.notify_all();
    };
    SerialQueue queue("refused threads"), other("other");
    const std::thread::id poster = std::this_thread::get_id();
    switch (c.kind) {
      case Kind::GlobalTasksWaitingForEachOther:
        tPostsToFail = 1000;
        for (int i = 0; i < kTasks; ++i)
          EXPECT_NO_THROW(dispatchGlobal([&, i] {
            record(i);
            std::unique_lock lock(mu);
            cv.wait_for(lock, kDeadline, [&] { return ran.size() >= size_t{kTasks}; });
            ++left;
            cv.notify_all();
          }));
        tPostsToFail = 0;
        break;
      case Kind::SerialQueueInOrder:
        tPostsToFail = 1000;
        for (int i = 0; i < kTasks; ++i) EXPECT_NO_THROW(queue.async([&, i] { record(i); }));
        tPostsToFail = 0;
        break;
      case Kind::SerialTaskWaitingOnItsPoster:
        // The queue's task hands `other` one that waits for the queue: run on the queue's worker, it
        // would wait for itself.
        queue.async([&] {
          tPostsToFail = 1000;
          try {
            other.async([&] {
              queue.sync([&] { record(1); });
              record(2);
            });
          } catch (const std::exception&) {
            record(-1);
          }
          tPostsToFail = 0;
          record(0);
        });
        break;
    }
    std::unique_lock lock(mu);
    const size_t expected = c.kind == Kind::SerialTaskWaitingOnItsPoster ? 3 : kTasks;
    EXPECT_TRUE(cv.wait_for(lock, kDeadline, [&] { return ran.size() >= expected; }))
        << "an accepted task waits";
    if (c.kind == Kind::GlobalTasksWaitingForEachOther) {
      EXPECT_TRUE(cv.wait_for(lock, kDeadline, [&] { return left == kTasks; }));
    }
    std::vector<int> order;
    for (const auto& r : ran) order.push_back(r.task);
    if (c.kind != Kind::SerialTaskWaitingOnItsPoster) {
      for (const auto& r : ran) EXPECT_NE(r.thread, poster) << "task " << r.task << " ran on its poster";
    }
    if (c.kind == Kind::SerialTaskWaitingOnItsPoster) {
      // Task 0 ends the poster's task: run there, the other queue's task would come before it (and
      // wait for the queue its own thread drains).
      EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    } else if (c.kind == Kind::SerialQueueInOrder) {
      EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    } else {
      std::sort(order.begin(), order.end());
      EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    }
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

// The pool's hook refuses the next gStartsToFail threads it would start, on whichever thread starts
// them, as a process at its limit of threads would (std::thread's EAGAIN).
std::atomic<int> gStartsToFail{0};

void failingStarts() {
  int left = gStartsToFail.load();
  while (left > 0) {
    if (gStartsToFail.compare_exchange_weak(left, left - 1))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
}

// What the pool's one worker waits for: a second task, queued behind it.
struct QueuedBehindTheWorker {
  std::mutex mu;
  std::condition_variable cv;
  bool firstStarted = false;
  bool secondRan = false;
};

// In a process of its own (a pool without workers): the pool's only worker runs a task that waits for
// a second one, and the two threads the pool then tries to start fail (the spare its worker starts
// when it takes the first task, and the one the second task's post starts). Nothing is posted after.
QueuedBehindTheWorker& occupyTheOnlyWorkerWithATaskQueuedBehindIt() {
  static auto& state = *new QueuedBehindTheWorker;
  detail::startPool();
  detail::setPostHookForTesting(failingStarts);
  gStartsToFail = 2;
  dispatchGlobal([] {
    std::unique_lock lock(state.mu);
    state.firstStarted = true;
    state.cv.notify_all();
    state.cv.wait_for(lock, kDeadline, [] { return state.secondRan; });
  });
  {
    std::unique_lock lock(state.mu);
    state.cv.wait_for(lock, kDeadline, [] { return state.firstStarted; });
  }
  dispatchGlobal([] {
    std::lock_guard lock(state.mu);
    state.secondRan = true;
    state.cv.notify_all();
  });
  return state;
}

// Threads that could not start are started again once they can: the task every busy worker waits for
// does not wait for another post.
TEST(DispatchDeathTest, ATaskQueuedBehindBusyWorkersRunsOnceThreadsCanStartAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto& state = occupyTheOnlyWorkerWithATaskQueuedBehindIt();
        std::unique_lock lock(state.mu);
        const bool ran = state.cv.wait_for(lock, kDeadline, [&] { return state.secondRan; });
        std::fprintf(stderr, "%s; %d refused starts left\n",
                     ran ? "the queued task ran" : "the queued task waits", gStartsToFail.load());
        std::fflush(stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "the queued task ran; 0 refused starts left");
}

// The exit waits for the pool's tasks: a task queued behind busy workers whose threads failed to
// start does not hold it to its deadline.
TEST(DispatchDeathTest, AnExitWithATaskQueuedBehindBusyWorkersIsPrompt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Read on this thread: std::exit runs the handlers on its caller.
        static std::chrono::steady_clock::time_point exitStarted;
        // Registered before the exit's own step, so it runs after it.
        std::atexit([] {
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - exitStarted)
                              .count();
          std::fprintf(stderr, "the exit took %s (%lld ms)\n", ms < 1000 ? "under a second" : "too long",
                       static_cast<long long>(ms));
        });
        gCounted.get();
        occupyTheOnlyWorkerWithATaskQueuedBehindIt();
        exitStarted = std::chrono::steady_clock::now();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "the exit took under a second");
}

// Every other thread the pool tries to start is refused.
std::atomic<unsigned> gStartTries{0};
void everyOtherStartFails() {
  if (gStartTries.fetch_add(1) % 2 == 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

void meetWhileHalfTheStartsFailThenExit() {
  constexpr int kTasks = 48;
  struct Meeting {
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    int runs = 0;
  };
  static auto& m = *new Meeting;
  detail::startPool();
  detail::setPostHookForTesting(everyOtherStartFails);
  for (int i = 0; i < kTasks; ++i) {
    dispatchGlobal([] {
      std::unique_lock lock(m.mu);
      ++m.runs;
      ++m.arrived;
      m.cv.notify_all();
      m.cv.wait_for(lock, std::chrono::seconds(20), [] { return m.arrived >= kTasks; });
    });
  }
  bool met;
  {
    std::unique_lock lock(m.mu);
    met = m.cv.wait_for(lock, std::chrono::seconds(20), [] { return m.arrived >= kTasks; });
  }
  std::ifstream status("/proc/self/status");
  std::string line, threads;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) threads = line;
  static std::chrono::steady_clock::time_point exitStarted;
  std::atexit([] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - exitStarted)
            .count();
    std::fprintf(stderr, "exit %lld ms\n", static_cast<long long>(ms));
  });
  std::fprintf(stderr, "met %d runs %d tries %u %s\n", met, m.runs, gStartTries.load(), threads.c_str());
  std::fflush(stderr);
  exitStarted = std::chrono::steady_clock::now();
  std::exit(0);
}

// In a process of its own: 48 tasks that each wait until all of them run at once, posted while every
// other thread start fails. Each runs once, all of them meet, and the exit after is prompt.
TEST(DispatchDeathTest, TasksThatMeetAllRunOnceWhileHalfTheStartsFail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(meetWhileHalfTheStartsFailThenExit(), testing::ExitedWithCode(0),
              "met 1 runs 48 .*exit [0-9]{1,3} ms");
}

}  // namespace
}  // namespace base
