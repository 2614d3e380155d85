/*
 * Tests the view-controller life cycle: the lazy view load, the appearance callbacks a window
 * drives, navigation push and pop, modal present and dismiss, and the navigation bar's contents.
 * Each test makes Screen controllers that append "<name>.<event>" to the fixture's shared log.
 * take() drains the log, so each expectation sees only the events since the previous take.
 * Animated transitions end only when the TestDriver advances the fixture's VirtualClock, so the
 * will/did halves of a transition can be checked on either side of an advance.
 */
#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace ui {
namespace {

// Records its life cycle into a shared log as "<name>.<event>".
class Screen : public ViewController {
 public:
  // log_ is not owned: it points at the fixture's vector, which is declared before window and so
  // is destroyed after the window and anything the window still holds.
  Screen(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  // Runs only on the first view() call, so "load" appears at most once per controller.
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
  // Every screen a test makes writes into the same fixture log, so the order across controllers
  // can be compared.
  std::shared_ptr<Screen> make(const std::string& name) { return std::make_shared<Screen>(name, &log); }
  // std::exchange returns the entries gathered so far and leaves the log empty. A bare take()
  // discards setup events, such as loads, that the next expectation should not see.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  // With the virtual clock, driver.advance moves time exactly, so a transition's completion
  // depends only on how far the test advances.
  base::VirtualClock clock;
  TestDriver driver;
  std::vector<std::string> log;
  std::shared_ptr<Window> window = Window::create();
};

TEST_F(ViewControllerTest, ViewLoadsLazilyOnce) {
  auto a = make("a");
  EXPECT_FALSE(a->isViewLoaded());
  // The first view() loads the view; the second must return the same pointer and log nothing more.
  auto v = a->view();
  EXPECT_EQ(a->view(), v);
  EXPECT_EQ(take(), (std::vector<std::string>{"a.load"}));
  EXPECT_EQ(v->frame(), Rect(0, 0, 320, 568));
}

TEST_F(ViewControllerTest, RootGetsAppearanceButAControllerWhoseViewIsMerelyAddedDoesNot) {
  auto root = make("root");
  auto page = make("page");
  window->setRootViewController(root);
  // The page's view is added by hand, with no containment, so page gets no appearance callbacks
  // and stays Disappeared. The take() below drops both load entries.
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
  // The new controller loads before the old one hears willDisappear. The two "did" events wait
  // until kTransitionDuration has passed on the clock.
  EXPECT_EQ(take(), (std::vector<std::string>{"second.load", "root.willDisappear", "second.willAppear"}));
  EXPECT_EQ(second->navigationController(), nav);
  driver.advance(NavigationController::kTransitionDuration);
  EXPECT_EQ(take(), (std::vector<std::string>{"root.didDisappear", "second.didAppear"}));
  EXPECT_EQ(root->view()->superview(), nullptr) << "the covered view leaves the tree";

  auto third = make("third");
  // An unanimated push delivers all its events at once; take() discards them.
  nav->pushViewController(third, false);
  take();
  // Popping to the root skips the middle controller entirely.
  auto popped = nav->popToRootViewController(false);
  // Both second and third are returned, although second was never on screen during the pop and so
  // logs nothing.
  ASSERT_EQ(popped.size(), 2u);
  EXPECT_EQ(take(), (std::vector<std::string>{"third.willDisappear", "root.willAppear", "third.didDisappear",
                                              "root.didAppear"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // A popped controller loses its link to the navigation controller.
  EXPECT_EQ(second->navigationController(), nullptr);
  // With only the root left, a pop returns nullptr and the stack keeps its one controller.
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
  // Callbacks start only once the stack is in a visible window. Only the top controller, a, loads;
  // root's view is never loaded.
  EXPECT_EQ(take(), (std::vector<std::string>{"a.load", "a.willAppear", "a.didAppear"}));
  nav->pushViewController(b, true);
  auto c = make("c");
  // Pushing c while b's animated push is still running completes b's push first (a.didDisappear,
  // b.didAppear). Only c's pair is then left for the clock to finish.
  nav->pushViewController(c, true);
  EXPECT_EQ(take(), (std::vector<std::string>{"b.load", "a.willDisappear", "b.willAppear", "a.didDisappear",
                                              "b.didAppear", "c.load", "b.willDisappear", "c.willAppear"}));
  // One second is taken to be longer than the push transition.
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
  // The completion block runs only after kPresentationDuration has passed, together with the "did"
  // events.
  root->presentViewController(modal, true, [&] { presented = true; });
  EXPECT_EQ(take(), (std::vector<std::string>{"modal.load", "root.willDisappear", "modal.willAppear"}));
  driver.advance(ViewController::kPresentationDuration);
  EXPECT_TRUE(presented);
  EXPECT_EQ(take(), (std::vector<std::string>{"root.didDisappear", "modal.didAppear"}));
  EXPECT_EQ(modal->presentingViewController(), root);
  // An unanimated dismiss delivers all four events at once and removes the modal's view from the
  // tree.
  modal->dismissViewController(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"modal.willDisappear", "root.willAppear", "modal.didDisappear",
                                              "root.didAppear"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(modal->view()->superview(), nullptr);
}

// The bar's titles: labels and button titles inside the bar, in tree order.
std::vector<std::string> barTexts(View& bar) {
  std::vector<std::string> out;
  // Only the bar's direct subviews are scanned, and views that are neither Label nor Button are
  // skipped, such as the plain view the test inserts.
  for (auto& v : bar.subviews()) {
    if (auto* l = dynamic_cast<Label*>(v.get())) out.push_back("title:" + l->text());
    if (auto* b = dynamic_cast<Button*>(v.get())) out.push_back("button:" + b->currentTitle().value_or(""));
  }
  return out;
}

TEST_F(ViewControllerTest, TheBarShowsTheTopItemAndFollowsItsChanges) {
  auto a = make("a");
  auto b = make("b");
  int taps = 0;
  a->navigationItem()->setTitle("A");
  a->navigationItem()->setLeftBarButtonItem(
      BarButtonItem::create("关闭", BarButtonItemStyle::Bordered, [&](BarButtonItem&) { ++taps; }));
  auto nav = NavigationController::create(a);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  auto bar = nav->navigationBar();
  // An image someone else put into the bar stays through every refresh.
  auto own = View::create(Rect(0, 0, 1, 1));
  // This foreign view goes in at index 0. The bar's refreshes must leave it in place, as checked
  // after the pop below.
  bar->insertSubview(own, 0);
  EXPECT_EQ(barTexts(*bar), (std::vector<std::string>{"title:A", "button:关闭"}));
  ASSERT_TRUE(driver.tapButton("关闭"));
  EXPECT_EQ(taps, 1);

  a->navigationItem()->setTitle("A2");
  // Changing the top controller's navigationItem updates the bar right away, with no push or pop.
  a->navigationItem()->setRightBarButtonItem(BarButtonItem::createSystem(BarButtonSystemItem::Done, {}));
  EXPECT_EQ(barTexts(*bar), (std::vector<std::string>{"title:A2", "button:关闭", "button:Done"}));

  b->navigationItem()->setTitle("B");
  nav->pushViewController(b, false);
  EXPECT_EQ(barTexts(*bar), (std::vector<std::string>{"title:B"}));
  a->navigationItem()->setTitle("hidden under b");  // not on top: the bar keeps b's
  EXPECT_EQ(barTexts(*bar), (std::vector<std::string>{"title:B"}));
  nav->popViewController(false);
  // After the pop, the bar shows a's latest title, including the one set while a was covered, and
  // both of a's buttons.
  EXPECT_EQ(barTexts(*bar), (std::vector<std::string>{"title:hidden under b", "button:关闭", "button:Done"}));
  EXPECT_EQ(own->superview(), bar);

  auto image = Image::create(4, 4, 1, std::vector<uint32_t>(16, 0xffff0000u), false);
  nav->setNavigationBarBackgroundImage(image);
  ASSERT_FALSE(bar->subviews().empty());
  // The background image view is placed at index 0, below the inserted view, and is sized to the
  // bar's bounds.
  auto* background = dynamic_cast<ImageView*>(bar->subviews()[0].get());
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->image(), image);
  EXPECT_EQ(background->frame(), bar->bounds());
}

}  // namespace
}  // namespace ui
