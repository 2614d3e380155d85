// Buttons, gestures, text fields and alerts, driven through the test driver.
#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/window.h"

namespace ui {
namespace {

class ControlsTest : public testing::Test {
 protected:
  void SetUp() override { window->makeKeyAndVisible(); }
  void TearDown() override { AlertView::removeAllAlerts(); }
  base::VirtualClock clock;
  TestDriver driver;
  std::shared_ptr<Window> window = Window::create();
};

TEST_F(ControlsTest, TapOnAButtonSendsTouchUpInsideToLiveTargetsOnly) {
  auto button = Button::create(ButtonType::Custom, Rect(10, 10, 100, 40));
  button->setTag(5);
  button->setTitle("OK", kControlStateNormal);
  window->addSubview(button);
  std::vector<std::string> events;
  auto target = std::make_shared<int>(0);
  button->addTarget(
      target, [&](Control&) { events.push_back("up"); }, kControlEventTouchUpInside);
  button->addAction([&](Control&) { events.push_back("down"); }, kControlEventTouchDown);
  EXPECT_EQ(driver.tapTag(5), button) << "the title label inside does not take the tap";
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));
  target.reset();
  events.clear();
  driver.tapButton("OK");
  EXPECT_EQ(events, (std::vector<std::string>{"down"})) << "a gone target's action is skipped";
  button->setEnabled(false);
  events.clear();
  driver.tap(*button);
  EXPECT_TRUE(events.empty());
}

TEST_F(ControlsTest, ButtonShowsTheTitleOfItsStateFallingBackToNormal) {
  auto button = Button::create();
  button->setTitle("normal", kControlStateNormal);
  button->setTitle("picked", kControlStateSelected);
  button->setTitleColor(Color::redColor(), kControlStateNormal);
  EXPECT_EQ(button->titleLabel()->text(), "normal");
  button->setSelected(true);
  EXPECT_EQ(button->titleLabel()->text(), "picked");
  EXPECT_EQ(button->titleLabel()->textColor(), Color::redColor());
  button->setEnabled(false);
  EXPECT_EQ(button->titleForState(button->state()), "picked");
  button->setTitle(std::nullopt, kControlStateSelected);
  EXPECT_EQ(button->currentTitle(), "normal");
}

// A button's image stands centred in the content rectangle at its point size (a 60-pixel picture of
// scale 2 is 30 points), shrunk to the rectangle when larger.
TEST_F(ControlsTest, AButtonsImageIsCentredAtItsPointSizeWithinTheContentInsets) {
  struct Case {
    int pixels;
    double scale;
    Rect frame;
    EdgeInsets insets;
    Rect expected;
  };
  const Case cases[] = {
      {60, 2, Rect(0, 0, 30, 30), {}, Rect(0, 0, 30, 30)},
      {40, 2, Rect(0, 0, 60, 40), {}, Rect(20, 10, 20, 20)},
      {40, 2, Rect(0, 0, 60, 40), {0, 20, 0, 0}, Rect(30, 10, 20, 20)},
      {120, 1, Rect(0, 0, 44, 44), {7, 7, 7, 7}, Rect(7, 7, 30, 30)},
  };
  for (const auto& c : cases) {
    auto image =
        Image::create(c.pixels, c.pixels, c.scale,
                      std::vector<uint32_t>(static_cast<size_t>(c.pixels * c.pixels), 0xFF000000u), false);
    auto button = Button::create(ButtonType::Custom, c.frame);
    button->setContentEdgeInsets(c.insets);
    button->setImage(image, kControlStateNormal);
    EXPECT_EQ(button->imageView()->frame(), c.expected) << c.pixels << " px at " << c.scale;
  }
}

TEST_F(ControlsTest, TapRecognizerFiresAndMayCancelTheViewsTouches) {
  class Touchy : public View {
   public:
    using View::View;
    std::vector<std::string> seen;
    void touchesBegan(const std::vector<Touch>&) override { seen.push_back("began"); }
    void touchesEnded(const std::vector<Touch>&) override { seen.push_back("ended"); }
    void touchesCancelled(const std::vector<Touch>&) override { seen.push_back("cancelled"); }
  };
  auto view = std::make_shared<Touchy>(Rect(0, 0, 100, 100));
  window->addSubview(view);
  auto tap = TapGestureRecognizer::create();
  Point where;
  tap->addAction([&](GestureRecognizer& g) { where = g.locationInView(view.get()); });
  view->addGestureRecognizer(tap);
  driver.tap(Point{30, 40});
  EXPECT_EQ(where, (Point{30, 40}));
  EXPECT_EQ(view->seen, (std::vector<std::string>{"began", "cancelled"}));
  tap->setCancelsTouchesInView(false);
  view->seen.clear();
  driver.tap(Point{30, 40});
  EXPECT_EQ(view->seen, (std::vector<std::string>{"began", "ended"}));
  // A double tap is not a single tap.
  where = {};
  driver.tap(Point{30, 40}, 2);
  EXPECT_EQ(where, (Point{}));
}

TEST_F(ControlsTest, TypingAsksTheDelegatePerCharacter) {
  class OnlyDigits : public TextFieldDelegate {
   public:
    std::vector<TextRange> ranges;
    int returns = 0;
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
      ranges.push_back(r);
      return s.empty() || (s[0] >= '0' && s[0] <= '9');
    }
    bool textFieldShouldReturn(TextField& f) override {
      ++returns;
      f.resignFirstResponder();
      return true;
    }
  };
  auto field = TextField::create(Rect(0, 0, 200, 30));
  window->addSubview(field);
  auto delegate = std::make_shared<OnlyDigits>();
  field->setDelegate(delegate);
  int changes = 0;
  field->addAction([&](Control&) { ++changes; }, kControlEventEditingChanged);
  EXPECT_EQ(driver.type(*field, "1a2"), "12");
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(delegate->ranges, (std::vector<TextRange>{{0, 0}, {1, 0}, {1, 0}}));
  driver.deleteBackward(*field);
  EXPECT_EQ(field->text(), "1");
  EXPECT_EQ(delegate->ranges.back(), (TextRange{1, 1}));
  EXPECT_TRUE(driver.pressReturn(*field));
  EXPECT_EQ(delegate->returns, 1);
  EXPECT_FALSE(field->isEditing());
  field->setSecureTextEntry(true);
  field->setText("ab中");
  EXPECT_EQ(field->displayText(), "\u2022\u2022\u2022");
}

TEST_F(ControlsTest, AlertIsRecordedAndTheAnswerReachesTheDelegate) {
  class Answers : public AlertViewDelegate {
   public:
    std::vector<std::string> calls;
    void alertViewClickedButtonAtIndex(AlertView& a, int i) override {
      calls.push_back("clicked " + a.buttonTitleAtIndex(i));
    }
    void alertViewDidDismissWithButtonIndex(AlertView&, int i) override {
      calls.push_back("dismissed " + std::to_string(i));
    }
  };
  auto delegate = std::make_shared<Answers>();
  auto alert = AlertView::create("Title", "Message", delegate, "Cancel", {"Retry"});
  alert->setTag(1000);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  EXPECT_TRUE(driver.alerts().empty());
  alert->show();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0]->message(), "Message");
  EXPECT_FALSE(driver.answerAlert("Nope"));
  EXPECT_TRUE(driver.answerAlert("Retry"));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"clicked Retry", "dismissed 1"}));
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_FALSE(driver.answerAlert(0));
}

TEST_F(ControlsTest, DumpAndLabelsAndToastsReadTheVisibleTree) {
  ScopedTextMeasurer fixed(std::make_shared<FixedAdvanceTextMeasurer>());
  auto title = Label::create(Rect(0, 20, 320, 44));
  title->setText("Title");
  window->addSubview(title);
  auto hiddenLabel = Label::create();
  hiddenLabel->setText("secret");
  hiddenLabel->setHidden(true);
  window->addSubview(hiddenLabel);
  auto toast = View::create();
  toast->setTag(kToastTag);
  auto tip = Label::create(Rect(100, 400, 120, 30));
  tip->setText("已连接");
  toast->addSubview(tip);
  window->addSubview(toast);
  EXPECT_EQ(driver.labels(), (std::vector<std::string>{"Title", "已连接"}));
  EXPECT_EQ(driver.toasts(), (std::vector<std::string>{"已连接"}));
  std::string dump = driver.dump();
  EXPECT_NE(dump.find("  ui::Label {{0, 20}, {320, 44}} \"Title\"\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"secret\" hidden"), std::string::npos) << dump;
  EXPECT_NE(dump.find("tag=461399"), std::string::npos) << dump;
  toast->setAlpha(0);
  EXPECT_TRUE(driver.toasts().empty());
}

// A label 99 wide in 20 points (0.5 advance, 1.2 line height): 11 characters are 110 wide and fit
// at 18 points; 14 characters would need 14.1, below the minimum of 16.
TEST_F(ControlsTest, LabelShrinksToFitItsWidthDownToTheMinimumScale) {
  ScopedTextMeasurer fixed(std::make_shared<FixedAdvanceTextMeasurer>());
  const std::string fits = "abcdefg abc", tooLong = "abcdefg abcdef";
  struct Case {
    int lines;
    bool adjusts;
    std::string text;
    double size;
    double height;
  } cases[] = {
      {1, false, fits, 20, 24},      // off: nothing shrinks
      {1, true, "abcd", 20, 24},     // fits as it is
      {1, true, fits, 18, 21.6},     // shrinks just enough
      {1, true, tooLong, 16, 19.2},  // not below the minimum, still one line
      {0, true, fits, 18, 21.6},     // shrinking beats wrapping
      {0, true, tooLong, 20, 48},    // too long even at the minimum: wraps at full size
      {0, false, fits, 20, 48},
  };
  for (const Case& c : cases) {
    auto label = Label::create(Rect(0, 0, 99, 200));
    EXPECT_FALSE(label->adjustsFontSizeToFitWidth());
    EXPECT_DOUBLE_EQ(label->minimumScaleFactor(), 0);
    label->setFont(Font::systemFontOfSize(20));
    label->setText(c.text);
    label->setNumberOfLines(c.lines);
    label->setAdjustsFontSizeToFitWidth(c.adjusts);
    label->setMinimumScaleFactor(0.8);
    EXPECT_NEAR(label->fontFittingWidth(99).pointSize, c.size, 1e-6) << c.text << " " << c.lines;
    EXPECT_NEAR(label->textRectForBounds(label->bounds()).height(), c.height, 1e-6)
        << c.text << " " << c.lines;
  }
}

}  // namespace
}  // namespace ui
