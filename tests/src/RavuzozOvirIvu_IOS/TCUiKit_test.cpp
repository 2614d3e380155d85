// The window manager's head picture screen: in its own window (the picture a moment later, reports on
// opening and closing, the app's key window back after) or handed to the app, and answers forwarded.
#include "src/RavuzozOvirIvu_IOS/TCUiKit.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/test_driver.h"
#include "src/Libs/Reachability/Reachability.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_services_env.h"

namespace {

ui::ImagePtr picture() {
  return ui::Image::create(480, 320, 1, std::vector<uint32_t>(480u * 320u, 0xFF808080u), false);
}

class TCUiKitTest : public QQServicesTest {
 protected:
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
    kit_.reset();
    app_->setHidden(true);
    offScreen_->setHidden(true);
    device::Environment::shared().reset();
    ReachabilityEnvironment::setCurrent(nullptr);
    ui::Application::sharedApplication().reset();
    QQServicesTest::TearDown();
  }
  std::vector<std::string> reports(size_t count) {
    std::vector<std::string> actions;
    for (const auto& call : waitForCalls(hotspot::kQQActionReportPath, count))
      actions.push_back(hotspot::field(call.fields, "nValue").value_or(""));
    return actions;
  }

  base::VirtualClock clock_;
  ui::TestDriver driver_;
  std::shared_ptr<StaticReachabilityEnvironment> reach_ = std::make_shared<StaticReachabilityEnvironment>();
  std::shared_ptr<ui::Window> app_, offScreen_;
  std::shared_ptr<TCUiKit> kit_ = TCUiKit::initWithAppId("1104528960");
  std::shared_ptr<SetHeadImageDelegate> owner_ = std::make_shared<SetHeadImageDelegate>();
};

TEST_F(TCUiKitTest, WindowShowsTheScreenAndCloses) {
  EXPECT_FALSE(kit_->popSetHeadImageViewWnd(owner_, nullptr, std::nullopt, std::nullopt));
  ASSERT_TRUE(kit_->popSetHeadImageViewWnd(owner_, picture(), "", std::string(25, 'n')));
  EXPECT_FALSE(kit_->popSetHeadImageViewWnd(owner_, picture(), std::nullopt, std::nullopt))
      << "one at a time";
  auto window = kit_->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(ui::Window::keyWindow(), window);
  EXPECT_EQ(offScreen_->frame().x(), -80) << "moved a width aside";
  EXPECT_EQ(app_->frame().x(), 0) << "a window on the screen stays";
  auto screen = std::dynamic_pointer_cast<SetHeadImageViewController>(window->rootViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->fileName(), "qqPic");
  EXPECT_EQ(screen->appId(), "1104528960");
  driver_.runPending();
  EXPECT_FALSE(screen->image());
  driver_.advance(0.02);
  ASSERT_TRUE(screen->image());
  EXPECT_EQ(screen->nick(), std::string(23, 'n') + "…");
  EXPECT_EQ(screen->nickLabel()->text(), std::string(23, 'n') + "…");

  auto ok = std::make_shared<APIResponse>();
  ok->jsonResponse = base::Dictionary::create({{"ret", base::Value(0LL)}});
  EXPECT_FALSE(kit_->setViewControllerResponse(nullptr));
  EXPECT_TRUE(kit_->setViewControllerResponse(ok));
  driver_.advance(0.5);
  EXPECT_EQ(driver_.toasts(), std::vector<std::string>{SetHeadImageViewController::kSuccessText});

  kit_->doClose();
  EXPECT_FALSE(kit_->window());
  EXPECT_EQ(ui::Window::keyWindow(), app_);
  EXPECT_EQ(offScreen_->frame().x(), -400);
  EXPECT_EQ(reports(3), (std::vector<std::string>{"10653", "10658", "10659"}));
}

TEST_F(TCUiKitTest, AppsScreenGetsThePictureLaterAndTheAnswers) {
  EXPECT_FALSE(kit_->getHeadImageViewController(owner_, nullptr, "f", std::nullopt));
  auto screen = kit_->getHeadImageViewController(owner_, picture(), "me.png", std::nullopt);
  ASSERT_TRUE(screen);
  EXPECT_FALSE(kit_->window());
  EXPECT_EQ(screen->fileName(), "me.png");
  auto host = ui::Window::create();
  host->setRootViewController(screen);
  host->makeKeyAndVisible();
  driver_.advance(0.05);
  EXPECT_FALSE(screen->image());
  driver_.advance(0.1);
  EXPECT_TRUE(screen->image());
  EXPECT_TRUE(kit_->setViewControllerData(base::Dictionary::create({{"nick", base::Value("小翎")}})));
  EXPECT_EQ(screen->nick(), "小翎");
  EXPECT_FALSE(kit_->setViewControllerData(base::Dictionary::create({{"nick", base::Value(3LL)}})));
  EXPECT_EQ(screen->nick(), "小翎");
  kit_->doClose();
  EXPECT_FALSE(kit_->headImageViewController());
  EXPECT_FALSE(kit_->setViewControllerData(base::Dictionary::create({{"nick", base::Value("x")}})));
  host->setHidden(true);
  EXPECT_EQ(reports(1), std::vector<std::string>{"10653"});
}

}  // namespace
