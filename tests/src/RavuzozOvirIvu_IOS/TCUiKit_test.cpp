// The login facade's window manager: the head-picture window (its screen made by the factory, the
// picture and nick from the timer, the reports, the windows moved aside and back), data passed on,
// the web kit reused or replaced; and the crop frame's drawing.
#include "src/RavuzozOvirIvu_IOS/TCUiKit.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/test_driver.h"
#include "src/RavuzozOvirIvu_IOS/DestRectView.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_services_env.h"

namespace {

// Records what the kit hands the head-picture screen: every nick goes into `nicks` in order, so a
// repeated nick shows the timer set it again, and nick() gives the last one or nothing before any
// call.
class FakeHeadScreen : public TCHeadImageScreen {
 public:
  void setFileName(const std::string& f) override { fileName = f; }
  void setNick(const std::string& n) override { nicks.push_back(n); }
  std::optional<std::string> nick() const override {
    return nicks.empty() ? std::nullopt : std::optional<std::string>(nicks.back());
  }
  void setDelegate(std::weak_ptr<TCHeadImageScreenDelegate> d) override { delegate = std::move(d); }
  void setAppId(const std::string& a) override { appId = a; }
  void setImage(const ui::ImagePtr& i) override { image = i; }
  // While `takesData` is false it refuses and returns false, leaving the kit to send the data
  // elsewhere; taken values are kept as their description strings.
  bool setViewControllerData(const base::Value& v) override {
    if (!takesData) return false;
    data.push_back(v.description());
    return true;
  }

  std::string fileName, appId;
  std::vector<std::string> nicks, data;
  std::weak_ptr<TCHeadImageScreenDelegate> delegate;
  ui::ImagePtr image;
  bool takesData = true;
};

// The factory records each screen it makes, so `screens_` holds them in creation order; app_ is
// made key and visible first so the kit has a key window to save and give back.
class TCUiKitTest : public QQServicesTest {
 protected:
  void SetUp() override {
    QQServicesTest::SetUp();
    TCUiKit::setHeadImageScreenFactory([this] {
      auto screen = std::make_shared<FakeHeadScreen>();
      screens_.push_back(screen);
      return screen;
    });
    app_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The factory is cleared before the base tear-down, so no screen outlives a test through it.
    TCUiKit::setHeadImageScreenFactory({});
    app_->setHidden(true);
    QQServicesTest::TearDown();
  }
  // Waits for `count` action reports at the platform and returns each report's nValue field, with
  // "?" where it is missing so the mismatch shows in the comparison.
  std::vector<std::string> reportedActions(size_t count) {
    std::vector<std::string> out;
    for (const auto& call : waitForCalls(hotspot::kQQActionReportPath, count))
      out.push_back(hotspot::field(call.fields, "nValue").value_or("?"));
    return out;
  }

  base::VirtualClock clock_;
  ui::TestDriver driver_;
  std::shared_ptr<ui::Window> app_ = ui::Window::create();
  std::vector<std::shared_ptr<FakeHeadScreen>> screens_;
  // A 2x2 picture of four equal pixels: only its identity is compared, since screens must hold
  // this same pointer.
  ui::ImagePtr picture_ = ui::Image::create(2, 2, 1, std::vector<uint32_t>(4, 0xff00ff00u), false);
};

TEST_F(TCUiKitTest, TheHeadPictureWindowGetsItsPictureFromTheTimerAndReportsOnClose) {
  // At x -400 and 320 wide, its right edge sits at -80, wholly off the screen: the kit shifts it
  // one width right, to -80, and moves it back on close.
  auto offScreen = std::make_shared<ui::Window>(ui::Rect(-400, 0, 320, 568));
  offScreen->makeKeyAndVisible();
  // app_, not offScreen, becomes the key window the kit saves.
  app_->makeKeyWindow();
  TCUiKit kit("1104528960");

  // No picture is refused, the first full call shows, and the third is refused while that window
  // is up, so the factory ran once.
  EXPECT_FALSE(kit.popSetHeadImageViewWnd({}, nullptr, std::nullopt, "nick")) << "no picture";
  ASSERT_TRUE(kit.popSetHeadImageViewWnd({}, picture_, std::nullopt, "nick"));
  EXPECT_FALSE(kit.popSetHeadImageViewWnd({}, picture_, "f", std::nullopt)) << "a window is shown";
  ASSERT_EQ(screens_.size(), 1u);
  auto screen = screens_[0];
  EXPECT_EQ(kit.window()->rootViewController(), screen);
  EXPECT_TRUE(kit.window()->isKeyWindow());
  EXPECT_EQ(kit.keywindow(), app_);
  EXPECT_EQ(screen->fileName, TCUiKit::kDefaultFileName);
  EXPECT_EQ(screen->appId, "1104528960");
  EXPECT_EQ(screen->nicks, std::vector<std::string>{"nick"});
  EXPECT_EQ(offScreen->frame().x(), -80) << "the window wholly off the screen moved one width right";
  EXPECT_EQ(app_->frame().x(), 0) << "a window on the screen stays";
  EXPECT_FALSE(screen->image);
  // The window's timer fires within 0.01 s, bringing the picture and setting the nick a second
  // time; the controller below waits longer, between 0.09 and 0.11 s.
  driver_.advance(0.01);
  EXPECT_EQ(screen->image, picture_);
  EXPECT_EQ(screen->nicks, (std::vector<std::string>{"nick", "nick"}));
  EXPECT_FALSE(kit.hasPendingTimer());

  kit.setViewControllerData(base::Value("d1"));
  kit.setViewControllerData(base::Value());  // nil: refused
  EXPECT_EQ(screen->data, std::vector<std::string>{"d1"});

  kit.doClose();
  EXPECT_EQ(kit.window(), nullptr);
  EXPECT_TRUE(app_->isKeyWindow());
  EXPECT_EQ(offScreen->frame().x(), -400) << "moved back";
  // One 10653 for the show, then 10659 for a close with a nick.
  EXPECT_EQ(reportedActions(2), (std::vector<std::string>{"10653", "10659"}));
  offScreen->setHidden(true);

  // Without a nick the close reports 10661; without a screen factory nothing shows.
  ASSERT_TRUE(kit.popSetHeadImageViewWnd({}, picture_, "f", std::nullopt));
  // closeWindow ends the window too, with its own close report.
  kit.closeWindow();
  EXPECT_EQ(reportedActions(4), (std::vector<std::string>{"10653", "10659", "10653", "10661"}));
  TCUiKit::setHeadImageScreenFactory({});
  // With an empty factory no screen can be made, so nothing shows.
  EXPECT_FALSE(kit.popSetHeadImageViewWnd({}, picture_, "f", std::nullopt));
}

TEST_F(TCUiKitTest, AHeadPictureControllerForTheCallerAndDataToWhoeverTakesIt) {
  TCUiKit kit("1");
  EXPECT_EQ(kit.getHeadImageViewController({}, nullptr, "f", std::nullopt), nullptr);
  // An empty file name falls back to the default name.
  auto vc = kit.getHeadImageViewController({}, picture_, "", "n");
  ASSERT_TRUE(vc);
  EXPECT_EQ(kit.window(), nullptr) << "the caller presents it";
  auto screen = screens_.back();
  EXPECT_EQ(screen->fileName, TCUiKit::kDefaultFileName);
  driver_.advance(0.09);
  EXPECT_FALSE(screen->image);
  driver_.advance(0.02);
  EXPECT_EQ(screen->image, picture_);

  // The shown window's root does not take the data: the controller does.
  ASSERT_TRUE(kit.popSetHeadImageViewWnd({}, picture_, "f", std::nullopt));
  // The shown window's screen refuses, so the data reaches the controller's screen made above.
  screens_.back()->takesData = false;
  kit.setViewControllerData(base::Value("d"));
  EXPECT_TRUE(screens_.back()->data.empty());
  EXPECT_EQ(screen->data, std::vector<std::string>{"d"});
  kit.doClose();
  // Closing also drops the controller.
  EXPECT_EQ(kit.headImageViewController(), nullptr);
}

TEST_F(TCUiKitTest, WebPagesReuseTheKitOrReplaceIt) {
  TCUiKit kit("1");
  // Port 1 serves nothing; only which kit holds each URL is checked.
  EXPECT_TRUE(kit.popWebViewWnd("http://127.0.0.1:1/a", "A", {}));
  auto first = kit.webViewKit();
  ASSERT_TRUE(first && first->window());
  // A second page while a kit has a window reuses that kit and repoints its request.
  EXPECT_TRUE(kit.popWebViewWnd("http://127.0.0.1:1/b", "B", {}));
  EXPECT_EQ(kit.webViewKit(), first);
  EXPECT_EQ(first->requestUrl(), "http://127.0.0.1:1/b");
  // Asking for a controller closes the old kit and makes a new one with no window.
  auto controller = kit.getWebViewController("http://127.0.0.1:1/c", "C", {});
  ASSERT_TRUE(controller);
  EXPECT_EQ(first->window(), nullptr) << "the old kit closed";
  EXPECT_NE(kit.webViewKit(), first);
  EXPECT_EQ(kit.webViewKit()->window(), nullptr) << "no window for a controller the caller shows";
  EXPECT_EQ(controller->requestURLStr(), "http://127.0.0.1:1/c");
  // With these empty arguments no login controller comes back, while the login window still
  // reports shown.
  EXPECT_EQ(kit.getLoginViewController({}, "", nullptr), nullptr);
  EXPECT_TRUE(kit.popLoginWnd({}, "", nullptr));
}

TEST(DestRectViewTest, StrokesItsBoundsInWhite) {
  base::VirtualClock clock;
  auto window = ui::Window::create();
  window->setBackgroundColor(ui::Color::blackColor());
  // A 100-point frame at 40,40: its edges lie at x 40 and 139 (40 + 100 - 1) and y 40; at scale 1
  // points and pixels match.
  auto frame = DestRectView::create(ui::Rect(40, 40, 100, 100));
  window->addSubview(frame);
  window->makeKeyAndVisible();
  auto shot = ui::snapshotView(*window, 1);
  ASSERT_TRUE(shot);
  // Against the black background, a red channel above 0.4 counts as the white stroke.
  auto whiteAt = [&](int x, int y) { return shot->colorAtPixel(x, y).red > 0.4; };
  EXPECT_TRUE(whiteAt(90, 40)) << "top edge";
  EXPECT_TRUE(whiteAt(40, 90)) << "left edge";
  EXPECT_TRUE(whiteAt(139, 90)) << "right edge";
  EXPECT_FALSE(whiteAt(90, 90)) << "inside";
  EXPECT_FALSE(whiteAt(20, 20)) << "outside";
  window->setHidden(true);
}

}  // namespace
