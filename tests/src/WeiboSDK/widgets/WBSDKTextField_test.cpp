// The kit's text field (placeholder colour and place, forbidden edit commands) and the portrait-only
// navigation controller against a turning device.
#include "src/WeiboSDK/widgets/WBSDKTextField.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/notification_center.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/painter.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"

namespace {

// Painter that records only drawText calls (the text, its box and colour) and ignores every other
// drawing call, so a test can see which text a field drew and where.
struct TextPainter : ui::Painter {
  struct Text {
    std::string text;
    ui::Rect box;
    ui::Color color;
  };
  std::vector<Text> texts;
  void drawImage(const ui::Image&, const ui::Rect&) override {}
  void drawText(std::string_view text, const ui::Font&, const ui::TextLayoutOptions&, ui::TextAlignment,
                const ui::Rect& box, ui::Color color) override {
    texts.push_back({std::string(text), box, color});
  }
  void drawTextLayout(const ui::TextLayout&, ui::Point, int, ui::TruncationMode) override {}
  void drawTextLayoutShadow(const ui::TextLayout&, ui::Point, int, ui::TruncationMode, ui::Color,
                            double) override {}
  void fillRoundedRect(const ui::Rect&, double, ui::Color) override {}
  void strokeRoundedRect(const ui::Rect&, double, ui::Color, double) override {}
  void fillCircle(ui::Point, double, ui::Color) override {}
  void strokeLine(ui::Point, ui::Point, ui::Color, double, double) override {}
};

// Without a set colour the placeholder is drawn in 0.7 white; a set colour is used as given; from
// system 7 the text is centred vertically, centre near 25 in the 50-high field, while on 6.1 it
// starts at the top.
TEST(WBSDKTextFieldTest, PlaceholderTakesItsColourAndIsCentredFromSystem7) {
  device::Environment::shared().reset();
  auto field = WBSDKTextField::create(ui::Rect(0, 0, 200, 50));
  field->setPlaceholder("请输入验证码");
  field->setFont(ui::Font::systemFontOfSize(16));
  const ui::Color grey = ui::Color::colorWithWhite(189 / 255.0, 1);
  struct Case {
    std::optional<ui::Color> colour;
    const char* system;
    ui::Color drawn;
    bool centred;
  } cases[] = {
      {std::nullopt, "8.1", ui::Color::colorWithWhite(0.7, 1), true},
      {grey, "8.1", grey, true},
      {grey, "6.1", grey, false},
  };
  for (const Case& c : cases) {
    device::Environment::shared().setSystem("iPhone OS", c.system);
    // Passing nullopt clears the colour set by an earlier case, so the first case sees the
    // default.
    field->setPlaceholderColor(c.colour);
    TextPainter painter;
    field->drawContent(painter);
    // Exactly one text is drawn per pass: the placeholder while the field is empty.
    ASSERT_EQ(painter.texts.size(), 1u);
    EXPECT_EQ(painter.texts[0].color, c.drawn) << c.system;
    const ui::Rect box = painter.texts[0].box;
    if (c.centred) {
      EXPECT_NEAR(box.y() + box.height() / 2, 25, 1) << c.system;
    } else
      EXPECT_DOUBLE_EQ(box.y(), 0) << c.system;
  }
  device::Environment::shared().reset();
  // Once the field holds text, the typed text is drawn in place of the placeholder.
  field->setText("1");
  TextPainter typed;
  field->drawContent(typed);
  ASSERT_EQ(typed.texts.size(), 1u);
  EXPECT_EQ(typed.texts[0].text, "1");
  EXPECT_TRUE(field->canPerformAction("paste:"));
  // Forbidding copy turns off paste, which was allowed just before, and with it copy, select,
  // select all and cut.
  field->setForbiddenCopy(true);
  for (const char* action : {"copy:", "paste:", "select:", "selectAll:", "cut:"})
    EXPECT_FALSE(field->canPerformAction(action)) << action;
}

// On 8.1 and 5.1 the portrait-only controller keeps the status bar in portrait after a turn to
// landscape; a plain navigation controller follows the turn; the orientation notification is
// posted in every case.
TEST(WBSDKPortraitOnlyNavigationControllerTest, KeepsThePortraitWhenTheDeviceTurns) {
  base::VirtualClock clock;
  device::Environment::shared().reset();
  auto& app = ui::Application::sharedApplication();
  struct Case {
    const char* system;
    bool portraitOnly;
    ui::InterfaceOrientation after;
  } cases[] = {
      {"8.1", true, ui::InterfaceOrientation::Portrait},
      {"5.1", true, ui::InterfaceOrientation::Portrait},  // asked the older way
      {"8.1", false, ui::InterfaceOrientation::LandscapeLeft},
  };
  for (const Case& c : cases) {
    device::Environment::shared().setSystem("iPhone OS", c.system);
    auto window = ui::Window::create();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::NavigationController> nav =
        c.portraitOnly ? WBSDKPortraitOnlyNavigationControllerWithRoot(screen)
                       : ui::NavigationController::create(screen);
    root->presentViewController(nav, false);
    int posted = 0;
    // Counts every posted orientation-change notification, so the test can tell that the device
    // did turn even when the status bar stays in portrait.
    auto token = base::NotificationCenter::defaultCenter().addObserverForName(
        ui::kDeviceOrientationDidChangeNotification, base::Value(),
        [&](const base::Notification&) { ++posted; });
    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(app.statusBarOrientation(), c.after) << c.system << " " << c.portraitOnly;
    EXPECT_EQ(posted, 1) << "the device turned all the same";
    // Dismissing, restoring portrait and hiding the window keep each case from inheriting the last
    // one's presentation, orientation or window.
    root->dismissViewController(false);
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    window->setHidden(true);
  }
  // Queried directly, outside any presentation: fixed values for the supported and preferred
  // orientations, and autorotation still allowed.
  WBSDKPortraitOnlyNavigationController nav;
  EXPECT_EQ(nav.supportedInterfaceOrientations(), 2u);
  EXPECT_EQ(nav.preferredInterfaceOrientationForPresentation(), 1);
  EXPECT_TRUE(nav.shouldAutorotate());
  // Resets the system version so the last case's setting does not carry into other tests.
  device::Environment::shared().reset();
}

}  // namespace
