// ZQView, ZQSize, ZQFont, ZQButton, ZQLabel and ZQTextView.
#include <gtest/gtest.h>

#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "src/app/widgets/ZQButton.h"
#include "src/app/widgets/ZQFont.h"
#include "src/app/widgets/ZQLabel.h"
#include "src/app/widgets/ZQSize.h"
#include "src/app/widgets/ZQTextView.h"
#include "src/app/widgets/ZQView.h"
#include "tests/src/app/widgets/widget_test_env.h"

namespace {

using widgets_test::WidgetTest;

// Adds nothing to WidgetTest, so every size below comes from its ten-point measurer.
class SmallWidgetsTest : public WidgetTest {};

TEST_F(SmallWidgetsTest, SizesComeFromTheMeasurerAndAMissingTextHasNone) {
  // A missing text gives a zero size before anything is measured.
  EXPECT_EQ(ZQSize::getFontSize(14, std::nullopt, 100), (ui::Size{0, 0}));
  // "abc" is three UTF-16 units, so 3 * 10 = 30 wide, on one 20-point line because 30 fits in 100.
  EXPECT_EQ(ZQSize::getFontSize(14, "abc", 100), (ui::Size{30, 20}));
  EXPECT_EQ(ZQSize::getFontSize(14, "abc", 100, 5), (ui::Size{0, 0})) << "line spacing is never measured";
  // The height is one line of 20 even when there is no text.
  EXPECT_EQ(ZQSize::getFontHeight(14, std::nullopt), 20);
  auto view = ZQView::create(ui::Rect(0, 0, 100, 100));
  // Two units at 10 points each make 20 wide, on one 20-point line.
  EXPECT_EQ(view->getFontSize(14, std::nullopt), (ui::Size{20, 20}))
      << "measured as the two-character \"测试\"";
}

TEST_F(SmallWidgetsTest, ViewAddsCentredLabelsAndRemovesAllSubviews) {
  auto view = ZQView::create(ui::Rect(0, 0, 200, 100));
  view->addLable(ui::Rect(0, 0, 100, 20), "plain", 14);
  view->addLable(ui::Rect(0, 20, 100, 20), "red", 12, "ff0000");
  // "xyz" is not a hex colour.
  view->addLable(ui::Rect(0, 40, 100, 20), "bad colour", 12, "xyz");
  ASSERT_EQ(view->subviews().size(), 3u);
  auto plain = std::dynamic_pointer_cast<ui::Label>(view->subviews()[0]);
  auto red = std::dynamic_pointer_cast<ui::Label>(view->subviews()[1]);
  auto bad = std::dynamic_pointer_cast<ui::Label>(view->subviews()[2]);
  ASSERT_TRUE(plain && red && bad);
  EXPECT_EQ(plain->text(), "plain");
  EXPECT_EQ(plain->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(plain->font().pointSize, 14);
  EXPECT_TRUE(plain->backgroundColor().isClear());
  EXPECT_EQ(red->textColor(), ui::Color::redColor());
  // Compared with the colour a freshly built Label starts with.
  EXPECT_EQ(bad->textColor(), ui::Label().textColor()) << "an unreadable colour leaves the default";

  // Two more labels with empty frames, so removeSubView must clear all five.
  view->addLable(ui::Rect(), "4", 10);
  view->addLable(ui::Rect(), "5", 10);
  view->removeSubView();
  EXPECT_TRUE(view->subviews().empty());
}

TEST_F(SmallWidgetsTest, IconFontComesFromThePackage) {
  ui::Font icon = ZQFont::fontByIcon(18);
  EXPECT_EQ(icon.fontName, "iconfont");
  EXPECT_EQ(icon.familyName, "iconfont");
  EXPECT_EQ(icon.pointSize, 18);
  EXPECT_TRUE(ZQFont::boldFont(12).bold);
  EXPECT_EQ(ZQFont::font(12), ui::Font::systemFontOfSize(12));
}

TEST_F(SmallWidgetsTest, RaisedButtonShowsItsFaceOnlyAtRest) {
  auto button = ZQButton::create(ui::Rect(10, 10, 100, 40));
  button->setTag(7);
  button->layer().cornerRadius = 5;
  button->setTopColor(ui::Color::redColor(), ui::Color::blueColor());
  window->addSubview(button);
  // Redraws the button and collects its fill colours in order, so the count shows whether the face
  // was painted over the bottom.
  auto fills = [&] {
    button->setNeedsDisplay();
    button->displayIfNeeded();
    std::vector<ui::Color> colours;
    for (const auto& op : button->drawing().ops())
      if (op.kind == ui::Context::Op::SetFillColor) colours.push_back(op.color);
    return colours;
  };
  // At rest the bottom colour is filled first and the top colour painted over it.
  EXPECT_EQ(fills(), (std::vector<ui::Color>{ui::Color::blueColor(), ui::Color::redColor()}));

  // A finger down: only the bottom colour; lifted: the face again.
  button->touchesBegan({ui::Touch{}});
  EXPECT_TRUE(button->isTouched());
  EXPECT_EQ(fills(), (std::vector<ui::Color>{ui::Color::blueColor()}));
  button->touchesCancelled({ui::Touch{}});
  EXPECT_FALSE(button->isTouched());
  // Released, both fills return.
  EXPECT_EQ(fills().size(), 2u);

  // Only a bottom colour: a flat button that looks the same pressed.
  button->setTopColor(std::nullopt, ui::Color::blueColor());
  auto atRest = fills();
  button->touchesBegan({ui::Touch{}});
  EXPECT_EQ(fills(), atRest);
  button->touchesCancelled({ui::Touch{}});
  // Finds the button by the tag 7 set above and taps it through the driver, down and up.
  driver.tapTag(7);
  EXPECT_FALSE(button->isTouched()) << "a whole tap ends released";
}

TEST_F(SmallWidgetsTest, LabelLineSpacingKeepsTheCurrentText) {
  auto label = ZQLabel::create(ui::Rect(0, 0, 100, 40));
  // A new label starts with its underline hidden.
  EXPECT_TRUE(label->underLineHidden());
  label->setText("两行文字");
  // Spacing is set after the text, so the text must be carried into the attributed text rather
  // than lost.
  label->setLineSpace(6);
  ASSERT_TRUE(label->attributedText());
  EXPECT_EQ(label->attributedText()->text, "两行文字");
  EXPECT_EQ(label->effectiveLineSpacing(), 6);
  EXPECT_EQ(label->text(), "两行文字");
}

TEST_F(SmallWidgetsTest, TextViewCentresShortTextAndTopAlignsLongText) {
  auto view = ZQTextView::create(ui::Rect(0, 0, 200, 100));
  window->addSubview(view);
  // Centring is switched on before any text, so each later setText must work out the offset again.
  view->adjustTextVerticalCenter();
  // 400 characters at 10 points each wrap to many 20-point lines, far more than the 100-point
  // view.
  view->setText(std::string(400, 'x'));
  ASSERT_GT(view->contentSize().height, 100);
  // Content taller than the view is shown from its top, with no offset.
  EXPECT_EQ(view->contentOffset().y, 0);
  view->setText("short");
  ASSERT_LT(view->contentSize().height, 100);
  // Content 40 points high, for example, would give -(100 - 40) / 2 = -30, which centres it in the
  // view.
  EXPECT_EQ(view->contentOffset().y, -(100 - view->contentSize().height) / 2);
}

}  // namespace
