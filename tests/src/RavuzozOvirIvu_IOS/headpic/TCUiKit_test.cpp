// The login facade's window manager: the head picture screen in its own window (the picture a moment
// later, reports on opening and closing, the app's windows moved aside and back, its key window key
// again) or handed to the app, data and answers to whichever screen takes them, and web pages in the
// kit's web view reused or replaced.
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/test_driver.h"
#include "src/Libs/Reachability/Reachability.h"
#include "tests/src/QQServices/qq_services_env.h"

namespace {

// A 480 by 320 picture filled with one pixel value, used wherever a call needs a non-null picture;
// with a null picture, both pop and get are refused.
ui::ImagePtr picture() {
  return ui::Image::create(480, 320, 1, std::vector<uint32_t>(480u * 320u, 0xFF808080u), false);
}

// Wraps one value under "nick". A string is taken as the nickname, while a number is refused and
// leaves the earlier nick unchanged.
std::shared_ptr<base::Dictionary> nickData(base::Value nick) {
  return base::Dictionary::create({{"nick", std::move(nick)}});
}

class TCUiKitTest : public QQServicesTest {
 protected:
  // The screen is 320 by 480 at scale 2. The off-screen window starts at x -400, so after a pop it
  // sits at -80 (-400 + 320, one screen width aside), and after the close it is back at -400.
  void SetUp() override {
    QQServicesTest::SetUp();
    ReachabilityEnvironment::setCurrent(reach_);
    device::Environment::shared().setScreen({320, 480, 2});
    ui::Application::sharedApplication().reset();
    app_ = ui::Window::create();
    app_->makeKeyAndVisible();
    offScreen_ = std::make_shared<ui::Window>(ui::Rect(-400, 0, 320, 480));
    offScreen_->setHidden(false);
  }
  void TearDown() override {
    // The kit is released first, before its windows are hidden and the shared environment and
    // application are reset.
    kit_.reset();
    app_->setHidden(true);
    offScreen_->setHidden(true);
    device::Environment::shared().reset();
    ReachabilityEnvironment::setCurrent(nullptr);
    ui::Application::sharedApplication().reset();
    QQServicesTest::TearDown();
  }
  // Waits for `count` calls on the report path and returns each call's "nValue" field in call
  // order, or "" where the field is missing.
  std::vector<std::string> reports(size_t count) {
    std::vector<std::string> actions;
    for (const auto& call : waitForCalls(hotspot::kQQActionReportPath, count))
      actions.push_back(hotspot::field(call.fields, "nValue").value_or(""));
    return actions;
  }
  std::shared_ptr<SetHeadImageViewController> windowScreen() const {
    return kit_->window()
               ? std::dynamic_pointer_cast<SetHeadImageViewController>(kit_->window()->rootViewController())
               : nullptr;
  }

  base::VirtualClock clock_;
  ui::TestDriver driver_;
  std::shared_ptr<StaticReachabilityEnvironment> reach_ = std::make_shared<StaticReachabilityEnvironment>();
  std::shared_ptr<ui::Window> app_, offScreen_;
  // Each test gets its own kit, made with the same app id that the screens must report back.
  std::shared_ptr<TCUiKit> kit_ = TCUiKit::initWithAppId("1104528960");
  std::shared_ptr<SetHeadImageDelegate> owner_ = std::make_shared<SetHeadImageDelegate>();
};

TEST_F(TCUiKitTest, WindowShowsTheScreenAndCloses) {
  // A null picture is refused before any window is made, so the next pop is the first one to
  // succeed.
  EXPECT_FALSE(kit_->popSetHeadImageViewWnd(owner_, nullptr, std::nullopt, std::nullopt));
  // An empty file name falls back to kDefaultFileName. The 25-character nickname is cut to 23
  // characters plus "…".
  ASSERT_TRUE(kit_->popSetHeadImageViewWnd(owner_, picture(), "", std::string(25, 'n')));
  EXPECT_FALSE(kit_->popSetHeadImageViewWnd(owner_, picture(), std::nullopt, std::nullopt))
      << "one at a time";
  auto window = kit_->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(ui::Window::keyWindow(), window);
  EXPECT_EQ(kit_->keywindow(), app_);
  EXPECT_EQ(offScreen_->frame().x(), -80) << "moved a width aside";
  EXPECT_EQ(app_->frame().x(), 0) << "a window on the screen stays";
  auto screen = windowScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->fileName(), TCUiKit::kDefaultFileName);
  EXPECT_EQ(screen->appId(), "1104528960");
  // Running pending work alone does not set the picture. It waits on a timer the kit holds, which
  // fires only once the virtual time advances by 0.02.
  driver_.runPending();
  EXPECT_FALSE(screen->image());
  EXPECT_TRUE(kit_->hasPendingTimer());
  driver_.advance(0.02);
  ASSERT_TRUE(screen->image());
  EXPECT_FALSE(kit_->hasPendingTimer()) << "the timer is dropped once it set the picture";
  EXPECT_EQ(screen->nick(), std::string(23, 'n') + "…");
  EXPECT_EQ(screen->nickLabel()->text(), std::string(23, 'n') + "…");

  auto ok = std::make_shared<APIResponse>();
  ok->jsonResponse = base::Dictionary::create({{"ret", base::Value(0LL)}});
  // Null data and a null response are both refused, without touching the screen.
  EXPECT_FALSE(kit_->setViewControllerResponse(nullptr));
  EXPECT_FALSE(kit_->setViewControllerData(nullptr));
  EXPECT_TRUE(kit_->setViewControllerResponse(ok));
  // A "ret" of 0 shows the success toast only after half a second has passed.
  driver_.advance(0.5);
  EXPECT_EQ(driver_.toasts(), std::vector<std::string>{SetHeadImageViewController::kSuccessText});

  kit_->doClose();
  EXPECT_FALSE(kit_->window());
  EXPECT_FALSE(kit_->keywindow());
  EXPECT_TRUE(kit_->windowsArray().empty());
  EXPECT_EQ(ui::Window::keyWindow(), app_);
  EXPECT_EQ(offScreen_->frame().x(), -400);
  // Three reports in a fixed order: one on opening and two on closing.
  EXPECT_EQ(reports(3), (std::vector<std::string>{"10653", "10658", "10659"}));
}

// Without a nickname the close reports "10661"; of the slides only the finished one out closes.
TEST_F(TCUiKitTest, OnlyTheFinishedSlideOutClosesAndANamelessCloseReportsSo) {
  ASSERT_TRUE(kit_->popSetHeadImageViewWnd(owner_, picture(), "f", std::nullopt));
  // Each case is an animation name, whether it finished, and whether the window should be gone
  // afterwards. The cases run in order on the one window, so only the last one closes it.
  struct Case {
    const char* animation;
    bool finished, closes;
  } cases[] = {
      {"moveIntoFrame", true, false}, {"moveOutOfFrame", false, false}, {"moveOutOfFrame", true, true}};
  for (const auto& c : cases) {
    kit_->animationFinished(c.animation, c.finished);
    EXPECT_EQ(!kit_->window(), c.closes) << c.animation << " " << c.finished;
  }
  EXPECT_EQ(ui::Window::keyWindow(), app_);
  EXPECT_EQ(reports(2), (std::vector<std::string>{"10653", "10661"}));
}

TEST_F(TCUiKitTest, AppsScreenGetsThePictureLaterAndTheAnswers) {
  EXPECT_FALSE(kit_->getHeadImageViewController(owner_, nullptr, "f", std::nullopt));
  auto screen = kit_->getHeadImageViewController(owner_, picture(), "me.png", std::nullopt);
  ASSERT_TRUE(screen);
  EXPECT_FALSE(kit_->window()) << "the app presents it";
  EXPECT_EQ(screen->fileName(), "me.png");
  auto host = ui::Window::create();
  host->setRootViewController(screen);
  host->makeKeyAndVisible();
  // The picture reaches the app's screen later than in the window case: it is still absent after
  // 0.05 seconds and set by 0.15 seconds.
  driver_.advance(0.05);
  EXPECT_FALSE(screen->image());
  driver_.advance(0.1);
  EXPECT_TRUE(screen->image());
  EXPECT_TRUE(kit_->setViewControllerData(nickData(base::Value("小翎"))));
  EXPECT_EQ(screen->nick(), "小翎");
  EXPECT_FALSE(kit_->setViewControllerData(nickData(base::Value(3LL))));
  EXPECT_EQ(screen->nick(), "小翎");
  kit_->doClose();
  // Closing drops the kit's hold on the app's screen, so data sent afterwards has no target and is
  // refused.
  EXPECT_FALSE(kit_->headImageViewController());
  EXPECT_FALSE(kit_->setViewControllerData(nickData(base::Value("x"))));

  // A manager gone before its timer fires leaves the screen as it was.
  auto later = kit_->getHeadImageViewController(owner_, picture(), std::nullopt, std::nullopt);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->fileName(), TCUiKit::kDefaultFileName);
  // With the kit gone before its timer fires, the screen never gets the picture.
  kit_.reset();
  driver_.advance(0.2);
  EXPECT_FALSE(later->image());
  host->setHidden(true);
  // Each successful get reports once, with the same value as opening the window.
  EXPECT_EQ(reports(2), (std::vector<std::string>{"10653", "10653"}));
}

// Data goes to the window's root when it takes data, else to the app's screen.
TEST_F(TCUiKitTest, DataGoesToTheWindowsScreenElseTheAppsScreen) {
  auto appsScreen = kit_->getHeadImageViewController(owner_, picture(), "f", std::nullopt);
  ASSERT_TRUE(kit_->popSetHeadImageViewWnd(owner_, picture(), "f", std::nullopt));
  auto windowsScreen = windowScreen();
  ASSERT_TRUE(windowsScreen);
  EXPECT_TRUE(kit_->setViewControllerData(nickData(base::Value("w"))));
  EXPECT_EQ(windowsScreen->nick(), "w");
  EXPECT_FALSE(appsScreen->nick());

  // A root that is not a head picture screen takes no data, so the data goes to the app's screen
  // while the window's screen keeps "w".
  kit_->window()->setRootViewController(std::make_shared<ui::ViewController>());
  EXPECT_TRUE(kit_->setViewControllerData(nickData(base::Value("a"))));
  EXPECT_EQ(appsScreen->nick(), "a");
  EXPECT_EQ(windowsScreen->nick(), "w");
  kit_->doClose();
  EXPECT_FALSE(kit_->headImageViewController());
}

TEST_F(TCUiKitTest, WebPagesReuseTheKitOrReplaceIt) {
  // A second page reuses the same web kit and its window, and only the request changes.
  EXPECT_TRUE(kit_->popWebViewWnd("http://127.0.0.1:1/a", "A", {}));
  auto first = kit_->webViewKit();
  ASSERT_TRUE(first && first->window());
  EXPECT_TRUE(kit_->popWebViewWnd("http://127.0.0.1:1/b", "B", {}));
  EXPECT_EQ(kit_->webViewKit(), first);
  EXPECT_EQ(first->requestUrl(), "http://127.0.0.1:1/b");
  // Asking for a controller closes the old kit's window and makes a new kit that has no window,
  // because the caller shows the controller itself.
  auto controller = kit_->getWebViewController("http://127.0.0.1:1/c", "C", {});
  ASSERT_TRUE(controller);
  EXPECT_EQ(first->window(), nullptr) << "the old kit closed";
  EXPECT_NE(kit_->webViewKit(), first);
  EXPECT_EQ(kit_->webViewKit()->window(), nullptr) << "no window for a controller the caller shows";
  EXPECT_EQ(controller->requestURLStr(), "http://127.0.0.1:1/c");
  // With empty arguments, the login controller is null, yet the pop call still returns true
  // without opening the manager's window.
  EXPECT_EQ(kit_->getLoginViewController({}, "", nullptr), nullptr);
  EXPECT_TRUE(kit_->popLoginWnd({}, "", nullptr));
  EXPECT_FALSE(kit_->window()) << "web pages never use the manager's own window";
}

}  // namespace
