// The runner's settle step before a screenshot waits for every motion of the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/dispatch.h"
#include "platform/base/runloop.h"
#include "platform/device/address_book.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "tools/phone/connect_job.h"

namespace phone {
namespace {

// A banner's timer-driven slide (an animated content offset) is not a view animation, yet a picture
// taken in its middle differs from run to run: settle waits until it has ended.
TEST(SettleTest, WaitsForAnAnimatedScrollToEnd) {
  base::VirtualClock clock;
  auto window = ui::Window::create();
  auto banner = ui::ScrollView::create(ui::Rect(0, 0, 320, 160));
  banner->setContentSize(ui::Size{960, 160});
  window->addSubview(banner);
  window->makeKeyAndVisible();
  ui::TestDriver driver;
  banner->setContentOffset(ui::Point{320, 0}, true);
  ASSERT_TRUE(banner->isAnimatingScroll());
  EXPECT_TRUE(settle(driver, 5));
  EXPECT_FALSE(banner->isAnimatingScroll());
  EXPECT_EQ(banner->contentOffset().x, 320);
  window->setHidden(true);
}

// What the main queue holds runs before the picture, however many passes it takes: a reply's
// callback, queued just before its request stopped counting as busy, may queue more in its turn.
TEST(SettleTest, DrainsTheMainQueueUntilAPassFindsNothing) {
  base::VirtualClock clock;
  base::RunLoop::setMainThread();
  ui::TestDriver driver;
  const double start = base::now();
  int ran = 0;
  std::function<void()> next = [&] {
    if (++ran < 40) base::RunLoop::main()->perform(next);
  };
  base::RunLoop::main()->perform(next);
  EXPECT_TRUE(settle(driver, 5));
  EXPECT_EQ(ran, 40);
  EXPECT_EQ(base::now(), start) << "the clock stood still";
}

// The address book answers on a thread of its own, which the screen hops back from: the picture
// waits for that answer (a contact list taken before it is empty).
TEST(SettleTest, WaitsForTheAddressBooksAnswer) {
  base::VirtualClock clock;
  base::RunLoop::setMainThread();
  ui::TestDriver driver;
  device::AddressBook::shared().reset();
  std::atomic<bool> settling{false};
  bool listed = false;
  device::AddressBook::shared().requestAccess([&](bool) {
    // The answer comes once the runner is waiting for the picture.
    while (!settling) std::this_thread::yield();
    base::dispatchMain([&] { listed = true; });
  });
  base::RunLoop::main()->perform([&] { settling = true; });
  EXPECT_TRUE(settle(driver, 60));
  EXPECT_TRUE(listed);
  EXPECT_EQ(device::AddressBook::shared().answersInFlight(), 0);
}

}  // namespace
}  // namespace phone
