/*
 * Drives the shared toast with ShellEnvTest's test driver and virtual time. showText puts one text
 * on a visible window and holds it two seconds from its latest arrival. The toast then fades for
 * kFadeTime and leaves the window, while debugText puts nothing up. Label sizes rest on the
 * fixed-advance measurer.
 */
#include "src/app/base/ZQToast.h"

#include <gtest/gtest.h>

#include "platform/ui/window.h"
#include "tests/src/app/base/shell_env.h"

namespace {

class ZQToastTest : public ShellEnvTest {
 protected:
  void SetUp() override {
    ShellEnvTest::SetUp();
    window_->makeKeyAndVisible();
  }
  std::shared_ptr<ui::Window> window_ = ui::Window::create();
};

TEST_F(ZQToastTest, ShowsForTwoSecondsThenFadesAndLeavesTheWindow) {
  ZQToast::showText("网络不给力", window_);
  driver_.runPending();
  EXPECT_EQ(driver_.toasts(), std::vector<std::string>{"网络不给力"});
  driver_.advance(1.99);
  EXPECT_EQ(driver_.toasts(), std::vector<std::string>{"网络不给力"});
  driver_.advance(0.02);
  EXPECT_TRUE(driver_.toasts().empty());  // fading
  // During the fade the text is already gone from toasts(), but the view stays attached; only
  // after kFadeTime more does superview() turn null.
  EXPECT_EQ(ZQToast::sharedToast()->superview(), window_);
  driver_.advance(ZQToast::kFadeTime);
  EXPECT_EQ(ZQToast::sharedToast()->superview(), nullptr);
}

TEST_F(ZQToastTest, NewTextReplacesTheOldAndStaysTwoSecondsFromItsArrival) {
  ZQToast::showText("first", window_);
  driver_.advance(1.5);
  // The two-second hold restarts here at 1.5 s, so "second" stays up until 3.5 s: still shown at
  // 3.49, gone at 3.51.
  ZQToast::showText("second", window_);
  driver_.advance(1.0);  // 2.5 s after the first text
  EXPECT_EQ(driver_.toasts(), std::vector<std::string>{"second"});
  driver_.advance(0.99);
  EXPECT_EQ(driver_.toasts(), std::vector<std::string>{"second"});
  driver_.advance(0.02);
  EXPECT_TRUE(driver_.toasts().empty());
}

TEST_F(ZQToastTest, TextArrivingDuringTheFadeIsNotTakenAwayByIt) {
  ZQToast::showText("first", window_);
  driver_.advance(2.1);  // fading
  // The fade of "first" began at 2.0 s; a text at 2.1 s must keep the toast attached past that
  // fade's end and hold until 4.1 s, checked at 2.6 and gone at 4.2.
  ZQToast::showText("second", window_);
  driver_.advance(0.5);  // the old fade would have ended by now
  EXPECT_EQ(driver_.toasts(), std::vector<std::string>{"second"});
  EXPECT_EQ(ZQToast::sharedToast()->superview(), window_);
  driver_.advance(1.6);
  EXPECT_TRUE(driver_.toasts().empty());
}

TEST_F(ZQToastTest, LabelSlidesUpToOneHundredPointsAboveTheBottomCentred) {
  ZQToast::showText("abcd", window_);  // 32 x 19.2 at size 16
  auto label = ZQToast::sharedToast()->tipsLabel();
  // Width 32 plus 20 is 52, centred on the 320-point screen at 160 - 26 = 134; height is 19.2 plus
  // 15; top 468 is 568 - 100.
  EXPECT_EQ(label->frame(), ui::Rect(160 - 26, 468, 52, 19.2 + 15));
  EXPECT_EQ(label->alpha(), 1);
  // The toast itself keeps a zero frame, so the label's frame reads the same as window
  // coordinates.
  EXPECT_EQ(ZQToast::sharedToast()->frame(), ui::Rect());
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
  EXPECT_TRUE(label->clipsToBounds());
}

TEST_F(ZQToastTest, DebugTextShowsNothing) {
  ZQToast::debugText("debug", window_);
  driver_.advance(0.1);
  EXPECT_TRUE(driver_.toasts().empty());
  EXPECT_EQ(ZQToast::sharedToast()->superview(), nullptr);
}

}  // namespace
