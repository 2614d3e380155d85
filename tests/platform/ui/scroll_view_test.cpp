#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/ui/test_driver.h"

namespace ui {
namespace {

class Recorder : public ScrollViewDelegate {
 public:
  std::vector<std::string> calls;
  void scrollViewDidScroll(ScrollView& s) override {
    // Consecutive did-scrolls collapse into one entry with the last offset.
    std::string line = base::format("scroll %g", s.contentOffset().x);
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
  std::shared_ptr<ScrollView> scroll = ScrollView::create(Rect(0, 0, 320, 100));
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ScrollViewTest, ProgrammaticOffsetCallsOnlyDidScroll) {
  scroll->setContentOffset(Point{320, 0});
  scroll->setContentOffset(Point{320, 0});  // unchanged: nothing
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"scroll 320"}));
  recorder->calls.clear();
  scroll->setContentOffset(Point{640, 0}, true);
  EXPECT_TRUE(recorder->calls.empty()) << "an animated move runs on the loop";
  driver.advance(1);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"scroll 640", "didEndScrollingAnimation"}));
}

TEST_F(ScrollViewTest, UserDragCallsTheDelegateInOrderAndSettlesOnAPage) {
  scroll->setContentOffset(Point{320, 0});
  recorder->calls.clear();
  driver.drag(*scroll, Point{-100, 0});  // a flick towards the next page
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"willBeginDragging", "scroll 420", "didEndDragging decelerate",
                                      "willBeginDecelerating", "scroll 640", "didEndDecelerating"}));
  EXPECT_EQ(scroll->contentOffset(), (Point{640, 0}));

  // A slow drag that goes less than half a page settles back.
  recorder->calls.clear();
  driver.drag(*scroll, Point{100, 0}, false);
  EXPECT_EQ(scroll->contentOffset(), (Point{640, 0}));
  EXPECT_EQ(recorder->calls.back(), "didEndDecelerating");

  // A drag that lands exactly on a page does not decelerate, so no didEndDecelerating.
  recorder->calls.clear();
  driver.drag(*scroll, Point{320, 0}, false);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"willBeginDragging", "scroll 320", "didEndDragging"}));
}

TEST_F(ScrollViewTest, DraggingStaysWithinTheContent) {
  driver.drag(*scroll, Point{200, 0});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  scroll->setContentOffset(Point{960, 0});
  driver.drag(*scroll, Point{-500, 0});
  EXPECT_EQ(scroll->contentOffset(), (Point{960, 0}));
}

TEST_F(ScrollViewTest, NonAnimatedOffsetDuringADecelerationStopsItWithoutEndCall) {
  driver.drag(*scroll, Point{-100, 0}, true, false);
  EXPECT_TRUE(scroll->isDecelerating());
  scroll->setContentOffset(Point{0, 0});
  driver.advance(1);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  EXPECT_NE(recorder->calls.back(), "didEndDecelerating");
}

}  // namespace
}  // namespace ui
