// The widgets rendered as the screen shows them, with the real fonts (the system font and the
// package's icon font). The test checks colours at known points; with LW_WIDGET_SHOTS_DIR set it
// also writes one PNG per widget there, for a look by eye.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "platform/device/environment.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "src/app/widgets/ZQAdsView.h"
#include "src/app/widgets/ZQButton.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQNavBar.h"
#include "src/app/widgets/ZQTabBar.h"
#include "src/app/widgets/ZqCategoryView.h"
#include "src/app/widgets/ZqNavigationBar.h"

namespace {

// Does not build on WidgetTest, so text is measured and drawn with the real fonts rather than the
// ten-point measurer.
class WidgetScreenshotTest : public testing::Test {
 protected:
  void SetUp() override {
    // Resets the shared device environment first, so each test starts from a fresh phone.
    device::Environment::shared().reset();
    window->setBackgroundColor(ui::Color::whiteColor());
    window->makeKeyAndVisible();
  }
  // The widget's own picture at scale 1, also written out when asked for.
  ui::ImagePtr shot(ui::View& view, const std::string& name) {
    // Runs pending work first, so both the written file and the returned picture show the
    // laid-out, drawn view.
    driver.runPending();
    // A file is written only when this variable is set; a failed write fails the test.
    if (const char* dir = std::getenv("LW_WIDGET_SHOTS_DIR")) {
      EXPECT_TRUE(ui::writeScreenshotPNG(view, std::string(dir) + "/" + name + ".png"));
    }
    // At scale 1 a pixel coordinate equals a point in the view, so the positions below are view
    // points.
    auto image = ui::snapshotView(view, 1);
    EXPECT_TRUE(image);
    return image;
  }
  // Dereferences the parsed colour, so it is used only with hex strings that parse.
  static ui::Color hex(const char* text) { return *ZQColor::ColorWithString(text); }
  // Compares red, green and blue within 0.02 each and ignores alpha, which allows for rounding in
  // the rendered pixels.
  static bool near(ui::Color a, ui::Color b) {
    return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 &&
           std::abs(a.blue - b.blue) < 0.02;
  }

  base::VirtualClock clock;
  ui::TestDriver driver;
  std::shared_ptr<ui::Window> window = ui::Window::create();
};

TEST_F(WidgetScreenshotTest, TitleBars) {
  auto bar = ZQNavBar::create(ui::Rect(0, 20, 320, 44));
  bar->setMiddleTitle("网速测试");
  bar->setLeftTitle(ZQFont::kBackGlyph);
  bar->setRightTitle("完成");
  window->addSubview(bar);
  auto image = shot(*bar, "ZQNavBar");
  // (100, 40) lies near the bottom of the 44-point bar, away from the title text.
  EXPECT_TRUE(near(image->colorAtPixel(100, 40), hex("35cdef")));
  // The back glyph draws white strokes inside the left part.
  const ui::Rect left = bar->leftView()->frame();
  bool white = false;
  // One white pixel anywhere inside the left part is enough.
  for (int y = static_cast<int>(left.minY()); y < left.maxY(); ++y)
    for (int x = static_cast<int>(left.minX()); x < left.maxX(); ++x)
      white |= near(image->colorAtPixel(x, y), ui::Color::whiteColor());
  EXPECT_TRUE(white) << "the icon font's back arrow is drawn";

  auto drawn = ZqNavigationBar::create(ui::Rect(0, 80, 320, 44));
  drawn->setTitle("标题");
  drawn->setBackVisible(true);
  drawn->setRightButton("保存");
  window->addSubview(drawn);
  image = shot(*drawn, "ZqNavigationBar");
  // (14, 22) is at the vertical middle of the 44-point bar, near its left edge.
  EXPECT_TRUE(near(image->colorAtPixel(14, 22), ui::Color::redColor())) << "the chevron";
  // y 43 is the bar's last row.
  EXPECT_FALSE(near(image->colorAtPixel(100, 43), ui::Color::whiteColor())) << "the hairline";
  EXPECT_TRUE(near(image->colorAtPixel(100, 30), ui::Color::whiteColor()));
}

TEST_F(WidgetScreenshotTest, BannerTabBarCategoryBarAndButton) {
  auto banner = ZQAdsView::create(ui::Rect(0, 0, 320, 150));
  window->addSubview(banner);
  banner->setTextVisible(true);
  banner->setData({"defaultbg.png", "tab_nav_select.png"}, std::vector<std::string>{"第一页", "第二页"});
  auto image = shot(*banner, "ZQAdsView");
  // (20, 20) is on the first page.
  EXPECT_TRUE(near(image->colorAtPixel(20, 20), hex("ececec"))) << "the placeholder page";

  auto tabs = ZQTabBar::create(ui::Rect(0, 518, 320, 50));
  window->addSubview(tabs);
  tabs->setData(
      std::vector<std::string>{"连接", "导航", "发现", "个人"},
      {"tab_network_normal.png", "tab_nav_normal.png", "tab_find_normal.png", "tab_user_normal.png"},
      {"tab_network_select.png", "tab_nav_select.png", "tab_find_select.png", "tab_user_select.png"});
  tabs->setBackgroundImage("tab_background.png");
  tabs->setSelectTag(1);
  image = shot(*tabs, "ZQTabBar");
  // Row 0 of the tab bar is the background image's first row.
  EXPECT_TRUE(near(image->colorAtPixel(120, 0), hex("d4d4d4"))) << "the background image's top line";

  auto category = ZqCategoryView::create(ui::Rect(0, 200, 320, 40));
  window->addSubview(category);
  category->setData({"全部", "热门", "最新"});
  category->setSelectItem(1);
  image = shot(*category, "ZqCategoryView");
  // At 320 wide the second segment spans x 110 to 210, so (115, 8) lies just inside its left end,
  // below the 5-point inset.
  EXPECT_TRUE(near(image->colorAtPixel(115, 8), hex("fc3d39"))) << "the selected segment";
  // (15, 30) lies in the first segment, x 10 to 110, which is not selected.
  EXPECT_TRUE(near(image->colorAtPixel(15, 30), ui::Color::whiteColor())) << "an unselected segment";

  auto button = ZQButton::create(ui::Rect(20, 300, 280, 44));
  button->layer().cornerRadius = 6;
  button->setTopColor(hex("35cdef"), hex("068fbb"));
  button->setTitle("邀请好友", ui::kControlStateNormal);
  window->addSubview(button);
  image = shot(*button, "ZQButton");
  // The strip covers 44 - 3 = 41 to 44, so y 42 lies in it at the button's horizontal middle.
  EXPECT_TRUE(near(image->colorAtPixel(140, 42), hex("068fbb"))) << "the 3-point strip";
  EXPECT_TRUE(near(image->colorAtPixel(10, 20), hex("35cdef"))) << "the face";
}

}  // namespace
