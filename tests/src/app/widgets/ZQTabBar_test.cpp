/*
 * Tests ZQTabBar through its view tree and its delegate. The fixture puts a 320 by 50 bar in the
 * window, sets a recording delegate, and gives it four titles with normal and selected icon names.
 * Each test then finds items by tag. styles() turns the bar's look into one letter per item, so a
 * selection can be checked as a short string. Taps arrive through the test driver, and Taps
 * records them, which shows that setSelectTag changes only the look and never reports.
 */
#include "src/app/widgets/ZQTabBar.h"

#include <gtest/gtest.h>

#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "src/app/widgets/ZQColor.h"
#include "tests/src/app/widgets/widget_test_env.h"

namespace {

using widgets_test::WidgetTest;

// Records every index the bar reports, in order, so a test can tell a tap from a selection made by
// code.
struct Taps : ZQTabBarDelegate {
  std::vector<int> items;
  void tabBar(ZQTabBar&, int index) override { items.push_back(index); }
};

const std::vector<std::string> kNormal = {"tab_network_normal.png", "tab_nav_normal.png",
                                          "tab_find_normal.png", "tab_user_normal.png"};
const std::vector<std::string> kSelect = {"tab_network_select.png", "tab_nav_select.png",
                                          "tab_find_select.png", "tab_user_select.png"};

class ZQTabBarTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    window->addSubview(bar);
    bar->setDelegate(taps);
    bar->setData(std::vector<std::string>{"连接", "导航", "发现", "个人"}, kNormal, kSelect);
  }
  // Items are looked up by tag, so item(2) is the subview tagged kItemTag + 2.
  std::shared_ptr<ui::View> item(int i) { return bar->viewWithTag(ZQTabBar::kItemTag + i); }
  // "s" for a selected-looking item, "n" for a normal one, per item.
  std::string styles() {
    std::string out;
    for (int i = 0; i < bar->itemCount(); ++i) {
      auto icon = std::static_pointer_cast<ui::ImageView>(item(i)->viewWithTag(ZQTabBar::kIconTag));
      auto label = std::static_pointer_cast<ui::Label>(item(i)->viewWithTag(ZQTabBar::kTitleTag));
      // An item counts as "s" only when both its icon and its title colour match the selected
      // pair. It counts as "n" only when both match the normal pair. Any mix gives "?", so an item
      // that is only half updated fails the comparison.
      const bool selIcon = icon->image() == ui::Image::imageNamed(kSelect[i]);
      const bool norIcon = icon->image() == ui::Image::imageNamed(kNormal[i]);
      const bool selText = label->textColor() == *ZQColor::ColorWithString("35cdef");
      const bool norText = label->textColor() == *ZQColor::ColorWithString("8a8a8a");
      out += selIcon && selText ? "s" : norIcon && norText ? "n" : "?";
    }
    return out;
  }
  // Four items across this 320-point width give the 80-point item width checked below.
  std::shared_ptr<ZQTabBar> bar = ZQTabBar::create(ui::Rect(0, 518, 320, 50));
  std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

TEST_F(ZQTabBarTest, LaysOutOneItemPerIconWithTitlesUnderTheIcons) {
  EXPECT_EQ(bar->itemCount(), 4);
  // Item 2 starts at 2 * 80 = 160. Its 24-point icon is centred, (80 - 24) / 2 = 28. Its
  // two-character title measures 20 points, so it sits at (80 - 20) / 2 = 30.
  EXPECT_EQ(item(2)->frame(), ui::Rect(160, 0, 80, 50));
  EXPECT_EQ(item(2)->viewWithTag(ZQTabBar::kIconTag)->frame(), ui::Rect(28, 3, 24, 24));
  EXPECT_EQ(item(2)->viewWithTag(ZQTabBar::kTitleTag)->frame(), ui::Rect(30, 30, 20, 20));
  // The first item starts selected before any tap.
  EXPECT_EQ(styles(), "snnn");
  EXPECT_EQ(bar->backgroundColor(), ui::Color::whiteColor());

  // Titles that do not match the icons one to one are left out.
  bar->setData(std::vector<std::string>{"one"}, kNormal, kSelect);
  // One title against four icons.
  EXPECT_FALSE(item(0)->viewWithTag(ZQTabBar::kTitleTag));
  // With no titles and no icons, nothing is left in the bar, not even an empty item.
  bar->setData(std::nullopt, {}, {});
  EXPECT_TRUE(bar->subviews().empty());
}

TEST_F(ZQTabBarTest, TapSelectsAndTellsSetSelectTagOnlySelects) {
  driver.tap(*item(3));
  EXPECT_EQ(taps->items, (std::vector<int>{3}));
  EXPECT_EQ(bar->selectedIndex(), 3);
  EXPECT_EQ(styles(), "nnns");

  bar->setSelectTag(1);
  EXPECT_EQ(styles(), "nsnn");
  EXPECT_EQ(taps->items.size(), 1u) << "selecting by code tells nobody";
  // 4 is one past the last index and -1 is below the first, so both must leave item 1 selected and
  // its look unchanged.
  for (int bad : {4, -1}) {
    bar->setSelectTag(bad);
    EXPECT_EQ(bar->selectedIndex(), 1);
    EXPECT_EQ(styles(), "nsnn");
  }
}

TEST_F(ZQTabBarTest, BackgroundImageLiesBehindTheItems) {
  bar->setBackgroundImage("tab_background.png");
  // Set a second time on purpose, to check that the background view is reused.
  bar->setBackgroundImage("tab_background.png");
  // Four items plus the single background view.
  ASSERT_EQ(bar->subviews().size(), 5u) << "one background view, however often set";
  EXPECT_EQ(bar->subviews().front()->tag(), ZQTabBar::kBackgroundTag);
  EXPECT_TRUE(bar->backgroundColor().isClear());
  EXPECT_EQ(driver.tap(*item(0)), item(0)) << "taps still reach the items";
}

}  // namespace
