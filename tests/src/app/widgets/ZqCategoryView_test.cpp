/*
 * Tests ZqCategoryView, a bar that draws rounded segments and then adds one label per title during
 * the drawing. draw() forces a display pass and returns the recorded drawing operations as
 * strings. labelColours() reads each label's text and colour. Together they check the geometry,
 * the paint order and the label refresh. Taps go through the driver at window points and are
 * recorded by Selections. setSelectItem changes the selection without telling the delegate.
 */
#include "src/app/widgets/ZqCategoryView.h"

#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "src/app/widgets/ZQColor.h"
#include "tests/src/app/widgets/widget_test_env.h"

namespace {

using widgets_test::WidgetTest;

// Records each index the bar reports, in order.
struct Selections : ZqCategoryViewDelegate {
  std::vector<int> items;
  void selectItem(int index) override { items.push_back(index); }
};

class ZqCategoryViewTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    window->addSubview(bar);
    bar->setDelegate(selections);
  }
  // Marks the bar dirty and displays it at once instead of waiting for the run loop, so the labels
  // exist as soon as this returns.
  std::vector<std::string> draw() {
    bar->setNeedsDisplay();
    bar->displayIfNeeded();
    return bar->drawing().describe();
  }
  // Only Label subviews count, in subview order, each as its text followed by its colour's
  // description.
  std::vector<std::string> labelColours() {
    std::vector<std::string> out;
    for (const auto& v : bar->subviews())
      if (auto l = std::dynamic_pointer_cast<ui::Label>(v))
        out.push_back(l->text() + " " + l->textColor().description());
    return out;
  }
  // The bar spans window y 100 to 140, so the taps at y 120 land in its vertical middle.
  std::shared_ptr<ZqCategoryView> bar = ZqCategoryView::create(ui::Rect(0, 100, 320, 40));
  std::shared_ptr<Selections> selections = std::make_shared<Selections>();
};

TEST_F(ZqCategoryViewTest, ThreeSegmentsOfAHundredPointsAndTapsSelectThem) {
  bar->setData({"A", "B", "C"});
  draw();
  // Labels sit over the segments, from x 10, 100 wide, the selected one in white.
  ASSERT_EQ(bar->subviews().size(), 3u);
  // 320 minus a 10-point margin on each side leaves 300, which is three segments of 100. The
  // second label starts at 10 + 100 = 110. Its y of 5 and height of 30 leave 5 points above and
  // below in the 40-point bar.
  EXPECT_EQ(bar->subviews()[1]->frame(), ui::Rect(110, 5, 100, 30));
  const std::string red = ZQColor::ColorWithString("fc3d39")->description();
  const std::string white = ui::Color::whiteColor().description();
  EXPECT_EQ(labelColours(), (std::vector<std::string>{"A " + white, "B " + red, "C " + red}));

  // x 250 lies in 210 to 310, the third segment, so index 2.
  driver.tap(ui::Point{250, 120});
  EXPECT_EQ(selections->items, (std::vector<int>{2}));
  EXPECT_EQ(bar->selectedIndex(), 2);
  driver.tap(ui::Point{250, 120});
  EXPECT_EQ(selections->items.size(), 1u) << "the same segment again changes nothing";
  driver.tap(ui::Point{4, 120});    // left margin
  driver.tap(ui::Point{316, 120});  // right margin
  // Taps in the margins select the nearest end segment: x 4 gives 0 and x 316 gives 2. Each is
  // reported because it differs from the selection before it.
  EXPECT_EQ(selections->items, (std::vector<int>{2, 0, 2}));
  driver.runPending();
  EXPECT_EQ(labelColours(), (std::vector<std::string>{"A " + red, "B " + red, "C " + white}))
      << "a drawing replaces the previous labels";

  // Selecting by code tells nobody.
  bar->setSelectItem(1);
  EXPECT_EQ(selections->items.size(), 3u);
}

TEST_F(ZqCategoryViewTest, OneTitleIsOneLeftRoundedSegmentAndIgnoresTaps) {
  bar->setData({"only"});
  auto ops = draw();
  // The segment: left corners rounded, right corners square; then the fully rounded border.
  const std::vector<std::string> segment = {
      "beginPath",    "arc 15 10 5 3.14159 4.71239 0", "lineTo 310 5", "lineTo 310 35",
      "lineTo 15 35", "arc 15 30 5 1.5708 3.14159 0",  "closePath",    "drawPath 0"};
  // Corner centres at (15, 10) and (15, 30) with radius 5 follow from the 10-point margin and
  // 5-point inset: 10 + 5 = 15, 5 + 5 = 10 and 35 - 5 = 30. The right edge at 310 is 320 - 10.
  auto at = std::search(ops.begin(), ops.end(), segment.begin(), segment.end());
  EXPECT_NE(at, ops.end());
  EXPECT_EQ(
      std::count_if(ops.begin(), ops.end(), [](const std::string& s) { return s.rfind("arc", 0) == 0; }), 6);
  EXPECT_EQ(ops.back(), "drawPath 2") << "the border is stroked last";
  // With a single title, a tap anywhere selects nothing and reports nothing.
  driver.tap(ui::Point{250, 120});
  EXPECT_TRUE(selections->items.empty());
}

TEST_F(ZqCategoryViewTest, ColourAndInsetChangesRedrawWithFreshLabels) {
  bar->setData({"A", "B"});
  draw();
  bar->setNormalTextColor("000000");
  // A colour change drops the labels at once; they come back only with the next drawing.
  EXPECT_TRUE(bar->subviews().empty());
  draw();
  EXPECT_EQ(labelColours()[1], "B " + ui::Color::blackColor().description());
  bar->setContentOffset(ui::Point{0, 0});
  EXPECT_TRUE(bar->subviews().empty());
  draw();
  // With a zero offset the margins and the inset vanish. Two segments of 320 / 2 = 160 fill the
  // full 40-point height, so the second starts at x 160.
  EXPECT_EQ(bar->subviews()[1]->frame(), ui::Rect(160, 0, 160, 40));
}

}  // namespace
