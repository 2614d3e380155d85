#include "src/Libs/HCHTTP/connection/HCMainHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "tests/support/failing_new.h"

namespace {

using hchttp::detail::MainWakeBatch;

// A turn of the network thread that ends out of memory, so that its batch cannot queue the pass-end
// wake-up of the main loop: the batch still ends (a throw from its destructor would end the process),
// what the turn handed to the main thread runs there, and the next turn's hand-over does too.
TEST(MainWakeBatchTest, ATurnThatEndsOutOfMemoryStillHandsItsWorkToTheMainThread) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  auto main = base::RunLoop::main();
  ASSERT_TRUE(base::RunLoop::isMainThread());
  std::atomic<int> ran{0};
  std::atomic<bool> turnsDone{false};
  std::thread network([&] {
    hchttp::detail::markNetworkThread();
    auto loop = base::RunLoop::current();
    loop->perform(
        [&] {
          std::optional<testsupport::FailingAllocations> failing;  // goes after the batch
          MainWakeBatch batch;
          hchttp::detail::onMain([&] { ++ran; });
          failing.emplace();
        },
        base::kDefaultRunLoopMode);
    loop->perform(
        [&] {
          MainWakeBatch batch;
          hchttp::detail::onMain([&] { ++ran; });
        },
        base::kDefaultRunLoopMode);
    const std::string mode = base::kDefaultRunLoopMode;
    loop->runModeUntil(
        mode, [&] { return ran.load() == 2; }, base::now() + 10);
    turnsDone = true;
  });
  EXPECT_TRUE(main->spinUntil([&] { return ran.load() == 2; }));
  network.join();
  EXPECT_TRUE(turnsDone);
}

}  // namespace
