// The time-out watchdog on its own: when silence is too long (with and without a body to send), the
// retry budget after time-outs and the single retry on a fresh connection, and the status timer.

#include "src/Libs/HCHTTP/request/HCRequestWatchdog.h"

#include <gtest/gtest.h>

#include "platform/base/date.h"
#include "platform/base/runloop.h"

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

}  // namespace
