/*
 * Tests BaseViewController shown inside a navigation stack in the shell environment: lifecycle
 * hook order, title bar placement, the loading overlay's stacking, sizing and spinner, frame
 * animations, and the MD5 signing and WeChat pay request built from settings. HookScreen writes
 * each hook's name into the fixture's log, and take() drains it so each step checks only its own
 * hooks. Animated steps call driver_.advance to let the given seconds pass, so timers and
 * animations finish at known points.
 */
#include "src/app/base/BaseViewController.h"

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "src/Config/WXUtil.h"
#include "tests/src/app/base/shell_env.h"

namespace {

// Holds a raw pointer to the caller's vector, which must outlive the screen.
class HookScreen : public BaseViewController {
 public:
  explicit HookScreen(std::vector<std::string>* log) : log_(log) {}
  void onCreate() override { log_->push_back("onCreate"); }
  void onStart() override { log_->push_back("onStart"); }
  void viewDisappear() override { log_->push_back("viewDisappear"); }
  void onResume() override { log_->push_back("onResume"); }
  void onPause() override { log_->push_back("onPause"); }
  void onStop() override { log_->push_back("onStop"); }

 private:
  std::vector<std::string>* log_;
};

// A screen that overrides the did-appear callback and passes it on.
class OverridingScreen : public HookScreen {
 public:
  using HookScreen::HookScreen;
  // Overrides did-appear but forwards to the base, which still has to fire the first-appearance
  // hook exactly once.
  void viewDidAppear(bool animated) override { BaseViewController::viewDidAppear(animated); }
};

class BaseViewControllerTest : public ShellEnvTest {
 protected:
  std::vector<std::string> take() { return std::exchange(log_, {}); }

  // A window showing a navigation stack with a plain root.
  std::shared_ptr<ui::NavigationController> showStack() {
    // A plain root sits under each pushed screen, so a screen can be covered and popped back to.
    nav_ = ui::NavigationController::create(std::make_shared<BaseViewController>());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    return nav_;
  }

  std::vector<std::string> log_;
  std::shared_ptr<ui::Window> window_ = ui::Window::create();
  std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(BaseViewControllerTest, HooksRunInOrderOnFirstAndLaterDisplays) {
  auto nav = showStack();
  auto screen = std::make_shared<HookScreen>(&log_);
  // isOnStart is true until the first display and false after it.
  EXPECT_TRUE(screen->isOnStart());
  nav->pushViewController(screen, false);
  // Only the first display runs onCreate and viewDisappear, the first-appearance hook here;
  // covering the screen runs onPause and onStop, and uncovering it runs only onStart and onResume.
  EXPECT_EQ(take(), (std::vector<std::string>{"onCreate", "onStart", "viewDisappear", "onResume"}));
  EXPECT_FALSE(screen->isOnStart());

  nav->pushViewController(std::make_shared<BaseViewController>(), false);
  EXPECT_EQ(take(), (std::vector<std::string>{"onPause", "onStop"}));
  nav->popViewController(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"onStart", "onResume"}));
}

TEST_F(BaseViewControllerTest, SubclassCallingTheBaseDidAppearGetsTheFirstAppearanceHookOnce) {
  auto nav = showStack();
  auto screen = std::make_shared<OverridingScreen>(&log_);
  nav->pushViewController(screen, true);
  // Each animated transition needs time to finish before the next push or pop.
  driver_.advance(1);
  nav->pushViewController(std::make_shared<BaseViewController>(), true);
  driver_.advance(1);
  nav->popViewController(true);
  driver_.advance(1);
  auto log = take();
  EXPECT_EQ(std::count(log.begin(), log.end(), "viewDisappear"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "onResume"), 2);
}

TEST_F(BaseViewControllerTest, TitleBarSitsBelowTheStatusBarWithTheProductName) {
  auto screen = std::make_shared<BaseViewController>();
  screen->initNavbar();
  ASSERT_TRUE(screen->navBar());
  // Placed at y 20 below the status bar, full 320 width, 44 tall, inside the screen's own view
  // with the screen as delegate.
  EXPECT_EQ(screen->navBar()->frame(), ui::Rect(0, 20, 320, 44));
  EXPECT_EQ(screen->navBar()->superview(), screen->view());
  EXPECT_EQ(screen->navBar()->delegate().get(), static_cast<TitleBarDelegate*>(screen.get()));
}

TEST_F(BaseViewControllerTest, PushingTwiceLeavesOneOverlayInTheWindowAndPopRemovesIt) {
  auto nav = showStack();
  auto screen = std::make_shared<BaseViewController>();
  nav->pushViewController(screen, false);
  screen->pushLoadView("");
  auto first = screen->loadingOverlay();
  screen->pushLoadView("正在连接");
  auto second = screen->loadingOverlay();
  // A second push makes a new overlay: the first is taken out of the window with its spinner
  // stopped. The second covers the whole 320x568 window at full alpha and shows only the new tips
  // text.
  ASSERT_NE(first, second);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_FALSE(first->progressView()->isAnimating());
  EXPECT_EQ(second->superview(), window_);
  EXPECT_EQ(second->frame(), ui::Rect(0, 0, 320, 568));
  EXPECT_EQ(second->alpha(), 1);
  EXPECT_EQ(driver_.labels(), std::vector<std::string>{"正在连接"});

  // Pop detaches the overlay, sets its alpha to 0 and empties it; a second pop finds nothing and
  // changes nothing.
  screen->popLoadView();
  EXPECT_EQ(screen->loadingOverlay(), nullptr);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(second->alpha(), 0);
  EXPECT_TRUE(second->subviews().empty());
  screen->popLoadView();  // nothing to pop: no effect
  EXPECT_EQ(screen->loadingOverlay(), nullptr);
}

// Without a window the overlay is still built but attached nowhere.
TEST_F(BaseViewControllerTest, OverlayOfAScreenOutsideAWindowIsMadeButShownNowhere) {
  auto screen = std::make_shared<BaseViewController>();
  screen->pushLoadView("tips");
  ASSERT_TRUE(screen->loadingOverlay());
  EXPECT_EQ(screen->loadingOverlay()->superview(), nullptr);
}

// The fixed measurer: narrow characters are 8 points wide at size 16, wide ones 16; a line is 19.2.
TEST_F(BaseViewControllerTest, OverlayBoxSizeFollowsTheTips) {
  struct Case {
    const char* tips;
    double boxWidth, boxHeight;
    bool label;
  } cases[] = {
      {"", 100, 100, false},                // no tips: 2 x 10 + 80 square
      {"ab", 119.2, 119.2, true},           // 16 wide: the height rule 19.2 + 100 wins
      {"0123456789012", 124, 119.2, true},  // 104 wide: 104 + 20
      {"一二三四五六七八九十一二三四五六七八九十一二", 340, 138.4, true},  // 22 x 16 = 352 wraps at 320
  };
  // Box width is the larger of text width + 20 and the box height. The wide case wraps 352 at 320
  // into two lines: the height is 2 x 19.2 + 100 = 138.4 and the width is 320 + 20 = 340. Every
  // box is centred at (160, 284), the middle of the 320x568 screen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tips);
    auto screen = std::make_shared<BaseViewController>();
    screen->pushLoadView(c.tips);
    auto overlay = screen->loadingOverlay();
    auto box = overlay->roundView()->frame();
    EXPECT_NEAR(box.width(), c.boxWidth, 1e-3);
    EXPECT_NEAR(box.height(), c.boxHeight, 1e-3);
    EXPECT_NEAR(box.midX(), 160, 1e-3);
    EXPECT_NEAR(box.midY(), 284, 1e-3);
    // The 80x80 spinner sits 10 from the top and centred; the label starts at y 90, right below
    // it.
    EXPECT_EQ(overlay->progressView()->frame(), ui::Rect(box.width() / 2 - 40, 10, 80, 80));
    EXPECT_EQ(!overlay->tipLabel()->isHidden(), c.label);
    if (c.label) {
      auto lb = overlay->tipLabel()->frame();
      EXPECT_NEAR(lb.y(), 90, 1e-3);
      EXPECT_NEAR(lb.midX(), box.width() / 2, 1e-3);
    }
  }
}

TEST_F(BaseViewControllerTest, SpinnerTurnsFiveDegreesPerStepUntilTheOverlayGoes) {
  auto screen = std::make_shared<BaseViewController>();
  screen->pushLoadView("");
  auto spinner = screen->loadingOverlay()->progressView();
  // Ten steps of 5 degrees give 50; 62 more make 72 steps, which is 360 and wraps to 0.
  for (int i = 0; i < 10; ++i) driver_.advance(ZQProgressView::kStepInterval);
  EXPECT_EQ(spinner->progressAngle(), 50);
  for (int i = 0; i < 62; ++i) driver_.advance(ZQProgressView::kStepInterval);
  EXPECT_EQ(spinner->progressAngle(), 0);  // 360 wraps to 0
  spinner->startAnimation();               // a second start keeps one timer
  driver_.advance(ZQProgressView::kStepInterval);
  // One step later the angle is 5, not 10, so the second start did not add a timer; after the pop
  // the angle stays at 5 because stepping stopped.
  EXPECT_EQ(spinner->progressAngle(), 5);
  screen->popLoadView();
  driver_.advance(1);
  EXPECT_EQ(spinner->progressAngle(), 5);
}

TEST_F(BaseViewControllerTest, FrameAnimationCallsTheSelectorOnlyWhenItFinished) {
  auto screen = std::make_shared<BaseViewController>();
  auto v = ui::View::create();
  int calls = 0;
  screen->startAnimation(v, ui::Rect(0, 0, 10, 10), ui::Rect(50, 50, 10, 10), 0.5f, [&] { ++calls; });
  // The frame jumps to the target at once; the callback waits for the 0.5 s animation, none at 0.4
  // and one at 0.6.
  EXPECT_EQ(v->frame(), ui::Rect(50, 50, 10, 10));
  driver_.advance(0.4);
  EXPECT_EQ(calls, 0);
  driver_.advance(0.2);
  EXPECT_EQ(calls, 1);

  screen->startAnimation(v, ui::Rect(0, 0, 10, 10), ui::Rect(9, 9, 10, 10), 0.5f, [&] { ++calls; });
  // Removing the animations means it never finishes, so the callback is not run.
  v->removeAllAnimations();
  driver_.advance(1);
  EXPECT_EQ(calls, 1);
}

TEST_F(BaseViewControllerTest, Md5SignLeavesOutEmptyValuesSignAndKeyAndSortsNumerically) {
  auto screen = std::make_shared<BaseViewController>();
  auto params = base::Dictionary::create({
      {"b10", "x"},
      {"b9", "y"},
      {"empty", ""},
      {"sign", "old"},
      {"key", "k"},
      {"a", 5},
  });
  // Empty values and the sign and key entries are left out. Keys are sorted with numbers compared
  // by value, so b9 comes before b10, and then key= plus the secret from settings is appended
  // before hashing.
  EXPECT_EQ(screen->createMd5Sign(*params),
            WXUtil::md5("a=5&b9=y&b10=x&key=5b0e7c3a91d2f468e0a7c4b1d93f2e86"));

  base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create()));
  // With settings that lack the secret, no signature is made.
  EXPECT_EQ(screen->createMd5Sign(*params), std::nullopt);
}

TEST_F(BaseViewControllerTest, WeixinPayBuildsTheRequestFromTheSettings) {
  base::LogCapture log;
  auto screen = std::make_shared<BaseViewController>();
  // The prepay and partner ids come from settings. The timestamp is the current second and the
  // nonce is its MD5, so the test rebuilds the same signature and looks for it in the logged
  // request.
  screen->weixinPay(base::Value());
  std::string ts = base::format("%ld", static_cast<long>(base::now()));
  std::string nonce = WXUtil::md5(ts);
  auto sign = screen->createMd5Sign(*base::Dictionary::create({
      {"appid", kTestWeChatAppId},
      {"noncestr", nonce},
      {"package", "Sign=WXPay"},
      {"partnerid", "1234567890"},
      {"timestamp", ts},
      {"prepayid", "wx20240101000000aaaabbbbccccdddd0000"},
  }));
  ASSERT_TRUE(sign);
  EXPECT_TRUE(
      log.contains(base::format("appid=%@\\npartid=1234567890\\nprepayid="
                                "wx20240101000000aaaabbbbccccdddd0000\\nnoncestr=%@\\ntimestamp=%@"
                                "\\npackage=Sign=WXPay\\nsign=%@",
                                kTestWeChatAppId, nonce, ts, *sign)));
  EXPECT_TRUE(log.contains("isOk=====0"));
}

}  // namespace
