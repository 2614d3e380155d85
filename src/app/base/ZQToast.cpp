/*
 * Shows one-line messages through a single shared toast view. showText cancels any running fade,
 * makes the toast opaque, calls updateTips and adds the toast to the window. updateTips starts a
 * one-shot kShowTime timer that calls disMiss, lays the label out and plays a spring entrance.
 * disMiss fades the toast over kFadeTime and takes it off the window only if the fade ran to its
 * end; resetting the shared instance stops its timer and animations and removes it.
 */
#include "src/app/base/ZQToast.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_measurer.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/FrameAnimation.h"
#include "src/app/widgets/ZQColor.h"

// Runs on the old instance when the shared toast is reset, so a dropped toast leaves no timer
// firing and no view on screen.
constinit base::SharedInstance<ZQToast> ZQToast::shared_{[](ZQToast& old) {
  if (old.timer_) old.timer_->invalidate();
  old.removeAllAnimations();
  old.removeFromSuperview();
}};

ZQToast::ZQToast() : ZQView(ui::Rect()) {
  LW_DCHECK_MAIN_THREAD();
  // The tag lets the test driver find the toast in the window and read its text.
  setTag(ui::kToastTag);
  tipsLb_ = ui::Label::create();
  addSubview(tipsLb_);
}

std::shared_ptr<ZQToast> ZQToast::sharedToast() {
  LW_DCHECK_MAIN_THREAD();
  return shared_.get();
}

void ZQToast::resetSharedToastForTesting() {
  LW_DCHECK_MAIN_THREAD();
  shared_.reset();
}

void ZQToast::showText(const std::string& text, const std::shared_ptr<ui::Window>& window) {
  LW_DCHECK_MAIN_THREAD();
  auto toast = sharedToast();
  // A fade still running would take the new text off the window when it ends; ending it now
  // reports it unfinished, and an unfinished fade leaves the toast where it is.
  toast->removeAllAnimations();
  toast->setAlpha(1);
  toast->updateTips(text);
  if (window) window->addSubview(toast);
}

// Debug messages are dropped: nothing is shown.
void ZQToast::debugText(const std::string&, const std::shared_ptr<ui::Window>&) {
  LW_DCHECK_MAIN_THREAD();
}

void ZQToast::updateTips(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  // A new text replaces the old timer, so the 2.0 s count restarts from this call.
  if (timer_) timer_->invalidate();
  auto self = std::static_pointer_cast<ZQToast>(shared_from_this());
  timer_ = ui::scheduleTimer<ZQToast>(self, kShowTime, false, [](ZQToast& t, base::Timer&) { t.disMiss(); });

  const double W = ZQUtil::getWidth();
  const double H = ZQUtil::getHeight();
  ui::Size size = ui::TextMeasurer::current()->measure(text, ui::Font::systemFontOfSize(kFontSize), W);
  // Example: W 320, H 480 and text measuring 100 x 20 give the label frame (100, 380, 120, 35): 10
  // points of padding on each side, centred, 100 points above the bottom.
  ui::Rect frame(W / 2 - (size.width + 20) / 2, H - 100, size.width + 20, size.height + 15);
  auto& lb = *tipsLb_;
  lb.setText(text);
  lb.setTextColor(ui::Color::whiteColor());
  lb.setFont(ui::Font::systemFontOfSize(kFontSize));
  lb.setTextAlignment(ui::TextAlignment::Center);
  lb.layer().cornerRadius = 5;
  lb.setClipsToBounds(true);
  lb.setBackgroundColor(ZQColor::hex("d0333333"));
  lb.layer().shadowColor = ZQColor::hex("333333");
  lb.layer().shadowOffset = ui::Size{4, 20};
  lb.layer().shadowOpacity = 1;
  lb.layer().shadowRadius = 20;

  // The entrance: up from the bottom edge while fading in.
  tipsLb_->removeAllAnimations();
  lb.setFrame(ui::Rect(frame.x(), H, frame.width(), frame.height()));
  lb.setAlpha(0);
  // Held weakly, so the animation block does not keep the label alive.
  std::weak_ptr<ui::Label> label = tipsLb_;
  ui::View::animateWithSpring(0.3, 0, 1.0, 1.0, ui::kAnimationOptionNone,
                              [label, frame] {
                                if (auto l = label.lock()) {
                                  l->setFrame(frame);
                                  l->setAlpha(1);
                                }
                              },
                              {});
}

void ZQToast::startAnimation(const std::shared_ptr<ui::View>& view, ui::Rect startRect, ui::Rect endRect,
                             float duration, std::function<void()> selector) {
  LW_DCHECK_MAIN_THREAD();
  // The owner passed is the toast, so selector is skipped once the toast is gone.
  animateFrame(view, startRect, endRect, duration, std::weak_ptr<const void>(shared_from_this()),
               std::move(selector));
}

void ZQToast::disMiss() {
  LW_DCHECK_MAIN_THREAD();
  // Invalidated here too, so a disMiss called directly is not repeated when the timer fires.
  if (timer_) timer_->invalidate();
  timer_.reset();
  std::weak_ptr<ui::View> self = shared_from_this();
  ui::View::animate(
      kFadeTime,
      [self] {
        if (auto v = self.lock()) v->setAlpha(0);
      },
      [self](bool finished) {
        // An interrupted fade, which showText causes, leaves the toast on its window for the new
        // text.
        if (!finished) return;
        if (auto v = self.lock()) v->removeFromSuperview();
      });
}
