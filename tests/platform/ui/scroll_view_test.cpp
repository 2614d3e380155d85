/*
 * Tests a paged ScrollView by logging each delegate callback as a string and comparing the log
 * after programmatic offsets, simulated drags and pinches. The fixture gives a 320-wide view 1280
 * points of content, four pages, with paging on. TestDriver performs the touches and advances the
 * run loop so that animated moves and decelerations finish before the checks. The zoom test builds
 * its own view and uses a delegate that supplies the view to scale.
 */
#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/ui/test_driver.h"

namespace ui {
namespace {

// Adjacent scroll entries are merged, so an expectation names only the last offset of each run,
// however many frames the view reports in between.
class Recorder : public ScrollViewDelegate {
 public:
  std::vector<std::string> calls;
  void scrollViewDidScroll(ScrollView& s) override {
    // Consecutive did-scrolls collapse into one entry with the last offset.
    std::string line = base::format("scroll %g", s.contentOffset().x);
    // rfind with position 0 tests only for the "scroll " prefix, so any other entry in between
    // starts a new scroll entry.
    if (!calls.empty() && calls.back().rfind("scroll ", 0) == 0)
      calls.back() = line;
    else
      calls.push_back(line);
  }
  void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
  void scrollViewDidEndDragging(ScrollView&, bool d) override {
    calls.push_back(d ? "didEndDragging decelerate" : "didEndDragging");
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override {
    calls.push_back("didEndScrollingAnimation");
  }
};

class ScrollViewTest : public testing::Test {
 protected:
  void SetUp() override {
    scroll->setContentSize(Size{320 * 4, 100});
    scroll->setPagingEnabled(true);
    scroll->setDelegate(recorder);
  }
  base::VirtualClock clock;
  TestDriver driver;
  // Members are initialised in declaration order, so the clock and driver exist before the view is
  // created.
  std::shared_ptr<ScrollView> scroll = ScrollView::create(Rect(0, 0, 320, 100));
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ScrollViewTest, ProgrammaticOffsetCallsOnlyDidScroll) {
  scroll->setContentOffset(Point{320, 0});
  // Setting the same offset again fires nothing, which is why the log holds a single entry.
  scroll->setContentOffset(Point{320, 0});  // unchanged: nothing
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"scroll 320"}));
  recorder->calls.clear();
  scroll->setContentOffset(Point{640, 0}, true);
  EXPECT_TRUE(recorder->calls.empty()) << "an animated move runs on the loop";
  // Advancing lets the animation finish; its per-frame scroll entries merge into the final 640,
  // followed by the end call.
  driver.advance(1);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"scroll 640", "didEndScrollingAnimation"}));
}

TEST_F(ScrollViewTest, UserDragCallsTheDelegateInOrderAndSettlesOnAPage) {
  scroll->setContentOffset(Point{320, 0});
  recorder->calls.clear();
  // The offset rises as the finger moves left: 320 + 100 = 420 at release, then deceleration
  // carries it to the next page at 640.
  driver.drag(*scroll, Point{-100, 0});  // a flick towards the next page
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"willBeginDragging", "scroll 420", "didEndDragging decelerate",
                                      "willBeginDecelerating", "scroll 640", "didEndDecelerating"}));
  EXPECT_EQ(scroll->contentOffset(), (Point{640, 0}));

  // A slow drag that goes less than half a page settles back.
  recorder->calls.clear();
  // From 640 the drag reaches 540. That is 100 points from 640 and 220 from 320, so it settles
  // back on 640.
  driver.drag(*scroll, Point{100, 0}, false);
  EXPECT_EQ(scroll->contentOffset(), (Point{640, 0}));
  EXPECT_EQ(recorder->calls.back(), "didEndDecelerating");

  // A drag that lands exactly on a page does not decelerate, so no didEndDecelerating.
  recorder->calls.clear();
  // 640 − 320 = 320 is already a page boundary, so the release reports no deceleration.
  driver.drag(*scroll, Point{320, 0}, false);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"willBeginDragging", "scroll 320", "didEndDragging"}));
}

TEST_F(ScrollViewTest, DraggingStaysWithinTheContent) {
  // Starting at 0, a +200 drag would reach −200, so it is held at 0. The maximum offset is 1280 −
  // 320 = 960, and −500 from there would reach 1460.
  driver.drag(*scroll, Point{200, 0});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  scroll->setContentOffset(Point{960, 0});
  driver.drag(*scroll, Point{-500, 0});
  EXPECT_EQ(scroll->contentOffset(), (Point{960, 0}));
}

TEST_F(ScrollViewTest, NonAnimatedOffsetDuringADecelerationStopsItWithoutEndCall) {
  // Passing false as the fourth argument leaves the deceleration running, as the next check
  // confirms.
  driver.drag(*scroll, Point{-100, 0}, true, false);
  EXPECT_TRUE(scroll->isDecelerating());
  scroll->setContentOffset(Point{0, 0});
  driver.advance(1);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  EXPECT_NE(recorder->calls.back(), "didEndDecelerating");
}

// The zoomed view scales about its origin, the content follows it, the scale stays within its bounds
// and a pinch keeps the content under its centre in place.
TEST(ScrollViewZoomTest, ZoomScalesTheViewAndPinchKeepsItsCentre) {
  struct Zoomer : ScrollViewDelegate {
    std::shared_ptr<View> view = View::create(Rect(0, 0, 640, 480));
    std::vector<std::string> calls;
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return view; }
    void scrollViewWillBeginZooming(ScrollView&, View*) override { calls.push_back("willBegin"); }
    void scrollViewDidZoom(ScrollView& s) override {
      calls.push_back(base::format("zoom %g", s.zoomScale()));
    }
    void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
      calls.push_back(base::format("end %g", scale));
    }
  };
  TestDriver driver;
  auto scroll = ScrollView::create(Rect(0, 0, 320, 480));
  auto zoomer = std::make_shared<Zoomer>();
  scroll->addSubview(zoomer->view);
  EXPECT_FALSE(driver.pinch(*scroll, 2)) << "no delegate, nothing zooms";
  scroll->setDelegate(zoomer);
  scroll->setMinimumZoomScale(0.5);
  scroll->setMaximumZoomScale(1.0);
  // At 0.5, the content and the view's frame become 320×240, scaled about the origin.
  scroll->setZoomScale(0.5);
  EXPECT_EQ(scroll->contentSize(), (Size{320, 240}));
  EXPECT_EQ(zoomer->view->frame(), Rect(0, 0, 320, 240));

  struct Case {
    double factor, scale;
    Point offset;
  } cases[] = {
      {1.5, 0.75, {80, 0}},  // the centre's content point moves from 160 to 240; y kept within the content
      {4, 1.0, {160, 0}},    // clamped to the maximum
      {0.1, 0.5, {0, 0}},    // and to the minimum
  };
  // Each pinch multiplies the current scale. The centre's x is 160 with offset 0, which is
  // unscaled point 320. At 0.75 that point is 240, so the offset is 80. 4 × 0.75 = 3 is clamped to
  // 1.0, and the centre point (80 + 160) / 0.75 = 320 gives offset 160. 0.1 × 1.0 is clamped to
  // 0.5, giving a negative offset that is clamped to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    ASSERT_TRUE(driver.pinch(*scroll, c.factor));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.scale);
    EXPECT_EQ(scroll->contentSize(), (Size{640 * c.scale, 480 * c.scale}));
    EXPECT_EQ(scroll->contentOffset(), c.offset);
  }
  // The first entry comes from setZoomScale, which fires didZoom without a begin or end. The first
  // pinch then adds three entries, and later pinches append more, so only those three are
  // compared.
  EXPECT_EQ(zoomer->calls.front(), "zoom 0.5");
  EXPECT_EQ(std::vector<std::string>(zoomer->calls.begin() + 1, zoomer->calls.begin() + 4),
            (std::vector<std::string>{"willBegin", "zoom 0.75", "end 0.75"}));
}

}  // namespace
}  // namespace ui
