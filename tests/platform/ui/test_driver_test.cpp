// The test driver's wait for something that happens on another thread.
#include "platform/ui/test_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/timer.h"

namespace ui {
namespace {

// A timer that sends something on its way (a request whose answer comes from another thread) stops
// the clock at its own time, not at the end of the clock's slice: what the answer starts then runs at
// the same virtual time, however long the answer takes in real time.
TEST(TestDriverTest, TheClockStandsStillFromThePassThatSendsSomethingOnItsWay) {
  base::VirtualClock clock;
  base::RunLoop::setMainThread();
  TestDriver driver;
  const double start = base::now();
  std::atomic<bool> onItsWay{false};
  std::atomic<int> held{0};  // how often the driver asked while something was on its way
  bool answered = false;
  double answeredAt = 0;
  auto timer = base::Timer::scheduled(0.02, false, [&](base::Timer&) { onItsWay = true; });
  // The answer comes once the driver holds the clock for it, or once the clock has moved on without it
  // (however slow the machine, the picture then differs).
  std::thread answerer([&] {
    while (!(held >= 2 || base::now() > start + 0.03)) std::this_thread::yield();
    base::RunLoop::main()->perform([&] {
      answered = true;
      answeredAt = base::now();
      onItsWay = false;
    });
  });
  auto holdClock = [&] {
    if (!onItsWay) return false;
    ++held;
    return true;
  };
  EXPECT_TRUE(driver.runUntil([&] { return answered; }, std::chrono::seconds(60), holdClock));
  answerer.join();
  EXPECT_NEAR(answeredAt - start, 0.02, 1e-6);
}

}  // namespace
}  // namespace ui
