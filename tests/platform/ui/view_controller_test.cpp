#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace ui {
namespace {

// Records its life cycle into a shared log as "<name>.<event>".
class Screen : public ViewController {
 public:
  Screen(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void viewDidLoad() override { log_->push_back(name_ + ".load"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class ViewControllerTest : public testing::Test {
 protected:
  std::shared_ptr<Screen> make(const std::string& name) { return std::make_shared<Screen>(name, &log); }
  std::vector<std::string> take() { return std::exchange(log, {}); }

  base::VirtualClock clock;
  TestDriver driver;
  std::vector<std::string> log;
  std::shared_ptr<Window> window = Window::create();
};

TEST_F(ViewControllerTest, ViewLoadsLazilyOnce) {
  auto a = make("a");
  EXPECT_FALSE(a->isViewLoaded());
  auto v = a->view();
  EXPECT_EQ(a->view(), v);
  EXPECT_EQ(take(), (std::vector<std::string>{"a.load"}));
  EXPECT_EQ(v->frame(), Rect(0, 0, 320, 568));
}

TEST_F(ViewControllerTest, RootGetsAppearanceButAControllerWhoseViewIsMerelyAddedDoesNot) {
  auto root = make("root");
  auto page = make("page");
  window->setRootViewController(root);
  root->view()->addSubview(page->view());
  take();
  window->makeKeyAndVisible();
  EXPECT_EQ(take(), (std::vector<std::string>{"root.willAppear", "root.didAppear"}));
  EXPECT_EQ(page->appearance(), ViewController::Appearance::Disappeared);
}

TEST_F(ViewControllerTest, NavigationPushAndPopCallBothSidesAndCompleteOnTheClock) {
  auto root = make("root");
  auto nav = NavigationController::create(root);
  nav->setNavigationBarHidden(true);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  EXPECT_EQ(take(), (std::vector<std::string>{"root.load", "root.willAppear", "root.didAppear"}));

  auto second = make("second");
  nav->pushViewController(second, true);
  EXPECT_EQ(take(), (std::vector<std::string>{"second.load", "root.willDisappear", "second.willAppear"}));
  EXPECT_EQ(second->navigationController(), nav);
  driver.advance(NavigationController::kTransitionDuration);
  EXPECT_EQ(take(), (std::vector<std::string>{"root.didDisappear", "second.didAppear"}));
  EXPECT_EQ(root->view()->superview(), nullptr) << "the covered view leaves the tree";

  auto third = make("third");
  nav->pushViewController(third, false);
  take();
  // Popping to the root skips the middle controller entirely.
  auto popped = nav->popToRootViewController(false);
  ASSERT_EQ(popped.size(), 2u);
  EXPECT_EQ(take(), (std::vector<std::string>{"third.willDisappear", "root.willAppear", "third.didDisappear",
                                              "root.didAppear"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(second->navigationController(), nullptr);
  EXPECT_EQ(nav->popViewController(true), nullptr) << "the root stays";
}

TEST_F(ViewControllerTest, PushDuringAnAnimatedPushFinishesTheFirstAndStackChangesSilentlyOffScreen) {
  auto root = make("root");
  auto nav = NavigationController::create(root);
  auto a = make("a"), b = make("b");
  nav->pushViewController(a, true);  // not on screen: no callbacks, and no view loaded yet
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(nav->topViewController(), a);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  EXPECT_EQ(take(), (std::vector<std::string>{"a.load", "a.willAppear", "a.didAppear"}));
  nav->pushViewController(b, true);
  auto c = make("c");
  nav->pushViewController(c, true);
  EXPECT_EQ(take(), (std::vector<std::string>{"b.load", "a.willDisappear", "b.willAppear", "a.didDisappear",
                                              "b.didAppear", "c.load", "b.willDisappear", "c.willAppear"}));
  driver.advance(1);
  EXPECT_EQ(take(), (std::vector<std::string>{"b.didDisappear", "c.didAppear"}));
}

TEST_F(ViewControllerTest, PresentAndDismissCoverTheRoot) {
  auto root = make("root");
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  take();
  auto modal = make("modal");
  bool presented = false;
  root->presentViewController(modal, true, [&] { presented = true; });
  EXPECT_EQ(take(), (std::vector<std::string>{"modal.load", "root.willDisappear", "modal.willAppear"}));
  driver.advance(ViewController::kPresentationDuration);
  EXPECT_TRUE(presented);
  EXPECT_EQ(take(), (std::vector<std::string>{"root.didDisappear", "modal.didAppear"}));
  EXPECT_EQ(modal->presentingViewController(), root);
  modal->dismissViewController(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"modal.willDisappear", "root.willAppear", "modal.didDisappear",
                                              "root.didAppear"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(modal->view()->superview(), nullptr);
}

}  // namespace
}  // namespace ui
