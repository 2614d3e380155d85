/*
 * Drives POProgressHUD on a virtual clock, so grace time, minimum show time and animation lengths
 * can be checked exactly by running the main run loop forward. The fixture resets the shared
 * application and builds a 320 by 480 host view. It also installs a fixed-advance text measurer so
 * that label sizes are predictable. Hidden records how often hudWasHidden fires and at what
 * virtual time. The cases cover show and hide timing, layout arithmetic, the class-level show and
 * hide helpers, switching modes and indicators along with the pie's arc, updates from background
 * threads, running a task off the main thread, window orientation, and rendered screenshots of
 * each mode.
 */
#include "src/Libs/POProgressHUD/POProgressHUD.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>

#include "platform/base/clock.h"
#include "platform/base/exception.h"
#include "platform/base/runloop.h"
#include "platform/base/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/context.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/window.h"

namespace {

// Delegate that counts hides and stamps the virtual time of the latest one, so tests can check
// both whether and when the HUD finished.
class Hidden : public POProgressHUDDelegate {
 public:
  void hudWasHidden(POProgressHUD&) override {
    ++count;
    at = base::now();
  }
  int count = 0;
  double at = 0;
};

// Runs the main loop on the virtual clock until `seconds` of virtual time have passed.
void advance(double seconds) {
  // runUntil takes an absolute time, so each call moves virtual time forward by seconds from the
  // current now.
  base::RunLoop::main()->runUntil(base::now() + seconds);
}

class POProgressHUDTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every case starts and ends with a fresh shared application, because some cases change its
    // state, such as the status bar orientation.
    ui::Application::sharedApplication().reset();
    host = ui::View::create(ui::Rect(0, 0, 320, 480));
  }
  void TearDown() override { ui::Application::sharedApplication().reset(); }

  // Constructed before the views and destroyed after them, so the HUD's timers see this virtual
  // clock for their whole life.
  base::VirtualClock clock;
  // Fixed advances make text widths exact, and the layout test counts on bold 16-point characters
  // being 8 points wide.
  ui::ScopedTextMeasurer measurer{std::make_shared<ui::FixedAdvanceTextMeasurer>()};
  std::shared_ptr<ui::View> host;
  std::shared_ptr<Hidden> hidden = std::make_shared<Hidden>();
};

TEST_F(POProgressHUDTest, GraceTimeOutlivedByTheTaskNeverShowsButStillReportsTheHide) {
  auto hud = POProgressHUD::create(host);
  host->addSubview(hud);
  hud->setDelegate(hidden);
  // With a 0.5 s grace time and the task flagged as running, show does not make the HUD visible,
  // so alpha stays 0 at 0.2 s.
  hud->setGraceTime(0.5);
  hud->setTaskInProgress(true);
  hud->show(true);
  advance(0.2);
  EXPECT_EQ(hud->alpha(), 0);
  // What the task's clean-up does when the task ends.
  hud->setTaskInProgress(false);
  // The task ended and hide was called at 0.2 s, before the grace time expired, so the HUD must
  // stay invisible past 0.5 s.
  hud->hide(true);
  advance(0.4);  // past the grace time
  EXPECT_EQ(hud->alpha(), 0);
  EXPECT_FALSE(hud->showStarted()) << "never shown";
  advance(1);
  // Though it never appeared, the hide still reaches the delegate once and the HUD counts as
  // finished.
  EXPECT_EQ(hidden->count, 1);
  EXPECT_TRUE(hud->isFinished());

  // A task still running when the grace time ends shows the HUD.
  auto shown = POProgressHUD::create(host);
  shown->setGraceTime(0.5);
  shown->setTaskInProgress(true);
  shown->show(false);
  // Here the task is still running: alpha is 0 at 0.49 s and 1 just after 0.5 s, with no fade
  // because show(false) was used.
  advance(0.49);
  EXPECT_EQ(shown->alpha(), 0);
  advance(0.02);
  EXPECT_EQ(shown->alpha(), 1);
}

TEST_F(POProgressHUDTest, MinimumShowTimeDelaysAnEarlyHide) {
  auto hud = POProgressHUD::showHUDAddedTo(host, false);
  hud->setDelegate(hidden);
  // showHUDAddedTo has already shown the HUD at shownAt, and a 1.0 s minimum means a hide at 0.3 s
  // waits the remaining 0.7 s.
  hud->setMinShowTime(1.0);
  const double shownAt = base::now();
  EXPECT_EQ(hud->alpha(), 1);
  advance(0.3);
  hud->hide(false);
  advance(0.69);
  EXPECT_EQ(hidden->count, 0) << "still up";
  EXPECT_EQ(hud->alpha(), 1);
  // At 0.99 s the HUD was still up; at 1.01 s the delegate has fired, stamped exactly 1.0 s after
  // it was shown.
  advance(0.02);
  EXPECT_EQ(hidden->count, 1);
  EXPECT_NEAR(hidden->at - shownAt, 1.0, 1e-6) << "hidden 0.7 s after the hide call";
  EXPECT_EQ(hud->alpha(), 0);

  // Shown longer than the minimum: hides at once.
  hud->show(false);
  // After 2 s on screen, well past the 1 s minimum, hide(false) reports at once without advancing
  // the clock.
  advance(2);
  hud->hide(false);
  EXPECT_EQ(hidden->count, 2);
}

TEST_F(POProgressHUDTest, ZoomAnimationsRunForAFewTenthsOfASecond) {
  auto hud = POProgressHUD::create(host);
  host->addSubview(hud);
  hud->setDelegate(hidden);
  hud->setAnimationType(POHUDAnimationZoom);
  hud->show(true);
  EXPECT_EQ(hud->alpha(), 1) << "model values change at once";
  EXPECT_TRUE(hud->transform().isIdentity());
  hud->hide(true);
  // Zoom-out sets half scale on the model straight away, while the delegate waits for the
  // animation to end.
  EXPECT_EQ(hud->transform(), ui::AffineTransform::scale(0.5, 0.5));
  EXPECT_EQ(hidden->count, 0);
  // 0.31 s of virtual time is enough for the zoom-out to finish, after which the hide is reported
  // and alpha reads 0.
  advance(0.31);
  EXPECT_EQ(hidden->count, 1) << "finished when the animation stops";
  EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(POProgressHUDTest, LayoutOfTheBoxAndTheLabels) {
  auto hud = POProgressHUD::create(host);
  host->addSubview(hud);
  hud->layoutSubviews();
  const double ind = hud->indicator()->bounds().size.width;
  // With no labels, the box is the indicator plus a 20-point margin on each side, and the
  // indicator is centred in the 320-point view, floored to whole points.
  EXPECT_EQ(hud->width(), ind + 40);
  EXPECT_EQ(hud->indicator()->frame().origin.x, std::floor((320 - ind) / 2));

  // Bold 16 at half an em a character: 8 points each. 60 characters overflow 320 - 2m.
  hud->setLabelText(std::string(60, 'x'));
  hud->setDetailsLabelText(std::string(4, 'y'));
  hud->setXOffset(5);
  hud->layoutSubviews();
  const ui::Rect label = hud->label()->frame();
  // The 60 characters would take 480 points, so the label is capped at 320 - 4*20 = 240, then
  // centred and shifted by the 5-point x offset.
  EXPECT_EQ(label.size.width, 320 - 4 * 20) << "4m narrower than the view";
  EXPECT_EQ(label.origin.x, std::floor((320 - label.size.width) / 2) + 5);
  EXPECT_EQ(hud->width(), label.size.width + 40);
  const ui::Rect details = hud->detailsLabel()->frame();
  // The 4 details characters measure 24 points, 6 each, and the details label sits 4 points below
  // the main label.
  EXPECT_EQ(details.size.width, 4 * 6);
  EXPECT_EQ(details.origin.y, label.origin.y + label.size.height + 4);
  EXPECT_EQ(hud->label()->textColor(), ui::Color::whiteColor());
  // Height stacks the indicator, both margins, the label, a 4-point gap, the details label and
  // another 4 points; the float comparison absorbs single-precision rounding.
  EXPECT_FLOAT_EQ(hud->height(),
                  static_cast<float>(ind + 40 + label.size.height + 4 + details.size.height + 4));

  // A minimum size larger than the content overrides both the width and the height.
  hud->setMinSize(ui::Size{400, 300});
  hud->layoutSubviews();
  EXPECT_EQ(hud->width(), 400);
  EXPECT_EQ(hud->height(), 300);
}

TEST_F(POProgressHUDTest, HideHUDForViewHidesTheLaterOfTwo) {
  auto first = POProgressHUD::showHUDAddedTo(host, false);
  auto second = POProgressHUD::showHUDAddedTo(host, false);
  // hideHUDForView takes the most recently added HUD, and each call reports whether it found one,
  // so the third call, with none left, returns false.
  EXPECT_TRUE(POProgressHUD::hideHUDForView(host, false));
  EXPECT_EQ(second->superview(), nullptr) << "removed when hidden";
  EXPECT_EQ(first->superview(), host);
  EXPECT_EQ(first->alpha(), 1);
  EXPECT_TRUE(POProgressHUD::hideHUDForView(host, false));
  EXPECT_FALSE(POProgressHUD::hideHUDForView(host, false));
}

TEST_F(POProgressHUDTest, ANilViewThrowsTheNamedException) {
  // create rejects a null view by throwing base::Exception with a fixed name and reason, and
  // reaching FAIL means nothing was thrown.
  try {
    (void)POProgressHUD::create(nullptr);
    FAIL() << "no exception";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), "POProgressHUDViewIsNillException");
    EXPECT_EQ(e.reason(), "The view used in the POProgressHUD initializer is nil.");
  }
}

TEST_F(POProgressHUDTest, ModesChooseTheIndicatorAndThePieDrawsAQuarterFromTwelveOClock) {
  auto hud = POProgressHUD::create(host);
  // The default mode uses an activity indicator.
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator()));
  hud->setMode(POHUDModeCustomView);
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(hud->indicator()))
      << "no custom view: a spinner";
  auto custom = ui::View::create(ui::Rect(0, 0, 20, 20));
  hud->setCustomView(custom);
  // Setting the current mode again keeps the indicator, so the test switches away and back for the
  // newly set custom view to be used.
  hud->setMode(POHUDModeSpinner);
  hud->setMode(POHUDModeCustomView);
  EXPECT_EQ(hud->indicator(), custom);
  hud->setMode(POHUDModePie);
  auto pie = std::dynamic_pointer_cast<PORoundProgressView>(hud->indicator());
  ASSERT_TRUE(pie);
  // Leaving custom mode detaches the custom view.
  EXPECT_EQ(custom->superview(), nullptr);
  hud->setMode(POHUDModePie);
  EXPECT_EQ(hud->indicator(), pie) << "setting the same mode again keeps the indicator";

  hud->setProgress(0.25f);
  EXPECT_EQ(pie->progress(), 0.25f);
  ui::Context ctx;
  pie->drawRect(ctx, pie->bounds());
  const ui::Context::Op* arc = nullptr;
  // Keeps the last arc the pie drew, which the checks below read as the progress wedge.
  for (const auto& op : ctx.ops())
    if (op.kind == ui::Context::Op::Arc) arc = &op;
  ASSERT_TRUE(arc);
  // x, y, radius, start, end, clockwise
  EXPECT_DOUBLE_EQ(arc->n[2], (37 - 4) / 2.0);
  EXPECT_DOUBLE_EQ(arc->n[3], -std::numbers::pi / 2);
  EXPECT_NEAR(arc->n[4], 0, 1e-6);
  EXPECT_EQ(arc->n[5], 0) << "towards growing angles";
}

TEST_F(POProgressHUDTest, UpdatesFromAnotherThreadReachTheMainThread) {
  auto hud = POProgressHUD::create(host);
  hud->setMode(POHUDModePie);
  std::atomic<bool> posted{false};
  base::Thread::detachNew([&] {
    hud->setLabelText(std::string("loading"));
    hud->setProgress(0.5f);
    posted = true;
  });
  auto pie = std::dynamic_pointer_cast<PORoundProgressView>(hud->indicator());
  ASSERT_TRUE(pie);
  // The label and the indicator are updated by two separate posts to the main thread: wait for both.
  base::RunLoop::main()->spinUntil([&] { return posted && hud->labelText() && pie->progress() == 0.5f; },
                                   std::chrono::seconds(20));
  // Once both posts have arrived, the label reads the text set on the other thread.
  ASSERT_EQ(hud->labelText(), std::optional<std::string>("loading"));
  // The HUD's own progress holds the same value the pie received.
  EXPECT_EQ(hud->progress(), 0.5f);
  EXPECT_EQ(pie->progress(), 0.5f);
}

TEST_F(POProgressHUDTest, TaskRunsOnItsOwnThreadAndTheHUDHidesAfterIt) {
  auto hud = POProgressHUD::create(host);
  host->addSubview(hud);
  hud->setDelegate(hidden);
  std::atomic<bool> ranOffMain{false};
  // The closure runs off the main thread, and before showWhileExecuting returns the HUD is already
  // visible and marked as running a task.
  hud->showWhileExecuting([&] { ranOffMain = !base::RunLoop::isMainThread(); }, false);
  EXPECT_TRUE(hud->taskInProgress());
  EXPECT_EQ(hud->alpha(), 1);
  // Spinning the main loop lets the task's completion reach the main thread and hide the HUD, and
  // 20 s is only an upper bound.
  base::RunLoop::main()->spinUntil([&] { return hidden->count > 0; }, std::chrono::seconds(20));
  EXPECT_EQ(hidden->count, 1);
  EXPECT_TRUE(ranOffMain);
  EXPECT_FALSE(hud->taskInProgress());
  EXPECT_EQ(hud->indicator(), nullptr) << "the clean-up drops the indicator";
}

TEST_F(POProgressHUDTest, OnAWindowItFollowsTheInterfaceOrientation) {
  auto window = std::make_shared<ui::Window>();
  auto hud = POProgressHUD::create(window);
  window->addSubview(hud);
  const ui::Rect portrait = hud->bounds();
  // On a window the HUD follows the status bar orientation: landscape right rotates by pi/2 and
  // swaps width and height, while upside down rotates by pi and keeps the portrait size.
  ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(hud->rotationTransform(), ui::AffineTransform::rotation(std::numbers::pi / 2));
  EXPECT_EQ(hud->bounds().size.width, portrait.size.height) << "width and height swapped";
  ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::PortraitUpsideDown);
  EXPECT_EQ(hud->rotationTransform(), ui::AffineTransform::rotation(std::numbers::pi));
  EXPECT_EQ(hud->bounds().size, portrait.size);

  // Over a plain view the orientation is ignored.
  auto plain = POProgressHUD::create(host);
  host->addSubview(plain);
  ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
  EXPECT_TRUE(plain->rotationTransform().isIdentity());
}

// Renders each mode and checks what the screen shows: the dark box at the centre, the white pie
// quarter in mode 1, the dimmed corners with dimBackground, and the label text under the indicator.
TEST_F(POProgressHUDTest, ScreenshotOfEachMode) {
  // Replaces the fixture's fixed measurer with none for the rest of this case.
  ui::ScopedTextMeasurer pango{nullptr};
  auto custom = ui::View::create(ui::Rect(0, 0, 40, 40));
  custom->setBackgroundColor(ui::Color{0, 1, 0, 1});
  // Each mode gets its own new window and HUD, so one snapshot never sees another mode's views.
  for (int32_t mode : {POHUDModeSpinner, POHUDModePie, POHUDModeCustomView}) {
    SCOPED_TRACE(mode);
    // Only views in a visible window draw.
    auto screen = std::make_shared<ui::Window>();
    screen->setBackgroundColor(ui::Color::whiteColor());
    screen->makeKeyAndVisible();
    const double W = screen->bounds().size.width;
    auto hud = POProgressHUD::showHUDAddedTo(screen, false);
    hud->setCustomView(custom);
    hud->setMode(mode);
    hud->setProgress(0.25f);
    hud->setLabelText(std::string("Loading"));
    // Only pie mode dims, so the corner check separates dimmed from undimmed within the same loop.
    hud->setDimBackground(mode == POHUDModePie);
    hud->layoutSubviews();
    auto shot = ui::snapshotView(*screen, 1);
    ASSERT_TRUE(shot);
    const ui::Rect ind = hud->indicator()->frame();
    const ui::Point c{ind.origin.x + ind.size.width / 2, ind.origin.y + ind.size.height / 2};
    // The box is centred, so its left edge is at (W - width) / 2, and a pixel 3 points inside at
    // the indicator's centre height must fall on the dark box.
    const int boxLeft = static_cast<int>(std::round((W - hud->width()) / 2));
    ui::Color boxEdge = shot->colorAtPixel(boxLeft + 3, static_cast<int>(c.y));
    EXPECT_LT(boxEdge.red, 0.35) << "the dark box";
    ui::Color corner = shot->colorAtPixel(1, 1);
    if (mode == POHUDModePie) {
      EXPECT_LT(corner.red, 0.9) << "dimmed background";
      // Eight points up and right of the centre lies in the quarter swept from twelve o'clock, and
      // the point opposite lies in the unfilled part of the disc.
      ui::Color quarter = shot->colorAtPixel(int(c.x + 8), int(c.y - 8));
      ui::Color opposite = shot->colorAtPixel(int(c.x - 8), int(c.y + 8));
      EXPECT_GT(quarter.red, 0.9) << "the pie's first quarter is white";
      EXPECT_LT(opposite.red, 0.5) << "the rest of the disc is faint";
    } else {
      EXPECT_GT(corner.red, 0.99) << "no dimming";
    }
    if (mode == POHUDModeCustomView) {
      EXPECT_GT(shot->colorAtPixel(int(c.x), int(c.y)).green, 0.9) << "the custom view";
    }
    bool labelDrawn = false;
    const ui::Rect label = hud->label()->frame();
    // Any pixel redder than 0.8 inside the label frame counts as drawn white text, because the box
    // behind it is dark.
    for (int y = int(label.origin.y); y < int(label.origin.y + label.size.height); ++y)
      for (int x = int(label.origin.x); x < int(label.origin.x + label.size.width); ++x)
        labelDrawn = labelDrawn || shot->colorAtPixel(x, y).red > 0.8;
    EXPECT_TRUE(labelDrawn) << "white text under the indicator";
  }
}

}  // namespace
