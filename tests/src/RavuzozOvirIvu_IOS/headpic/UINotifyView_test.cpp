// The toast's fade-in, wait and fade-out on the virtual clock, an interrupted fade-in, its layout, and
// the delayed block keeping its receiver alive.
#include "src/RavuzozOvirIvu_IOS/headpic/UINotifyView.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_measurer.h"
#include "src/RavuzozOvirIvu_IOS/headpic/SetHeadImageViewController.h"

namespace {

class UINotifyViewTest : public testing::Test {
 protected:
  base::VirtualClock clock_;
  ui::TestDriver driver_;
  ui::ScopedTextMeasurer fixed_{std::make_shared<ui::FixedAdvanceTextMeasurer>()};
};

TEST_F(UINotifyViewTest, FadesInWaitsFadesOutThenCompletes) {
  auto toast = UINotifyView::notifyViewWithImage(rezevazKitImage("success"), std::string("设置成功"));
  EXPECT_EQ(toast->frame(), UINotifyView::defaultFrame());
  EXPECT_EQ(toast->tag(), ui::kToastTag);
  EXPECT_DOUBLE_EQ(toast->currentOpacity(), 0);
  EXPECT_DOUBLE_EQ(toast->textLabel()->alpha(), 0);
  // The 48-pixel icon at half size and the text beside it with a little room between them, the
  // three centred; without the icon the text alone is centred.
  const double text =
      ui::TextMeasurer::current()->measure("设置成功", ui::Font::boldSystemFontOfSize(14)).width;
  const double gap = UINotifyView::kIconTextGap;
  EXPECT_GT(gap, 0);
  EXPECT_EQ(toast->imageView()->frame(), ui::Rect((280 - 24 - gap - text) / 2, 10.5, 24, 24));
  EXPECT_EQ(toast->textLabel()->frame(), ui::Rect((280 - 24 - gap - text) / 2 + 24 + gap, 0, text, 45));
  auto plain = UINotifyView::notifyViewWithImage(nullptr, std::string("设置成功"));
  EXPECT_EQ(plain->textLabel()->frame(), ui::Rect((280 - text) / 2, 0, text, 45));

  int done = 0;
  toast->presentWithDuration(1.0, 0.5, [&] { ++done; });
  EXPECT_TRUE(toast->isAnimating());
  EXPECT_DOUBLE_EQ(toast->currentOpacity(), 0.75);
  EXPECT_DOUBLE_EQ(toast->textLabel()->alpha(), 1);
  EXPECT_EQ(toast->backgroundView()->backgroundColor(), ui::Color::colorWithWhite(0, 0.75));
  driver_.advance(1.4);  // fade-in 0.5 and 0.9 of the 1.0 wait
  EXPECT_DOUBLE_EQ(toast->currentOpacity(), 0.75);
  driver_.advance(0.2);  // the fade-out has begun
  EXPECT_DOUBLE_EQ(toast->currentOpacity(), 0);
  EXPECT_TRUE(toast->isAnimating());
  EXPECT_EQ(done, 0);
  driver_.advance(0.5);
  EXPECT_FALSE(toast->isAnimating());
  EXPECT_EQ(done, 1);
}

TEST_F(UINotifyViewTest, InterruptedFadeInNeverFadesOut) {
  auto toast = UINotifyView::notifyViewWithImage(nullptr, std::string("x"));
  int done = 0;
  toast->presentWithDuration(1.0, 0.5, [&] { ++done; });
  driver_.advance(0.2);
  toast->backgroundView()->removeAllAnimations();
  driver_.advance(5);
  EXPECT_TRUE(toast->isAnimating());
  EXPECT_DOUBLE_EQ(toast->currentOpacity(), 0.75);
  EXPECT_EQ(done, 0);
}

TEST_F(UINotifyViewTest, DelayedBlockKeepsItsReceiverUntilItRuns) {
  auto receiver = std::make_shared<int>(1);
  std::weak_ptr<int> weak = receiver;
  int ran = 0;
  PerformBlockAfterDelay::performBlock(
      std::move(receiver), [&] { ++ran; }, 2.0);
  driver_.advance(1.9);
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(weak.expired());
  driver_.advance(0.2);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
