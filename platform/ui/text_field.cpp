/*
 * Implements editing and drawing for the single-line TextField and the scrolling multi-line
 * TextView. Text is stored as UTF-8, but edit ranges count UTF-16 units. Each class's insertions
 * and deletions go through its replace(): it first makes the view first responder, then lets the
 * delegate veto the edit, then rewrites the text with replaced() and reports the change. The field
 * reports it as an EditingChanged control event, the view as textViewDidChange. Focus changes
 * follow the same order: the delegate's should call first, then its did call. The TextView also
 * keeps its content size in step with the height of its wrapped text.
 */
#include "platform/ui/text_field.h"

#include <algorithm>

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/painter.h"
#include "platform/ui/text_measurer.h"

namespace ui {
namespace {

// The UTF-16 range of the last character (a surrogate pair counts two units).
TextRange lastCharacter(const std::string& text) {
  std::u16string u = base::utf8ToUTF16(text);
  // An empty text gives the empty range at 0.
  if (u.empty()) return {0, 0};
  // The character is two units when the last unit is a low surrogate (DC00–DFFF) preceded by a
  // high one (D800–DBFF). For "a😀", u has 3 units and the last two are a pair, so the range is {1,
  // 2}.
  size_t n = (u.size() >= 2 && u.back() >= 0xDC00 && u.back() < 0xE000 && u[u.size() - 2] >= 0xD800 &&
              u[u.size() - 2] < 0xDC00)
                 ? 2
                 : 1;
  return {u.size() - n, n};
}

std::string replaced(const std::string& text, TextRange range, const std::string& replacement) {
  std::u16string u = base::utf8ToUTF16(text);
  // The range is clamped to the text. On "abc", a range {5, 2} becomes {3, 0}, and the replacement
  // is appended.
  size_t at = std::min(range.location, u.size());
  size_t len = std::min(range.length, u.size() - at);
  u.replace(at, len, base::utf8ToUTF16(replacement));
  return base::utf16ToUTF8(u);
}

}  // namespace

// ---- TextField

TextField::TextField(Rect frame) : Control(frame), font_(Font::systemFontOfSize(17)) {
  LW_DCHECK_MAIN_THREAD();
  setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
}

void TextField::setText(std::string text) {
  LW_DCHECK_MAIN_THREAD();
  text_ = std::move(text);
  setNeedsDisplay();
}

void TextField::setPlaceholder(std::string p) {
  LW_DCHECK_MAIN_THREAD();
  placeholder_ = std::move(p);
  setNeedsDisplay();
}

void TextField::setFont(const Font& f) {
  LW_DCHECK_MAIN_THREAD();
  font_ = f;
  setNeedsDisplay();
}

void TextField::setTextColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  textColor_ = c;
  setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment a) {
  LW_DCHECK_MAIN_THREAD();
  alignment_ = a;
  setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle b) {
  LW_DCHECK_MAIN_THREAD();
  border_ = b;
  setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool v) {
  LW_DCHECK_MAIN_THREAD();
  traits_.secureTextEntry = v;
  setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
  LW_DCHECK_MAIN_THREAD();
  // The old left view leaves the hierarchy before the new one is added, so it does not stay behind
  // as a subview.
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  if (leftView_) addSubview(leftView_);
  setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode m) {
  LW_DCHECK_MAIN_THREAD();
  leftMode_ = m;
  setNeedsLayout();
}

void TextField::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  if (!leftView_) return;
  bool editing = isEditing();
  // Visibility follows the mode and the editing state; a mode not named here hides the view.
  bool show = leftMode_ == TextFieldViewMode::Always ||
              (leftMode_ == TextFieldViewMode::WhileEditing && editing) ||
              (leftMode_ == TextFieldViewMode::UnlessEditing && !editing);
  leftView_->setHidden(!show);
  Rect f = leftView_->frame();
  // The view keeps its own size and sits at the left edge, centred vertically: a 21-high view in a
  // 31-high field gets y = 5.
  leftView_->setFrame(Rect(0, (bounds().height() - f.height()) / 2, f.width(), f.height()));
}

std::string TextField::displayText() const {
  LW_DCHECK_MAIN_THREAD();
  // Empty text shows the placeholder, even in secure mode.
  if (text_.empty()) return placeholder_;
  if (!traits_.secureTextEntry) return text_;
  std::string bullets;
  // One bullet is drawn per UTF-16 unit, so "a😀" shows three bullets.
  for (size_t i = 0, n = base::utf16Length(text_); i < n; ++i) bullets += "\u2022";
  return bullets;
}

bool TextField::becomeFirstResponder() {
  LW_DCHECK_MAIN_THREAD();
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // keep holds the field alive through the delegate calls. The delegate is locked again
  // afterwards, so one released during those calls is not called.
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!View::becomeFirstResponder()) return false;
  // EditingDidBegin targets hear of the change before the delegate's textFieldDidBeginEditing.
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  if (auto d2 = delegate_.lock()) d2->textFieldDidBeginEditing(*this);
  // Layout runs again so a left view shown only while, or unless, editing changes visibility.
  setNeedsLayout();
  return true;
}

bool TextField::resignFirstResponder() {
  LW_DCHECK_MAIN_THREAD();
  if (!isFirstResponder()) return true;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  // If the delegate refuses, the field stays first responder and the answer is false.
  if (d && !d->textFieldShouldEndEditing(*this)) return false;
  View::resignFirstResponder();
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  if (auto d2 = delegate_.lock()) d2->textFieldDidEndEditing(*this);
  setNeedsLayout();
  return true;
}

void TextField::touchesEnded(const std::vector<Touch>& touches) {
  LW_DCHECK_MAIN_THREAD();
  // The control's own touch handling runs first; an enabled field then takes focus.
  Control::touchesEnded(touches);
  if (isEnabled()) becomeFirstResponder();
}

bool TextField::replace(TextRange range, const std::string& replacement) {
  // Edits need focus. A field that cannot become first responder, or whose delegate refuses to
  // begin editing, keeps its text and answers false.
  if (!isFirstResponder() && !becomeFirstResponder()) return false;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  // The delegate sees the UTF-16 range and the replacement before the text changes, and can veto
  // the edit.
  if (d && !d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
  text_ = replaced(text_, range, replacement);
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventEditingChanged);
  return true;
}

bool TextField::insertText(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  // A newline presses return instead of being inserted. Other text is appended at the end, counted
  // in UTF-16: "héllo" has length 5, so the range is {5, 0}.
  if (text == "\n") return pressReturn();
  return replace(TextRange{base::utf16Length(text_), 0}, text);
}

bool TextField::deleteBackward() {
  LW_DCHECK_MAIN_THREAD();
  // Empty text answers false without asking the delegate.
  if (text_.empty()) return false;
  return replace(lastCharacter(text_), "");
}

bool TextField::pressReturn() {
  LW_DCHECK_MAIN_THREAD();
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  // Without a delegate, return is accepted. An accepted return sends EditingDidEndOnExit, and this
  // method leaves the field first responder.
  bool ok = !d || d->textFieldShouldReturn(*this);
  if (ok) sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
  return ok;
}

bool TextField::clear() {
  LW_DCHECK_MAIN_THREAD();
  auto d = delegate_.lock();
  // Unlike replace(), clearing needs no focus and asks only textFieldShouldClear, not
  // textFieldShouldChangeCharactersInRange.
  if (d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventEditingChanged);
  return true;
}

// ---- TextView

TextView::TextView(Rect frame) : ScrollView(frame), font_(Font::systemFontOfSize(12)) {
  LW_DCHECK_MAIN_THREAD();
  setBackgroundColor(Color::whiteColor());
  // The content size starts out matching the empty text at the initial width.
  updateContentSize();
}

void TextView::setText(std::string text) {
  LW_DCHECK_MAIN_THREAD();
  text_ = std::move(text);
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setFont(const Font& f) {
  LW_DCHECK_MAIN_THREAD();
  font_ = f;
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setTextColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  textColor_ = c;
  setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment a) {
  LW_DCHECK_MAIN_THREAD();
  alignment_ = a;
  setNeedsDisplay();
}

void TextView::setTextContainerInset(const EdgeInsets& e) {
  LW_DCHECK_MAIN_THREAD();
  textInset_ = e;
  updateContentSize();
}

void TextView::boundsSizeDidChange() {
  // The content size is recomputed for the new width before the scroll view's own handling runs.
  updateContentSize();
  ScrollView::boundsSizeDidChange();
}

void TextView::updateContentSize() {
  double width = bounds().width();
  // Text wraps within the width less the horizontal insets, and that width is at least 1. Empty
  // text is measured as one space, so an empty view keeps one line's height. Width 320 with insets
  // of 8 and 8 gives room 304, and the content height is the measured height plus the top and
  // bottom insets.
  double room = width - textInset_.left - textInset_.right;
  Size s = TextMeasurer::current()->measure(text_.empty() ? std::string_view(" ") : std::string_view(text_),
                                            font_, room > 0 ? room : 1);
  setContentSize(Size{width, s.height + textInset_.top + textInset_.bottom});
}

bool TextView::becomeFirstResponder() {
  LW_DCHECK_MAIN_THREAD();
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto keep = shared_from_this();
  auto d = textDelegate_.lock();
  if (d && !d->textViewShouldBeginEditing(*this)) return false;
  if (!View::becomeFirstResponder()) return false;
  if (auto d2 = textDelegate_.lock()) d2->textViewDidBeginEditing(*this);
  return true;
}

bool TextView::resignFirstResponder() {
  LW_DCHECK_MAIN_THREAD();
  if (!isFirstResponder()) return true;
  auto keep = shared_from_this();
  auto d = textDelegate_.lock();
  if (d && !d->textViewShouldEndEditing(*this)) return false;
  View::resignFirstResponder();
  if (auto d2 = textDelegate_.lock()) d2->textViewDidEndEditing(*this);
  return true;
}

void TextView::touchesEnded(const std::vector<Touch>&) {
  LW_DCHECK_MAIN_THREAD();
  // Any touch end makes the view first responder; the ScrollView's own touchesEnded is not called.
  becomeFirstResponder();
}

bool TextView::replace(TextRange range, const std::string& replacement) {
  if (!isFirstResponder() && !becomeFirstResponder()) return false;
  auto keep = shared_from_this();
  auto d = textDelegate_.lock();
  if (d && !d->textViewShouldChangeTextInRange(*this, range, replacement)) return false;
  text_ = replaced(text_, range, replacement);
  // The content size follows the new text before the delegate hears of the change.
  updateContentSize();
  setNeedsDisplay();
  if (auto d2 = textDelegate_.lock()) d2->textViewDidChange(*this);
  return true;
}

bool TextView::insertText(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  // Unlike in TextField, a newline is inserted as text.
  return replace(TextRange{base::utf16Length(text_), 0}, text);
}

bool TextView::deleteBackward() {
  LW_DCHECK_MAIN_THREAD();
  if (text_.empty()) return false;
  return replace(lastCharacter(text_), "");
}

void TextField::drawContent(Painter& painter) const {
  LW_DCHECK_MAIN_THREAD();
  Rect b = bounds();
  // RoundedRect fills white and strokes a light grey outline inset by half a point, so the 1-point
  // line lies inside the bounds. Any other style except None strokes a square black frame.
  if (borderStyle() == TextBorderStyle::RoundedRect) {
    painter.fillRoundedRect(b.insetBy(0.5, 0.5), 5, Color::whiteColor());
    painter.strokeRoundedRect(b.insetBy(0.5, 0.5), 5, Color::colorWithWhite(0.8, 1), 1);
  } else if (borderStyle() != TextBorderStyle::None) {
    painter.strokeRoundedRect(Rect(b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1), 0,
                              Color::blackColor(), 1);
  }
  std::string shown = displayText();
  if (shown.empty()) return;
  // Text starts 7 points in with a border, at 0 without one, or at the right edge of a visible
  // left view; 7 points stay free on the right.
  double left = borderStyle() == TextBorderStyle::None ? 0 : 7;
  if (leftView() && !leftView()->isHidden()) left = leftView()->frame().maxX();
  // When the text is empty but a placeholder is set, the placeholder is drawn instead.
  if (text().empty()) {
    drawPlaceholderInRect(painter,
                          Rect(b.x() + left, b.y(), std::max(1.0, b.width() - left - 7), b.height()));
    return;
  }
  TextLayoutOptions o;
  o.maxWidth = std::max(1.0, b.width() - left - 7);
  o.maxLines = 1;
  // One clipped line, so long text is cut at the right margin rather than wrapped.
  o.lineBreakMode = LineBreakMode::ByClipping;
  // Measured as drawn (with pango), whatever measurer the layout uses.
  Size s = PangoTextMeasurer().measure(shown, font(), o);
  // The line is centred vertically: a measured height of 20 in a 31-high field puts its top at y =
  // 5.5.
  painter.drawText(shown, font(), o, textAlignment(),
                   Rect(b.x() + left, b.y() + (b.height() - s.height) / 2, o.maxWidth, s.height),
                   text().empty() ? Color::colorWithWhite(0.7, 1) : textColor());
}

// The placeholder uses the same clipped single line as the text, centred in rect, in a grey of
// white 0.7.
void TextField::drawPlaceholderInRect(Painter& painter, const Rect& rect) const {
  LW_DCHECK_MAIN_THREAD();
  TextLayoutOptions o;
  o.maxWidth = rect.width();
  o.maxLines = 1;
  o.lineBreakMode = LineBreakMode::ByClipping;
  Size s = PangoTextMeasurer().measure(placeholder(), font(), o);
  painter.drawText(placeholder(), font(), o, textAlignment(),
                   Rect(rect.x(), rect.y() + (rect.height() - s.height) / 2, o.maxWidth, s.height),
                   Color::colorWithWhite(0.7, 1));
}

void TextView::drawContent(Painter& painter) const {
  LW_DCHECK_MAIN_THREAD();
  const Rect b = bounds();
  EdgeInsets in = textContainerInset();
  TextLayoutOptions o;
  // Text wraps within the width less the horizontal insets (at least 1). It is drawn from the
  // inset origin, with a height equal to the content height less the vertical insets, and that
  // height is never negative.
  o.maxWidth = std::max(1.0, b.width() - in.left - in.right);
  painter.drawText(
      text(), font(), o, textAlignment(),
      Rect(in.left, in.top, o.maxWidth, std::max(0.0, contentSize().height - in.top - in.bottom)),
      textColor());
}

}  // namespace ui
