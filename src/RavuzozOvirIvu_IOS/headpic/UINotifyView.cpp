/*
 * A toast view built from three subviews (panel, icon and label), each created lazily by its
 * getter and laid out side by side. notifyViewWithImage adds them in stacking order and then lays
 * them out. presentWithDuration fades the panel in while holding the view weakly; fadeAfter then
 * schedules the fade-out through PerformBlockAfterDelay and holds the view strongly until it ends.
 * The setters update subviews that already exist; otherwise they only store the value for the
 * getters to use later.
 */
#include "src/RavuzozOvirIvu_IOS/headpic/UINotifyView.h"

#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/timer.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/text_measurer.h"

namespace PerformBlockAfterDelay {

void performBlock(std::shared_ptr<const void> receiver, std::function<void()> block, double delay) {
  // An empty block schedules nothing, and the receiver is released at once.
  if (!block) return;
  // The timer holds both until it fires (the run loop holds the timer while it is valid).
  auto timer = base::Timer::create(
      delay, false, [receiver = std::move(receiver), block = std::move(block)](base::Timer&) { block(); });
  // The timer fires once, and only while the current run loop is running in its default mode.
  base::RunLoop::current()->addTimer(timer, base::kDefaultRunLoopMode);
}

}  // namespace PerformBlockAfterDelay

UINotifyView::UINotifyView(ui::ImagePtr image, std::optional<std::string> text) : ui::View(defaultFrame()) {
  LW_DCHECK_MAIN_THREAD();
  setTag(ui::kToastTag);
  image_ = std::move(image);
  text_ = std::move(text);
  borderColor_ = ui::Color::clearColor();
  destinationOpacity_ = 0.75;
  // The subviews do not exist yet; their own alpha of 0 keeps the icon and text hidden until
  // setCurrentOpacity shows them.
  currentOpacity_ = 0;
}

std::shared_ptr<UINotifyView> UINotifyView::notifyViewWithImage(ui::ImagePtr image,
                                                                std::optional<std::string> text) {
  LW_DCHECK_MAIN_THREAD();
  // Built with make_shared because both fades call shared_from_this.
  auto view = std::make_shared<UINotifyView>(std::move(image), std::move(text));
  // Added first so it sits beneath the icon and label. Layout runs last because it reads this
  // panel's frame.
  view->addSubview(view->backgroundView());
  view->addSubview(view->imageView());
  view->addSubview(view->textLabel());
  view->ajustTextAndImagePosition();
  return view;
}

const std::shared_ptr<ui::View>& UINotifyView::backgroundView() {
  LW_DCHECK_MAIN_THREAD();
  if (!backgroundView_) {
    // Sized from bounds on its first call, so resizing the toast later does not resize the panel.
    backgroundView_ = ui::View::create(bounds());
    backgroundView_->layer().cornerRadius = roundness_;
    // The default border color is clear, so the border shows only after setBorderColor.
    backgroundView_->layer().borderWidth = 1;
    backgroundView_->layer().borderColor = borderColor_;
    backgroundView_->setBackgroundColor(ui::Color::colorWithWhite(0, 0));
  }
  return backgroundView_;
}

const std::shared_ptr<ui::ImageView>& UINotifyView::imageView() {
  LW_DCHECK_MAIN_THREAD();
  if (!imageView_) {
    imageView_ = ui::ImageView::create();
    imageView_->setBackgroundColor(ui::Color::clearColor());
    imageView_->setAlpha(0);
    imageView_->setImage(image_);
  }
  return imageView_;
}

const std::shared_ptr<ui::Label>& UINotifyView::textLabel() {
  LW_DCHECK_MAIN_THREAD();
  if (!textLabel_) {
    textLabel_ = ui::Label::create();
    textLabel_->setFont(ui::Font::boldSystemFontOfSize(14));
    textLabel_->setTextColor(ui::Color::whiteColor());
    textLabel_->setAlpha(0);
    textLabel_->setBackgroundColor(ui::Color::clearColor());
    textLabel_->setTextAlignment(ui::TextAlignment::Center);
    textLabel_->setNumberOfLines(0);
    textLabel_->setText(text_.value_or(""));
  }
  return textLabel_;
}

void UINotifyView::ajustTextAndImagePosition() {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect bg = backgroundView()->frame();
  // One line as wide as it needs.
  const double textWidth =
      ui::TextMeasurer::current()->measure(text_.value_or(""), ui::Font::boldSystemFontOfSize(14)).width;
  const double iw = image_ ? image_->size().width / 2 : 0, ih = image_ ? image_->size().height / 2 : 0;
  // The icon keeps a little room from its text, so the two never touch.
  const double gap = iw > 0 && textWidth > 0 ? kIconTextGap : 0;
  // Example: a 280 x 45 panel, a 40 x 40 pixel image (iw = ih = 20) and text 100 wide give gap 6
  // and ix = (280 - 20 - 6 - 100) / 2 = 77, so the icon sits at (77, 12.5) and the text starts at
  // 103. With no image, ix = (280 - 100) / 2 = 90. Content wider than the panel makes ix negative
  // and spills equally past both sides.
  const double ix = (bg.width() - iw - gap - textWidth) / 2;
  imageView()->setFrame(ui::Rect(ix, (bg.height() - ih) / 2, iw, ih));
  // The label spans the whole panel height at the one-line measured width.
  textLabel()->setFrame(ui::Rect(ix + iw + gap, 0, textWidth, bg.height()));
}

void UINotifyView::setCurrentOpacity(double o) {
  LW_DCHECK_MAIN_THREAD();
  // Any positive value shows the icon and text fully, and only the panel's black fades. For
  // example, 0.75 gives a 75% black panel with an opaque icon and text.
  const double shown = o > 0 ? 1 : 0;
  imageView()->setAlpha(shown);
  textLabel()->setAlpha(shown);
  backgroundView()->setBackgroundColor(ui::Color::colorWithWhite(0, o));
  currentOpacity_ = o;
}

void UINotifyView::setImage(ui::ImagePtr image) {
  LW_DCHECK_MAIN_THREAD();
  image_ = std::move(image);
  if (imageView_) {
    imageView_->setImage(image_);
    // Layout goes through the getters, so it creates any missing sibling subview without adding it
    // to the toast.
    ajustTextAndImagePosition();
  }
}

void UINotifyView::setText(std::optional<std::string> text) {
  LW_DCHECK_MAIN_THREAD();
  text_ = std::move(text);
  if (textLabel_) {
    textLabel_->setText(text_.value_or(""));
    ajustTextAndImagePosition();
  }
}

void UINotifyView::setRoundness(double r) {
  LW_DCHECK_MAIN_THREAD();
  roundness_ = r;
  if (backgroundView_) backgroundView_->layer().cornerRadius = r;
}

void UINotifyView::setBorderColor(ui::Color c) {
  LW_DCHECK_MAIN_THREAD();
  borderColor_ = c;
  if (backgroundView_) backgroundView_->layer().borderColor = c;
}

void UINotifyView::presentWithDuration(double duration, double speed, std::function<void()> completion) {
  LW_DCHECK_MAIN_THREAD();
  // Set before the fade starts, so isAnimating reads true through the fade-in, the delay and the
  // fade-out.
  isAnimating_ = true;
  // Held weakly, so a toast released during the fade-in is not kept alive and the chain stops
  // there.
  std::weak_ptr<UINotifyView> weak = std::static_pointer_cast<UINotifyView>(shared_from_this());
  ui::View::animate(
      speed,
      [weak] {
        if (auto self = weak.lock()) self->setCurrentOpacity(self->destinationOpacity_);
      },
      [weak, duration, speed, completion = std::move(completion)](bool finished) {
        auto self = weak.lock();
        if (self && finished) self->fadeAfter(duration, speed, completion);
      });
}

void UINotifyView::fadeAfter(double duration, double speed, std::function<void()> completion) {
  LW_DCHECK_MAIN_THREAD();
  // Captured strongly by the delayed block and by the fade-out, so the toast survives the delay
  // even if its parent lets it go.
  auto self = std::static_pointer_cast<UINotifyView>(shared_from_this());
  PerformBlockAfterDelay::performBlock(
      self,
      [self, speed, completion = std::move(completion)] {
        ui::View::animate(
            speed, [self] { self->setCurrentOpacity(0); },
            [self, completion](bool finished) {
              if (!finished) return;
              self->isAnimating_ = false;
              if (completion) completion();
            });
      },
      duration);
}
