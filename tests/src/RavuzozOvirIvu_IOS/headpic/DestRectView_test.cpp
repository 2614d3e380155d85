// The crop frame of the head picture screen: a white line along its bounds, nothing inside or out.
#include "src/RavuzozOvirIvu_IOS/headpic/DestRectView.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"

namespace {

TEST(DestRectViewTest, StrokesItsBoundsInWhite) {
  base::VirtualClock clock;
  auto window = ui::Window::create();
  window->setBackgroundColor(ui::Color::blackColor());
  auto frame = DestRectView::create(ui::Rect(40, 40, 100, 100));
  window->addSubview(frame);
  window->makeKeyAndVisible();
  auto shot = ui::snapshotView(*window, 1);
  ASSERT_TRUE(shot);
  auto whiteAt = [&](int x, int y) { return shot->colorAtPixel(x, y).red > 0.4; };
  EXPECT_TRUE(whiteAt(90, 40)) << "top edge";
  EXPECT_TRUE(whiteAt(40, 90)) << "left edge";
  EXPECT_TRUE(whiteAt(139, 90)) << "right edge";
  EXPECT_FALSE(whiteAt(90, 90)) << "inside";
  EXPECT_FALSE(whiteAt(20, 20)) << "outside";
  window->setHidden(true);
}

}  // namespace
