// The kit's HUD on the virtual clock: fading and hiding, panel sizes (fixed-advance measurer), which
// touches it swallows, the timed messages and their windows.
#include "src/WeiboSDK/widgets/WBSDKProgressHUD.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_measurer.h"
#include "tests/support/temp_dir.h"

namespace {

// Fixture for every test below: a virtual clock and test driver, a key window holding a
// full-screen button `below`, and a fixed-advance text measurer, so panel and text sizes follow
// from character counts alone.
class ProgressHUDTest : public testing::Test {
 protected:
  void SetUp() override {
    // Resets the shared environment so a system version set by an earlier test cannot change how
    // this test places a panel.
    device::Environment::shared().reset();
    window->makeKeyAndVisible();
    // The button spans the whole 320 x 568 screen, so tapsBelow counts every tap the HUD lets
    // through to the app.
    below->addAction([this](ui::Control&) { ++tapsBelow; }, ui::kControlEventTouchUpInside);
    window->addSubview(below);
  }
  void TearDown() override {
    // Hides every window, including any message window a timed HUD created, so none is left on
    // screen for the next test.
    for (const auto& w : ui::Window::allWindows()) w->setHidden(true);
  }
  base::VirtualClock clock;
  ui::TestDriver driver;
  std::shared_ptr<ui::Window> window = ui::Window::create();
  std::shared_ptr<ui::Button> below = ui::Button::create(ui::ButtonType::Custom, ui::Rect(0, 0, 320, 568));
  int tapsBelow = 0;
  // Holds the fixed-advance measurer for the fixture's lifetime; the size tests rely on 0.5 of the
  // point size per character, e.g. 7 points a character at 14 points.
  ui::ScopedTextMeasurer measurer{std::make_shared<ui::FixedAdvanceTextMeasurer>()};
};

TEST_F(ProgressHUDTest, FadesOutAfterItsDelayAndHidesOnce) {
  auto hud = WBSDKProgressHUD::showHUDAddedTo(window, true);
  EXPECT_FALSE(hud->viewHidden());
  EXPECT_EQ(hud->superview(), window);
  int hidden = 0;
  hud->didHideBlock = [&](WBSDKProgressHUD&) { ++hidden; };
  // The fade starts after the 1.5-second delay and ends between 0.35 and 0.45 seconds later, as
  // the two advances below check.
  hud->hide(true, 1.5);
  // A second hide while one is pending must neither restart the delay nor add a second
  // didHideBlock call, which the count of 1 below checks.
  hud->hide(true);  // already hiding: nothing
  driver.advance(1.5 + 0.35);
  EXPECT_EQ(hud->superview(), window) << "still fading";
  driver.advance(0.1);
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(hidden, 1);

  // Built for the window but never shown or added, so hiding has no superview to leave and no fade
  // to wait for.
  auto never = std::make_shared<WBSDKProgressHUD>(window);
  never->hide(false);
  driver.advance(1);
  EXPECT_TRUE(never->viewHidden());
  EXPECT_EQ(never->superview(), nullptr) << "a HUD never shown is not added by hiding";
}

// The panel sits at the screen's centre seen from its target, raised to the target's edge, moved by
// the offset, its coordinates swapped in landscape; the centred HUD puts it at the window's centre.
TEST_F(ProgressHUDTest, PanelPlacementFollowsTargetOffsetAndOrientation) {
  // Placement is checked with system 8.1 set, so the result does not depend on an environment left
  // by another test.
  device::Environment::shared().setSystem("iPhone OS", "8.1");
  struct Case {
    const char* name;
    ui::Rect target;
    bool centre;
    ui::Point offset;
    bool landscape;
    bool centred;  // WBSDKCenterProgressHUD
  } cases[] = {
      {"full screen", {0, 0, 320, 568}, true, {0, 0}, false, false},
      {"below a bar", {0, 64, 320, 504}, true, {0, 0}, false, false},
      {"offset", {0, 64, 320, 504}, true, {5, -7}, false, false},
      {"low target: raised to its edge", {0, 400, 320, 168}, true, {0, 0}, false, false},
      {"not centred", {0, 64, 320, 504}, false, {5, 7}, false, false},
      {"landscape swaps", {0, 0, 320, 568}, false, {5, 7}, true, false},
      {"centred HUD", {0, 64, 320, 504}, true, {0, 0}, false, true},
  };
  for (const Case& c : cases) {
    auto target = std::make_shared<ui::View>(c.target);
    window->addSubview(target);
    ui::Application::sharedApplication().setStatusBarOrientation(
        c.landscape ? ui::InterfaceOrientation::LandscapeLeft : ui::InterfaceOrientation::Portrait);
    std::shared_ptr<WBSDKProgressHUD> hud = c.centred ? std::make_shared<WBSDKCenterProgressHUD>(target)
                                                      : std::make_shared<WBSDKProgressHUD>(target);
    hud->setText("1234");
    hud->setCenterOnScreen(c.centre);
    hud->setViewOffset(c.offset);
    target->addSubview(hud);
    hud->setFrame(target->bounds());
    hud->layoutSubviews();
    const ui::Rect panel = hud->HUDView()->frame();
    // Expected origin: start from the offset, then add the lift that centres the panel on screen,
    // clamped at 0 so a low target keeps it at its own top edge.
    ui::Point want{c.offset.x, c.offset.y};
    if (c.centre) {
      // For "below a bar", want.y is (568 - h) / 2 - 64; for the low target, (568 - h) / 2 - 400
      // is negative, so fmax gives 0 and only the offset stays.
      want.x += std::fmax((320 - panel.width()) / 2 - c.target.x(), 0);
      want.y += std::fmax((568 - panel.height()) / 2 - c.target.y(), 0);
    }
    // In landscape the computed x and y trade places, so the case with offset {5, 7} expects x 7
    // and y 5.
    if (c.landscape) std::swap(want.x, want.y);
    // The centred HUD ignores offset and centre flags: its panel's centre lands on the window
    // centre (160, 284), expressed in the target's coordinates.
    if (c.centred) want = {160 - c.target.x() - panel.width() / 2, 284 - c.target.y() - panel.height() / 2};
    // The placed panel is on whole points; the centred one keeps its exact centre.
    EXPECT_DOUBLE_EQ(panel.x(), c.centred ? want.x : std::floor(want.x)) << c.name;
    EXPECT_DOUBLE_EQ(panel.y(), c.centred ? want.y : std::floor(want.y)) << c.name;
    // Removing each target keeps the next case's target from stacking over it in the window.
    target->removeFromSuperview();
  }
  // Restores portrait so the landscape case does not leak into later tests.
  ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

// With the indicator the panel is 112 + 17 - 18 = 111 high and the text sits at 111 - 17 - 22 =
// 72; without it, 72 + 17 - 18 = 71 high and the text is centred at (71 - 17) / 2 = 27.
TEST_F(ProgressHUDTest, PanelSizeFollowsTheTextAndTheIndicator) {
  // 14-point text, 0.5 advance: "1234" is 28 wide and 16.8 high, one line.
  const double text = std::ceil(14 * 1.2);
  struct Case {
    bool indicator;
    double height;
    double textY;
  } cases[] = {
      {true, 112 + text - 18, 112 + text - 18 - text - 22},
      {false, 72 + text - 18, (72 + text - 18 - text) / 2},
  };
  for (const Case& c : cases) {
    auto hud = WBSDKProgressHUD::showHUDAddedTo(window, false);
    hud->setText("1234");
    hud->setNeedsActivityIndicator(c.indicator);
    // Window, HUD, then panel are laid out in that order so the panel sees the HUD's final frame
    // before its own label and indicator are placed.
    window->layoutIfNeeded();
    hud->layoutIfNeeded();
    hud->HUDView()->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(hud->viewWidth(), 152);
    EXPECT_DOUBLE_EQ(hud->viewHeight(), c.height) << c.indicator;
    EXPECT_DOUBLE_EQ(hud->HUDView()->textLabel()->frame().y(), c.textY) << c.indicator;
    EXPECT_EQ(hud->HUDView()->indicatorView()->isHidden(), !c.indicator);
    if (c.indicator) {
      EXPECT_DOUBLE_EQ(hud->HUDView()->indicatorView()->center().y, 42);
    }
    // Centred on the 320 x 568 screen.
    EXPECT_DOUBLE_EQ(hud->HUDView()->frame().x(), 84);
    // Width stays 152 either way, so x is (320 - 152) / 2 = 84; y is floor((568 - 111) / 2) = 228
    // with the indicator.
    EXPECT_DOUBLE_EQ(hud->HUDView()->frame().y(), std::floor((568 - c.height) / 2));
    hud->removeFromSuperview();
  }
  auto hud = WBSDKProgressHUD::showHUDAddedTo(window, false);
  // Setting the size also gives a bold font, and a minimum scale of 19/20 lets a 20-point text
  // shrink only as far as 19 points.
  hud->setFontSize(20);
  EXPECT_TRUE(hud->HUDView()->textLabel()->font().bold);
  EXPECT_DOUBLE_EQ(hud->fontSize(), 20);
  EXPECT_DOUBLE_EQ(hud->HUDView()->minimumScaleFactor(), 19.0 / 20);
}

// The 132-wide text in 14 points (7 a character) shrinks to one line down to 13 points; a text
// that would need less wraps at full size.
TEST_F(ProgressHUDTest, LongTextShrinksToOneLineDownToTheMinimumScale) {
  struct Case {
    std::string text;
    double size;
    double textHeight;
  } cases[] = {
      {"abcdefghi abcdefgh", 14, std::ceil(14 * 1.2)},          // 126 wide: fits as it is
      {"abcdefghi abcdefghij", 13.2, std::ceil(13.2 * 1.2)},    // 140 wide
      {"abcdefghi abcdefghijkl", 14, std::ceil(2 * 14 * 1.2)},  // 154 wide: would need 12
  };
  // At 7 per character in a 132-wide label: 18 characters take 126 and fit; 20 take 140, so 132 /
  // 20 = 6.6 gives 13.2 points; 22 take 154, which would need 6 (12 points), below the minimum, so
  // the text wraps to two 14-point lines, ceil(33.6) = 34 high.
  for (const Case& c : cases) {
    auto hud = WBSDKProgressHUD::showHUDAddedTo(window, false);
    hud->setText(c.text);
    hud->layoutIfNeeded();
    hud->HUDView()->layoutIfNeeded();
    const auto& label = hud->HUDView()->textLabel();
    EXPECT_NEAR(label->fontFittingWidth(label->bounds().width()).pointSize, c.size, 1e-6) << c.text;
    EXPECT_DOUBLE_EQ(label->frame().height(), c.textHeight) << c.text;
    // The panel grows with the text, e.g. 112 + 34 - 18 = 128 for the wrapped case.
    EXPECT_DOUBLE_EQ(hud->viewHeight(), 112 + c.textHeight - 18) << c.text;
    hud->removeFromSuperview();
  }
}

// The HUD covers its superview whatever size that takes, and its touch button follows.
TEST_F(ProgressHUDTest, FollowsItsSuperviewsSize) {
  auto host = ui::View::create(ui::Rect(0, 0, 320, 568));
  window->addSubview(host);
  auto hud = WBSDKProgressHUD::showHUDAddedTo(host, false);
  // Option 0 is the one whose touch button covers the whole HUD, so the button's frame is checked
  // to follow the resize too.
  hud->setCoverOption(0);
  host->setFrame(ui::Rect(0, 0, 200, 300));
  window->layoutIfNeeded();
  hud->layoutIfNeeded();
  EXPECT_EQ(hud->frame(), ui::Rect(0, 0, 200, 300));
  EXPECT_EQ(hud->touchButton()->frame(), ui::Rect(0, 0, 200, 300));
}

TEST_F(ProgressHUDTest, CoverOptionDecidesWhichTouchesAreSwallowed) {
  struct Case {
    long option;
    ui::Point tap;
    bool reachesBelow;
    bool modal;
  } cases[] = {
      {1, {160, 284}, true, false},   // the default: the screen stays usable
      {0, {10, 10}, false, true},     // everything on the target swallowed
      {2, {160, 284}, false, false},  // the panel only
      {2, {10, 10}, true, false},
  };
  for (const Case& c : cases) {
    auto hud = WBSDKProgressHUD::showHUDAddedTo(window, false);
    hud->setText("wait");
    hud->setCoverOption(c.option);
    // Lets the work queued by showing run before the tap, so the touch test sees the HUD as laid
    // out.
    driver.runPending();
    const int before = tapsBelow;
    driver.tap(c.tap);
    EXPECT_EQ(tapsBelow - before, c.reachesBelow ? 1 : 0) << c.option;
    // Only option 0 marks the HUD as an accessibility modal view; options that let taps through
    // leave it off.
    EXPECT_EQ(hud->accessibilityViewIsModal(), c.modal);
    hud->removeFromSuperview();
  }
  auto hud = WBSDKProgressHUD::showHUDAddedTo(window, false);
  // Giving a cover frame switches the cover option to 3, where only taps inside that frame are
  // swallowed.
  hud->setCoverFrame(ui::Rect(0, 0, 50, 50));
  EXPECT_EQ(hud->coverOption(), 3);
  driver.runPending();
  // Inside the 50 x 50 frame, so swallowed; the tap at (100, 100) below passes.
  driver.tap(ui::Point{10, 10});
  driver.tap(ui::Point{100, 100});
  // Once a hit-test callback is set it alone decides: (10, 10) now passes and (310, 10) is
  // swallowed.
  hud->coverHitTest = [](WBSDKProgressHUD&, ui::Point p) { return p.x > 300; };
  driver.tap(ui::Point{10, 10});
  driver.tap(ui::Point{310, 10});
  // The loop let 2 taps through (option 1 at the centre, option 2 at the corner), and the four
  // taps here add 2 more.
  EXPECT_EQ(tapsBelow, 2 + 2) << "the cover frame, then the callback alone, decide";
}

TEST_F(ProgressHUDTest, HideHUDForViewHidesTheLastOne) {
  // Returns false when the view holds no HUD, and hides only the HUD added last when there are
  // several.
  EXPECT_FALSE(WBSDKProgressHUD::hideHUDForView(window, false));
  auto first = WBSDKProgressHUD::showHUDAddedTo(window, false);
  auto second = WBSDKProgressHUD::showHUDAddedTo(window, false);
  EXPECT_TRUE(WBSDKProgressHUD::hideHUDForView(window, false));
  EXPECT_TRUE(second->viewHidden());
  EXPECT_FALSE(first->viewHidden());
}

TEST_F(ProgressHUDTest, TimedMessagesAndTheirWindows) {
  struct Case {
    // Each case shows a message through one of the static helpers, taking the text and the hide
    // delay.
    std::shared_ptr<WBSDKProgressHUD> (*show)(const std::string&, double);
    bool ownWindow;
    bool icon;
    bool indicator;
  } cases[] = {
      {&WBSDKProgressHUD::showSuccessWithText, false, true, false},
      {&WBSDKProgressHUD::showErrorWithText, true, true, false},
      {&WBSDKProgressHUD::showTipWithText, true, false, false},
  };
  for (const Case& c : cases) {
    auto hud = c.show("done", WBSDKProgressHUD::standardHideDelay());
    int hidden = 0;
    hud->didHideBlock = [&](WBSDKProgressHUD&) { ++hidden; };
    auto target = hud->targetView();
    ASSERT_TRUE(target);
    EXPECT_EQ(ui::Window::keyWindow(), window) << "the app's window stays key";
    // Error and tip messages get their own window at alert level that takes no touches and sits
    // last in the window list; a success message goes onto the app's window.
    if (c.ownWindow) {
      auto w = std::dynamic_pointer_cast<ui::Window>(target);
      ASSERT_TRUE(w);
      EXPECT_EQ(w->tag(), kWBSDKProgressHUDWindowTag);
      EXPECT_EQ(w->windowLevel(), ui::kWindowLevelAlert);
      EXPECT_FALSE(w->isUserInteractionEnabled());
      EXPECT_EQ(ui::Window::allWindows().back(), w);
    } else {
      EXPECT_EQ(target, window);
    }
    EXPECT_EQ(hud->image() != nullptr, c.icon);
    driver.runPending();
    const int before = tapsBelow;
    // The centre is under the panel, yet the tap still reaches the button: no message swallows
    // touches.
    driver.tap(ui::Point{160, 284});
    EXPECT_EQ(tapsBelow - before, 1) << "a message swallows no touch";
    // Drops the test's reference so nothing here keeps the message window alive after the HUD
    // hides.
    target.reset();
    // Two seconds must cover the standard hide delay and the fade, after which the HUD has left
    // its superview.
    driver.advance(1.5 + 0.5);
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_EQ(hidden, c.ownWindow ? 0 : 1) << "only the success message tells";
    // Only the fixture's window may remain once the message window is released.
    EXPECT_EQ(ui::Window::allWindows().size(), 1u) << "the message window is gone";
  }
}

TEST_F(ProgressHUDTest, ScreenshotShowsAMessageWindowOverTheApp) {
  testsupport::TempDir tmp;
  window->setBackgroundColor(ui::Color::whiteColor());
  WBSDKProgressHUD::showTipWithText("tip", 1.5);
  // Half a second into a 1.5-second message, the panel is still fully on screen.
  driver.advance(0.5);
  ASSERT_TRUE(driver.screenshot((tmp.path() / "tip.png").string()));
  auto shot = ui::Image::imageWithContentsOfFile((tmp.path() / "tip.png").string());
  ASSERT_TRUE(shot);
  // The dark panel at the screen's centre, white where the app's window shows.
  EXPECT_LT(shot->colorAtPixel(320, 568).red, 0.5);
  EXPECT_GT(shot->colorAtPixel(10, 10).red, 0.9);
}

}  // namespace
