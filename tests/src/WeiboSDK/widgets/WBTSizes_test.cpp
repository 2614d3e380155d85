/*
 * Checks the WBTSizes geometry helpers on small, hand-built view trees. It covers getters and
 * setters for single frame quantities, and screen positions summed up the superview chain, with
 * and without scroll offsets. It also covers searches up and down the tree for a type or an owning
 * controller, snapshots at full or half scale, and rectangle expansion. The fixture resets the
 * shared device environment before and after each test, so settings changed by one test cannot
 * leak into the next.
 */
#include "src/WeiboSDK/widgets/WBTSizes.h"

#include <gtest/gtest.h>

#include "platform/device/environment.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_view.h"

namespace {

using namespace WBTSizes;

class WBTSizesTest : public testing::Test {
 protected:
  void SetUp() override { device::Environment::shared().reset(); }
  void TearDown() override { device::Environment::shared().reset(); }
};

// Each setter moves one quantity and keeps the rest. On a 30 x 40 view at (10, 20): right 100
// gives x = 100 - 30 = 70, bottom 100 gives y = 100 - 40 = 60, and centerX 50 gives x = 50 - 15 =
// 35.
TEST_F(WBTSizesTest, SettersChangeOnlyTheNamedQuantity) {
  // Each starts from a view at (10, 20) of 30 x 40.
  struct Case {
    const char* name;
    void (*set)(ui::View&);
    ui::Rect expected;
  } cases[] = {
      {"left", [](ui::View& v) { setWbsdkLeft(v, 5); }, {5, 20, 30, 40}},
      {"top", [](ui::View& v) { setWbsdkTop(v, 7); }, {10, 7, 30, 40}},
      {"right", [](ui::View& v) { setWbsdkRight(v, 100); }, {70, 20, 30, 40}},
      {"bottom", [](ui::View& v) { setWbsdkBottom(v, 100); }, {10, 60, 30, 40}},
      {"centerX", [](ui::View& v) { setWbsdkCenterX(v, 50); }, {35, 20, 30, 40}},
      {"centerY", [](ui::View& v) { setWbsdkCenterY(v, 50); }, {10, 30, 30, 40}},
      {"width", [](ui::View& v) { setWbsdkWidth(v, 12); }, {10, 20, 12, 40}},
      {"height", [](ui::View& v) { setWbsdkHeight(v, 12); }, {10, 20, 30, 12}},
      {"origin",
       [](ui::View& v) {
         setWbsdkOrigin(v, {1, 2});
       },
       {1, 2, 30, 40}},
      {"size",
       [](ui::View& v) {
         setWbsdkSize(v, {3, 4});
       },
       {10, 20, 3, 4}},
  };
  for (const auto& c : cases) {
    auto v = ui::View::create(ui::Rect(10, 20, 30, 40));
    c.set(*v);
    EXPECT_EQ(v->frame(), c.expected) << c.name;
  }
  // The getters on (10, 20, 30, 40) give right 10 + 30 = 40, bottom 20 + 40 = 60, and centre (25,
  // 40).
  auto v = ui::View::create(ui::Rect(10, 20, 30, 40));
  EXPECT_EQ(wbsdkLeft(*v), 10);
  EXPECT_EQ(wbsdkTop(*v), 20);
  EXPECT_EQ(wbsdkRight(*v), 40);
  EXPECT_EQ(wbsdkBottom(*v), 60);
  EXPECT_EQ(wbsdkCenterX(*v), 25);
  EXPECT_EQ(wbsdkCenterY(*v), 40);
  EXPECT_EQ(wbsdkOrigin(*v), (ui::Point{10, 20}));
  EXPECT_EQ(wbsdkSize(*v), (ui::Size{30, 40}));
}

// The chain is root at (1, 2), then scroll at (10, 20) with content offset (0, 50), then child at
// (5, 100). The TTScreen functions ignore scrolling: x = 1 + 10 + 5 = 16 and y = 2 + 20 + 100 =
// 122. ScreenView subtracts the offset: 122 - 50 = 72.
TEST_F(WBTSizesTest, ScreenPositionsSumTheChainAndSubtractScrolling) {
  auto root = ui::View::create(ui::Rect(1, 2, 300, 400));
  auto scroll = ui::ScrollView::create(ui::Rect(10, 20, 200, 200));
  scroll->setContentSize({200, 1000});
  auto child = ui::View::create(ui::Rect(5, 100, 50, 50));
  root->addSubview(scroll);
  scroll->addSubview(child);
  scroll->setContentOffset({0, 50});

  EXPECT_EQ(wbsdkTTScreenX(*child), 16);
  EXPECT_EQ(wbsdkTTScreenY(*child), 122);
  EXPECT_EQ(wbsdkScreenViewX(*child), 16);
  EXPECT_EQ(wbsdkScreenViewY(*child), 72);
  // The scroll view's own offset counts for itself too.
  EXPECT_EQ(wbsdkScreenViewY(*scroll), 22 - 50);
  EXPECT_EQ(wbsdkScreenFrame(*child), ui::Rect(16, 72, 50, 50));

  // The offset from root leaves out root's own origin: 15 = 10 + 5 and 120 = 20 + 100. With
  // nullptr the whole chain counts (16, 122), and from the view itself the offset is zero.
  EXPECT_EQ(wbsdk_offsetFromView(*child, root.get()), (ui::Point{15, 120}));
  EXPECT_EQ(wbsdk_offsetFromView(*child, nullptr), (ui::Point{16, 122}));
  EXPECT_EQ(wbsdk_offsetFromView(*child, child.get()), (ui::Point{0, 0}));
  // Converting honours the scroll offset; an unrelated view means the root.
  EXPECT_EQ(wbsdk_convertFrameToWindow(*child, root.get()), ui::Rect(15, 70, 50, 50));
  auto stranger = ui::View::create(ui::Rect(0, 0, 10, 10));
  EXPECT_EQ(wbsdk_convertFrameToWindow(*child, stranger.get()), ui::Rect(15, 70, 50, 50));
  // Converting to the direct superview gives back the child's own frame.
  EXPECT_EQ(wbsdk_convertFrameToWindow(*child, scroll.get()), ui::Rect(5, 100, 50, 50));
}

// The tree is the controller's view, then middle, then a label, then leaf.
TEST_F(WBTSizesTest, FindsViewsAndControllersUpAndDownTheTree) {
  auto vc = std::make_shared<ui::ViewController>();
  auto root = vc->view();
  auto middle = ui::View::create();
  auto label = std::make_shared<ui::Label>();
  auto leaf = ui::View::create();
  root->addSubview(middle);
  middle->addSubview(label);
  label->addSubview(leaf);

  // The downward search finds the label two levels below root, and returns nullptr when no view of
  // the type exists.
  EXPECT_EQ(wbsdk_descendantOrSelfWithClass<ui::Label>(root), label);
  EXPECT_EQ(wbsdk_descendantOrSelfWithClass<ui::ScrollView>(root), nullptr);
  // The upward search includes the starting view itself, so the label finds itself.
  EXPECT_EQ(wbsdk_ancestorOrSelfWithClass<ui::Label>(leaf), label);
  EXPECT_EQ(wbsdk_ancestorOrSelfWithClass<ui::Label>(label), label);
  EXPECT_EQ(wbsdk_ancestorOrSelfWithClass<ui::ScrollView>(leaf), nullptr);

  // Walking up from leaf reaches root, whose owner is vc.
  EXPECT_EQ(wbsdk_viewController(*leaf), vc);
  // The controller's own view does not look at itself.
  EXPECT_EQ(wbsdk_viewController(*root), nullptr);
  EXPECT_EQ(wbsdk_viewForAnimation(*root), nullptr);

  // Removing all subviews also clears each child's superview.
  wbsdk_removeAllSubviews(*middle);
  EXPECT_TRUE(middle->subviews().empty());
  EXPECT_EQ(label->superview(), nullptr);
}

// The left half is red and the right half is a blue subview, so colours show which rectangle was
// captured.
TEST_F(WBTSizesTest, SnapshotsCaptureTheViewOrARectangleOfIt) {
  auto v = ui::View::create(ui::Rect(0, 0, 20, 10));
  v->setBackgroundColor(ui::Color::redColor());
  auto right = ui::View::create(ui::Rect(10, 0, 10, 10));
  right->setBackgroundColor(ui::Color::blueColor());
  v->addSubview(right);

  auto whole = wbsdk_imageFromView(*v);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->scale(), ui::Screen::scale());
  EXPECT_EQ(whole->size(), (ui::Size{20, 10}));
  // At half scale, a view 20 points wide gives an image 10 pixels wide.
  auto low = wbsdk_imageFromViewWithLowResolution(*v);
  EXPECT_EQ(low->scale(), 0.5);
  EXPECT_EQ(low->pixelWidth(), 10);

  auto part = wbsdk_imageFromViewInRect(*v, ui::Rect(10, 0, 10, 10));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->size(), (ui::Size{10, 10}));
  // The centre pixel of the right-half snapshot is blue, not red.
  const ui::Color c = part->colorAtPixel(part->pixelWidth() / 2, part->pixelHeight() / 2);
  EXPECT_GT(c.blue, 0.9);
  EXPECT_LT(c.red, 0.1);
  auto lowPart = wbsdk_imageFromViewWithLowResolutionInRect(*v, ui::Rect(0, 0, 10, 10));
  EXPECT_EQ(lowPart->scale(), 0.5);
  EXPECT_GT(lowPart->colorAtPixel(2, 2).red, 0.9);

  // A view of zero height yields no image.
  setWbsdkHeight(*v, 0);
  EXPECT_EQ(wbsdk_imageFromView(*v), nullptr);
}

// Each function grows its named sides by 5: (10, 10, 20, 20) becomes (5, 5, 30, 30) for both axes.
// Input with zero width or height, or a null rectangle, gives a zero rectangle.
TEST_F(WBTSizesTest, ExpandedFramesGrowTheNamedSidesAndZeroEmptyRectangles) {
  struct Case {
    ui::Rect (*grow)(const ui::Rect&, double);
    ui::Rect in, out;
  } cases[] = {
      {wbsdk_expandedFrameWithOffset, {10, 10, 20, 20}, {5, 5, 30, 30}},
      {wbsdk_expandedFrameWithOffset, {10, 10, 0, 20}, {0, 0, 0, 0}},
      {wbsdk_expandedFrameWithOffset, ui::Rect::null(), {0, 0, 0, 0}},
      {wbsdk_expandedFrameWithVerticalOffset, {10, 10, 20, 20}, {10, 5, 20, 30}},
      {wbsdk_expandedFrameWithVerticalOffset, {10, 10, 20, 0}, {0, 0, 0, 0}},
      {wbsdk_expandedFrameWithHorizontalOffset, {10, 10, 20, 20}, {5, 10, 30, 20}},
      {wbsdk_expandedFrameWithHorizontalOffset, {3, 4, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const ui::Rect got = c.grow(c.in, 5);
    EXPECT_EQ(got, c.out) << ui::toString(c.in);
  }
}

}  // namespace
