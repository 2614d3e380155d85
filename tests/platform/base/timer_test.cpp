/*
 * Drives Timer and the run loop on a virtual clock, so now() moves only through advance() or
 * through the loop running to the next fire date, which keeps every expected time exact.
 * scheduled() adds a timer to the current loop in the default mode at now() plus its interval,
 * while create() followed by addTimer() chooses the modes. A firing calls the callback with the
 * timer; a one-shot then becomes invalid and drops its callback, and a repeating timer moves to
 * the next point on its original grid. Delayed calls tied to a target's lifetime and one
 * real-clock case are covered last.
 */
#include "platform/base/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"

namespace base {
namespace {

// Timers are tested on the virtual clock, driven by this thread's loop.
class TimerTest : public testing::Test {
 protected:
  // One pass at the current time: fires whatever is due.
  void pass() { loop->runMode(kDefaultRunLoopMode, now()); }

  // Declared before start, so that it already exists when start reads now(), since members are
  // built in declaration order.
  VirtualClock clock;
  const double start = now();
  std::shared_ptr<RunLoop> loop = RunLoop::current();
};

TEST_F(TimerTest, OneShotFiresOnceAtItsDateThenIsInvalidAndReleased) {
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  std::vector<double> firedAt;
  bool validInside = false;
  auto timer = Timer::scheduled(2, false, [&, captured](Timer& t) {
    firedAt.push_back(now() - start);
    validInside = t.isValid();
  });
  // From here the callback is the only owner, so watch expiring shows that the callback itself was
  // released.
  captured.reset();
  EXPECT_DOUBLE_EQ(timer->fireDate(), start + 2);
  // 1.999 is just short of the due time start + 2, so this pass fires nothing.
  clock.advance(1.999);
  pass();
  EXPECT_TRUE(firedAt.empty());
  // The loop moves the virtual clock to the fire date, so the callback sees exactly 2.
  loop->runUntil(start + 10);
  EXPECT_EQ(firedAt, (std::vector<double>{2}));
  EXPECT_TRUE(validInside);
  EXPECT_FALSE(timer->isValid());
  EXPECT_TRUE(watch.expired());  // invalidation dropped the callback and its captures
}

TEST_F(TimerTest, RepeatingTimerKeepsItsCadenceAndSkipsMissedFirings) {
  std::vector<double> firedAt;
  auto timer = Timer::scheduled(1, true, [&](Timer&) { firedAt.push_back(now() - start); });
  loop->runUntil(start + 3.5);
  EXPECT_EQ(firedAt, (std::vector<double>{1, 2, 3}));
  // A long stall: one late firing, then back on the original grid.
  clock.advance(5.2);  // now start + 8.7
  pass();
  EXPECT_EQ(firedAt.size(), 4u);
  // From start + 8.7, the missed firings at 4 through 8 collapse into the one late firing. The
  // next date is 9, on the grid of start plus whole intervals, not 8.7 + 1.
  EXPECT_DOUBLE_EQ(timer->fireDate(), start + 9);
  timer->invalidate();
}

TEST_F(TimerTest, InvalidateFromInsideItsOwnCallbackStopsIt) {
  int fired = 0;
  auto timer = Timer::scheduled(1, true, [&](Timer& t) {
    if (++fired == 3) t.invalidate();
  });
  // Finished shows the loop ran out of timers once the callback invalidated its own, and now()
  // stopping at start + 3 shows the clock never moved past that firing.
  EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, start + 100), RunLoopResult::Finished);
  EXPECT_EQ(fired, 3);
  EXPECT_DOUBLE_EQ(now(), start + 3);
}

TEST_F(TimerTest, CallbackCanCancelAnotherTimerDueInTheSamePass) {
  std::vector<std::string> fired;
  std::shared_ptr<Timer> second;
  auto first = Timer::scheduled(1, false, [&](Timer&) {
    fired.push_back("first");
    second->invalidate();
  });
  second = Timer::scheduled(1, false, [&](Timer&) { fired.push_back("second"); });
  clock.advance(5);
  pass();
  // Both timers are due in this pass, yet the one invalidated by the first callback never runs.
  EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
}

TEST_F(TimerTest, FireRunsNowAndEndsOnlyAOneShot) {
  int oneShotCalls = 0, repeatingCalls = 0;
  auto oneShot = Timer::scheduled(100, false, [&](Timer&) { ++oneShotCalls; });
  auto repeating = Timer::scheduled(100, true, [&](Timer&) { ++repeatingCalls; });
  oneShot->fire();
  // fire() runs the callback at once, and the repeating timer keeps its date of start + 100
  // instead of being rescheduled.
  repeating->fire();
  EXPECT_EQ(oneShotCalls, 1);
  EXPECT_EQ(repeatingCalls, 1);
  EXPECT_FALSE(oneShot->isValid());
  EXPECT_TRUE(repeating->isValid());
  EXPECT_DOUBLE_EQ(repeating->fireDate(), start + 100);
  // An invalidated timer ignores fire().
  oneShot->fire();
  EXPECT_EQ(oneShotCalls, 1);
  repeating->invalidate();
}

TEST_F(TimerTest, SetFireDateMovesTheFiringAndCanReviveAOneShotFromItsCallback) {
  std::vector<double> firedAt;
  auto timer = Timer::scheduled(10, false, [&](Timer& t) {
    firedAt.push_back(now() - start);
    if (firedAt.size() == 1) t.setFireDate(now() + 4);
  });
  // Moves the first firing from start + 10 to start + 3. The callback then sets start + 7 from
  // inside, keeping the one-shot alive for one more firing, after which it is invalid.
  timer->setFireDate(start + 3);
  loop->runUntil(start + 20);
  EXPECT_EQ(firedAt, (std::vector<double>{3, 7}));
  EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, TimersFireOnlyInTheModesTheyWereAddedFor) {
  int modal = 0, common = 0;
  auto modalTimer = Timer::create(1, false, [&](Timer&) { ++modal; });
  auto commonTimer = Timer::create(1, false, [&](Timer&) { ++common; });
  loop->addTimer(modalTimer, "Modal");
  // Common modes include the default mode, so the default-mode pass fires this timer but not the
  // "Modal" one.
  loop->addTimer(commonTimer, kCommonModes);
  clock.advance(2);
  pass();
  EXPECT_EQ(modal, 0);
  EXPECT_EQ(common, 1);
  loop->runMode("Modal", now());
  EXPECT_EQ(modal, 1);
}

TEST_F(TimerTest, RemovingTheLastModeUnschedulesTheTimer) {
  int fired = 0;
  auto timer = Timer::create(1, true, [&](Timer&) { ++fired; });
  loop->addTimer(timer, kDefaultRunLoopMode);
  loop->addTimer(timer, "Modal");
  loop->removeTimer(timer, kDefaultRunLoopMode);
  // With the default mode removed, this mode holds no timers and the run finishes at once. The
  // timer stays in "Modal" until the next removal.
  EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, start + 10), RunLoopResult::Finished);
  loop->removeTimer(timer, "Modal");
  EXPECT_EQ(loop->runMode("Modal", start + 10), RunLoopResult::Finished);
  EXPECT_EQ(fired, 0);
}

TEST_F(TimerTest, ATimerBelongsToOneLoop) {
  int fired = 0;
  auto timer = Timer::scheduled(1, false, [&](Timer&) { ++fired; });
  // Adding the timer from another thread's loop leaves it with the loop that scheduled it, which
  // still fires it.
  std::thread([&] { RunLoop::current()->addTimer(timer, kDefaultRunLoopMode); }).join();
  loop->runUntil(start + 2);
  EXPECT_EQ(fired, 1);
}

// ---- Delayed calls by target ----

TEST_F(TimerTest, PerformAfterDelayRunsOnlyWhileTheTargetLives) {
  auto alive = std::make_shared<int>(1);
  auto doomed = std::make_shared<int>(2);
  std::vector<std::string> calls;
  performAfterDelay(alive, 5, [&] { calls.push_back("alive@" + std::to_string(int(now() - start))); });
  performAfterDelay(doomed, 5, [&] { calls.push_back("doomed"); });
  // The target's last owner goes before the delay runs out, so its call never runs.
  doomed.reset();
  loop->runUntil(start + 10);
  EXPECT_EQ(calls, (std::vector<std::string>{"alive@5"}));
}

TEST_F(TimerTest, CancelPreviousPerformRequestsCancelsEveryCallForThatTargetOnly) {
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  std::vector<std::string> calls;
  performAfterDelay(a, 1, [&] { calls.push_back("a1"); });
  performAfterDelay(a, 2, [&] { calls.push_back("a2"); });
  performAfterDelay(b, 3, [&] { calls.push_back("b"); });
  // Both pending calls for a are dropped, and b's call is untouched.
  cancelPreviousPerformRequests(a);
  loop->runUntil(start + 5);
  EXPECT_EQ(calls, (std::vector<std::string>{"b"}));

  // Requests made after a cancel run as usual, and a cancel from inside one call stops the rest.
  performAfterDelay(a, 1, [&] {
    calls.push_back("a3");
    cancelPreviousPerformRequests(a);
  });
  performAfterDelay(a, 2, [&] { calls.push_back("a4"); });
  loop->runUntil(now() + 5);
  // a3 ran and then cancelled a4, which was still pending at that moment.
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "a3"}));
}

TEST(TimerRealClockTest, FiresOnTheRealClock) {
  auto loop = RunLoop::current();
  const double start = now();
  double firedAt = 0;
  // No virtual clock is set up here, so the loop waits in real time and firedAt must be at least
  // 0.02 after start.
  Timer::scheduled(0.02, false, [&](Timer&) { firedAt = now(); });
  EXPECT_EQ(loop->runMode(kDefaultRunLoopMode, start + 10), RunLoopResult::Finished);
  EXPECT_GE(firedAt, start + 0.02);
}

}  // namespace
}  // namespace base
