// Screenshots, text measuring and fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/window.h"
#include "tests/support/temp_dir.h"

namespace ui {
namespace {

// Each channel may differ by tolerance; the default 0.02 allows about five steps out of 255.
bool sameColor(Color a, Color b, double tolerance = 0.02) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

// A pixel at a point of the screenshot (scale 2).
Color at(const Image& shot, double x, double y) {
  // Point (x, y) maps to pixel (2x, 2y), truncated, so 100.5 points lands on pixel 201.
  return shot.colorAtPixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
}

// Fills far outside its own bounds and strokes a circle of radius 30 centred at (50, 50) with a
// 4-point line. A screenshot can then show both the clip to the view's bounds and the arc itself.
class Ring : public View {
 public:
  using View::View;
  void drawRect(Context& ctx, const Rect&) override {
    // Far larger than the view: only its bounds may show it.
    ctx.setFillColor(Color::greenColor());
    ctx.fillRect(Rect(-500, -500, 1000, 1000));
    ctx.setStrokeColor(Color::blackColor());
    ctx.setLineWidth(4);
    ctx.beginPath();
    ctx.addArc(50, 50, 30, 0, 2 * M_PI, false);
    ctx.strokePath();
  }
};

TEST(RenderTest, ScreenshotHasTheScreenSizeAndTheColoursOfTheTree) {
  base::VirtualClock clock;
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  auto bar = View::create(Rect(0, 20, 320, 44));
  bar->setBackgroundColor(Color::colorWithRed(0x35 / 255.0, 0xcd / 255.0, 0xef / 255.0, 1));
  window->addSubview(bar);
  auto card = View::create(Rect(20, 100, 200, 100));
  card->setBackgroundColor(Color::redColor());
  card->layer().cornerRadius = 20;
  card->layer().borderWidth = 2;
  card->layer().borderColor = Color::blueColor();
  window->addSubview(card);
  auto ring = std::make_shared<Ring>(Rect(100, 300, 100, 100));
  window->addSubview(ring);
  auto title = Label::create(Rect(0, 20, 320, 44));
  title->setText("小翎WiFi");
  title->setTextColor(Color::whiteColor());
  title->setTextAlignment(TextAlignment::Center);
  title->setFont(Font::systemFontOfSize(18));
  window->addSubview(title);
  window->makeKeyAndVisible();

  testsupport::TempDir dir("lw-ui-shot");
  std::string path = dir / "shot.png";
  ASSERT_TRUE(TestDriver().screenshot(path));
  auto shot = Image::imageWithContentsOfFile(path);
  ASSERT_TRUE(shot);
  // 640 x 1136 pixels is the 320 x 568 point screen at scale 2.
  EXPECT_EQ(shot->pixelWidth(), 640);
  EXPECT_EQ(shot->pixelHeight(), 1136);
  EXPECT_TRUE(sameColor(at(*shot, 5, 5), Color::whiteColor()));
  EXPECT_TRUE(sameColor(at(*shot, 5, 30), bar->backgroundColor()));
  EXPECT_TRUE(sameColor(at(*shot, 120, 150), Color::redColor()));
  // (21, 101) is one point inside the card's top-left corner. With a corner radius of 20 that
  // point lies outside the rounded shape, so the window's white shows there.
  EXPECT_TRUE(sameColor(at(*shot, 21, 101), Color::whiteColor())) << "outside the rounded corner";
  // y 100.5 is pixel 201, half a point below the card's top edge at 100, which lies within the
  // 2-point border.
  EXPECT_TRUE(sameColor(at(*shot, 120, 100.5), Color::blueColor(), 0.1)) << "the border";
  // The ring view starts at x 100, its centre is 50 points in, and its radius is 30, giving 180.
  // The y is 300 + 50 = 350.
  EXPECT_TRUE(sameColor(at(*shot, 180, 350), Color::blackColor(), 0.1)) << "the drawRect arc at x = 100+80";
  EXPECT_TRUE(sameColor(at(*shot, 150, 350), Color::greenColor())) << "inside the ring";
  // x 95 is left of the ring view's edge at 100, where the green fill would reach without a clip.
  EXPECT_TRUE(sameColor(at(*shot, 95, 350), Color::whiteColor()))
      << "drawRectDrawingIsClippedToTheViewsBounds";
  // The title is drawn: some pixels of the bar are (near) white.
  int white = 0;
  // Counting near-white pixels in 120 x 25 points of the bar shows that the centred white title
  // was drawn, without depending on glyph shapes.
  for (int x = 100; x < 220; ++x)
    for (int y = 30; y < 55; ++y) white += sameColor(at(*shot, x, y), Color::whiteColor(), 0.2);
  EXPECT_GT(white, 20);
}

TEST(RenderTest, TheScreenShowsEveryWindowAtItsFrameByLevelThenShowingOrder) {
  base::VirtualClock clock;
  auto coloured = [](Rect frame, Color colour, double level) {
    auto w = std::make_shared<Window>(frame);
    w->setBackgroundColor(colour);
    w->setWindowLevel(level);
    return w;
  };
  auto app = coloured(Rect(0, 0, 320, 568), Color::whiteColor(), kWindowLevelNormal);
  auto alert = coloured(Rect(0, 400, 320, 100), Color::blueColor(), kWindowLevelAlert);
  auto kit = coloured(Rect(160, 0, 160, 568), Color::redColor(), kWindowLevelNormal);
  app->makeKeyAndVisible();
  alert->makeKeyAndVisible();
  kit->makeKeyAndVisible();  // shown last: above the app, still below the higher level
  // Making app key again after kit was shown must not lift app above kit; order follows level and
  // then showing order.
  app->makeKeyWindow();

  testsupport::TempDir dir("lw-ui-screen");
  ASSERT_TRUE(TestDriver().screenshot(dir / "screen.png"));
  auto screen = Image::imageWithContentsOfFile(dir / "screen.png");
  ASSERT_TRUE(screen);
  // At (250, 100) app and kit overlap; at (250, 450) all three windows overlap.
  EXPECT_TRUE(sameColor(at(*screen, 50, 100), Color::whiteColor())) << "the app's window";
  EXPECT_TRUE(sameColor(at(*screen, 250, 100), Color::redColor())) << "the later window over the app's";
  EXPECT_TRUE(sameColor(at(*screen, 250, 450), Color::blueColor())) << "the higher level over both";

  // A driver of one window still shows that window alone.
  ASSERT_TRUE(TestDriver(app).screenshot(dir / "app.png"));
  auto alone = Image::imageWithContentsOfFile(dir / "app.png");
  ASSERT_TRUE(alone);
  // TestDriver(app) draws app alone, so the spot where alert and kit cover the screen is white
  // here.
  EXPECT_TRUE(sameColor(at(*alone, 250, 450), Color::whiteColor()));
  alert->setHidden(true);
  kit->setHidden(true);
}

// A one-line label shorter than its font (an 18-point status line in a 14-point label) shows the
// whole line centred on it, as the phone does, instead of clipping the glyphs' lower strokes.
TEST(RenderTest, ALineTallerThanItsLabelIsCentredAndWhole) {
  base::VirtualClock clock;
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  auto label = Label::create(Rect(20, 200, 280, 14));
  label->setFont(Font::systemFontOfSize(18));
  label->setTextAlignment(TextAlignment::Center);
  label->setText("点击按钮上网");
  window->addSubview(label);
  window->makeKeyAndVisible();
  auto shot = snapshotScreen(2);
  ASSERT_TRUE(shot);
  // Scans the rows from 180 to 234 points. A pixel with red below 0.5 counts as ink, and the row
  // scan stops at the first one. top is the first row with ink and bottom is the last.
  int top = -1, bottom = -1;
  for (int y = 180 * 2; y < 234 * 2; ++y)
    for (int x = 20 * 2; x < 300 * 2; ++x)
      if (shot->colorAtPixel(x, y).red < 0.5) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  ASSERT_GE(top, 0) << "no text drawn";
  // The label ends at 200 + 14 = 214 points, so ink below that shows the line is not clipped to
  // the label.
  EXPECT_GT(bottom / 2.0, 214) << "the lower strokes below the label's bottom are drawn";
  // (top + bottom) / 2 is the ink's centre in pixels, so dividing by 4 gives points. The label's
  // centre is 200 + 7 = 207.
  EXPECT_NEAR((top + bottom) / 4.0, 207, 2.5) << "the ink is centred on the label";
  window->setHidden(true);
}

// A navigation controller covers what lies below it: its view is white where its controller's view is
// clear, and the bar's colour reaches up under the status bar; the bar's buttons take its tint.
TEST(RenderTest, ANavigationControllerCoversTheScreenUpToTheTop) {
  base::VirtualClock clock;
  auto window = Window::create();
  window->setBackgroundColor(Color::redColor());
  auto page = std::make_shared<ViewController>();
  page->navigationItem()->setLeftBarButtonItem(
      BarButtonItem::create("关闭", BarButtonItemStyle::Bordered, {}));
  auto nav = NavigationController::create(page);
  const Color blue = Color::colorWithRed(0.1, 0.4, 0.9, 1);
  nav->navigationBar()->setBackgroundColor(blue);
  nav->setNavigationBarTintColor(Color::whiteColor());
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  auto shot = snapshotScreen(2);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(sameColor(at(*shot, 300, 10), blue)) << "under the status bar";
  EXPECT_TRUE(sameColor(at(*shot, 300, 40), blue)) << "the bar";
  // The page's view is clear, so white here shows the navigation controller's own covering colour
  // rather than the red window.
  EXPECT_TRUE(sameColor(at(*shot, 160, 300), Color::whiteColor())) << "not the window below";
  int white = 0;
  for (int x = 8; x < 72; ++x)
    for (int y = 27; y < 57; ++y) white += sameColor(at(*shot, x, y), Color::whiteColor(), 0.2);
  // White text in the left of the bar can only come from the bar button's title taking the white
  // tint, since the bar itself is blue.
  EXPECT_GT(white, 20) << "the bar button's title in the bar's tint";
  window->setHidden(true);
}

// The screen and a one-window driver both draw the newest alert: the screen dimmed around a light box
// centred on it, its title and message in dark text, a text field, and the buttons' blue titles.
TEST(RenderTest, AnAlertIsDrawnCentredOverTheDimmedScreen) {
  base::VirtualClock clock;
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  window->makeKeyAndVisible();
  auto alert = AlertView::create("分享成功", "您已经获得了10翎豆", {}, std::string("取消"), {"确定"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  alert->textFieldAtIndex(0)->setText("13800000000");
  alert->show();

  testsupport::TempDir dir("lw-ui-alert");
  // Both the whole-screen driver and a driver of the window alone must draw the alert over it.
  for (const auto& driver : {TestDriver(), TestDriver(window)}) {
    ASSERT_TRUE(driver.screenshot(dir / "alert.png"));
    auto shot = Image::imageWithContentsOfFile(dir / "alert.png");
    ASSERT_TRUE(shot);
    // Dimming over a white screen gives 0.6 grey.
    EXPECT_TRUE(sameColor(at(*shot, 5, 5), Color::colorWithWhite(0.6, 1))) << "the screen is dimmed";
    // The box: 270 points wide, centred; its edges are light, and its rows hold dark and blue pixels.
    EXPECT_GT(at(*shot, 160, 284).red, 0.9) << "the box at the screen's centre";
    // The box is 270 points wide and centred on 320, so it spans 25 to 295. x 22 is dimmed screen
    // and x 28 is inside the box.
    EXPECT_LT(at(*shot, 22, 284).red, 0.7) << "left of the box";
    EXPECT_GT(at(*shot, 28, 284).red, 0.9) << "inside the box's left edge";
    int dark = 0, blue = 0;
    for (int x = 25; x < 295; ++x)
      for (int y = 200; y < 370; ++y) {
        Color c = at(*shot, x, y);
        // dark counts near-black pixels from the text; blue counts strongly blue pixels with
        // little red, as in the buttons' titles.
        dark += c.red < 0.3 && c.green < 0.3 && c.blue < 0.3;
        blue += c.blue > 0.8 && c.red < 0.3;
      }
    EXPECT_GT(dark, 100) << "title, message and the field's text";
    EXPECT_GT(blue, 40) << "the buttons' titles";
  }
  // Dismissing without animation removes the alert at once, so the next screenshot has no dimming.
  alert->dismissWithClickedButtonIndex(0, false);
  ASSERT_TRUE(TestDriver().screenshot(dir / "gone.png"));
  auto gone = Image::imageWithContentsOfFile(dir / "gone.png");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(sameColor(at(*gone, 5, 5), Color::whiteColor())) << "no dimming once dismissed";
}

// The alert's text field has the platform's light frame, never a black line; a message too long for
// the screen scrolls inside the box, which stays on the screen with its field and buttons.
TEST(RenderTest, AnAlertsFieldIsFramedLightlyAndALongMessageStaysOnTheScreen) {
  base::VirtualClock clock;
  auto window = Window::create();
  window->setBackgroundColor(Color::whiteColor());
  window->makeKeyAndVisible();
  std::string longMessage;
  // Eighty lines make a message far taller than the 568-point screen.
  for (int i = 0; i < 80; ++i) longMessage += "第" + std::to_string(i) + "行的说明文字，很长很长很长。\n";
  struct Case {
    std::string message;
    bool scrolls;
  };
  for (const Case& c : {Case{"请输入手机号码", false}, Case{longMessage, true}}) {
    SCOPED_TRACE(c.scrolls ? "long message" : "short message");
    auto alert = AlertView::create("添加手机号码", c.message, {}, std::string("取消"), {"确定"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    const Size screen{320, 568};
    // presentationView lays out the dimmed view for a given screen size without showing the alert,
    // so its geometry can be checked before anything is drawn.
    auto dim = alert->presentationView(screen);
    ASSERT_EQ(dim->subviews().size(), 1u);
    auto box = dim->subviews()[0];
    EXPECT_GE(box->frame().minY(), 0);
    EXPECT_LE(box->frame().maxY(), screen.height);
    std::shared_ptr<View> field;
    bool scrolls = false;
    for (auto& v : box->subviews()) {
      // Every subview must end inside the box; 0.01 absorbs rounding.
      EXPECT_LE(v->frame().maxY(), box->bounds().maxY() + 0.01);
      if (std::dynamic_pointer_cast<TextField>(v)) field = v;
      if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v))
        scrolls = scroll->contentSize().height > scroll->frame().height();
    }
    EXPECT_EQ(scrolls, c.scrolls);
    ASSERT_TRUE(field);

    // The field's top edge, drawn over the light box: light grey, not black.
    alert->show();
    testsupport::TempDir dir("lw-ui-alert-field");
    ASSERT_TRUE(TestDriver().screenshot(dir / "alert.png"));
    auto shot = Image::imageWithContentsOfFile(dir / "alert.png");
    ASSERT_TRUE(shot);
    // The field's frame is in the box's coordinates; offsetting it by the box's origin gives
    // screen points.
    const Rect frame = field->frame().offsetBy(box->frame().x(), box->frame().y());
    double darkest = 1;
    // Samples in half-point steps from one point above to 1.5 points below the field's top edge.
    // At scale 2 that is every pixel from 2 above to 3 below, so a one-pixel line cannot be
    // missed.
    for (double dy = -1; dy <= 1.5; dy += 0.5)
      darkest = std::min(darkest, static_cast<double>(at(*shot, frame.midX(), frame.minY() + dy).red));
    EXPECT_GT(darkest, 0.6) << "the field's frame is light";
    alert->dismissWithClickedButtonIndex(0, false);
  }
}

// The buttons stand in the platform's order: two side by side with the cancel button on the left, more
// stacked with the cancel button last.
TEST(RenderTest, AnAlertsButtonsStandInThePlatformsOrder) {
  base::VirtualClock clock;
  struct Case {
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    std::vector<std::string> leftToRightThenDown;
  };
  // Two buttons with a cancel stand side by side with cancel on the left. Three are stacked with
  // cancel last. Without a cancel, the order given is kept.
  const Case cases[] = {
      {"取消", {"确定"}, {"取消", "确定"}},
      {std::nullopt, {"好", "不"}, {"好", "不"}},
      {"取消", {"一", "二"}, {"一", "二", "取消"}},
      {std::nullopt, {"知道了"}, {"知道了"}},
  };
  for (const auto& c : cases) {
    auto alert = AlertView::create("标题", "", {}, c.cancel, c.others);
    auto screen = alert->presentationView(Size{320, 568});
    ASSERT_EQ(screen->subviews().size(), 1u);
    auto box = screen->subviews()[0];
    EXPECT_NEAR(box->frame().midX(), 160, 0.5);
    EXPECT_NEAR(box->frame().midY(), 284, 0.5);
    std::vector<std::pair<Point, std::string>> titles;
    for (auto& v : box->subviews())
      if (auto b = std::dynamic_pointer_cast<Button>(v)) {
        // Each button's tag is its index, so its title must match buttonTitleAtIndex for that tag.
        EXPECT_EQ(b->currentTitle(), alert->buttonTitleAtIndex(b->tag()));
        EXPECT_LE(b->frame().maxY(), box->bounds().maxY());
        titles.push_back({b->frame().origin, *b->currentTitle()});
      }
    // Sorted by y and then x, so side-by-side buttons read left to right and stacked ones top to
    // bottom.
    std::sort(titles.begin(), titles.end(), [](auto& a, auto& b) {
      return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
    });
    std::vector<std::string> order;
    for (auto& t : titles) order.push_back(t.second);
    EXPECT_EQ(order, c.leftToRightThenDown);
  }
}

// A toast's label: rounded, clipped, a translucent dark background and a wide shadow far below it.
std::shared_ptr<Label> toastLike(bool clips) {
  auto label = Label::create(Rect(60, 200, 200, 40));
  label->setBackgroundColor(Color::colorWithRed(0.2, 0.2, 0.2, 0xd0 / 255.0));
  label->layer().cornerRadius = 5;
  label->setClipsToBounds(clips);
  label->layer().shadowColor = Color::colorWithRed(0.2, 0.2, 0.2, 1);
  // The shadow's shape is the toast moved 20 points down, 220 to 260, blurred by radius 20, so it
  // shows mostly below the toast's bottom edge at 240.
  label->layer().shadowOffset = Size{4, 20};
  label->layer().shadowOpacity = 1;
  label->layer().shadowRadius = 20;
  return label;
}

double darkness(const Image& shot, double x, double y) {
  return 1 - at(shot, x, y).red;
}

TEST(RenderTest, AClippedViewShowsNoShadowBelowIt) {
  auto white = View::create(Rect(0, 0, 320, 400));
  white->setBackgroundColor(Color::whiteColor());
  white->addSubview(toastLike(true));
  auto shot = snapshotView(*white, 2);
  ASSERT_TRUE(shot);
  // The shadow's shape starts 20 points down: without the clip a copy of the toast showed there.
  for (double y : {242.0, 250.0, 259.0, 270.0})
    EXPECT_TRUE(sameColor(at(*shot, 160, y), Color::whiteColor())) << y;
  // x 275 is 15 points right of the toast's edge at 260, within the shadow's blur radius.
  EXPECT_TRUE(sameColor(at(*shot, 275, 225), Color::whiteColor())) << "right of the toast";
}

TEST(RenderTest, AShadowIsBlurredByItsRadius) {
  auto white = View::create(Rect(0, 0, 320, 400));
  white->setBackgroundColor(Color::whiteColor());
  auto card = View::create(Rect(60, 100, 200, 40));
  // A white card makes the shadow the only dark thing in the view.
  card->setBackgroundColor(Color::whiteColor());
  card->layer().shadowOffset = Size{0, 40};
  card->layer().shadowOpacity = 1;
  card->layer().shadowRadius = 10;
  white->addSubview(card);
  auto shot = snapshotView(*white, 2);
  ASSERT_TRUE(shot);
  // The shadow's shape is (60, 140, 200, 40), its lower edge at 180: a Gaussian of 5 points fades
  // across the edge instead of stopping at it.
  const double inside = darkness(*shot, 160, 160), edge = darkness(*shot, 160, 180),
               below = darkness(*shot, 160, 185), far = darkness(*shot, 160, 200);
  EXPECT_GT(inside, 0.9);
  // At the shape's edge a symmetric blur gives half the full darkness.
  EXPECT_NEAR(edge, 0.5, 0.1);
  EXPECT_GT(below, 0.05);
  EXPECT_LT(below, edge);
  // 20 points below the edge is four times the 5-point spread, where the shadow has faded under
  // 0.01.
  EXPECT_LT(far, 0.01);
  // The card itself covers the top of the shadow; its bottom edge is sharp.
  EXPECT_TRUE(sameColor(at(*shot, 160, 139), Color::whiteColor()));
}

TEST(RenderTest, AButtonTitleShadowIsDrawnUnderItsTextAtTheOffset) {
  auto white = View::create(Rect(0, 0, 200, 100));
  white->setBackgroundColor(Color::whiteColor());
  auto button = Button::create(ButtonType::Custom, Rect(0, 0, 200, 100));
  button->setTitle(std::string("标题"), kControlStateNormal);
  // Black text on white leaves red only to the shadow, which is offset 20 points down.
  button->setTitleColor(Color::blackColor(), kControlStateNormal);
  button->titleLabel()->setShadowOffset(Size{0, 20});
  white->addSubview(button);
  auto redPixels = [&] {
    auto shot = snapshotView(*white, 2);
    int red = 0;
    for (int y = 0; y < shot->pixelHeight(); ++y)
      for (int x = 0; x < shot->pixelWidth(); ++x)
        red += sameColor(shot->colorAtPixel(x, y), Color::redColor(), 0.2);
    return red;
  };
  EXPECT_EQ(redPixels(), 0);
  button->setTitleShadowColor(Color::redColor(), kControlStateNormal);
  // A state with no shadow colour of its own falls back to the normal state's.
  EXPECT_EQ(button->titleShadowColorForState(kControlStateHighlighted), Color::redColor());  // the normal one
  EXPECT_GT(redPixels(), 20);
  // Setting nullopt removes the normal state's shadow colour, and the red pixels go with it.
  button->setTitleShadowColor(std::nullopt, kControlStateNormal);
  EXPECT_EQ(redPixels(), 0);
}

ImagePtr solid(Color c) {
  // Packs the colour as 0xAARRGGBB with full alpha; each channel is scaled to 255 and truncated.
  const uint32_t argb =
      0xff000000u | (uint32_t(c.red * 255) << 16) | (uint32_t(c.green * 255) << 8) | uint32_t(c.blue * 255);
  return Image::create(4, 4, 1, std::vector<uint32_t>(16, argb), false);
}

TEST(RenderTest, AnImageViewPlaysItsFramesOnTheClock) {
  // The virtual clock starts at 1000 seconds, and the times below are offsets from the start of
  // the animation there.
  base::VirtualClock clock(1000);
  auto view = ImageView::create(Rect(0, 0, 20, 20));
  auto still = solid(Color::blackColor());
  view->setImage(still);
  const std::vector<ImagePtr> frames{solid(Color::redColor()), solid(Color::greenColor()),
                                     solid(Color::blueColor())};
  view->setAnimationImages(frames);
  view->setAnimationDuration(0.3);  // 0.1 s a frame
  EXPECT_EQ(view->currentImage(), still) << "not started";
  view->startAnimating();
  const struct {
    double at;
    size_t frame;
  } due[] = {{0, 0}, {0.05, 0}, {0.1, 1}, {0.2, 2}, {0.3, 0}, {0.45, 1}, {3.0, 0}};
  for (const auto& d : due) {
    clock.advanceTo(1000 + d.at);
    EXPECT_EQ(view->currentImage(), frames[d.frame]) << d.at;
  }
  // What a screenshot shows at two times.
  clock.advanceTo(1003.05);
  auto first = snapshotView(*view, 2);
  clock.advanceTo(1003.15);
  auto second = snapshotView(*view, 2);
  ASSERT_TRUE(first && second);
  // 3.05 s in is frame 0 (red) and 3.15 s is frame 1 (green), so a snapshot draws the frame due at
  // the clock's time.
  EXPECT_TRUE(sameColor(at(*first, 10, 10), Color::redColor()));
  EXPECT_TRUE(sameColor(at(*second, 10, 10), Color::greenColor()));
  view->stopAnimating();
  EXPECT_FALSE(view->isAnimating());
  // Stopping shows the still image given by setImage again.
  EXPECT_EQ(view->currentImage(), still);
  // Without frames nothing starts; new frames stop a running animation.
  view->startAnimating();
  // Clearing the frames stops the running animation; starting again with no frames leaves it
  // stopped.
  view->setAnimationImages({});
  EXPECT_FALSE(view->isAnimating());
  view->startAnimating();
  EXPECT_FALSE(view->isAnimating());
}

TEST(RenderTest, PangoMeasuresCJKTextAndWrapsToAWidth) {
  PangoTextMeasurer pango;
  Font font = Font::systemFontOfSize(16);
  // A maximum width of 0 means no wrapping, so the whole string is on one line.
  Size one = pango.measure("连接成功，欢迎使用小翎WiFi", font, 0);
  EXPECT_GT(one.width, 100);
  EXPECT_GT(one.height, 10);
  EXPECT_LT(one.height, 40);
  Size wrapped = pango.measure("连接成功，欢迎使用小翎WiFi", font, 80);
  EXPECT_LE(wrapped.width, 80);
  // At 80 points the text wraps to more than twice one line's height.
  EXPECT_GT(wrapped.height, one.height * 2);
  EXPECT_EQ(pango.measure("", font, 0), (Size{0, 0}));
  // A label of unlimited lines wraps in full even with its default truncating break mode.
  auto label = Label::create();
  label->setFont(font);
  label->setNumberOfLines(0);
  label->setText("连接成功，欢迎使用小翎WiFi");
  // The label's height is compared with the wrapped measure rounded up to a whole point, within 1.
  EXPECT_NEAR(label->sizeThatFits(Size{80, 0}).height, std::ceil(wrapped.height), 1);
  EXPECT_GT(pango.measure("A", Font::boldSystemFontOfSize(40), 0).width, pango.measure("A", font, 0).width);
  // Bad bytes are drawn as replacement characters, not dropped or crashed on.
  EXPECT_GT(pango.measure(std::string("\xff\xfe", 2), font, 0).width, 0);
}

TEST(RenderTest, FixedAdvanceMeasurerGivesExactSizes) {
  // The fixed measurer is installed as TextMeasurer::current for this test's scope only.
  ScopedTextMeasurer fixed(std::make_shared<FixedAdvanceTextMeasurer>());
  auto m = TextMeasurer::current();
  Font f = Font::systemFontOfSize(10);
  struct Case {
    std::string text;
    double maxWidth;
    Size expected;
  } cases[] = {
      {"abcd", 0, {20, 12}},   {"连接", 0, {20, 12}}, {"abcd", 10, {10, 24}},
      {"ab\ncd", 0, {10, 24}}, {"", 0, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(m->measure(c.text, f, c.maxWidth), c.expected) << c.text;
  auto label = Label::create();
  label->setText("abc");
  label->setFont(f);
  label->sizeToFit();
  // sizeToFit takes the fixed measurer's size: three Latin characters at 5 each, one line of 12.
  EXPECT_EQ(label->frame().size, (Size{15, 12}));
}

TEST(RenderTest, FontFileInThePackageIsFoundByName) {
  const char* system = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  ASSERT_TRUE(base::files::exists(system)) << "fonts-wqy-microhei is not installed";
  testsupport::TempDir tmp("lw-ui-fonts");
  const std::filesystem::path dir = tmp.path();
  std::filesystem::create_directories(dir / "fonts");
  // The copy sits in the package's fonts folder under the name packagefont, so fontWithName must
  // find it by that file name in the package.
  std::filesystem::copy_file(system, dir / "fonts" / "packagefont.ttc");
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(dir.string()));
  auto font = Font::fontWithName("packagefont", 18);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->fontName, "packagefont");
  EXPECT_EQ(font->pointSize, 18);
  EXPECT_GT(PangoTextMeasurer().measure("\ue606返回", *font, 0).width, 0);
  EXPECT_FALSE(Font::fontWithName("no-such-font-anywhere", 18));
  // The main bundle is reset so later tests do not look in this temporary package.
  base::Bundle::setMainBundle(nullptr);
}

}  // namespace
}  // namespace ui
