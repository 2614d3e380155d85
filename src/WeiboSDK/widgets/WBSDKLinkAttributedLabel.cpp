/*
 * A label that lays out and draws rich text through the platform's text layout and maps taps to
 * links. Every text setter ends in setText(RichText), which reruns data detection, rebuilds links_
 * and hands the styled copy to setAttributedText, which stores it and marks the cached layout
 * stale. Layout, hit-testing and drawing share one cached ui::TextLayout from layoutFor, rebuilt
 * only when the text or the width changes. A tap passes the TapFilter only over a link, then
 * handleTap finds the link again and calls the delegate.
 */
#include "src/WeiboSDK/widgets/WBSDKLinkAttributedLabel.h"

#include <cmath>

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/painter.h"

// Lets the tap recognizer take a touch only over a link. Owned by the label, so its back pointer
// never outlives it.
class WBSDKLinkAttributedLabel::TapFilter : public ui::GestureRecognizerDelegate {
 public:
  explicit TapFilter(WBSDKLinkAttributedLabel* label) : label_(label) {}
  // The window point is turned into label coordinates first, so linkAtPoint sees the same space
  // that layout and hit-testing use.
  bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, ui::Point windowLocation) override {
    ui::Point p = label_->convertPointFromView(windowLocation, nullptr);
    return label_->linkAtPoint(p) != nullptr;
  }

 private:
  WBSDKLinkAttributedLabel* label_;
};

// The label keeps the filter in a shared_ptr so it lives as long as the recognizer that points to
// it; the tap action captures this, so the destructor must detach it.
WBSDKLinkAttributedLabel::WBSDKLinkAttributedLabel(ui::Rect frame) : ui::Label(frame) {
  LW_DCHECK_MAIN_THREAD();
  linkAttributes_.color = ui::Color::blueColor();
  linkAttributes_.underline = true;
  setUserInteractionEnabled(true);
  tap_ = ui::TapGestureRecognizer::create();
  tapFilter_ = std::make_shared<TapFilter>(this);
  tap_->setDelegate(tapFilter_);
  tap_->addAction([this](ui::GestureRecognizer& r) { handleTap(r); });
  addGestureRecognizer(tap_);
}

WBSDKLinkAttributedLabel::~WBSDKLinkAttributedLabel() {
  // Removing the targets stops the action lambda, which holds a raw this, from running after the
  // label is gone.
  tap_->removeAllTargets();
}

ui::ParagraphStyle WBSDKLinkAttributedLabel::paragraphStyle() const {
  ui::ParagraphStyle p;
  // Left, centre and right pass through; any other alignment becomes Natural.
  switch (textAlignment()) {
    case ui::TextAlignment::Left:
    case ui::TextAlignment::Center:
    case ui::TextAlignment::Right:
      p.alignment = textAlignment();
      break;
    default:
      p.alignment = ui::TextAlignment::Natural;
      break;
  }
  // Only a one-line label keeps its own break mode; a multi-line label always word-wraps here, and
  // truncation is applied later when drawing.
  p.lineBreakMode = numberOfLines() == 1 ? lineBreakMode() : ui::LineBreakMode::ByWordWrapping;
  p.lineSpacing = leading_;
  p.lineHeightMultiple = lineHeightMultiple_;
  // The insets are folded into the paragraph: left into both head indents, top and bottom into the
  // space before and after, right into the tail indent.
  p.firstLineHeadIndent = firstLineIndent_ + textInsets_.left;
  p.paragraphSpacingBefore = textInsets_.top;
  p.paragraphSpacing = textInsets_.bottom;
  p.headIndent = textInsets_.left;
  p.tailIndent = textInsets_.right;
  return p;
}

ui::RichText WBSDKLinkAttributedLabel::labelAttributedString(const std::string& text) const {
  LW_DCHECK_MAIN_THREAD();
  ui::RichText rt;
  rt.text = text;
  rt.font = font();
  rt.color = textColor();
  rt.paragraph = paragraphStyle();
  return rt;
}

void WBSDKLinkAttributedLabel::setText(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  setTextWithBlock(text, {});
}

void WBSDKLinkAttributedLabel::setTextWithBlock(const std::string& text,
                                                const std::function<ui::RichText(ui::RichText&)>& configure) {
  LW_DCHECK_MAIN_THREAD();
  ui::RichText rt = labelAttributedString(text);
  setText(configure ? configure(rt) : rt);
}

void WBSDKLinkAttributedLabel::setText(const ui::RichText& text,
                                       const std::function<ui::RichText(ui::RichText&)>& configure) {
  LW_DCHECK_MAIN_THREAD();
  ui::RichText rt = labelAttributedString(text.text);
  // The label's font and colour replace the string's own; its other run attributes stay.
  for (const ui::TextAttributeRun& run : text.runs) {
    ui::TextAttributeRun kept = run;
    kept.attributes.font.reset();
    kept.attributes.color.reset();
    if (kept.attributes != ui::TextAttributes{}) rt.runs.push_back(kept);
  }
  setText(configure ? configure(rt) : rt);
}

void WBSDKLinkAttributedLabel::setText(const ui::RichText& given) {
  LW_DCHECK_MAIN_THREAD();
  // The text may be the label's own (attributedText()), which adding links replaces. The detected
  // links' attributes are laid on one copy, set once (a copy a link would cost the text's length
  // each).
  ui::RichText text = given;
  // Links added by hand are dropped on every new text; only the detected ones are rebuilt below.
  links_.clear();
  // A detector may remain after the types drop to 0, so the type mask is checked as well.
  if (dataDetectorTypes_ != 0 && dataDetector_) {
    for (const base::TextCheckingMatch& m : dataDetector_->matches(text.text)) {
      WBSDKTextCheckingResult r;
      r.location = m.location;
      r.length = m.length;
      switch (m.type) {
        case base::TextCheckingMatch::Type::Link:
          r.type = WBSDKTextCheckingResult::Type::Link;
          r.url = m.url;
          break;
        case base::TextCheckingMatch::Type::PhoneNumber:
          r.type = WBSDKTextCheckingResult::Type::PhoneNumber;
          r.phoneNumber = m.phoneNumber;
          break;
        case base::TextCheckingMatch::Type::Address:
          r.type = WBSDKTextCheckingResult::Type::Address;
          r.addressComponents = m.addressComponents;
          break;
        case base::TextCheckingMatch::Type::Date:
          r.type = WBSDKTextCheckingResult::Type::Date;
          r.date = m.date;
          r.timeZone = m.timeZone;
          r.duration = m.duration;
          break;
      }
      links_.push_back(r);
      text.runs.push_back({r.location, r.length, linkAttributes_});
    }
  }
  // The rich text is stored before the plain text reaches the base label.
  setAttributedText(text);
  ui::Label::setText(text.text);
}

void WBSDKLinkAttributedLabel::setAttributedText(const ui::RichText& text) {
  LW_DCHECK_MAIN_THREAD();
  // Setting a text equal to the stored one returns here, so it neither dirties the layout nor
  // posts a notice.
  if (attributedText_ && *attributedText_ == text) return;
  // The text may live in an observer's hands or in this label: copy it before anything moves.
  std::optional<ui::RichText> copy = text;
  const bool observed = hasObservers("attributedText");
  std::optional<ui::RichText> old;
  // The old value is copied only when someone observes the key, so an unobserved label skips the
  // extra copy.
  if (observed) {
    old = attributedText_;
    willChangeValueForKey("attributedText", old);
  }
  attributedText_ = std::move(copy);
  // The next layoutFor call rebuilds the layout even at an unchanged width.
  needsLayout_ = true;
  setNeedsDisplay();
  if (observed) didChangeValueForKey("attributedText", old, attributedText_);
}

void WBSDKLinkAttributedLabel::setDataDetectorTypes(unsigned types) {
  LW_DCHECK_MAIN_THREAD();
  const unsigned old = dataDetectorTypes_;
  willChangeValueForKey("dataDetectorTypes", old);
  dataDetectorTypes_ = types;
  // A detector is built only for a non-zero mask.
  if (types != 0) dataDetector_.emplace(types);
  didChangeValueForKey("dataDetectorTypes", old, types);
}

void WBSDKLinkAttributedLabel::addLinkToURL(const std::string& url, size_t location, size_t length) {
  LW_DCHECK_MAIN_THREAD();
  WBSDKTextCheckingResult r;
  r.type = WBSDKTextCheckingResult::Type::Link;
  r.url = url;
  r.location = location;
  r.length = length;
  addLinkWithTextCheckingResult(r);
}

void WBSDKLinkAttributedLabel::addLinkToAddress(const std::map<std::string, std::string>& components,
                                                size_t location, size_t length) {
  LW_DCHECK_MAIN_THREAD();
  WBSDKTextCheckingResult r;
  r.type = WBSDKTextCheckingResult::Type::Address;
  r.addressComponents = components;
  r.location = location;
  r.length = length;
  addLinkWithTextCheckingResult(r);
}

void WBSDKLinkAttributedLabel::addLinkToPhoneNumber(const std::string& phoneNumber, size_t location,
                                                    size_t length) {
  LW_DCHECK_MAIN_THREAD();
  WBSDKTextCheckingResult r;
  r.type = WBSDKTextCheckingResult::Type::PhoneNumber;
  r.phoneNumber = phoneNumber;
  r.location = location;
  r.length = length;
  addLinkWithTextCheckingResult(r);
}

void WBSDKLinkAttributedLabel::addLinkToDate(base::Date date, size_t location, size_t length) {
  LW_DCHECK_MAIN_THREAD();
  WBSDKTextCheckingResult r;
  r.type = WBSDKTextCheckingResult::Type::Date;
  r.date = date;
  r.location = location;
  r.length = length;
  addLinkWithTextCheckingResult(r);
}

void WBSDKLinkAttributedLabel::addLinkToDate(base::Date date, const std::string& timeZone, double duration,
                                             size_t location, size_t length) {
  LW_DCHECK_MAIN_THREAD();
  WBSDKTextCheckingResult r;
  r.type = WBSDKTextCheckingResult::Type::Date;
  r.date = date;
  r.timeZone = timeZone;
  r.duration = duration;
  r.location = location;
  r.length = length;
  addLinkWithTextCheckingResult(r);
}

void WBSDKLinkAttributedLabel::addLinkWithTextCheckingResult(const WBSDKTextCheckingResult& result) {
  LW_DCHECK_MAIN_THREAD();
  addLinkWithTextCheckingResult(result, linkAttributes_);
}

void WBSDKLinkAttributedLabel::addLinkWithTextCheckingResult(
    const WBSDKTextCheckingResult& result, const std::optional<ui::TextAttributes>& attributes) {
  LW_DCHECK_MAIN_THREAD();
  // The link is recorded even with no text yet; its attributes are laid on only when there is
  // text, through setAttributedText, so the layout is marked stale as well.
  links_.push_back(result);
  if (attributes && attributedText_) {
    ui::RichText rt = *attributedText_;
    rt.addAttributes(result.location, result.length, *attributes);
    setAttributedText(rt);
  }
}

const WBSDKTextCheckingResult* WBSDKLinkAttributedLabel::linkAtCharacterIndex(size_t index) const {
  LW_DCHECK_MAIN_THREAD();
  for (const WBSDKTextCheckingResult& link : links_)
    if (link.length > 0 && index >= link.location && index - link.location < link.length) return &link;
  return nullptr;
}

const WBSDKTextCheckingResult* WBSDKLinkAttributedLabel::linkAtPoint(ui::Point p) const {
  LW_DCHECK_MAIN_THREAD();
  size_t index = characterIndexAtPoint(p);
  // A point outside the text, or between lines, gives no link.
  return index == WBSDKNotFound ? nullptr : linkAtCharacterIndex(index);
}

std::shared_ptr<ui::TextLayout> WBSDKLinkAttributedLabel::layoutFor(double width) const {
  if (!attributedText_) return nullptr;
  // The cache is keyed by width alone, along with the stale flag; for example, sizing at width 200
  // and then drawing at 180 rebuilds it twice.
  if (needsLayout_ || !layout_ || layout_->width() != width) {
    layout_ = std::make_shared<ui::TextLayout>(*attributedText_, width);
    needsLayout_ = false;
    ++layoutBuilds_;
  }
  return layout_;
}

ui::Rect WBSDKLinkAttributedLabel::textRectForBounds(const ui::Rect& bounds, int lines) const {
  LW_DCHECK_MAIN_THREAD();
  if (!attributedText_) return ui::Label::textRectForBounds(bounds);
  auto layout = layoutFor(bounds.width());
  ui::Size s = layout->size(lines);
  // The height is rounded up first, so a text 40.2 high counts as 41.
  double textHeight = std::ceil(s.height);
  if (textHeight >= bounds.height()) return bounds;
  const double spare = bounds.height() - textHeight;
  double offset = 0, reduction = spare;
  switch (verticalAlignment_) {
    case WBSDKVerticalAlignmentCenter:
      // Centre: for a bounds height of 100 and text height 41, spare is 59, so the text rect
      // starts floor(29.5) = 29 points down.
      offset = std::floor(spare / 2);
      break;
    case WBSDKVerticalAlignmentTop:
      reduction = 0;
      break;
    case WBSDKVerticalAlignmentBottom:
      offset = spare;
      break;
    default:
      break;
  }
  return ui::Rect(bounds.x(), bounds.y() + offset, bounds.width(), bounds.height() - reduction + offset);
}

ui::RichText WBSDKLinkAttributedLabel::textForDrawing() const {
  LW_DCHECK_MAIN_THREAD();
  ui::RichText rt = *attributedText_;
  const int lines = numberOfLines();
  // Nothing shrinks unless adjustsFontSizeToFitWidth is set and the line count is at least 1.
  if (!adjustsFontSizeToFitWidth() || lines < 1) return rt;
  double width = sizeThatFits({0, 0}).width;
  // Multi-line word-wrapped text has its one-line width scaled up by this factor before it is
  // compared with the room.
  if (lines >= 2 && lineBreakMode() == ui::LineBreakMode::ByWordWrapping) width *= 1.1557273497909217;
  const double room = frame().width() * lines;
  if (width <= room || width <= 0) return rt;
  const double scale = room / width;
  const double least = font().pointSize * minimumScaleFactor_;
  // Each size is scaled and floored, but never below the base font's size times
  // minimumScaleFactor. For example, a width of 400, room 200 and a 15-point font give floor(7.5)
  // = 7; with a factor of 0.5 the floor is 7.5, so 7.5 is used.
  auto shrink = [&](double size) { return std::max(std::floor(size * scale), least); };
  rt.font = rt.font.withSize(shrink(rt.font.pointSize));
  for (ui::TextAttributeRun& run : rt.runs)
    if (run.attributes.font)
      run.attributes.font = run.attributes.font->withSize(shrink(run.attributes.font->pointSize));
  return rt;
}

void WBSDKLinkAttributedLabel::drawContent(ui::Painter& painter) const {
  LW_DCHECK_MAIN_THREAD();
  if (!attributedText_) return ui::Label::drawContent(painter);
  const ui::Rect rect = bounds();
  const ui::Rect textRect = textRectForBounds(rect, numberOfLines());
  ui::RichText rt = textForDrawing();
  // The highlight colour replaces every run's colour, not only the base one.
  if (highlighted_ && highlightedTextColor_) {
    rt.color = *highlightedTextColor_;
    for (ui::TextAttributeRun& run : rt.runs) run.attributes.color.reset();
  }
  ui::TruncationMode mode = ui::TruncationMode::None;
  switch (lineBreakMode()) {
    case ui::LineBreakMode::ByTruncatingHead:
      // Head and middle truncation apply only to a one-line label; a multi-line label truncates
      // its last line at the tail.
      mode = numberOfLines() == 1 ? ui::TruncationMode::Head : ui::TruncationMode::Tail;
      break;
    case ui::LineBreakMode::ByTruncatingMiddle:
      mode = numberOfLines() == 1 ? ui::TruncationMode::Middle : ui::TruncationMode::Tail;
      break;
    case ui::LineBreakMode::ByTruncatingTail:
      mode = ui::TruncationMode::Tail;
      break;
    default:
      break;
  }
  const ui::Point origin{textRect.x(), textRect.y()};
  std::optional<ui::TextLayout> scaled;
  // A shrunk text cannot reuse the cached layout, so it is laid out separately at the text rect's
  // width.
  if (!(rt == *attributedText_)) scaled.emplace(rt, textRect.width());
  const ui::TextLayout& layout = scaled ? *scaled : *layoutFor(textRect.width());
  // The shadow is drawn before the text so that it lies underneath, and it is skipped while the
  // label is highlighted.
  if (shadowColor_ && !highlighted_)
    painter.drawTextLayoutShadow(layout, {origin.x + shadowOffset_.width, origin.y + shadowOffset_.height},
                                 numberOfLines(), mode, *shadowColor_, shadowRadius_);
  painter.drawTextLayout(layout, origin, numberOfLines(), mode);
  drawStrikes(painter, layout, origin);
}

void WBSDKLinkAttributedLabel::drawStrikes(ui::Painter& painter, const ui::TextLayout& layout,
                                           ui::Point origin) const {
  const auto& lines = layout.lines();
  const size_t visible =
      numberOfLines() > 0 ? std::min(lines.size(), static_cast<size_t>(numberOfLines())) : lines.size();
  double thickness = -1;
  for (size_t i = 0; i < visible; ++i) {
    const ui::TextLayout::Line& line = lines[i];
    for (const ui::TextLayout::Run& run : layout.runs(i)) {
      if (!run.attributes.strikeOut) continue;
      // The run's box: its ascent and descent about the line's baseline, as wide as the run (no
      // wider than the line's glyphs).
      double width = run.width;
      if (line.inkWidth < width) width = line.inkWidth;
      double top = origin.y + line.baseline() - run.ascent;
      const double height = run.ascent + run.descent;
      if (run.attributes.superscript > 0) top += kWBSDKSuperscriptStrikeShift * run.ascent;
      if (run.attributes.superscript < 0) top += kWBSDKSubscriptStrikeShift * run.ascent;
      // The underline thickness is read once per draw, at the first struck run, and not at all
      // when no run is struck.
      if (thickness < 0) thickness = font().metrics().underlineThickness;
      // The line runs through the middle of the box, on a whole point: a top of 10 and a height of
      // 15 give round(17.5) = 18.
      const double y = std::round(top + height / 2);
      const double left = origin.x + run.x;
      // A run with no colour of its own is struck in black.
      painter.strokeLine({left, y}, {left + width, y}, run.attributes.color.value_or(ui::Color::blackColor()),
                         1, thickness);
    }
  }
}

size_t WBSDKLinkAttributedLabel::characterIndexAtPoint(ui::Point p) const {
  LW_DCHECK_MAIN_THREAD();
  // Both the bounds check and the text-rect check have to pass before any layout is done.
  if (!attributedText_ || !bounds().contains(p)) return WBSDKNotFound;
  const ui::Rect textRect = textRectForBounds(bounds(), numberOfLines());
  if (!textRect.contains(p)) return WBSDKNotFound;
  auto layout = layoutFor(textRect.width());
  const double x = p.x - textRect.x(), y = p.y - textRect.y();
  const auto& lines = layout->lines();
  const size_t visible =
      numberOfLines() > 0 ? std::min(lines.size(), static_cast<size_t>(numberOfLines())) : lines.size();
  for (size_t i = 0; i < visible; ++i) {
    const ui::TextLayout::Line& line = lines[i];
    // Lines are checked top down, so a point above the current line's floored top, in a gap
    // between lines, gives not found instead of the next line.
    if (y < std::floor(line.top)) return WBSDKNotFound;
    // A line matches when the point is within its ceiled height and its horizontal extent; the
    // layout then picks the character at that x.
    if (y <= std::ceil(line.top + line.ascent + line.descent) && x >= line.x && x <= line.x + line.width)
      return layout->characterIndexAt(i, x);
  }
  return WBSDKNotFound;
}

ui::Size WBSDKLinkAttributedLabel::sizeThatFits(ui::Size size) const {
  LW_DCHECK_MAIN_THREAD();
  if (!attributedText_ || attributedText_->text.empty()) return ui::Label::sizeThatFits(size);
  // A one-line label, or a width of 0 or less, is measured with width 0, and only a count of 2 or
  // more limits the lines.
  const double width = numberOfLines() == 1 || size.width <= 0 ? 0 : size.width;
  ui::TextLayout layout(*attributedText_, width);
  ui::Size s = layout.size(numberOfLines() >= 2 ? numberOfLines() : 0);
  // One point is added before rounding up: a height of 40.2 reports 42.
  return {std::ceil(s.width), std::ceil(s.height + 1)};
}

void WBSDKLinkAttributedLabel::setHighlighted(bool h) {
  LW_DCHECK_MAIN_THREAD();
  highlighted_ = h;
  setNeedsDisplay();
}

void WBSDKLinkAttributedLabel::handleTap(ui::GestureRecognizer& recognizer) {
  LW_DCHECK_MAIN_THREAD();
  const WBSDKTextCheckingResult* found = linkAtPoint(recognizer.locationInView(this));
  auto d = delegate();
  if (!found || !d) return;
  // The link is copied because a delegate call may set new text, which clears links_ and would
  // leave the pointer dangling.
  const WBSDKTextCheckingResult link = *found;
  using T = WBSDKTextCheckingResult::Type;
  // The order of checks fixes which call is made: phone, then date with a time zone, plain date,
  // address and URL. The generic text-checking call is used only when the type's own call is not
  // set, or for a date with a time zone when neither date call is set.
  if (link.type == T::PhoneNumber && d->didSelectLinkWithPhoneNumber)
    return d->didSelectLinkWithPhoneNumber(*this, link.phoneNumber);
  if (link.type == T::Date && link.timeZone && d->didSelectLinkWithDateTimeZone)
    return d->didSelectLinkWithDateTimeZone(*this, *link.date, *link.timeZone, link.duration);
  if (link.type == T::Date && d->didSelectLinkWithDate) return d->didSelectLinkWithDate(*this, *link.date);
  if (link.type == T::Address && d->didSelectLinkWithAddress)
    return d->didSelectLinkWithAddress(*this, link.addressComponents);
  if (link.type == T::Link && d->didSelectLinkWithURL) return d->didSelectLinkWithURL(*this, link.url);
  if (d->didSelectLinkWithTextCheckingResult) d->didSelectLinkWithTextCheckingResult(*this, link);
}
