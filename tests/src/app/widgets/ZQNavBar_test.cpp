// The title bars: ZQNavBar (buttons) and ZqNavigationBar (self-drawn).
#include "src/app/widgets/ZQNavBar.h"

#include <gtest/gtest.h>

#include "platform/ui/image.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZqNavigationBar.h"
#include "tests/src/app/widgets/widget_test_env.h"

namespace {

using widgets_test::WidgetTest;

// One recorder for both bars, with one handler per delegate type, keeping tags in tap order.
struct Taps : ZQNavBarDelegate, ZqNavigationBarDelegate {
  std::vector<int> tags;
  void onClick(ZQNavBar&, int tag) override { tags.push_back(tag); }
  void onClick(ZqNavigationBar&, int tag) override { tags.push_back(tag); }
};

class ZQNavBarTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    window->addSubview(bar);
    // Taps has two delegate bases; the cast hands the bar its ZQNavBarDelegate part.
    bar->setDelegate(std::static_pointer_cast<ZQNavBarDelegate>(taps));
  }
  // 320 points wide like the test screen, so the layouts below match until the screen width is
  // changed.
  std::shared_ptr<ZQNavBar> bar = ZQNavBar::create(ui::Rect(0, 20, 320, 44));
  std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

// Checks the bar's starting look: accent background, white middle title, the icon font on the
// left, and three parts that have no frame yet.
TEST_F(ZQNavBarTest, StartsInTheAccentColourWithTheIconFontOnTheLeft) {
  EXPECT_EQ(bar->backgroundColor(), *ZQColor::ColorWithString("35cdef"));
  EXPECT_EQ(bar->middleView()->titleColorForState(ui::kControlStateNormal), ui::Color::whiteColor());
  EXPECT_EQ(bar->leftView()->titleLabel()->font().fontName, ZQFont::kIconFontName);
  EXPECT_EQ(bar->middleView()->titleLabel()->font().pointSize, 18);
  EXPECT_EQ(bar->subviews().size(), 3u);
  for (const auto& part : bar->subviews())
    EXPECT_EQ(part->frame(), ui::Rect()) << "parts start with no frame";
}

TEST_F(ZQNavBarTest, TextPartsAreLaidOutAgainstTheScreenWidth) {
  bar->setMiddleTitle("0123456789");  // 100 points wide
  bar->setLeftTitle(ZQFont::kBackGlyph);
  bar->setRightTitle("完成");
  // Every part is 36 high at y 4 in the 44-point bar. The middle part is its text plus 8, centred:
  // (320 - 108) / 2 = 106.
  EXPECT_EQ(bar->middleView()->frame(), ui::Rect(106, 4, 108, 36));
  // Left and right parts are exactly their text width, set 10 points in. The right part is at 320
  // - 10 - 20 = 290.
  EXPECT_EQ(bar->leftView()->frame(), ui::Rect(10, 4, 10, 36));
  EXPECT_EQ(bar->rightView()->frame(), ui::Rect(290, 4, 20, 36));
  EXPECT_EQ(bar->middleView()->currentTitle(), "0123456789");

  // The bar's own width does not count; the screen's does.
  device::Environment::shared().setScreen({375, 667, 2});
  bar->setRightTitle("完成");
  // With the 375-point screen: 375 - 10 - 20 = 345.
  EXPECT_EQ(bar->rightView()->frame(), ui::Rect(345, 4, 20, 36));

  // A missing title is kept as empty text.
  bar->setMiddleTitle(std::nullopt);
  EXPECT_EQ(bar->middleView()->currentTitle(), "");
  // An empty title still gets the 8-point padding, so x = (375 - 8) / 2 = 183.5.
  EXPECT_EQ(bar->middleView()->frame(), ui::Rect(183.5, 4, 8, 36));
}

TEST_F(ZQNavBarTest, ImagesTakeTheirFrameOnlyWithoutATitle) {
  auto image = ui::Image::imageNamed("defaultbg.png");  // 320 x 150
  ASSERT_TRUE(image);
  // The 320 by 150 image scaled to the 36-point height: width 76.8, so the right part starts at
  // 310 - 76.8 = 233.2.
  const double sw = 320.0 / 150.0 * 36;

  bar->setRightImage("defaultbg.png");
  const ui::Rect f = bar->rightView()->frame();
  EXPECT_NEAR(f.x(), 310 - sw, 1e-9);
  EXPECT_NEAR(f.width(), sw, 1e-9);
  EXPECT_EQ(f.y(), 4);
  EXPECT_EQ(f.height(), 36);
  EXPECT_EQ(bar->rightView()->backgroundImageForState(ui::kControlStateNormal), image);
  // A title set afterwards takes the text frame and keeps the image behind it.
  bar->setRightTitle("ok");
  // "ok" is 20 points wide, so the part sits at 320 - 10 - 20 = 290.
  EXPECT_EQ(bar->rightView()->frame(), ui::Rect(290, 4, 20, 36));
  EXPECT_EQ(bar->rightView()->backgroundImageForState(ui::kControlStateNormal), image);

  // An image set after a non-empty title does not move the part.
  bar->setLeftTitle("back", "defaultbg.png");
  // A title of 40 points at the left inset of 10.
  EXPECT_EQ(bar->leftView()->frame(), ui::Rect(10, 4, 40, 36));
  EXPECT_EQ(bar->leftView()->backgroundImageForState(ui::kControlStateNormal), image);

  // A missing name changes nothing; an unknown name clears the background colour only.
  bar->leftView()->setBackgroundColor(ui::Color::redColor());
  bar->setLeftImage(std::nullopt);
  EXPECT_EQ(bar->leftView()->backgroundColor(), ui::Color::redColor());
  bar->setLeftImage("no_such_image.png");
  EXPECT_TRUE(bar->leftView()->backgroundColor().isClear());
  EXPECT_EQ(bar->leftView()->backgroundImageForState(ui::kControlStateNormal), image);
}

TEST_F(ZQNavBarTest, TitleColoursComeFromHexTextAndAMissingTextChangesNothing) {
  // The text is parsed as hex colour text. A missing text keeps the previous colour.
  bar->setRigTitleColor("ff0000");
  EXPECT_EQ(bar->rightView()->titleColorForState(ui::kControlStateNormal), ui::Color::redColor());
  bar->setRigTitleColor(std::nullopt);
  EXPECT_EQ(bar->rightView()->titleColorForState(ui::kControlStateNormal), ui::Color::redColor());
}

TEST_F(ZQNavBarTest, TapsReachTheDelegateWithThePartsTag) {
  bar->setMiddleTitle("标题");
  bar->setLeftTitle(ZQFont::kBackGlyph);
  bar->setRightTitle("完成");
  driver.tap(*bar->leftView());
  driver.tap(*bar->middleView());
  driver.tap(*bar->rightView());
  // The left part reports 1, the middle 0 and the right 2.
  EXPECT_EQ(taps->tags, (std::vector<int>{1, 0, 2}));

  // A delegate that does not handle taps, or none at all: nothing happens.
  auto silent = std::make_shared<ZQNavBarDelegate>();
  bar->setDelegate(silent);
  driver.tap(*bar->leftView());
  taps.reset();
  bar->setDelegate({});
  // With no delegate the tap is still taken by the driver.
  EXPECT_TRUE(driver.tap(*bar->rightView()));
}

TEST_F(ZQNavBarTest, DelegateIsNotKeptAlive) {
  // Dropping the test's only pointer must expire the delegate, which shows the bar holds no strong
  // reference to it.
  std::weak_ptr<Taps> weak = taps;
  taps.reset();
  EXPECT_TRUE(weak.expired());
  bar->setMiddleTitle("x");
  driver.tap(*bar->middleView());  // must not reach a gone delegate
}

// ---- ZqNavigationBar

class ZqNavigationBarTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    window->addSubview(bar);
    bar->setDelegate(std::static_pointer_cast<ZqNavigationBarDelegate>(taps));
  }
  // Taps at window y 42, which is y 22 inside the bar, its vertical middle. Only the tags from
  // these taps are returned.
  std::vector<int> tapAt(std::initializer_list<double> xs) {
    taps->tags.clear();
    for (double x : xs) driver.tap(ui::Point{x, 42});
    return taps->tags;
  }
  std::shared_ptr<ZqNavigationBar> bar = ZqNavigationBar::create(ui::Rect(0, 20, 320, 44));
  std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

TEST_F(ZqNavigationBarTest, TapsAreToldByPosition) {
  // Without right text or icon: back, the 50-80 area, the title, and nothing elsewhere.
  EXPECT_EQ(tapAt({10, 60, 160, 300, 47, 90}), (std::vector<int>{0, 3, 2}));
  bar->setRightButton("保存");  // 20 points: 290 ... 310
  // Both edges, 290 and 310, count as hits; 285 is outside.
  EXPECT_EQ(tapAt({300, 290, 310, 285}), (std::vector<int>{1, 1, 1}));
  bar->setRightButton(std::nullopt);
  bar->setRightButtonImage("defaultbg.png");  // 280 ... 310
  // The image area runs from 280 to 310, so 281 hits and 312 misses.
  EXPECT_EQ(tapAt({281, 312}), (std::vector<int>{1}));
  // A double tap does not count.
  taps->tags.clear();
  // The second argument makes this a two-tap touch, which the bar ignores.
  driver.tap(ui::Point{10, 42}, 2);
  EXPECT_TRUE(taps->tags.empty());
}

TEST_F(ZqNavigationBarTest, DrawsChevronTitleAndHairlineAsAsked) {
  // Forces a redraw and returns the recorded drawing as text lines, one per operation.
  auto draw = [&] {
    bar->setNeedsDisplay();
    bar->displayIfNeeded();
    return bar->drawing().describe();
  };
  auto has = [](const std::vector<std::string>& ops, const std::string& line) {
    return std::find(ops.begin(), ops.end(), line) != ops.end();
  };
  bar->setTitle("标题");
  auto ops = draw();
  EXPECT_FALSE(has(ops, "moveTo 21 13")) << "no chevron by default";
  // The hairline path starts at y 43.4, inside the bar's 44-point height.
  EXPECT_TRUE(has(ops, "moveTo 0 43.4")) << "the hairline is on by default";
  bar->setBackVisible(true);
  bar->setLineVisible(false);
  ops = draw();
  EXPECT_TRUE(has(ops, "moveTo 21 13"));
  EXPECT_FALSE(has(ops, "moveTo 0 43.4"));
  // The title, 20 points wide, centred.
  bool titleFound = false;
  for (const auto& op : bar->drawing().ops())
    if (op.kind == ui::Context::Op::DrawText && op.text == "标题") {
      titleFound = true;
      // The 20-point title is centred in the bar: x = (320 - 20) / 2 = 150 and y = (44 - 20) / 2 =
      // 12.
      EXPECT_EQ(ui::Rect(op.n[0], op.n[1], op.n[2], op.n[3]), ui::Rect(150, 12, 20, 20));
    }
  EXPECT_TRUE(titleFound);
}

}  // namespace
