/*
 * Tests View on its own: subview order, tags, superview links, coordinate conversion under bounds
 * and transforms, hit testing, animations and view timers on the virtual clock, the display pass,
 * and main-thread checks. The fixture pairs a VirtualClock with a TestDriver, so advance and
 * runPending move time and run pending work deterministically instead of in real time.
 */
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/clock.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/label.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace ui {
namespace {

class ViewTest : public testing::Test {
 protected:
  base::VirtualClock clock;
  TestDriver driver;
};

TEST_F(ViewTest, SubviewOrderTagsAndRemoval) {
  auto root = View::create(Rect(0, 0, 100, 100));
  auto a = View::create(), b = View::create(), c = View::create();
  a->setTag(1), b->setTag(2), c->setTag(3);
  root->addSubview(a);
  root->addSubview(c);
  // Inserting b below c places it between a and c. Subviews list from back to front.
  root->insertSubviewBelow(b, c.get());
  auto order = [&] {
    std::vector<int> tags;
    for (auto& v : root->subviews()) tags.push_back(v->tag());
    return tags;
  };
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
  // Bringing a subview to the front moves it to the end of the list.
  root->bringSubviewToFront(a.get());
  EXPECT_EQ(order(), (std::vector<int>{2, 3, 1}));
  // c is already a subview; inserting it above a moves it to just after a, without adding a second
  // copy.
  root->insertSubviewAbove(c, a.get());
  EXPECT_EQ(order(), (std::vector<int>{2, 1, 3}));
  // Index 0 moves c to the back.
  root->insertSubview(c, 0);
  EXPECT_EQ(order(), (std::vector<int>{3, 2, 1}));
  auto grandchild = View::create();
  grandchild->setTag(7);
  b->addSubview(grandchild);
  // viewWithTag searches all descendants, since the grandchild sits under b and not directly under
  // root.
  EXPECT_EQ(root->viewWithTag(7), grandchild);
  EXPECT_EQ(root->viewWithTag(99), nullptr);
  // A cycle is refused.
  grandchild->addSubview(root);
  EXPECT_EQ(root->superview(), nullptr);
  // Moving to another superview leaves the first.
  a->addSubview(grandchild);
  EXPECT_EQ(grandchild->superview(), a);
  EXPECT_TRUE(b->subviews().empty());
  grandchild->removeFromSuperview();
  EXPECT_EQ(grandchild->superview(), nullptr);
}

TEST_F(ViewTest, SuperviewLinkIsClearedWhenTheSuperviewGoes) {
  auto child = View::create();
  {
    auto parent = View::create();
    parent->addSubview(child);
    EXPECT_EQ(child->superview(), parent);
  }
  // The superview link does not keep the parent alive; it reads as null once the parent is
  // destroyed.
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_EQ(child->superviewPtr(), nullptr);
}

TEST_F(ViewTest, FrameBoundsAndCoordinatesFollowOriginAndTransform) {
  auto root = View::create(Rect(0, 0, 320, 568));
  auto box = View::create(Rect(10, 20, 100, 50));
  root->addSubview(box);
  auto inner = View::create(Rect(5, 5, 10, 10));
  box->addSubview(inner);
  EXPECT_EQ(inner->convertPointToView(Point{0, 0}, root.get()), (Point{15, 25}));
  // A bounds origin of 30 shifts the children left: inner's (0,0) lands at 10 + 5 - 30 = -15 in
  // root.
  box->setBounds(Rect(30, 0, 100, 50));  // scrolled by 30
  EXPECT_EQ(inner->convertPointToView(Point{0, 0}, root.get()), (Point{-15, 25}));
  EXPECT_EQ(box->frame(), Rect(10, 20, 100, 50));
  box->setBounds(Rect(0, 0, 100, 50));
  box->setTransform(AffineTransform::scale(2, 2));
  // Scaling about the centre (60,45) turns the 100x50 frame into 200x100 at origin (60-100, 45-50)
  // = (-40,-5).
  EXPECT_EQ(box->frame(), Rect(-40, -5, 200, 100));
  // Root's (60,45) is the box's centre, which maps back to the bounds centre (50,25).
  EXPECT_EQ(box->convertPointFromView(Point{60, 45}, root.get()), (Point{50, 25}));
}

TEST_F(ViewTest, HitTestSkipsHiddenAndNonInteractiveViewsAndPrefersTheFrontmost) {
  auto root = View::create(Rect(0, 0, 100, 100));
  auto back = View::create(Rect(0, 0, 100, 100));
  auto front = View::create(Rect(0, 0, 50, 50));
  root->addSubview(back);
  root->addSubview(front);
  // Where both views hold the point, the one added later (the frontmost) wins.
  EXPECT_EQ(root->hitTest(Point{10, 10}), front);
  EXPECT_EQ(root->hitTest(Point{70, 70}), back);
  front->setHidden(true);
  EXPECT_EQ(root->hitTest(Point{10, 10}), back);
  back->setUserInteractionEnabled(false);
  // With both children skipped, root itself is the hit; a point outside root gives nullptr.
  EXPECT_EQ(root->hitTest(Point{10, 10}), root);
  EXPECT_EQ(root->hitTest(Point{150, 10}), nullptr);
}

TEST_F(ViewTest, AnimationAppliesAtOnceAndCompletesWhenTheClockIsAdvanced) {
  auto view = View::create(Rect(0, 0, 10, 10));
  std::vector<bool> done;
  View::animate(
      0.3, [&] { view->setAlpha(0); }, [&](bool finished) { done.push_back(finished); });
  // The new value is applied at once, while the animation stays registered until its duration
  // passes.
  EXPECT_EQ(view->alpha(), 0);
  EXPECT_TRUE(view->hasAnimations());
  driver.advance(0.29);
  EXPECT_TRUE(done.empty());
  // 0.29 + 0.02 = 0.31 passes the 0.3 duration, so the completion runs once, with true.
  driver.advance(0.02);
  EXPECT_EQ(done, (std::vector<bool>{true}));

  // Removing the animations ends them unfinished, once.
  View::animate(
      1, [&] { view->setFrame(Rect(0, 0, 20, 20)); }, [&](bool finished) { done.push_back(finished); });
  // Removal reports false right away. Advancing past the old 1 s duration must not report again.
  view->removeAllAnimations();
  driver.advance(2);
  EXPECT_EQ(done, (std::vector<bool>{true, false}));
}

TEST_F(ViewTest, ViewTimerStopsWhenItsViewIsGone) {
  auto view = View::create();
  int ticks = 0;
  // A repeating 1 s timer tied to the view: after 2.5 s it has fired at 1 and 2, giving 2 ticks.
  auto timer = scheduleTimer<View>(view, 1.0, true, [&](View&, base::Timer&) { ++ticks; });
  driver.advance(2.5);
  EXPECT_EQ(ticks, 2);
  // Destroying the view stops the timer and invalidates it, so no further ticks come.
  view.reset();
  driver.advance(2);
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(timer->isValid());
}

class Drawer : public View {
 public:
  using View::View;
  int draws = 0;
  // drawing() later describes the commands recorded here.
  void drawRect(Context& ctx, const Rect& rect) override {
    ++draws;
    ctx.setFillColor(Color::redColor());
    ctx.fillRect(rect);
  }
};

TEST_F(ViewTest, DrawRectRunsInTheDisplayPassOnlyForViewsInAWindow) {
  auto window = Window::create();
  auto drawer = std::make_shared<Drawer>(Rect(0, 0, 10, 10));
  // The drawer is not in a window yet, so a display flush must not draw it.
  flushDisplay();
  EXPECT_EQ(drawer->draws, 0);
  window->addSubview(drawer);
  window->makeKeyAndVisible();
  // The display pass runs as pending work, so runPending is what triggers drawRect.
  driver.runPending();
  EXPECT_EQ(drawer->draws, 1);
  EXPECT_EQ(drawer->drawing().describe(),
            (std::vector<std::string>{"setFillColor rgba(1, 0, 0, 1)", "fillRect {{0, 0}, {10, 10}}"}));
  driver.runPending();
  EXPECT_EQ(drawer->draws, 1) << "no redraw without setNeedsDisplay";
  drawer->setNeedsDisplay();
  driver.runPending();
  EXPECT_EQ(drawer->draws, 2);
}

// The view tree is main-thread only and says so when it is not: a view made or changed on a worker
// stops a debug build at once, naming the entry point. Registered only where the checks exist.
#if LW_DCHECK_IS_ON()
TEST(ViewThreadTest, MainThreadOnlyEntriesAbortOnAWorker) {
  // The "threadsafe" style re-runs the test binary for each death test, which the thread spawned
  // inside EXPECT_DEATH needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto label = Label::create();
  label->setText("made and changed on the main thread");
  EXPECT_EQ(label->text(), "made and changed on the main thread");
  EXPECT_DEATH(std::thread([&] { label->setText("worker"); }).join(),
               "Label::setText.*expected the main thread .*called on thread");
  EXPECT_DEATH(std::thread([] { Label::create(); }).join(), "View::View.*expected the main thread");
}
#endif

}  // namespace
}  // namespace ui
