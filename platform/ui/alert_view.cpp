/*
 * Keeps each alert's buttons, fields and visibility, and builds the picture of it that screenshots
 * draw. A list for the whole process, changed by show and dismiss, holds every visible alert
 * strongly, so the caller may drop its own pointer. Each delegate call locks the weak delegate
 * again, so a delegate that is gone is skipped at that step. presentationView lays the box out
 * from the top down (title, message, fields, buttons) and only then sizes and centres it.
 */
#include "platform/ui/alert_view.h"

#include <algorithm>
#include <cmath>

#include "platform/base/sequence_checker.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

namespace ui {
namespace {
// Allocated and never freed, so the list is not destroyed at exit and stays usable by code that
// runs then.
std::vector<std::shared_ptr<AlertView>>& shown() {
  static auto& v = *new std::vector<std::shared_ptr<AlertView>>;
  return v;
}
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
  LW_DCHECK_MAIN_THREAD();
  // Only a given cancel title takes index 0 and shifts the others by one; otherwise cancelIndex_
  // stays -1.
  if (cancelButtonTitle) {
    cancelIndex_ = 0;
    buttons_.push_back(std::move(*cancelButtonTitle));
  }
  for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

int AlertView::addButtonWithTitle(std::string title) {
  LW_DCHECK_MAIN_THREAD();
  buttons_.push_back(std::move(title));
  // Answers the new button's index, always the last. A button added this way is never the cancel
  // button.
  return static_cast<int>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  LW_DCHECK_MAIN_THREAD();
  if (index < 0 || index >= numberOfButtons()) return {};
  return buttons_[static_cast<size_t>(index)];
}

int AlertView::firstOtherButtonIndex() const {
  LW_DCHECK_MAIN_THREAD();
  // Cancel plus two others gives 1. A cancel button alone gives 1, which is not below 1, so -1. No
  // buttons at all gives -1.
  int first = cancelIndex_ == 0 ? 1 : 0;
  return first < numberOfButtons() ? first : -1;
}

int AlertView::indexOfButtonWithTitle(const std::string& title) const {
  LW_DCHECK_MAIN_THREAD();
  auto it = std::find(buttons_.begin(), buttons_.end(), title);
  return it == buttons_.end() ? -1 : static_cast<int>(it - buttons_.begin());
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
  LW_DCHECK_MAIN_THREAD();
  style_ = s;
  // The fields are rebuilt on every call, so text typed earlier is dropped. Default leaves none.
  // LoginAndPasswordInput adds a second field that is always secure.
  fields_.clear();
  if (s == AlertViewStyle::Default) return;
  auto first = TextField::create(Rect(0, 0, 260, 29));
  first->setSecureTextEntry(s == AlertViewStyle::SecureTextInput);
  fields_.push_back(first);
  if (s == AlertViewStyle::LoginAndPasswordInput) {
    auto second = TextField::create(Rect(0, 0, 260, 29));
    second->setSecureTextEntry(true);
    fields_.push_back(second);
  }
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
  LW_DCHECK_MAIN_THREAD();
  if (index < 0 || static_cast<size_t>(index) >= fields_.size()) return nullptr;
  return fields_[static_cast<size_t>(index)];
}

void AlertView::show() {
  LW_DCHECK_MAIN_THREAD();
  // A second show changes nothing, so the list never holds an alert twice.
  if (visible_) return;
  auto self = shared_from_this();
  if (auto d = delegate_.lock()) d->alertViewWillPresent(*this);
  // Visible from between willPresent and didPresent on.
  visible_ = true;
  shown().push_back(self);
  if (auto d = delegate_.lock()) d->alertViewDidPresent(*this);
}

bool AlertView::clickButtonAtIndex(int index) {
  LW_DCHECK_MAIN_THREAD();
  // Only taps are checked here. dismissWithClickedButtonIndex passes any index on to the delegate,
  // and ignores its animated flag.
  if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
  dismiss(index, true);
  return true;
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
  LW_DCHECK_MAIN_THREAD();
  if (visible_) dismiss(index, false);
}

void AlertView::dismiss(int index, bool clicked) {
  // Keeps the alert alive after the erase below, when the list may have held the last other owner,
  // through didDismiss.
  auto self = shared_from_this();
  if (clicked)
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
  if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(*this, index);
  visible_ = false;
  auto& list = shown();
  // Removes by pointer, so only this alert leaves the list.
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

namespace {
// The box's measures, in points.
constexpr double kBoxWidth = 270, kSide = 16, kTop = 20, kGap = 4, kFieldGap = 12, kFieldHeight = 24,
                 kButtonHeight = 44, kCorner = 7, kHairline = 0.5;
// The room the box leaves above and below it on the screen.
constexpr double kScreenMargin = 20;
const Color kButtonBlue = Color::colorWithRed(0, 0x7A / 255.0, 1, 1);
const Color kSeparator = Color::colorWithWhite(0.78, 1);

// A centred text of any number of lines at the top of `y`; answers the y below it.
double addText(View& box, const std::string& text, const Font& font, double y) {
  // Empty text adds no label and no height.
  if (text.empty()) return y;
  auto label = Label::create();
  label->setText(text);
  label->setFont(font);
  label->setNumberOfLines(0);
  label->setTextAlignment(TextAlignment::Center);
  // 270 − 2 × 16 = 238 points across.
  const double width = kBoxWidth - 2 * kSide;
  const double height = label->sizeThatFits(Size{width, 0}).height;
  label->setFrame(Rect(kSide, y, width, height));
  box.addSubview(label);
  return y + height;
}

// The message: as addText, but a text taller than `room` scrolls within that height, so the box
// stays on the screen.
double addMessage(View& box, const std::string& text, const Font& font, double y, double room) {
  if (text.empty()) return y;
  auto label = Label::create();
  label->setText(text);
  label->setFont(font);
  label->setNumberOfLines(0);
  label->setTextAlignment(TextAlignment::Center);
  const double width = kBoxWidth - 2 * kSide;
  const double height = label->sizeThatFits(Size{width, 0}).height;
  if (height <= room) {
    label->setFrame(Rect(kSide, y, width, height));
    box.addSubview(label);
    return y + height;
  }
  // At least one line shows, even when room is tiny or below zero.
  const double shown = std::max(room, font.lineHeight());
  auto scroll = ScrollView::create(Rect(kSide, y, width, shown));
  // The content keeps the label's full height, so the rest can be scrolled to.
  scroll->setContentSize(Size{width, height});
  label->setFrame(Rect(0, 0, width, height));
  scroll->addSubview(label);
  box.addSubview(scroll);
  return y + shown;
}
}  // namespace

std::shared_ptr<View> AlertView::presentationView(Size screen) const {
  LW_DCHECK_MAIN_THREAD();
  auto dim = View::create(Rect(0, 0, screen.width, screen.height));
  dim->setBackgroundColor(Color::colorWithWhite(0, 0.4));
  auto box = View::create(Rect(0, 0, kBoxWidth, 0));
  box->setBackgroundColor(Color::colorWithWhite(0.97, 1));
  box->layer().cornerRadius = kCorner;
  box->layer().masksToBounds = true;
  dim->addSubview(box);

  // Two buttons share a row, the cancel button on the left; one or more than two are stacked with
  // the cancel button last.
  std::vector<int> order;
  // Two buttons with cancel give order [0, 1] in a row. Cancel plus two others gives [1, 2, 0],
  // stacked.
  for (int i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) order.push_back(i);
  const bool row = numberOfButtons() == 2;
  if (cancelIndex_ >= 0) {
    if (row)
      order.insert(order.begin(), cancelIndex_);
    else
      order.push_back(cancelIndex_);
  }
  // A row takes 44 points; a stack takes 44 per button, so three buttons take 132.
  const double buttons = order.empty() ? 0
                         : row         ? kButtonHeight
                                       : kButtonHeight * static_cast<double>(order.size());

  double y = addText(*box, title_, Font::boldSystemFontOfSize(17), kTop);
  if (!title_.empty() && !message_.empty()) y += kGap;
  // What the message may take: the screen less the margins and the rest of the box.
  const double fields = fields_.empty() ? 0 : kFieldGap + kFieldHeight * static_cast<double>(fields_.size());
  // For example, a 480-point screen, y at 45, no fields and three stacked buttons give 480 − 40 −
  // 45 − 0 − 20 − 132 = 243.
  const double room = screen.height - 2 * kScreenMargin - y - fields - kTop - buttons;
  y = addMessage(*box, message_, Font::systemFontOfSize(13), y, room);
  for (size_t i = 0; i < fields_.size(); ++i) {
    // Copies of the model fields: the picture shows their text, but edits to these copies never
    // reach textFieldAtIndex.
    const TextField& source = *fields_[i];
    auto field =
        TextField::create(Rect(kSide, y + (i == 0 ? kFieldGap : 0), kBoxWidth - 2 * kSide, kFieldHeight));
    // A light rounded frame, as the platform's alert draws its fields.
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setBackgroundColor(Color::whiteColor());
    field->setFont(Font::systemFontOfSize(13));
    field->setSecureTextEntry(source.isSecureTextEntry());
    field->setPlaceholder(source.placeholder());
    field->setText(source.text());
    box->addSubview(field);
    y = field->frame().maxY();
  }
  // y is now the top of the buttons.
  y += kTop;

  for (size_t k = 0; k < order.size(); ++k) {
    const int index = order[k];
    // In a row the second button starts at x 135. Stacked buttons start 44 points apart.
    Rect frame = row ? Rect(k * kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight)
                     : Rect(0, y + static_cast<double>(k) * kButtonHeight, kBoxWidth, kButtonHeight);
    auto line =
        View::create(row ? Rect(0, y, kBoxWidth, kHairline) : Rect(0, frame.y(), kBoxWidth, kHairline));
    line->setBackgroundColor(kSeparator);
    // A stack gets a hairline over each button; a row gets one across both and a divider at the
    // second button's left edge.
    if (!row || k == 0) box->addSubview(line);
    if (row && k == 1) {
      auto divider = View::create(Rect(frame.x(), y, kHairline, kButtonHeight));
      divider->setBackgroundColor(kSeparator);
      box->addSubview(divider);
    }
    auto button = Button::create(ButtonType::System, frame);
    button->titleLabel()->setFont(index == cancelIndex_ ? Font::boldSystemFontOfSize(17)
                                                        : Font::systemFontOfSize(17));
    button->setTitle(buttonTitleAtIndex(index), kControlStateNormal);
    button->setTitleColor(kButtonBlue, kControlStateNormal);
    // The tag is the alert's button index, not the button's place in order.
    button->setTag(index);
    box->addSubview(button);
  }
  const double height = y + buttons;
  // Centred on the screen, rounded to whole points.
  box->setFrame(Rect(std::round((screen.width - kBoxWidth) / 2), std::round((screen.height - height) / 2),
                     kBoxWidth, height));
  return dim;
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
  LW_DCHECK_MAIN_THREAD();
  return shown();
}

void AlertView::removeAllAlerts() {
  LW_DCHECK_MAIN_THREAD();
  // No delegate calls here, unlike dismiss.
  for (auto& a : shown()) a->visible_ = false;
  shown().clear();
}

}  // namespace ui
