/*
 * Stores the underline flag and redraws; line spacing replaces the text with an attributed copy of
 * the current text.
 */
#include "src/app/widgets/ZQLabel.h"

#include "platform/base/sequence_checker.h"

void ZQLabel::setUnderLineHidden(bool hidden) {
  LW_DCHECK_MAIN_THREAD();
  isUnderLineHidden = hidden;
  setNeedsDisplay();
}

void ZQLabel::setLineSpace(double spacing) {
  LW_DCHECK_MAIN_THREAD();
  ui::AttributedString s;
  s.text = text();
  s.lineSpacing = spacing;
  setAttributedText(std::move(s));
}
