/*
 * Adds centred system-font labels, measures one line of text with the current text measurer, and
 * clears every subview from the last one back.
 */
#include "src/app/widgets/ZQView.h"

#include "platform/base/sequence_checker.h"
#include "platform/ui/label.h"
#include "platform/ui/text_measurer.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"

void ZQView::addLable(const ui::Rect& frame, const std::string& text, int size,
                      const std::optional<std::string>& color) {
  LW_DCHECK_MAIN_THREAD();
  auto label = ui::Label::create(frame);
  label->setFont(ZQFont::font(size));
  // The clear background lets whatever the view draws show through the label.
  label->setBackgroundColor(ui::Color::clearColor());
  label->setTextAlignment(ui::TextAlignment::Center);
  // A colour text that names no colour leaves the label's default text colour.
  if (color) {
    if (auto c = ZQColor::ColorWithString(*color)) label->setTextColor(*c);
  }
  label->setText(text);
  addSubview(label);
}

ui::Size ZQView::getFontSize(int size, const std::optional<std::string>& text) const {
  LW_DCHECK_MAIN_THREAD();
  return ui::TextMeasurer::current()->measure(text.value_or("测试"), ZQFont::font(size));
}

void ZQView::removeSubView() {
  LW_DCHECK_MAIN_THREAD();
  while (!subviews().empty()) subviews().back()->removeFromSuperview();
}
