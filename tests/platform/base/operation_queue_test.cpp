#include "platform/base/operation_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/dispatch.h"
#include "platform/base/runloop.h"
#include "tests/support/failing_new.h"

namespace base {
namespace {

constexpr double kDeadline = 10;  // real seconds; only reached when something is broken

// Tracks how many operations are inside main() at once and holds them there until released.
class Gate {
 public:
  void enter() {
    std::unique_lock lock(mu_);
    ++inside_;
    peak_ = std::max(peak_, inside_);
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    --inside_;
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool waitInside(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(kDeadline), [&] { return inside_ == n; });
  }
  int inside() {
    std::lock_guard lock(mu_);
    return inside_;
  }
  int peak() {
    std::lock_guard lock(mu_);
    return peak_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0, peak_ = 0;
  bool open_ = false;
};

struct Log {
  std::mutex mu;
  std::vector<std::string> entries;
  void add(std::string s) {
    std::lock_guard lock(mu);
    entries.push_back(std::move(s));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return entries;
  }
};

std::shared_ptr<BlockOperation> named(Log& log, std::string name,
                                      OperationQueuePriority p = OperationQueuePriority::Normal) {
  auto op = BlockOperation::create([&log, name] { log.add(name); });
  op->setName(name);
  op->setQueuePriority(p);
  return op;
}

TEST(OperationQueueTest, HigherPriorityFirstThenFirstAdded) {
  OperationQueue queue("ordered");
  queue.setMaxConcurrentOperationCount(1);
  queue.setSuspended(true);
  Log log;
  using P = OperationQueuePriority;
  for (auto [name, p] : std::vector<std::pair<std::string, P>>{{"n1", P::Normal},
                                                               {"vl", P::VeryLow},
                                                               {"h1", P::High},
                                                               {"n2", P::Normal},
                                                               {"vh", P::VeryHigh},
                                                               {"l", P::Low},
                                                               {"h2", P::High}})
    queue.addOperation(named(log, name, p));
  EXPECT_EQ(queue.operationCount(), 7u);
  ASSERT_EQ(queue.operations().front()->name(), "n1");  // listed in the order added
  queue.setSuspended(false);
  ASSERT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"vh", "h1", "h2", "n1", "n2", "l", "vl"}));
  EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueueTest, DependenciesHoldBackAcrossQueuesAndCancelledOnesStillRelease) {
  OperationQueue first("first"), second("second");
  Log log;
  auto a = named(log, "a");
  auto b = named(log, "b");
  auto c = named(log, "c");
  auto d = named(log, "d");
  b->addDependency(a);
  c->addDependency(b);
  d->addDependency(c);
  first.setSuspended(true);
  second.addOperation(d);
  second.addOperation(c);
  first.addOperation(b);
  first.addOperation(a);
  EXPECT_FALSE(c->isReady());
  EXPECT_TRUE(a->isReady());
  b->cancel();
  first.setSuspended(false);
  ASSERT_TRUE(d->waitUntilFinishedFor(kDeadline));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_TRUE(b->isFinished());
  EXPECT_TRUE(b->isCancelled());
}

TEST(OperationQueueTest, MaxConcurrencyCanBeRaisedAndLoweredWhileRunning) {
  OperationQueue queue("width");
  queue.setMaxConcurrentOperationCount(2);
  Gate gate;
  for (int i = 0; i < 6; ++i) queue.addOperation([&] { gate.enter(); });
  ASSERT_TRUE(gate.waitInside(2));
  // Raising starts two more at once.
  queue.setMaxConcurrentOperationCount(4);
  ASSERT_TRUE(gate.waitInside(4));
  size_t executing = 0;
  for (auto& op : queue.operations()) executing += op->isExecuting();
  EXPECT_EQ(executing, 4u);
  // Lowering lets the running ones finish and starts the rest one at a time.
  queue.setMaxConcurrentOperationCount(1);
  gate.open();
  ASSERT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_EQ(gate.peak(), 4);
}

TEST(OperationQueueTest, LoweredWidthHoldsForTheRest) {
  OperationQueue queue("narrow");
  queue.setMaxConcurrentOperationCount(3);
  Gate gate;
  std::mutex mu;
  int inside = 0, peakAfterLowering = 0;
  for (int i = 0; i < 3; ++i) queue.addOperation([&] { gate.enter(); });
  ASSERT_TRUE(gate.waitInside(3));
  queue.setMaxConcurrentOperationCount(1);
  for (int i = 0; i < 5; ++i)
    queue.addOperation([&] {
      std::unique_lock lock(mu);
      peakAfterLowering = std::max(peakAfterLowering, ++inside + gate.inside());
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
      --inside;
    });
  gate.open();
  ASSERT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_EQ(peakAfterLowering, 1);
}

// Starts its work elsewhere and reports the end itself.
class AsyncOperation : public Operation {
 public:
  bool isAsynchronous() const override { return true; }
  void main() override { mainReturned = true; }
  std::atomic<bool> mainReturned{false};
};

TEST(OperationQueueTest, AsynchronousOperationHoldsItsSlotUntilItFinishes) {
  OperationQueue queue("async");
  queue.setMaxConcurrentOperationCount(1);
  auto async = std::make_shared<AsyncOperation>();
  bool completed = false;
  async->setCompletionBlock([&] { completed = true; });
  Log log;
  queue.addOperation(async);
  queue.addOperation(named(log, "next"));
  while (!async->mainReturned) std::this_thread::yield();
  EXPECT_TRUE(async->isExecuting());
  EXPECT_FALSE(queue.waitUntilAllOperationsAreFinishedFor(0.02));
  EXPECT_TRUE(log.get().empty());  // its slot is still taken
  std::thread([&] { async->finish(); }).join();
  async->finish();  // again: nothing
  ASSERT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_TRUE(completed);
  EXPECT_TRUE(async->isFinished());
  EXPECT_FALSE(async->isExecuting());
  EXPECT_EQ(log.get(), (std::vector<std::string>{"next"}));
}

class GatedOperation : public Operation {
 public:
  explicit GatedOperation(Gate& g) : gate(g) {}
  void main() override {
    gate.enter();
    sawCancel = isCancelled();
  }
  Gate& gate;
  std::atomic<bool> sawCancel{false};
};

TEST(OperationQueueTest, CancelAllSkipsPendingWorkWithoutWaitingForASlot) {
  OperationQueue queue("cancel");
  queue.setMaxConcurrentOperationCount(1);
  Gate gate;
  auto running = std::make_shared<GatedOperation>(gate);
  queue.addOperation(running);
  Log log;
  std::atomic<int> completions{0};
  std::vector<std::shared_ptr<BlockOperation>> pending;
  for (const char* name : {"p1", "p2", "p3"}) {
    pending.push_back(named(log, name));
    pending.back()->setCompletionBlock([&] { ++completions; });
    queue.addOperation(pending.back());
  }
  ASSERT_TRUE(gate.waitInside(1));
  queue.cancelAllOperations();
  // The pending ones finish while the only slot is still taken.
  for (auto& op : pending) ASSERT_TRUE(op->waitUntilFinishedFor(kDeadline));
  EXPECT_EQ(completions, 3);
  EXPECT_TRUE(log.get().empty());
  EXPECT_EQ(queue.operationCount(), 1u);
  gate.open();
  ASSERT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_TRUE(running->sawCancel);
  EXPECT_TRUE(running->isFinished());
}

TEST(OperationQueueTest, CompletionRunsBeforeWaitersReturnAndDependantsStart) {
  OperationQueue queue("completion");
  Log log;
  auto first = named(log, "first");
  first->setCompletionBlock([&] { log.add("first done"); });
  auto second = named(log, "second");
  second->addDependency(first);
  queue.addOperations({second, first}, true);
  EXPECT_EQ(log.get(), (std::vector<std::string>{"first", "first done", "second"}));
}

TEST(OperationQueueTest, ThrowingOperationFinishesAndTheQueueGoesOn) {
  OperationQueue queue("throwing");
  queue.setMaxConcurrentOperationCount(1);
  Log log;
  testing::internal::CaptureStderr();
  auto bad = queue.addOperation([] { throw std::runtime_error("op boom"); });
  queue.addOperation(named(log, "after"));
  ASSERT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("op boom"), std::string::npos);
  EXPECT_TRUE(bad->isFinished());
  EXPECT_EQ(log.get(), (std::vector<std::string>{"after"}));
}

// Refuses the threads the workers' pool would start from this thread, as a process out of threads or
// of memory would: the next one, or the one after tPostsToLetThrough more.
thread_local bool tFailNextPost = false;
thread_local int tPostsToLetThrough = 0;
void failingPost() {
  if (!tFailNextPost) return;
  if (tPostsToLetThrough > 0) {
    --tPostsToLetThrough;
    return;
  }
  tFailNextPost = false;
  throw std::bad_alloc();
}

struct Unhook {
  Unhook() { detail::setPostHookForTesting(failingPost); }
  ~Unhook() { detail::setPostHookForTesting(nullptr); }
};

// An operation the queue cannot take (out of memory) is left out, and may be added again; the queue
// goes on.
TEST(OperationQueueTest, AnOperationThatCannotBeTakenLeavesTheQueueRunning) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  OperationQueue queue("refusing");
  queue.setMaxConcurrentOperationCount(1);
  Log log;
  auto refused = named(log, "refused");
  {
    testsupport::FailingAllocations failing;
    EXPECT_THROW(queue.addOperation(refused), std::bad_alloc);
  }
  EXPECT_EQ(queue.operationCount(), 0u);
  EXPECT_FALSE(refused->isFinished());
  EXPECT_TRUE(queue.addOperation(refused));
  queue.addOperation(named(log, "later"));
  ASSERT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"refused", "later"}));
}

// An operation whose end cannot start a thread for the next one (the worker it ends on cannot) is
// still finished for those who wait for it, and the next one runs: no later change of the queue is
// needed.
TEST(OperationQueueTest, AnOperationThatCannotHandOnTheNextStillFinishes) {
  Unhook unhook;
  OperationQueue queue("handing on");
  queue.setMaxConcurrentOperationCount(1);
  queue.setSuspended(true);
  Log log;
  auto first = BlockOperation::create([&] {
    log.add("first");
    tFailNextPost = true;  // on the worker it ends on
  });
  queue.addOperation(first);
  queue.addOperation(named(log, "next"));
  queue.setSuspended(false);
  ASSERT_TRUE(first->waitUntilFinishedFor(kDeadline));
  EXPECT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"first", "next"}));
}

// addOperation() reports no failure for an operation it accepted: one that the same call makes
// startable (its dependency finished a moment ago, the queue has not heard yet) runs too, though
// the calling thread cannot start threads.
TEST(OperationQueueTest, AddingReportsNoFailureOnceAccepted) {
  Unhook unhook;
  OperationQueue queue("own");
  Log log;
  auto dependency = BlockOperation::create([] {});
  auto waiting = named(log, "waiting");
  waiting->addDependency(dependency);
  queue.addOperation(waiting);
  auto added = named(log, "added", OperationQueuePriority::High);  // handed on first
  bool threw = false;
  dependency->setCompletionBlock([&] {
    tFailNextPost = true;
    tPostsToLetThrough = 1;  // the added one may start a thread; the waiting one cannot
    try {
      queue.addOperation(added);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    tFailNextPost = false;
    tPostsToLetThrough = 0;
  });
  dependency->start();
  EXPECT_FALSE(threw);
  ASSERT_TRUE(queue.waitUntilAllOperationsAreFinishedFor(kDeadline));
  EXPECT_TRUE(added->isFinished());
  EXPECT_TRUE(waiting->isFinished());
}

class AsyncDependency : public Operation {
 public:
  bool isAsynchronous() const override { return true; }
};

// Once an operation is queued, handing it on allocates nothing: it starts, once, on a worker (the
// main queue's on the main thread), whatever the thread that makes it startable cannot do, never on
// that thread.
TEST(OperationQueueTest, AcceptedOperationsStartWhereTheyBelongWhenTheHandOnCannotAllocate) {
  enum class Kind {
    DependencyEndsOutOfMemory,
    MainQueueDependencyEndsOutOfMemory,
    PoolRefusesThreads,
    ResumeRefusesThreads,
  };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"a dependency finishes on a thread out of memory", Kind::DependencyEndsOutOfMemory},
      {"the main queue's operation: its dependency finishes off the main thread out of memory",
       Kind::MainQueueDependencyEndsOutOfMemory},
      {"operations that wait for each other, added where no thread can start", Kind::PoolRefusesThreads},
      {"waiting while a queue resumes where no thread can start", Kind::ResumeRefusesThreads},
  };
  // ThreadSanitizer keeps its own operator new: the rows out of memory run in the other builds only.
  const bool outOfMemoryRows = !testsupport::kBuildKeepsItsOperatorNew;
  if (outOfMemoryRows) {
    ASSERT_TRUE(testsupport::allocationsCanFail());
  }
  detail::startPool();  // a pool that cannot start even its first worker refuses the operation
  Unhook unhook;
  for (const auto& c : cases) {
    const bool outOfMemory =
        c.kind == Kind::DependencyEndsOutOfMemory || c.kind == Kind::MainQueueDependencyEndsOutOfMemory;
    if (outOfMemory && !outOfMemoryRows) continue;
    SCOPED_TRACE(c.name);
    OperationQueue ownQueue("hand on");
    const bool onMain = c.kind == Kind::MainQueueDependencyEndsOutOfMemory;
    OperationQueue& queue = onMain ? OperationQueue::mainQueue() : ownQueue;
    std::mutex mu;
    std::vector<std::thread::id> threads;
    bool offMain = false;
    auto op = [&] {
      return BlockOperation::create([&] {
        std::lock_guard lock(mu);
        threads.push_back(std::this_thread::get_id());
        offMain |= !RunLoop::isMainThread();
      });
    };
    std::vector<std::shared_ptr<Operation>> ops;
    Gate gate;  // the operations that wait for each other
    std::thread::id poster = std::this_thread::get_id();
    switch (c.kind) {
      case Kind::DependencyEndsOutOfMemory:
      case Kind::MainQueueDependencyEndsOutOfMemory: {
        auto dependency = std::make_shared<AsyncDependency>();
        dependency->start();  // executing until finished
        ops = {op(), op()};
        for (const auto& o : ops) o->addDependency(dependency);
        for (const auto& o : ops) queue.addOperation(o);
        std::thread finisher([&] {
          testsupport::FailingAllocations failing;
          dependency->finish();
        });
        poster = finisher.get_id();
        finisher.join();
        EXPECT_TRUE(dependency->isFinished());
        break;
      }
      case Kind::PoolRefusesThreads:
        for (int i = 0; i < 3; ++i) ops.push_back(std::make_shared<GatedOperation>(gate));
        for (const auto& o : ops) {
          tFailNextPost = true;
          EXPECT_NO_THROW(queue.addOperation(o));
        }
        tFailNextPost = false;
        EXPECT_TRUE(gate.waitInside(3)) << "an accepted operation waits";
        gate.open();
        break;
      case Kind::ResumeRefusesThreads:
        queue.setSuspended(true);
        ops = {op()};
        queue.addOperation(ops[0]);
        tFailNextPost = true;
        EXPECT_NO_THROW(queue.setSuspended(false));
        tFailNextPost = false;
        break;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kDeadline));
    auto allFinished = [&] {
      return std::all_of(ops.begin(), ops.end(), [](const auto& o) { return o->isFinished(); });
    };
    if (onMain) {
      EXPECT_TRUE(RunLoop::current()->spinUntil(allFinished, deadline));
    } else {
      while (!allFinished() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      EXPECT_TRUE(allFinished());
    }
    std::lock_guard lock(mu);
    if (c.kind != Kind::PoolRefusesThreads) {
      EXPECT_EQ(threads.size(), ops.size());
    }
    for (const auto& t : threads) EXPECT_NE(t, poster) << "started on the thread that made it startable";
    if (onMain) {
      EXPECT_FALSE(offMain);
    }
  }
}

// An operation that ends while no memory is left still finishes (it is not left executing for ever),
// and what depends on it becomes ready.
TEST(OperationQueueTest, AnOperationEndingOutOfMemoryStillFinishes) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  auto op = BlockOperation::create([] {});
  auto dependant = BlockOperation::create([] {});
  dependant->addDependency(op);
  bool threw = false;
  try {
    testsupport::FailingAllocations failing;
    op->start();
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  EXPECT_FALSE(threw);
  EXPECT_FALSE(op->isExecuting());
  EXPECT_TRUE(op->waitUntilFinishedFor(0));
  EXPECT_TRUE(dependant->isReady());
}

TEST(OperationQueueTest, AnOperationIsQueuedOnceAndSuspendedQueuesStartNothing) {
  OperationQueue queue("once"), other("other");
  queue.setSuspended(true);
  Log log;
  auto op = named(log, "op");
  EXPECT_TRUE(queue.addOperation(op));
  EXPECT_FALSE(queue.addOperation(op));
  EXPECT_FALSE(other.addOperation(op));
  EXPECT_FALSE(op->waitUntilFinishedFor(0.02));
  EXPECT_FALSE(op->isExecuting());
  queue.setSuspended(false);
  ASSERT_TRUE(op->waitUntilFinishedFor(kDeadline));
  EXPECT_FALSE(other.addOperation(op));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"op"}));
}

// A suspended queue that goes away lets go of what it never started (the operations and the queue's
// state held each other); such an operation can run in another queue. A running queue's operations
// still run after it is gone.
TEST(OperationQueueTest, DroppedSuspendedQueueReleasesWhatItNeverStarted) {
  Log log;
  std::weak_ptr<Operation> dropped;
  auto moved = named(log, "moved");
  auto later = named(log, "later");
  {
    OperationQueue suspended("suspended");
    suspended.setSuspended(true);
    auto op = named(log, "never");
    dropped = op;
    suspended.addOperation(op);
    suspended.addOperation(moved);
  }
  EXPECT_TRUE(dropped.expired());
  {
    OperationQueue running("running");
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = gate->get_future().share();
    running.setMaxConcurrentOperationCount(1);
    running.addOperation([opened] { opened.wait(); });
    running.addOperation(later);
    gate->set_value();
  }
  OperationQueue other("other");
  EXPECT_TRUE(other.addOperation(moved));
  ASSERT_TRUE(moved->waitUntilFinishedFor(kDeadline));
  ASSERT_TRUE(later->waitUntilFinishedFor(kDeadline));
  auto ran = log.get();
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"later", "moved"}));
}

TEST(OperationQueueTest, MainQueueRunsOneAtATimeOnTheMainLoop) {
  auto& main = OperationQueue::mainQueue();
  Log log;
  bool offMain = false;
  std::shared_ptr<BlockOperation> last;
  std::thread producer([&] {
    for (int i = 0; i < 5; ++i)
      last = main.addOperation([&, i] {
        offMain |= !RunLoop::isMainThread();
        log.add(std::to_string(i));
      });
  });
  producer.join();
  EXPECT_TRUE(RunLoop::current()->spinUntil([&] { return last->isFinished(); }));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_FALSE(offMain);
  EXPECT_EQ(main.maxConcurrentOperationCount(), 1);
}

}  // namespace
}  // namespace base
