// The time-out watchdog on its own: when silence is too long (with and without a body to send), the
// retry budget after time-outs and the single retry on a fresh connection, and the status timer.

#include "src/Libs/HCHTTP/request/HCRequestWatchdog.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/runloop.h"
#include "platform/base/timer.h"
#include "tests/support/failing_new.h"

namespace {

TEST(HCRequestWatchdog, SilenceTooLongTable) {
  using Upload = HCRequestWatchdog::Upload;
  struct Case {
    const char* name;
    double timeOut;
    double idle;
    Upload upload;
    bool expired;
  };
  const Case cases[] = {
      {"within the limit", 10, 10, {}, false},
      {"past the limit", 10, 10.5, {}, true},
      {"no time-out", 0, 1000, {}, false},
      {"negative time-out", -1, 1000, {}, false},
      {"body: first buffer may be swallowed", 10, 14.9, {true, 100, 100}, false},
      {"body: half as long again", 10, 15.1, {true, 100, 100}, true},
      {"body: more than the buffer sent", 10, 10.5, {true, 100, 101}, true},
      {"body: buffer size unknown", 10, 14.9, {true, 0, 5000}, false},
  };
  for (const auto& c : cases) {
    HCRequestWatchdog w(c.timeOut);
    w.noteActivity(1000);
    EXPECT_EQ(w.silentTooLong(1000 + c.idle, c.upload), c.expired) << c.name;
  }
}

TEST(HCRequestWatchdog, NoSignOfLifeNoTimeOut) {
  HCRequestWatchdog w(1);
  EXPECT_FALSE(w.silentTooLong(1e9, {}));
  w.noteActivity(0);
  EXPECT_TRUE(w.silentTooLong(5, {}));
  w.forgetActivity();  // waiting for a listener, not for the server
  EXPECT_FALSE(w.silentTooLong(5, {}));
  w.noteActivity(4.5);
  EXPECT_FALSE(w.silentTooLong(5, {}));
}

TEST(HCRequestWatchdog, RetryBudgets) {
  HCRequestWatchdog w(10);
  EXPECT_FALSE(w.takeTimeoutRetry(0));
  EXPECT_TRUE(w.takeTimeoutRetry(2));
  EXPECT_TRUE(w.takeTimeoutRetry(2));
  EXPECT_FALSE(w.takeTimeoutRetry(2));
  EXPECT_EQ(w.retryCount(), 2);
  // A fresh connection is tried only as the first retry.
  EXPECT_FALSE(w.beginConnectionRetry());
  EXPECT_FALSE(w.retrying());

  HCRequestWatchdog fresh(10);
  ASSERT_TRUE(fresh.beginConnectionRetry());
  EXPECT_TRUE(fresh.retrying());
  EXPECT_EQ(fresh.retryCount(), 0);
  fresh.endConnectionRetry();
  EXPECT_FALSE(fresh.retrying());
  EXPECT_EQ(fresh.retryCount(), 1);
  EXPECT_FALSE(fresh.beginConnectionRetry());
}

TEST(HCRequestWatchdog, TimerTicksOnTheRunLoopUntilReplaced) {
  auto loop = base::RunLoop::current();
  HCRequestWatchdog w(10);
  int ticks = 0, otherTicks = 0;
  w.startTimer(base::now(), base::kDefaultRunLoopMode, [&] { ++ticks; });
  EXPECT_TRUE(w.silentTooLong(base::now() + 11, {}));  // starting counts as a sign of life
  ASSERT_TRUE(loop->spinUntil([&] { return ticks >= 2; }, std::chrono::seconds(5)));
  w.startTimer(base::now(), base::kDefaultRunLoopMode, [&] { ++otherTicks; });
  int before = ticks;
  ASSERT_TRUE(loop->spinUntil([&] { return otherTicks >= 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(ticks, before);  // the replaced timer was invalidated
  w.setTimer(nullptr);
}

// A new status timer that runs out of memory as it is scheduled leaves the one before in place, held
// back but still scheduled: resumed, it ticks (a request that owes its failure tells it that way).
TEST(HCRequestWatchdog, ATimerWithoutTheMemoryToBeScheduledLeavesTheOneBefore) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  auto loop = base::RunLoop::current();
  const std::string mode = base::kDefaultRunLoopMode;
  // Timers enough that scheduling one more needs a block of at least 16 KB.
  std::vector<std::shared_ptr<base::Timer>> fillers;
  for (int i = 0; i < 2000; ++i) {
    fillers.push_back(base::Timer::create(1e6, false, [](base::Timer&) {}));
    loop->addTimer(fillers.back(), mode);
  }
  HCRequestWatchdog w(60);
  int ticks = 0, newTicks = 0;
  w.startTimer(base::now(), mode, [&] { ++ticks; });
  w.pauseTimer();
  bool threw = false;
  try {
    testsupport::FailingAllocations failing(1 << 14);
    w.startTimer(base::now(), mode, [&] { ++newTicks; });
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  for (auto& t : fillers) t->invalidate();
  ASSERT_TRUE(threw) << "scheduling the timer did not run out of memory";
  w.resumeTimer(base::now());
  EXPECT_TRUE(loop->spinUntil([&] { return ticks > 0; }, std::chrono::seconds(5))) << "no tick";
  EXPECT_EQ(newTicks, 0);
  w.setTimer(nullptr);
}

}  // namespace
