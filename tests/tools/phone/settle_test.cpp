// The runner's settle step before a screenshot waits for every motion of the screen.
#include <gtest/gtest.h>

#include "platform/base/clock.h"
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

}  // namespace
}  // namespace phone
