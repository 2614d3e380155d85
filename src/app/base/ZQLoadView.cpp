/*
 * Builds the loading overlay: a transparent full-frame view holding a rounded box with the spinner
 * and an optional tips label. updateView sizes and centres the box from the current tips and
 * margin; it runs on construction and on every setTips, but not on a bounds change or a change of
 * margin. show makes the view opaque, starts the spinner and requests a redraw of the dimming
 * gradient; hide stops the spinner and sets alpha to zero at once.
 */
#include "src/app/base/ZQLoadView.h"

#include <algorithm>

#include "platform/base/sequence_checker.h"
#include "platform/ui/text_measurer.h"
#include "src/Config/ZQUtil.h"
#include "src/app/widgets/ZQColor.h"

ZQLoadView::ZQLoadView(ui::Rect frame) : ZQView(frame) {
  LW_DCHECK_MAIN_THREAD();
  // Invisible until show().
  setAlpha(0);
  setBackgroundColor(ui::Color::clearColor());
  roundView_ = ui::View::create();
  addSubview(roundView_);
  progressView_ = std::make_shared<ZQProgressView>(ui::Rect(0, 0, kSpinnerSide, kSpinnerSide));
  roundView_->addSubview(progressView_);
  tipLb_ = ui::Label::create();
  roundView_->addSubview(tipLb_);
  updateView();
}

void ZQLoadView::setTips(std::string tips) {
  LW_DCHECK_MAIN_THREAD();
  tips_ = std::move(tips);
  updateView();
}

void ZQLoadView::show(bool) {
  LW_DCHECK_MAIN_THREAD();
  setAlpha(1);
  progressView_->startAnimation();
  setNeedsDisplay();
}

void ZQLoadView::hide(bool) {
  LW_DCHECK_MAIN_THREAD();
  progressView_->stopAnimation();
  setAlpha(0);
}

void ZQLoadView::show(bool, double) {
  LW_DCHECK_MAIN_THREAD();
}

void ZQLoadView::hide(bool, double) {
  LW_DCHECK_MAIN_THREAD();
}

void ZQLoadView::updateView() {
  LW_DCHECK_MAIN_THREAD();
  const double m = margin;
  const ui::Rect b = bounds();
  double boxW = 2 * m + kSpinnerSide;
  double boxH = boxW;
  ui::Size text;
  if (!tips_.empty()) {
    text = ui::TextMeasurer::current()->measure(tips_, ui::Font::systemFontOfSize(kTipsFontSize),
                                                ZQUtil::getWidth());
    // Example: margin 10 and tips measuring 200 x 20 give a box max(200 + 20, 20 + 80 + 20) = 220
    // wide and 120 high; the label then sits at (10, 90).
    boxW = std::max(std::max(text.width, kSpinnerSide) + 2 * m, text.height + kSpinnerSide + 2 * m);
    boxH = text.height + kSpinnerSide + 2 * m;
  }
  roundView_->setFrame(ui::Rect(b.midX() - boxW / 2, b.midY() - boxH / 2, boxW, boxH));
  roundView_->setBackgroundColor(ZQColor::hex("333333"));
  roundView_->layer().cornerRadius = 5;
  // The spinner is centred horizontally, one margin below the top of the box.
  progressView_->setFrame(ui::Rect(boxW / 2 - kSpinnerSide / 2, m, kSpinnerSide, kSpinnerSide));
  if (tips_.empty()) {
    tipLb_->setText("");
    tipLb_->setHidden(true);
    return;
  }
  tipLb_->setHidden(false);
  tipLb_->setFrame(ui::Rect(boxW / 2 - text.width / 2, m + kSpinnerSide, text.width, text.height));
  tipLb_->setFont(ui::Font::systemFontOfSize(kTipsFontSize));
  tipLb_->setTextColor(ui::Color::whiteColor());
  tipLb_->setText(tips_);
}

void ZQLoadView::drawRect(ui::Context& ctx, const ui::Rect&) {
  LW_DCHECK_MAIN_THREAD();
  if (!isDim) return;
  const ui::Rect b = bounds();
  ui::Gradient g{{ui::Color::colorWithRed(0, 0, 0, 0), ui::Color::colorWithRed(0, 0, 0, 0.75)}, {0, 1}};
  ui::Point c = b.center();
  // Transparent at the centre, darkening to 0.75 black at a radius of the shorter side; past that
  // radius the end colour is kept out to the edges.
  ctx.drawRadialGradient(g, c, 0, c, std::min(b.width(), b.height()), ui::kGradientDrawsAfterEndLocation);
}
