/*
 * Tests the ad banner, a horizontal scroll strip of image pages built from entry names. The strip
 * holds a copy of the last entry before the first and a copy of the first after the last, plus a
 * page control and optional titles. A 2 s timer, driven by the test driver's clock, advances the
 * pages; swipes set its direction, taps go to a delegate, and URL entries are read through the
 * image cache. Each test puts the banner in the window with its delegate set, then calls build()
 * to fill the strip before checking it.
 */
#include "src/app/widgets/ZQAdsView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/sandbox.h"
#include "platform/base/strings.h"
#include "platform/ui/image_view.h"
#include "src/ZqUtils/KKImageCache.h"
#include "tests/src/app/widgets/widget_test_env.h"
#include "tests/support/temp_dir.h"

namespace {

using widgets_test::WidgetTest;

// Keeps each index the banner reports on a tap, in the order the taps happen.
struct Taps : ZQAdsViewDelegate {
  std::vector<int> indexes;
  void ZqAdsView(ZQAdsView&, int index) override { indexes.push_back(index); }
};

class ZQAdsViewTest : public WidgetTest {
 protected:
  // Every expected frame and offset is a multiple of these. Page i sits at x = i * W, so offset W
  // is the real first page.
  static constexpr double W = 320, H = 150;

  void SetUp() override {
    WidgetTest::SetUp();
    window->addSubview(banner);
    banner->setDelegate(taps);
  }
  // Sets the entries, then runs the driver's pending work before the test reads the strip.
  void build(const std::vector<std::string>& entries, std::optional<std::vector<std::string>> titles = {}) {
    banner->setData(entries, titles);
    driver.runPending();
  }
  // The strip's horizontal scroll position. With three entries, W is the real first page and 3 * W
  // is the real last.
  double offset() const { return banner->scrollView()->contentOffset().x; }
  // Into the middle of the next 2 s interval, past the tick's 0.3 s slide.
  void tick() { driver.advance(2.0); }

  // The banner starts 100 points down the window, so window point (160, 160) is 60 points into its
  // first visible page.
  std::shared_ptr<ZQAdsView> banner = ZQAdsView::create(ui::Rect(0, 100, W, H));
  std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

// Three entries a, b, c give five pages: c, a, b, c, a. They are tagged 0 to 4 and the strip opens
// on page 1. The indicator is 70 by 20 and sits at y = 150 - 20 = 130, centred at x = 160 - 35 =
// 125.
TEST_F(ZQAdsViewTest, BuildsTheExtendedPageListOnTheFirstRealPage) {
  build({"tab_nav_normal.png", "tab_find_normal.png", "tab_user_normal.png"});
  EXPECT_EQ(banner->imageArray(),
            (std::vector<std::string>{"tab_user_normal.png", "tab_nav_normal.png", "tab_find_normal.png",
                                      "tab_user_normal.png", "tab_nav_normal.png"}));
  const auto& pages = banner->scrollView()->subviews();
  ASSERT_EQ(pages.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pages[i]->tag(), i);
    EXPECT_EQ(pages[i]->frame(), ui::Rect(i * W, 0, W, H));
  }
  EXPECT_EQ(std::static_pointer_cast<ui::ImageView>(pages[1])->image(),
            ui::Image::imageNamed("tab_nav_normal.png"));
  EXPECT_EQ(banner->scrollView()->contentSize(), (ui::Size{5 * W, H}));
  EXPECT_EQ(offset(), W);
  EXPECT_EQ(banner->pageControl()->numberOfPages(), 3);
  EXPECT_EQ(banner->pageControl()->currentPage(), 0);
  EXPECT_EQ(banner->pageControl()->frame(), ui::Rect(W / 2 - 35, H - 20, 70, 20)) << "centred";
  EXPECT_TRUE(banner->isRunning());
  EXPECT_FALSE(banner->noteTitle()) << "no title label unless asked";

  banner->setAlign(1);
  EXPECT_EQ(banner->pageControl()->frame().x(), 10);
  banner->setAlign(2);
  // Right alignment: 320 - 70 - 10 = 240.
  EXPECT_EQ(banner->pageControl()->frame().x(), W - 70 - 10);

  // Building again leaves only the new pages.
  build({"tab_nav_select.png", "tab_find_select.png"});
  // Two entries give four pages: the last copy, the two entries, and the first copy.
  EXPECT_EQ(banner->scrollView()->subviews().size(), 4u);
  EXPECT_EQ(banner->pageControl()->numberOfPages(), 2);
  EXPECT_EQ(banner->pageControl()->frame().x(), W - 70 - 10) << "the first indicator frame stays";
}

TEST_F(ZQAdsViewTest, TicksEveryTwoSecondsAndWrapsForwards) {
  banner->setTextVisible(true);  // before the pages: the label still lands in the strip
  build({"a", "b", "c"}, std::vector<std::string>{"A", "B", "C"});
  ASSERT_TRUE(banner->noteTitle());
  EXPECT_EQ(banner->noteTitle()->text(), "A");
  EXPECT_TRUE(ui::TestDriver::isVisible(*banner->noteTitle()));
  EXPECT_EQ(banner->noteTitle()->superview()->tag(), ZQAdsView::kStripTag);

  // Nothing moves at 1.9 s. By 2.4 s the first tick at 2.0 s has finished its slide.
  driver.advance(1.9);
  EXPECT_EQ(offset(), W) << "not yet";
  driver.advance(0.5);
  EXPECT_EQ(offset(), 2 * W);
  EXPECT_EQ(banner->pageControl()->currentPage(), 1);
  EXPECT_EQ(banner->noteTitle()->text(), "B");
  tick();
  EXPECT_EQ(offset(), 3 * W);
  EXPECT_EQ(banner->noteTitle()->text(), "C");
  // From the real last page the banner jumps to the copy of it at 0 and slides on to the real first.
  driver.advance(1.65);  // the tick lands 0.05 s before this returns
  EXPECT_LT(offset(), W) << "sliding from the copy at 0";
  driver.advance(0.35);
  EXPECT_EQ(offset(), W);
  // The page index counts in the five-page list (1 is the real first), while the page control
  // counts only the real pages (0).
  EXPECT_EQ(banner->currentPageIndex(), 1);
  EXPECT_EQ(banner->pageControl()->currentPage(), 0);
  EXPECT_EQ(banner->noteTitle()->text(), "A");
}

// A single entry becomes a, a, a, so every tick runs the wrap path. The pauses 2.05, then 2.4 +
// 1.65 = 4.05 and so on land just past each tick.
TEST_F(ZQAdsViewTest, OneEntryJumpsToTheCopyAndSlidesBackEveryTick) {
  build({"a"});
  EXPECT_EQ(banner->imageArray(), (std::vector<std::string>{"a", "a", "a"}));
  EXPECT_EQ(banner->pageControl()->numberOfPages(), 1);
  for (int i = 0; i < 3; ++i) {
    driver.advance(i == 0 ? 2.05 : 1.65);  // just past a tick
    EXPECT_LT(offset(), W) << "sliding from the copy at 0";
    driver.advance(0.35);
    EXPECT_EQ(offset(), W);
  }
}

TEST_F(ZQAdsViewTest, SwipeBackFromTheFirstPageEndsOnTheLastAndTurnsTheTicksBackwards) {
  build({"a", "b", "c"});
  const auto& scroll = *banner->scrollView();
  // A drag of 120 points right from offset W lands on page 0, the copy of the last entry.
  driver.drag(*banner->scrollView(), ui::Point{120, 0});  // the finger moves right: earlier pages
  EXPECT_EQ(scroll.contentOffset().x, 3 * W) << "from the copy at 0 to the real last page";
  EXPECT_TRUE(banner->isBack());
  EXPECT_EQ(banner->pageControl()->currentPage(), 2);
  // The tick at 2.0 s moves backwards to page 2. The tick at 4.5 s reaches W, and the one at 6.5 s
  // wraps.
  driver.advance(2.5);
  EXPECT_EQ(offset(), 2 * W);
  tick();
  EXPECT_EQ(offset(), W);
  // Backwards from the real first page: to the copy of the first page, then slide to the real last.
  tick();
  EXPECT_EQ(offset(), 3 * W);
  EXPECT_EQ(banner->currentPageIndex(), 3);

  // A swipe forwards from the real last page ends on the real first and turns the ticks forwards.
  driver.drag(*banner->scrollView(), ui::Point{-120, 0});
  EXPECT_EQ(offset(), W);
  EXPECT_FALSE(banner->isBack());
  driver.advance(2.5);
  EXPECT_EQ(offset(), 2 * W);
}

TEST_F(ZQAdsViewTest, DraggingHoldsTheTimer) {
  build({"a", "b"});
  // While the drag is held the timer stays stopped: 5 s would hold two ticks, and the offset does
  // not change.
  banner->scrollView()->beginDragging();
  EXPECT_FALSE(banner->isRunning());
  driver.advance(5);
  EXPECT_EQ(offset(), W);
}

TEST_F(ZQAdsViewTest, TapReportsThePagesIndexInTheExtendedList) {
  build({"a", "b", "c"});
  // The tap lands on the real first page, so it reports 1. After the tick it reports 2.
  driver.tap(ui::Point{160, 160});
  driver.advance(2.5);
  driver.tap(ui::Point{10, 110});
  EXPECT_EQ(taps->indexes, (std::vector<int>{1, 2}));
  // The delegate's only strong owner is dropped here, so the next tap must have no effect.
  taps.reset();
  driver.tap(ui::Point{160, 160});  // the delegate is gone: nothing, no crash
}

TEST_F(ZQAdsViewTest, UrlEntriesComeThroughTheImageCache) {
  // A cached answer for the URL means the page shows without any download.
  testsupport::TempDir dir("lw-ads");
  // Points the sandbox at a temp dir so the cache entry written below lands there. The root is
  // reset at the end.
  base::sandbox::setRoot(dir.str());
  auto& cache = KKImageCache::sharedImageCache();
  auto bytes =
      base::files::read(*base::Bundle::mainBundle()->pathForResource("images/tab_nav_select", "png"));
  ASSERT_TRUE(bytes);
  const std::string url = "http://127.0.0.1:9/ad.png";
  // The cache key comes from the percent-escaped URL, the same form the banner must look up.
  cache.storeImage(*bytes, cache.obtainFileNameKey(base::percentEscape(url)));
  build({url, "tab_find_normal.png"});
  // Page 1 is the real first page, which is the URL entry.
  auto page = std::static_pointer_cast<ui::ImageView>(banner->scrollView()->subviews()[1]);
  ASSERT_TRUE(page->image());
  EXPECT_EQ(page->image()->size(), (ui::Size{48, 48}));
  EXPECT_EQ(page->contentMode(), ui::ContentMode::ScaleToFill);
  cache.clearMemory();
  base::sandbox::setRoot("");
}

TEST_F(ZQAdsViewTest, TimerStopsWithTheBanner) {
  build({"a", "b"});
  std::weak_ptr<ZQAdsView> weak = banner;
  // Removing the banner from the window and dropping the fixture's pointer leaves no owner. The
  // later 4 s, two ticks' worth, must then pass with the banner gone.
  banner->removeFromSuperview();
  banner.reset();
  EXPECT_TRUE(weak.expired()) << "the timer does not keep the banner";
  driver.advance(4);
}

}  // namespace
