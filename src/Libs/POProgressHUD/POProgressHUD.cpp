/*
 * Draws a rounded translucent box over a view, with an indicator (a spinner, a pie drawn by
 * PORoundProgressView, or a custom view) and optional label and details lines. create sizes the
 * HUD to its view and follows orientation changes through a weak pointer. show and hide pass
 * through grace and minimum-show timers to showUsingAnimation and hideUsingAnimation; the hide
 * path ends in done(). Setters may be called from any thread: onMain moves the change to the main
 * thread. layoutSubviews computes the box size width_ × height_ that drawRect paints.
 * showWhileExecuting runs a task on a detached thread and then hides the HUD through cleanUp on
 * the main thread.
 */
#include "src/Libs/POProgressHUD/POProgressHUD.h"

#include <cmath>
#include <numbers>

#include "platform/base/clock.h"
#include "platform/base/dispatch.h"
#include "platform/base/exception.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/context.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/window.h"

// ---- PORoundProgressView ----

PORoundProgressView::PORoundProgressView(ui::Rect frame) : ui::View(frame) {
  // A clear, non-opaque background lets only the drawn circle show.
  setBackgroundColor(ui::Color::clearColor());
  setOpaque(false);
}

void PORoundProgressView::setProgress(float progress) {
  progress_ = progress;
  setNeedsDisplay();
}

void PORoundProgressView::drawRect(ui::Context& ctx, const ui::Rect&) {
  const ui::Rect all = bounds();
  // Inset by 2 on each side, so the 2-point stroke fits inside the bounds: 37×37 bounds give a
  // 33×33 circle.
  const ui::Rect circle(all.origin.x + 2, all.origin.y + 2, all.size.width - 4, all.size.height - 4);
  ctx.setFillColor(ui::Color{1, 1, 1, 0.1});
  ctx.setStrokeColor(ui::Color::whiteColor());
  ctx.setLineWidth(2.0);
  ctx.fillEllipseInRect(circle);
  ctx.strokeEllipseInRect(circle);
  const ui::Point center{all.origin.x + all.size.width / 2, all.origin.y + all.size.height / 2};
  // The radius comes from the width alone.
  const double radius = (all.size.width - 4) / 2;
  const double start = -std::numbers::pi / 2;
  // The wedge starts at −π/2; a progress of 0.25 ends it at 0, a quarter turn, and 1.0 closes the
  // full circle.
  const double end = progress_ * 2 * std::numbers::pi + start;
  ctx.setFillColor(ui::Color::whiteColor());
  // Starting at the centre and closing the path makes a filled pie slice rather than a bare arc.
  ctx.moveTo(center.x, center.y);
  ctx.addArc(center.x, center.y, radius, start, end, false);
  ctx.closePath();
  ctx.fillPath();
}

// ---- POProgressHUD ----

std::shared_ptr<POProgressHUD> POProgressHUD::create(const std::shared_ptr<ui::View>& view) {
  if (!view) throw base::Exception(kViewIsNilException, kViewIsNilReason);
  auto hud = std::make_shared<POProgressHUD>(view->bounds());
  // There is no superview yet, so only the rotation and the landscape width/height swap take
  // effect here.
  if (dynamic_cast<ui::Window*>(view.get())) hud->setTransformForCurrentOrientation(false);
  std::weak_ptr<POProgressHUD> weak = hud;
  // The observer captures only a weak pointer, so the notification centre does not keep the HUD
  // alive.
  hud->observer_ = base::NotificationCenter::defaultCenter().addObserverForName(
      ui::kDeviceOrientationDidChangeNotification, base::Value(), [weak](const base::Notification&) {
        if (auto h = weak.lock()) h->deviceOrientationDidChange();
      });
  return hud;
}

POProgressHUD::POProgressHUD(const ui::Rect& frame)
    : ui::View(frame),
      labelFont_(ui::Font::boldSystemFontOfSize(16)),
      detailsLabelFont_(ui::Font::boldSystemFontOfSize(12)) {
  setOpaque(false);
  setBackgroundColor(ui::Color::clearColor());
  // The HUD starts invisible; showUsingAnimation raises the alpha.
  setAlpha(0);
  label_ = ui::Label::create(bounds());
  detailsLabel_ = ui::Label::create(bounds());
  // Builds the indicator for the default mode, so layout has something to measure.
  updateIndicators();
}

POProgressHUD::~POProgressHUD() {
  // Stops timers that are still pending.
  if (graceTimer_) graceTimer_->invalidate();
  if (minShowTimer_) minShowTimer_->invalidate();
}

std::shared_ptr<POProgressHUD> POProgressHUD::showHUDAddedTo(const std::shared_ptr<ui::View>& view,
                                                             bool animated) {
  auto hud = create(view);
  view->addSubview(hud);
  hud->show(animated);
  return hud;
}

bool POProgressHUD::hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated) {
  if (!view) return false;
  const auto& subviews = view->subviews();
  // Searches from the last subview, so the topmost HUD is hidden; at most one HUD is hidden per
  // call.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    if (auto hud = std::dynamic_pointer_cast<POProgressHUD>(*it)) {
      // Set so that done() takes the HUD out of the view.
      hud->setRemoveFromSuperViewOnHide(true);
      hud->hide(animated);
      return true;
    }
  }
  return false;
}

void POProgressHUD::onMain(std::function<void(POProgressHUD&)> fn) {
  // On the main thread the change runs at once, without the extra setNeedsLayout and
  // setNeedsDisplay of the dispatched path.
  if (base::RunLoop::isMainThread()) {
    fn(*this);
    return;
  }
  // Weak capture: if the HUD is gone before the block runs, the change is dropped.
  std::weak_ptr<ui::View> weak = weak_from_this();
  base::dispatchMain([weak, fn = std::move(fn)] {
    auto self = std::static_pointer_cast<POProgressHUD>(weak.lock());
    if (!self) return;
    fn(*self);
    self->setNeedsLayout();
    self->setNeedsDisplay();
  });
}

void POProgressHUD::setMode(int32_t mode) {
  onMain([mode](POProgressHUD& h) {
    // Setting the spinner again makes a fresh one; another mode that is set already is kept.
    if (mode != POHUDModeSpinner && mode == h.mode_) return;
    h.mode_ = mode;
    h.updateIndicators();
    h.setNeedsLayout();
    h.setNeedsDisplay();
  });
}

void POProgressHUD::setLabelText(std::optional<std::string> text) {
  onMain([text = std::move(text)](POProgressHUD& h) {
    h.labelText_ = text;
    h.setNeedsLayout();
    h.setNeedsDisplay();
  });
}

void POProgressHUD::setDetailsLabelText(std::optional<std::string> text) {
  onMain([text = std::move(text)](POProgressHUD& h) {
    h.detailsLabelText_ = text;
    h.setNeedsLayout();
    h.setNeedsDisplay();
  });
}

void POProgressHUD::setProgress(float progress) {
  // Stored before the hop to the main thread, so a pie that updateIndicators makes later starts at
  // the latest value.
  progress_.store(progress);
  onMain([progress](POProgressHUD& h) {
    // In other modes the value is only kept in progress_.
    if (h.mode_ != POHUDModePie) return;
    if (auto pie = std::dynamic_pointer_cast<PORoundProgressView>(h.indicator_)) pie->setProgress(progress);
  });
}

void POProgressHUD::updateIndicators() {
  // A custom-view mode with no customView_ falls back to the spinner branch.
  if (indicator_) indicator_->removeFromSuperview();
  if (mode_ == POHUDModeCustomView && customView_) {
    indicator_ = customView_;
  } else if (mode_ == POHUDModePie) {
    auto pie = std::make_shared<PORoundProgressView>();
    pie->setProgress(progress_.load());
    indicator_ = pie;
  } else {
    auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->sizeToFit();
    spinner->startAnimating();
    indicator_ = spinner;
  }
  addSubview(indicator_);
}

void POProgressHUD::layoutSubviews() {
  const ui::Rect frame = bounds();
  const double m = margin_;
  ui::Rect indFrame = indicator_ ? indicator_->bounds() : ui::Rect();
  // The box starts as the indicator plus one margin on each side: a 37-point spinner with a margin
  // of 20 gives 77×77.
  width_ = static_cast<float>(indFrame.size.width + 2 * m);
  height_ = static_cast<float>(indFrame.size.height + 2 * m);
  // The indicator is centred in the HUD and then shifted by the offsets.
  indFrame.origin.x = std::floor((frame.size.width - indFrame.size.width) / 2) + xOffset_;
  indFrame.origin.y = std::floor((frame.size.height - indFrame.size.height) / 2) + yOffset_;

  const auto& measurer = ui::TextMeasurer::current();
  auto styled = [](ui::Label& label, const std::string& text, const ui::Font& font) {
    label.setFont(font);
    label.setAdjustsFontSizeToFitWidth(false);
    label.setTextAlignment(ui::TextAlignment::Center);
    label.setOpaque(false);
    label.setBackgroundColor(ui::Color::clearColor());
    label.setTextColor(ui::Color::whiteColor());
    label.setText(text);
  };
  if (labelText_) {
    ui::Size dims = measurer->measure(*labelText_, labelFont_);
    // Text wider than the frame minus two margins is clamped to the frame minus four margins.
    double lWidth = dims.width > frame.size.width - 2 * m ? frame.size.width - 4 * m : dims.width;
    const double lHeight = dims.height;
    styled(*label_, *labelText_, labelFont_);
    if (width_ < lWidth + 2 * m) width_ = static_cast<float>(lWidth + 2 * m);
    height_ += static_cast<float>(lHeight + 4);
    // The indicator moves up by half the label height plus 2, so indicator and label stay centred
    // together: a 20-point label moves it up 12.
    indFrame.origin.y -= std::floor(lHeight / 2 + 2);
    ui::Rect lFrame(std::floor((frame.size.width - lWidth) / 2) + xOffset_,
                    std::floor(indFrame.origin.y + indFrame.size.height + 4), lWidth, lHeight);
    label_->setFrame(lFrame);
    if (!label_->superview()) addSubview(label_);

    if (detailsLabelText_) {
      dims = measurer->measure(*detailsLabelText_, detailsLabelFont_);
      lWidth = dims.width > frame.size.width - 2 * m ? frame.size.width - 4 * m : dims.width;
      const double dHeight = dims.height;
      styled(*detailsLabel_, *detailsLabelText_, detailsLabelFont_);
      if (width_ < lWidth) width_ = static_cast<float>(lWidth + 2 * m);
      height_ += static_cast<float>(dHeight + 4);
      indFrame.origin.y -= std::floor(dHeight / 2 + 2);
      // The indicator and the label both move up again, so room is made for the details line below
      // them.
      lFrame.origin.y -= std::floor(dHeight / 2 + 2);
      label_->setFrame(lFrame);
      ui::Rect dFrame(std::floor((frame.size.width - lWidth) / 2) + xOffset_,
                      lFrame.origin.y + lFrame.size.height + 4, lWidth, dHeight);
      detailsLabel_->setFrame(dFrame);
      if (!detailsLabel_->superview()) addSubview(detailsLabel_);
    } else {
      detailsLabel_->removeFromSuperview();
    }
  } else {
    label_->removeFromSuperview();
    detailsLabel_->removeFromSuperview();
  }
  if (indicator_) indicator_->setFrame(indFrame);
  // The minimum size is applied last, after the text has grown the box.
  if (width_ < minSize_.width) width_ = static_cast<float>(minSize_.width);
  if (height_ < minSize_.height) height_ = static_cast<float>(minSize_.height);
}

void POProgressHUD::drawRect(ui::Context& ctx, const ui::Rect&) {
  const ui::Rect b = bounds();
  if (dimBackground_) {
    // A radial gradient, from clear at the centre to 75% black at a radius equal to the shorter
    // side.
    ui::Gradient gradient{{ui::Color{0, 0, 0, 0}, ui::Color{0, 0, 0, 0.75}}, {0, 1}};
    const ui::Point center{b.size.width / 2, b.size.height / 2};
    const double radius = std::min(b.size.width, b.size.height);
    ctx.drawRadialGradient(gradient, center, 0, center, radius, ui::kGradientDrawsAfterEndLocation);
  }
  ctx.setFillColor(ui::Color{0, 0, 0, opacity_});
  // The box is centred, rounded to whole points and shifted by the same offsets as the subviews.
  const ui::Rect box(std::round((b.size.width - width_) / 2) + xOffset_,
                     std::round((b.size.height - height_) / 2) + yOffset_, width_, height_);
  const double r = 10;
  const double minX = box.origin.x, minY = box.origin.y, maxX = minX + box.size.width,
               maxY = minY + box.size.height;
  const double pi = std::numbers::pi;
  ctx.beginPath();
  // Four quarter arcs of radius 10, one at each corner; each addArc joins the previous point with
  // a straight edge.
  ctx.moveTo(minX + r, minY);
  ctx.addArc(maxX - r, minY + r, r, 3 * pi / 2, 0, false);
  ctx.addArc(maxX - r, maxY - r, r, 0, pi / 2, false);
  ctx.addArc(minX + r, maxY - r, r, pi / 2, pi, false);
  ctx.addArc(minX + r, minY + r, r, pi, 3 * pi / 2, false);
  ctx.closePath();
  ctx.fillPath();
}

void POProgressHUD::show(bool animated) {
  useAnimation_ = animated;
  // With a grace time, showing is deferred, and the timer shows the HUD only if taskInProgress_ is
  // still true; a task that finishes within the grace time never shows it.
  if (graceTime_ > 0) {
    std::weak_ptr<ui::View> weak = weak_from_this();
    if (graceTimer_) graceTimer_->invalidate();
    graceTimer_ = base::Timer::scheduled(graceTime_, false, [weak](base::Timer&) {
      auto self = std::static_pointer_cast<POProgressHUD>(weak.lock());
      if (self && self->taskInProgress_) {
        self->setNeedsDisplay();
        self->showUsingAnimation(self->useAnimation_);
      }
    });
    return;
  }
  setNeedsDisplay();
  showUsingAnimation(useAnimation_);
}

void POProgressHUD::hide(bool animated) {
  useAnimation_ = animated;
  // showStarted_ is set only once the HUD is actually shown. With a minShowTime of 0.5 and 0.2
  // already shown, the hide is scheduled for 0.3 later.
  if (minShowTime_ > 0 && showStarted_) {
    const double shown = base::now() - *showStarted_;
    if (shown < minShowTime_) {
      std::weak_ptr<ui::View> weak = weak_from_this();
      if (minShowTimer_) minShowTimer_->invalidate();
      minShowTimer_ = base::Timer::scheduled(minShowTime_ - shown, false, [weak](base::Timer&) {
        if (auto self = std::static_pointer_cast<POProgressHUD>(weak.lock()))
          self->hideUsingAnimation(self->useAnimation_);
      });
      return;
    }
  }
  hideUsingAnimation(useAnimation_);
}

void POProgressHUD::hideAfterDelay(bool animated, double delay) {
  std::weak_ptr<ui::View> weak = weak_from_this();
  // The delayed hide runs only if the HUD still exists.
  base::performAfterDelay(weak, delay, [weak, animated] {
    if (auto self = std::static_pointer_cast<POProgressHUD>(weak.lock())) self->hide(animated);
  });
}

void POProgressHUD::showUsingAnimation(bool animated) {
  setAlpha(0);
  // The zoom starts at 1.5 scale combined with the rotation and animates to the rotation alone, so
  // the box shrinks into place.
  if (animated && animationType_ == POHUDAnimationZoom)
    setTransform(ui::AffineTransform::scale(1.5, 1.5).concat(rotationTransform_));
  // Read by hide for the minimum-show check.
  showStarted_ = base::now();
  if (animated) {
    ui::View::animate(kAnimationDuration, [this] {
      setAlpha(1);
      if (animationType_ == POHUDAnimationZoom) setTransform(rotationTransform_);
    });
  } else {
    setAlpha(1);
  }
}

void POProgressHUD::hideUsingAnimation(bool animated) {
  if (animated) {
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::View::animate(
        kAnimationDuration,
        [this] {
          if (animationType_ == POHUDAnimationZoom)
            setTransform(ui::AffineTransform::scale(0.5, 0.5).concat(rotationTransform_));
          // The animation ends at 0.02; done() then sets the alpha to 0.
          setAlpha(0.02);
        },
        [weak](bool) {
          if (auto self = std::static_pointer_cast<POProgressHUD>(weak.lock())) self->done();
        });
  } else {
    setAlpha(0);
    done();
  }
  // Cleared so that a later hide does not wait again.
  showStarted_.reset();
}

void POProgressHUD::done() {
  // Keeps the HUD alive while it leaves its superview.
  auto keep = shared_from_this();
  isFinished_ = true;
  setAlpha(0);
  // The delegate is held weakly and is told only if it still exists, after isFinished_ is set.
  if (auto d = delegate_.lock()) d->hudWasHidden(*this);
  if (removeFromSuperViewOnHide_) removeFromSuperview();
}

void POProgressHUD::showWhileExecuting(std::function<void()> task, bool animated) {
  task_ = std::move(task);
  taskInProgress_ = true;
  std::weak_ptr<ui::View> weak = weak_from_this();
  // The thread holds the HUD until its clean-up has run on the main thread.
  auto self = std::static_pointer_cast<POProgressHUD>(shared_from_this());
  base::Thread::detachNew(
      [self] {
        if (self->task_) self->task_();
        // cleanUp runs on the main thread after the task returns.
        base::dispatchMain([self] { self->cleanUp(); });
      },
      "POProgressHUD");
  // Shown right after the thread starts, so the task may already be running during show.
  show(animated);
}

void POProgressHUD::cleanUp() {
  taskInProgress_ = false;
  if (indicator_) indicator_->removeFromSuperview();
  indicator_.reset();
  task_ = nullptr;
  // Uses the animation choice of the last show or hide.
  hide(useAnimation_);
}

void POProgressHUD::deviceOrientationDidChange() {
  auto super = superview();
  // Only a HUD placed directly in a window follows rotation.
  if (!dynamic_cast<ui::Window*>(super.get())) return;
  setTransformForCurrentOrientation(true);
  setNeedsDisplay();
}

void POProgressHUD::setTransformForCurrentOrientation(bool animated) {
  // Takes the superview's bounds, then swaps them for landscape: 320×480 becomes 480×320.
  if (auto super = superview()) setBounds(super->bounds());
  double degrees = 0;
  switch (ui::Application::sharedApplication().statusBarOrientation()) {
    case ui::InterfaceOrientation::LandscapeRight:
      degrees = 90;
      break;
    case ui::InterfaceOrientation::LandscapeLeft:
      degrees = -90;
      break;
    case ui::InterfaceOrientation::PortraitUpsideDown:
      degrees = 180;
      break;
    case ui::InterfaceOrientation::Portrait:
      degrees = 0;
      break;
  }
  if (degrees == 90 || degrees == -90) {
    ui::Rect b = bounds();
    std::swap(b.size.width, b.size.height);
    setBounds(b);
  }
  rotationTransform_ = ui::AffineTransform::rotation(degrees * std::numbers::pi / 180);
  if (animated)
    ui::View::animate(kAnimationDuration, [this] { setTransform(rotationTransform_); });
  else
    setTransform(rotationTransform_);
}
