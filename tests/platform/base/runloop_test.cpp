#include "platform/base/runloop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/base/timer.h"
#include "tests/support/failing_new.h"

namespace base {
namespace {

struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds)); }
  ~SocketPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

TEST(RunLoopTest, BlocksPerformedFromAnotherThreadRunInOrderOnTheLoopThread) {
  auto loop = RunLoop::current();
  const auto loopThread = std::this_thread::get_id();
  std::vector<int> seen;
  bool wrongThread = false;
  std::thread producer([&] {
    for (int i = 0; i < 200; ++i)
      loop->perform([&, i] {
        seen.push_back(i);
        wrongThread |= std::this_thread::get_id() != loopThread;
      });
    loop->perform([&] { loop->stop(); });
  });
  loop->run();
  producer.join();
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_FALSE(wrongThread);
}

TEST(RunLoopTest, BlocksRunOnlyInTheirModes) {
  auto loop = RunLoop::current();
  std::vector<std::string> ran;
  loop->perform([&] { ran.push_back("other"); }, "Other");
  loop->perform([&] { ran.push_back("default"); }, kDefaultRunLoopMode);
  loop->perform([&] { ran.push_back("common"); }, kCommonModes);
  loop->perform({"Other", kDefaultRunLoopMode}, [&] { ran.push_back("both"); });

  loop->runMode(kDefaultRunLoopMode, now());
  EXPECT_EQ(ran, (std::vector<std::string>{"default", "common", "both"}));
  ran.clear();
  // "Other" is not a common mode: only what was queued for it by name runs there.
  loop->runMode("Other", now());
  EXPECT_EQ(ran, (std::vector<std::string>{"other"}));

  ran.clear();
  // The main loop lives on between tests run in one process: use a mode it has never seen.
  static int round = 0;
  const std::string tracking = "Tracking" + std::to_string(++round);
  loop->perform([&] { ran.push_back("common2"); }, kCommonModes);
  loop->runMode(tracking, now());
  EXPECT_TRUE(ran.empty());
  loop->addCommonMode(tracking);
  loop->runMode(tracking, now());
  EXPECT_EQ(ran, (std::vector<std::string>{"common2"}));
}

// A pass takes its due blocks out of the queue without allocating: out of memory, it still runs every
// one of them, once; none is taken out and dropped.
TEST(RunLoopTest, APassOutOfMemoryStillRunsItsBlocks) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  std::vector<std::string> ran;
  ran.reserve(8);  // the blocks' own record needs no memory while allocations fail
  bool threw = false;
  std::thread([&] {  // a fresh loop
    auto loop = RunLoop::current();
    loop->perform([&] { ran.push_back("first"); });
    loop->runMode(kDefaultRunLoopMode, now());
    for (const char* name : {"a", "b", "c"}) loop->perform([&, name] { ran.push_back(name); });
    try {
      testsupport::FailingAllocations failing;
      loop->runMode(kDefaultRunLoopMode, now());
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    loop->runMode(kDefaultRunLoopMode, now());
  })
      .join();
  EXPECT_FALSE(threw);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "a", "b", "c"}));
}

// Out of memory, a run still fires its due timers, each once and in date order, and no bad_alloc
// leaves it: a timer's firing is never lost to the loop's own bookkeeping.
TEST(RunLoopTest, ARunOutOfMemoryStillFiresItsDueTimersInOrder) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  std::vector<int> fired;
  fired.reserve(8);  // the timers' own record needs no memory while allocations fail
  bool threw = false;
  std::thread([&] {  // a fresh loop
    auto loop = RunLoop::current();
    loop->runMode(kDefaultRunLoopMode, now());
    std::vector<std::shared_ptr<Timer>> timers;
    const double start = now();
    for (int order : {3, 1, 2}) {
      auto t = Timer::createAt(start - 1.0 + order * 0.1, 0, false,
                               [&fired, order](Timer&) { fired.push_back(order); });
      loop->addTimer(t, kDefaultRunLoopMode);
      timers.push_back(t);
    }
    const std::string mode = kDefaultRunLoopMode;
    try {
      testsupport::FailingAllocations failing;
      loop->runMode(mode, now());
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    loop->runMode(kDefaultRunLoopMode, now());
  })
      .join();
  EXPECT_FALSE(threw);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
}

// Out of memory, a run still serves a ready descriptor, whether the loop watched it already or
// takes it up in that pass, and no bad_alloc leaves the run; what it could not take up it serves once
// memory is back.
TEST(RunLoopTest, ARunOutOfMemoryStillServesItsReadyDescriptors) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  for (const bool watchedBefore : {true, false}) {
    SCOPED_TRACE(watchedBefore ? "watched before" : "new to the pass");
    SocketPair sp;
    int calls = 0;
    bool threw = false;
    std::thread([&] {  // a fresh loop
      auto loop = RunLoop::current();
      auto source = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned) {
        ++calls;
        char b[8];
        (void)::read(sp.fds[0], b, sizeof b);
      });
      loop->runMode(kDefaultRunLoopMode, now());
      loop->addSource(source, kDefaultRunLoopMode);
      if (watchedBefore) loop->runMode(kDefaultRunLoopMode, now());
      ASSERT_EQ(1, ::write(sp.fds[1], "x", 1));
      const std::string mode = kDefaultRunLoopMode;
      try {
        testsupport::FailingAllocations failing;
        loop->runMode(mode, now() + 0.5, true);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      if (!watchedBefore) loop->runMode(kDefaultRunLoopMode, now() + 5, true);
      source->invalidate();
    })
        .join();
    EXPECT_FALSE(threw);
    EXPECT_EQ(calls, 1);
  }
}

// Out of memory, a run in another mode than the loop watched for last waits for its work as any run
// does: a descriptor ready in the other mode only, which this run does not serve, never keeps it
// turning on the processor until memory is back.
TEST(RunLoopTest, ARunOutOfMemoryInAnotherModeDoesNotSpinOnTheOtherModesDescriptors) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  SocketPair outer, inner;
  double cpuSeconds = 0;
  int innerCalls = 0;
  bool threw = false;
  std::thread([&] {  // a fresh loop
    auto loop = RunLoop::current();
    const std::string other = "probe.other";
    auto outerSource = FdSource::create(outer.fds[0], FdSource::kRead, [](unsigned) {});
    auto innerSource = FdSource::create(inner.fds[0], FdSource::kRead, [&](unsigned) { ++innerCalls; });
    loop->addSource(outerSource, kDefaultRunLoopMode);
    loop->addSource(innerSource, other);
    loop->runMode(other, now());
    loop->runMode(kDefaultRunLoopMode, now());    // the set now watches the default mode's descriptor
    ASSERT_EQ(1, ::write(outer.fds[1], "x", 1));  // ready, and stays so: only its own mode reads it
    timespec before{}, after{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    try {
      testsupport::FailingAllocations failing;
      loop->runMode(other, now() + 0.3, true);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    cpuSeconds = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) * 1e-9;
    outerSource->invalidate();
    innerSource->invalidate();
  })
      .join();
  EXPECT_FALSE(threw);
  EXPECT_EQ(innerCalls, 0);
  EXPECT_LT(cpuSeconds, 0.1) << "the run turned for " << cpuSeconds << " s of processor time in 0.3 s";
}

// Memory comes back while a run that could not list its descriptors waits, and nothing else wakes the
// loop: the run takes them up and serves the one that is ready well before its limit. The hook stands
// in for the rest of the process freeing memory: as the run's second wait begins (the first found the
// set still unbuilt), it ends the failures and makes the descriptor ready, waking no one.
std::atomic<RunLoop*> gRetryLoop{nullptr};
std::atomic<int> gRetryWaits{0};
std::atomic<int> gRetryWriteFd{-1};

void memoryComesBackAsTheSecondWaitBegins(RunLoop& loop) {
  if (&loop != gRetryLoop.load() || gRetryWaits.fetch_add(1) != 1) return;
  testsupport::failing_new_detail::tFailFrom = 0;
  EXPECT_EQ(1, ::write(gRetryWriteFd.load(), "x", 1));
}

TEST(RunLoopTest, ARunOutOfMemoryTakesUpItsDescriptorsOnceMemoryIsBack) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  SocketPair sp;
  int calls = 0;
  bool threw = false;
  RunLoopResult result{};
  std::chrono::steady_clock::duration took{};
  std::thread([&] {  // a fresh loop
    auto loop = RunLoop::current();
    loop->runMode(kDefaultRunLoopMode, now());  // its first run's own room, with nothing to watch yet
    auto source = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned) {
      ++calls;
      char b[8];
      (void)::read(sp.fds[0], b, sizeof b);
    });
    loop->addSource(source, kDefaultRunLoopMode);
    loop->setSpinBeforeSleep(1e-6);  // for the hook; a mode with a source to watch never spins
    gRetryLoop = loop.get();
    gRetryWaits = 0;
    gRetryWriteFd = sp.fds[1];
    detail::setSpinBeforeSleepHookForTesting(&memoryComesBackAsTheSecondWaitBegins);
    const std::string mode = kDefaultRunLoopMode;
    const auto started = std::chrono::steady_clock::now();
    try {
      testsupport::FailingAllocations failing;
      result = loop->runMode(mode, now() + 5, true);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    took = std::chrono::steady_clock::now() - started;
    detail::setSpinBeforeSleepHookForTesting(nullptr);
    gRetryLoop = nullptr;
    loop->setSpinBeforeSleep(0);
    source->invalidate();
  })
      .join();
  EXPECT_FALSE(threw);
  EXPECT_EQ(result, RunLoopResult::HandledSource);
  EXPECT_EQ(calls, 1);
  EXPECT_LT(took, std::chrono::seconds(2)) << "the run took its descriptor up only at its limit";
}

// A block made ahead is handed to a loop by a thread that cannot allocate at all: it runs once, on
// the loop's thread, in its place among the blocks queued around it.
TEST(RunLoopTest, APreparedBlockIsHandedOnWithoutAllocating) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  auto loop = RunLoop::current();
  std::vector<std::string> ran;
  ran.reserve(8);
  std::vector<std::thread::id> threads;
  threads.reserve(8);
  auto record = [&](const char* name) {
    ran.push_back(name);
    threads.push_back(std::this_thread::get_id());
  };
  loop->perform([&] { record("before"); });
  auto prepared = RunLoop::prepareBlock([&] { record("prepared"); });
  std::thread([&] {
    testsupport::FailingAllocations failing;
    loop->performPrepared(std::move(prepared));
  }).join();
  loop->perform([&] { record("after"); });
  EXPECT_TRUE(loop->spinUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "prepared", "after"}));
  for (const auto& t : threads) EXPECT_EQ(t, std::this_thread::get_id());
}

// A loop that runs out of memory while it lists a timer or a source does not keep it: another loop
// may take it afterwards.
TEST(RunLoopTest, ATimerOrSourceAnotherLoopCouldNotListGoesToThisOne) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  bool fired = false;
  auto timer = Timer::create(0, false, [&](Timer&) { fired = true; });
  SocketPair sp;
  auto source = FdSource::create(sp.fds[0], FdSource::kRead, [](unsigned) {});
  std::shared_ptr<RunLoop> other;  // lives on after its thread: it still counts as the owner
  bool timerRefused = false, sourceRefused = false;
  std::thread([&] {
    other = RunLoop::current();
    testsupport::FailingAllocations failing;
    try {
      other->addTimer(timer, kDefaultRunLoopMode);
    } catch (const std::bad_alloc&) {
      timerRefused = true;
    }
    try {
      other->addSource(source, kDefaultRunLoopMode);
    } catch (const std::bad_alloc&) {
      sourceRefused = true;
    }
  }).join();
  EXPECT_TRUE(timerRefused);
  EXPECT_TRUE(sourceRefused);
  auto loop = RunLoop::current();
  loop->addTimer(timer, kDefaultRunLoopMode);
  EXPECT_TRUE(loop->addSource(source, kDefaultRunLoopMode));
  loop->runMode(kDefaultRunLoopMode, now());
  EXPECT_TRUE(fired);
  source->invalidate();
}

TEST(RunLoopTest, RunModeResults) {
  auto loop = RunLoop::current();
  // Nothing registered: Finished at once, even with a far limit.
  EXPECT_EQ(loop->runMode("Empty", kDistantFuture), RunLoopResult::Finished);

  auto port = std::make_shared<Port>();
  loop->addPort(port, "Ported");
  EXPECT_EQ(loop->runMode("Ported", now() + 0.01), RunLoopResult::TimedOut);

  loop->stop();
  EXPECT_EQ(loop->runMode("Ported", kDistantFuture), RunLoopResult::Stopped);

  int runs = 0;
  loop->perform([&] { ++runs; }, "Ported");
  loop->perform([&] { ++runs; }, "Ported");
  EXPECT_EQ(loop->runMode("Ported", kDistantFuture, true), RunLoopResult::HandledSource);
  EXPECT_EQ(runs, 2);  // one pass runs every block queued before it

  loop->removePort(port, "Ported");
  EXPECT_EQ(loop->runMode("Ported", kDistantFuture), RunLoopResult::Finished);
}

TEST(RunLoopTest, StopFromAnotherThreadIsNotLostEvenBeforeRunStarts) {
  auto loop = RunLoop::current();
  std::thread([loop] { loop->stop(); }).join();
  loop->run();  // returns: the stop was kept

  std::atomic<bool> started{false};
  loop->perform([&] { started = true; });
  std::thread stopper([&] {
    while (!started) std::this_thread::yield();
    loop->stop();
  });
  loop->run();
  stopper.join();
  EXPECT_TRUE(started);
}

// A loop told to spin before it sleeps (here far longer than any test may take) still answers a
// block or a stop from another thread at once, and does not spin at all while it watches a socket.
TEST(RunLoopTest, SpinBeforeSleepEndsAtAWakeUpAndNeverHoldsUpAWatchedSocket) {
  auto loop = RunLoop::current();
  loop->setSpinBeforeSleep(600);
  auto port = std::make_shared<Port>();  // keeps the mode from running dry before the blocks come
  loop->addPort(port, kDefaultRunLoopMode);
  struct Reset {
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Port> port;
    ~Reset() {
      loop->setSpinBeforeSleep(0);
      loop->removePort(port, kDefaultRunLoopMode);
    }
  } reset{loop, port};
  const auto started = std::chrono::steady_clock::now();
  auto tookLong = [&] { return std::chrono::steady_clock::now() - started > std::chrono::seconds(60); };

  int ran = 0;
  std::thread producer([&] {
    loop->perform([&] { ++ran; });
    loop->perform([&] { loop->stop(); });
  });
  EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, now() + 120), RunLoopResult::Stopped);
  producer.join();
  EXPECT_EQ(ran, 1);

  SocketPair sp;
  std::string received;
  auto reader = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned) {
    char buf[16];
    ssize_t n;
    while ((n = ::read(sp.fds[0], buf, sizeof buf)) > 0) received.append(buf, n);
  });
  ASSERT_TRUE(loop->addSource(reader, kDefaultRunLoopMode));
  std::thread writer([&] { ASSERT_EQ(::write(sp.fds[1], "x", 1), 1); });
  EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, now() + 120, true), RunLoopResult::HandledSource);
  writer.join();
  EXPECT_EQ(received, "x");
  reader->invalidate();
  EXPECT_FALSE(tookLong()) << "the spin held the loop up";
}

// A block or a stop() posted after the loop ran its blocks but before the spin took its wake-up count
// (the hook posts it there, from another thread) ends the spin at once instead of at its limit.
std::atomic<RunLoop*> gSpinTarget{nullptr};
std::atomic<bool> gSpinPostsStop{false};
std::atomic<int> gSpinHookCalls{0};

void postBeforeTheCount(RunLoop& loop) {
  if (&loop != gSpinTarget.load() || gSpinHookCalls.fetch_add(1) != 0) return;
  std::thread([&loop] {
    if (gSpinPostsStop)
      loop.stop();
    else
      loop.perform([] {});
  }).join();
}

TEST(RunLoopTest, SpinBeforeSleepSeesABlockOrStopPostedJustBeforeItTakesItsCount) {
  auto loop = RunLoop::current();
  auto port = std::make_shared<Port>();
  loop->addPort(port, kDefaultRunLoopMode);
  loop->setSpinBeforeSleep(20);
  detail::setSpinBeforeSleepHookForTesting(&postBeforeTheCount);
  gSpinTarget = loop.get();
  struct Reset {
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<Port> port;
    ~Reset() {
      detail::setSpinBeforeSleepHookForTesting(nullptr);
      gSpinTarget = nullptr;
      loop->setSpinBeforeSleep(0);
      loop->removePort(port, kDefaultRunLoopMode);
    }
  } reset{loop, port};

  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "block");
    gSpinPostsStop = stop;
    gSpinHookCalls = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, now() + 60, true),
              stop ? RunLoopResult::Stopped : RunLoopResult::HandledSource);
    EXPECT_EQ(gSpinHookCalls.load(), 1);
    // Missed, the post would wait for the spin's 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
        << "the spin missed the post";
  }
}

// The one synchronous wait: it ends in the pass in which its condition comes true, whatever made it
// true (a timer, a block, a source), and at its deadline even when nothing at all happens.
TEST(RunLoopTest, RunModeUntilEndsWhenThePredicateHoldsOrAtTheDeadline) {
  auto loop = RunLoop::current();
  const std::string mode = "WaitMode";
  bool fired = false;
  // A fired timer does not end a plain runMode call; it ends this wait, long before its deadline.
  auto timer = Timer::create(0.01, false, [&](Timer&) { fired = true; });
  loop->addTimer(timer, mode);
  auto port = std::make_shared<Port>();
  loop->addPort(port, mode);  // as a stream would keep the mode busy
  EXPECT_TRUE(loop->runModeUntil(
      mode, [&] { return fired; }, now() + 10));
  loop->removePort(port, mode);

  int runs = 0;
  loop->perform([&] { ++runs; }, mode);
  EXPECT_TRUE(loop->runModeUntil(
      mode, [] { return true; }, now() + 10));
  EXPECT_EQ(runs, 0) << "a predicate that holds runs nothing";

  // A mode with nothing in it still waits for a block from another thread...
  bool arrived = false;
  std::thread poster([&] { loop->perform([&] { arrived = true; }, mode); });
  EXPECT_TRUE(loop->runModeUntil(
      mode, [&] { return arrived; }, now() + 60));
  poster.join();
  EXPECT_EQ(runs, 1);

  // ...and a stop() does not end the wait: only its deadline does.
  loop->stop();
  const double start = now();
  EXPECT_FALSE(loop->runModeUntil(
      mode, [] { return false; }, start + 0.05));
  EXPECT_GE(now(), start + 0.05);
}

TEST(RunLoopVirtualClockTest, RunModeUntilEndsAtItsDeadlineOnTheVirtualClock) {
  auto loop = RunLoop::current();
  VirtualClock clock;
  const double start = now();
  bool fired = false;
  auto timer = Timer::create(30, false, [&](Timer&) { fired = true; });
  loop->addTimer(timer, "VirtualWait");
  EXPECT_TRUE(loop->runModeUntil(
      "VirtualWait", [&] { return fired; }, start + 3600));
  EXPECT_EQ(now(), start + 30);
  EXPECT_FALSE(loop->runModeUntil(
      "VirtualWait", [] { return false; }, start + 3600));
  EXPECT_EQ(now(), start + 3600);
}

TEST(RunLoopTest, SpinUntilChecksFirstStopsAtTheRealDeadlineAndStepsAVirtualClock) {
  auto loop = RunLoop::current();
  int turns = 0;
  loop->perform([&] { ++turns; });
  EXPECT_TRUE(loop->spinUntil([] { return true; }));
  EXPECT_EQ(turns, 0) << "a predicate that holds runs nothing";

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop->spinUntil([] { return false; }, std::chrono::milliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(turns, 1);

  VirtualClock clock;
  const double begin = now();
  bool fired = false;
  Timer::scheduled(30, false, [&](Timer&) { fired = true; });
  // Each turn moves the clock by at most the step (0.01 s): the wait ends within a step of the timer.
  EXPECT_TRUE(loop->spinUntil([&] { return fired; }));
  EXPECT_GE(now() - begin, 30);
  EXPECT_LE(now() - begin, 30.01 + 1e-6);
}

TEST(RunLoopTest, RunUntilSleepsUntilTheDateWithNothingRegistered) {
  auto loop = RunLoop::current();
  double start = now();
  EXPECT_EQ(loop->runUntil(start + 0.05), RunLoopResult::TimedOut);
  EXPECT_GE(now(), start + 0.05);
}

TEST(RunLoopTest, ThrowingCallbacksAreContainedAndTheLoopGoesOn) {
  auto loop = RunLoop::current();
  bool after = false;
  loop->perform([] { throw std::runtime_error("block boom"); });
  loop->perform([] { throw 42; });
  loop->perform([&] { after = true; });
  auto timer = Timer::scheduled(0, false, [](Timer&) { throw std::runtime_error("timer boom"); });
  testing::internal::CaptureStderr();
  loop->runMode(kDefaultRunLoopMode, now());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(after);
  EXPECT_NE(err.find("block boom"), std::string::npos);
  EXPECT_NE(err.find("timer boom"), std::string::npos);
  EXPECT_FALSE(timer->isValid());
}

TEST(RunLoopTest, FdSourceDeliversReadAndWriteReadiness) {
  auto loop = RunLoop::current();
  SocketPair sp;
  std::string received;
  int writable = 0;
  auto reader = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned events) {
    EXPECT_EQ(events, FdSource::kRead);
    char buf[64];
    ssize_t n;
    while ((n = ::read(sp.fds[0], buf, sizeof buf)) > 0) received.append(buf, n);
  });
  auto writer = FdSource::create(sp.fds[1], FdSource::kWrite, [&](unsigned events) {
    EXPECT_EQ(events, FdSource::kWrite);
    ++writable;
  });
  ASSERT_TRUE(loop->addSource(reader, kDefaultRunLoopMode));
  ASSERT_TRUE(loop->addSource(writer, kDefaultRunLoopMode));
  // A second source on the same descriptor is refused.
  EXPECT_FALSE(
      loop->addSource(FdSource::create(sp.fds[0], FdSource::kRead, [](unsigned) {}), kDefaultRunLoopMode));

  ASSERT_TRUE(RunLoop::current()->spinUntil([&] { return writable > 0; }));
  writer->setEvents(0);  // stop asking: a socket is always writable
  std::thread([&] { ASSERT_EQ(::write(sp.fds[1], "hello", 5), 5); }).join();
  ASSERT_TRUE(RunLoop::current()->spinUntil([&] { return received == "hello"; }));

  int writableBefore = writable;
  loop->runMode(kDefaultRunLoopMode, now() + 0.02);
  EXPECT_EQ(writable, writableBefore);
  reader->invalidate();
  writer->invalidate();
  EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, now()), RunLoopResult::Finished);
}

// An idle source (a kept-alive socket nobody uses yet) is still watched, but no work the loop waits
// for: alone in a mode it lets the mode run dry.
TEST(RunLoopTest, IdleSourceIsWatchedButKeepsNoModeRunning) {
  auto loop = RunLoop::current();
  SocketPair sp;
  int calls = 0;
  auto source = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned) {
    char buf[16];
    while (::read(sp.fds[0], buf, sizeof buf) > 0) {
    }
    ++calls;
  });
  source->setIdle(true);
  ASSERT_TRUE(loop->addSource(source, "Idle"));
  EXPECT_EQ(loop->runMode("Idle", kDistantFuture), RunLoopResult::Finished);

  auto port = std::make_shared<Port>();
  loop->addPort(port, "Idle");
  ASSERT_EQ(::write(sp.fds[1], "x", 1), 1);
  EXPECT_EQ(loop->runMode("Idle", now() + 60, true), RunLoopResult::HandledSource);
  EXPECT_EQ(calls, 1);
  loop->removePort(port, "Idle");
  source->setIdle(false);
  EXPECT_EQ(loop->runMode("Idle", now() + 0.01), RunLoopResult::TimedOut);
  source->invalidate();
}

// Blocks that keep queueing more blocks never leave the loop idle, yet its sockets are still served.
TEST(RunLoopTest, ALoopKeptBusyByBlocksStillServesItsSockets) {
  auto loop = RunLoop::current();
  SocketPair sp;
  bool read = false;
  auto reader = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned) {
    char c;
    read = ::read(sp.fds[0], &c, 1) == 1;
  });
  ASSERT_TRUE(loop->addSource(reader, kDefaultRunLoopMode));
  ASSERT_EQ(::write(sp.fds[1], "x", 1), 1);
  long blocks = 0;
  std::function<void()> again = [&] {
    ++blocks;
    if (read) {
      loop->stop();
    } else {
      loop->perform(again, kDefaultRunLoopMode);
    }
  };
  loop->perform(again, kDefaultRunLoopMode);
  // Unserved, the socket would wait for the limit, when the loop looks one last time.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, now() + 60), RunLoopResult::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(read);
  EXPECT_GT(blocks, 1);
  reader->invalidate();
}

TEST(RunLoopTest, FdSourceInAnotherModeWaitsForThatMode) {
  auto loop = RunLoop::current();
  SocketPair sp;
  int calls = 0;
  auto source = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned) {
    char buf[8];
    while (::read(sp.fds[0], buf, sizeof buf) > 0) {
    }
    ++calls;
  });
  loop->addSource(source, "Modal");
  auto port = std::make_shared<Port>();
  loop->addPort(port, kDefaultRunLoopMode);
  ASSERT_EQ(::write(sp.fds[1], "x", 1), 1);
  loop->runMode(kDefaultRunLoopMode, now() + 0.02);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(loop->runMode("Modal", now() + 5, true), RunLoopResult::HandledSource);
  EXPECT_EQ(calls, 1);
  loop->removeSource(source, "Modal");
  loop->removePort(port, kDefaultRunLoopMode);
}

TEST(RunLoopTest, HangUpIsReportedAsTheWantedEvent) {
  auto loop = RunLoop::current();
  SocketPair sp;
  bool eof = false;
  auto source = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned events) {
    char c;
    if (events == FdSource::kRead && ::read(sp.fds[0], &c, 1) == 0) eof = true;
  });
  loop->addSource(source, kDefaultRunLoopMode);
  ::shutdown(sp.fds[1], SHUT_RDWR);
  EXPECT_TRUE(RunLoop::current()->spinUntil([&] { return eof; }));
  source->invalidate();
}

TEST(RunLoopTest, SourceOnAReusedDescriptorNumberIsWatched) {
  auto loop = RunLoop::current();
  int reusedFd;
  {
    SocketPair old;
    reusedFd = old.fds[0];
    auto source = FdSource::create(old.fds[0], FdSource::kRead, [](unsigned) {});
    loop->addSource(source, kDefaultRunLoopMode);
    loop->runMode(kDefaultRunLoopMode, now());  // now in the epoll set
    loop->removeSource(source, kDefaultRunLoopMode);
  }  // closed without the loop running again
  SocketPair fresh;
  ASSERT_EQ(fresh.fds[0], reusedFd) << "precondition: the kernel hands out the lowest free number";
  bool got = false;
  auto source = FdSource::create(fresh.fds[0], FdSource::kRead, [&](unsigned) { got = true; });
  loop->addSource(source, kDefaultRunLoopMode);
  ASSERT_EQ(::write(fresh.fds[1], "x", 1), 1);
  EXPECT_TRUE(RunLoop::current()->spinUntil([&] { return got; }));
  source->invalidate();
}

TEST(RunLoopTest, CallbacksMayRemoveOtherSourcesDuringDelivery) {
  auto loop = RunLoop::current();
  SocketPair a, b;
  std::shared_ptr<FdSource> first, second;
  int firstCalls = 0, secondCalls = 0;
  // Whichever fires first removes the other, which must then not be called even if it was ready in
  // the same poll.
  first = FdSource::create(a.fds[0], FdSource::kRead, [&](unsigned) {
    ++firstCalls;
    second->invalidate();
    first->invalidate();
  });
  second = FdSource::create(b.fds[0], FdSource::kRead, [&](unsigned) {
    ++secondCalls;
    first->invalidate();
    second->invalidate();
  });
  loop->addSource(first, kDefaultRunLoopMode);
  loop->addSource(second, kDefaultRunLoopMode);
  ASSERT_EQ(::write(a.fds[1], "x", 1), 1);
  ASSERT_EQ(::write(b.fds[1], "x", 1), 1);
  EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, now() + 5), RunLoopResult::Finished);
  EXPECT_EQ(firstCalls + secondCalls, 1);
}

TEST(RunLoopTest, NestedRunInAnotherModeLeavesOuterItemsAlone) {
  auto loop = RunLoop::current();
  std::vector<std::string> trace;
  loop->perform(
      [&] {
        trace.push_back("outer:" + loop->currentMode());
        loop->perform([&] { trace.push_back("inner:" + loop->currentMode()); }, "Modal");
        loop->perform([&] { trace.push_back("default-only"); }, kDefaultRunLoopMode);
        loop->runMode("Modal", now() + 5, true);
        trace.push_back("back:" + loop->currentMode());
      },
      kDefaultRunLoopMode);
  loop->runMode(kDefaultRunLoopMode, now());
  loop->runMode(kDefaultRunLoopMode, now());
  EXPECT_EQ(trace, (std::vector<std::string>{"outer:DefaultMode", "inner:Modal", "back:DefaultMode",
                                             "default-only"}));
  EXPECT_EQ(loop->currentMode(), "");
}

TEST(RunLoopTest, EachThreadHasItsOwnLoopAndTheMainLoopBelongsToTheMainThread) {
  auto here = RunLoop::current();
  EXPECT_TRUE(RunLoop::isMainThread());
  EXPECT_EQ(here, RunLoop::main());
  EXPECT_TRUE(RunLoop::setMainThread());  // already ours
  std::shared_ptr<RunLoop> there;
  bool mainThere = true, claimed = true;
  std::thread([&] {
    there = RunLoop::current();
    mainThere = RunLoop::isMainThread();
    claimed = RunLoop::setMainThread();
    EXPECT_EQ(RunLoop::main(), here);
  }).join();
  EXPECT_NE(there, here);
  EXPECT_FALSE(mainThere);
  EXPECT_FALSE(claimed);
}

// ---- Virtual clock ----

TEST(RunLoopVirtualClockTest, RunUntilStepsThroughATimerChainWithoutSleeping) {
  VirtualClock clock;
  const double start = now();
  std::vector<double> firedAt;
  std::function<void()> arm = [&] {
    Timer::scheduled(60, false, [&](Timer&) {
      firedAt.push_back(now() - start);
      if (firedAt.size() < 60) arm();
    });
  };
  arm();
  auto realStart = std::chrono::steady_clock::now();
  EXPECT_EQ(RunLoop::current()->runUntil(start + 3600.5), RunLoopResult::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
  ASSERT_EQ(firedAt.size(), 60u);
  for (size_t i = 0; i < firedAt.size(); ++i) EXPECT_DOUBLE_EQ(firedAt[i], 60.0 * (i + 1));
  EXPECT_DOUBLE_EQ(now(), start + 3600.5);
}

TEST(RunLoopVirtualClockTest, AdvanceMakesTimersDueAndTheyFireInDateOrder) {
  VirtualClock clock;
  auto loop = RunLoop::current();
  std::vector<int> order;
  for (int delay : {5, 1, 3, 3})
    Timer::scheduled(delay, false, [&order, delay](Timer&) { order.push_back(delay); });
  auto late = Timer::scheduled(20, false, [&](Timer&) { order.push_back(20); });
  loop->runMode(kDefaultRunLoopMode, now());
  EXPECT_TRUE(order.empty());
  clock.advance(10);
  loop->runMode(kDefaultRunLoopMode, now());
  EXPECT_EQ(order, (std::vector<int>{1, 3, 3, 5}));
  late->invalidate();
}

TEST(RunLoopVirtualClockTest, SocketReplyArrivesBeforeAJumpToTheTimeout) {
  VirtualClock clock;
  VirtualClock::setSettleTime(2);  // only spent in full if the reply never comes
  auto loop = RunLoop::current();
  SocketPair sp;
  const double start = now();
  // A peer on another thread answers each request after a little real work.
  std::thread peer([fd = sp.fds[1]] {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return;
    char buf[16];
    if (::read(fd, buf, sizeof buf) <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the server's latency, not a wait
    EXPECT_EQ(::write(fd, "reply", 5), 5);
  });
  std::string got;
  double gotAt = 0;
  bool timedOutBeforeReply = false, timedOut = false;
  std::shared_ptr<FdSource> source;
  source = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned) {
    char buf[16];
    ssize_t n = ::read(sp.fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, n);
    gotAt = now();
    timedOutBeforeReply = timedOut;
    source->invalidate();  // the exchange is over: no more reason to wait for real
  });
  loop->addSource(source, kDefaultRunLoopMode);
  Timer::scheduled(1, false, [&](Timer&) { ASSERT_EQ(::write(sp.fds[0], "ping", 4), 4); });
  Timer::scheduled(30, false, [&](Timer&) { timedOut = true; });
  loop->runUntil(start + 60);
  peer.join();
  EXPECT_EQ(got, "reply");
  EXPECT_DOUBLE_EQ(gotAt, start + 1);  // virtual time stood still while the peer worked
  EXPECT_FALSE(timedOutBeforeReply);
  EXPECT_TRUE(timedOut);
  EXPECT_DOUBLE_EQ(now(), start + 60);
}

TEST(RunLoopVirtualClockTest, SilentSocketLetsTheTimeoutFireAfterTheSettleTime) {
  VirtualClock clock;
  VirtualClock::setSettleTime(0.01);
  auto loop = RunLoop::current();
  SocketPair sp;
  bool readable = false;
  auto source = FdSource::create(sp.fds[0], FdSource::kRead, [&](unsigned) { readable = true; });
  loop->addSource(source, kDefaultRunLoopMode);
  const double start = now();
  double firedAt = 0;
  auto timeout = Timer::scheduled(30, false, [&](Timer&) {
    firedAt = now();
    loop->stop();
  });
  EXPECT_EQ(loop->runUntil(start + 3600), RunLoopResult::Stopped);
  EXPECT_DOUBLE_EQ(firedAt, start + 30);
  EXPECT_FALSE(readable);
  source->invalidate();
}

TEST(RunLoopVirtualClockTest, OtherThreadsFollowTheClockButNeverMoveIt) {
  VirtualClock clock;
  const double start = now();
  std::mutex mu;
  std::condition_variable cv;
  double firedAt = 0;
  bool armed = false;
  std::shared_ptr<RunLoop> workerLoop;
  std::thread worker([&] {
    auto loop = RunLoop::current();
    Timer::scheduled(5, false, [&](Timer&) {
      std::lock_guard lock(mu);
      firedAt = now();
      cv.notify_all();
    });
    {
      std::lock_guard lock(mu);
      workerLoop = loop;
      armed = true;
      cv.notify_all();
    }
    loop->run();
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return armed; }));
  }
  clock.advance(4);
  {
    std::unique_lock lock(mu);
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return firedAt != 0; }));
  }
  EXPECT_DOUBLE_EQ(now(), start + 4);  // the worker's idle loop did not jump to its timer
  clock.advance(1);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return firedAt != 0; }));
  }
  EXPECT_DOUBLE_EQ(firedAt, start + 5);
  workerLoop->stop();
  worker.join();
}

}  // namespace
}  // namespace base
