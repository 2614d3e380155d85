/*
 * Builds the kit's page view from three layers: the platform web view filling the bounds, a
 * failure panel over it, and a thin progress bar on top. The bar is a track view with a fill view
 * whose width is the progress fraction of the inset width; setProgress animates that fraction and
 * reports completion only while the bar is alive. WBSDKWebView::create must be used because setUp
 * needs weak_from_this and shared_from_this for the web view's delegate, the retry button and the
 * deferred bar changes. The platform's load callbacks arrive in the WebViewDelegate methods, drive
 * the bar's fixed schedule and are passed on to the kit delegate; a counter of started loads lets
 * each deferred change check it still belongs to the newest load.
 */
#include "src/WeiboSDK/widgets/WBSDKWebView.h"

#include <algorithm>

#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/device/environment.h"
#include "platform/net/errors.h"
#include "platform/ui/application.h"
#include "src/WeiboSDK/widgets/WBSDKImageHelpers.h"

namespace {

ui::Color rgb(int r, int g, int b) {
  // Components are given on a 0 to 255 scale; e.g. 77 becomes about 0.302.
  return ui::Color::colorWithRed(r / 255.0, g / 255.0, b / 255.0, 1);
}

// A picture of the kit bundle; none when it is missing (the view then stays empty).
ui::ImagePtr bundleImage(const char* name) {
  // The name is looked up under the kit bundle's images folder.
  return ui::Image::imageNamed(std::string("WeiboSDK.bundle/images/") + name);
}

}  // namespace

// ---- WBSDKWebViewProgressView

WBSDKWebViewProgressView::WBSDKWebViewProgressView(ui::Rect frame) : ui::View(frame) {
  LW_DCHECK_MAIN_THREAD();
  // The bar takes no touches, so the page beneath it stays usable.
  setUserInteractionEnabled(false);
  container_ = std::make_shared<WBProgressComponentView>(frame);
  container_->setBackgroundColor(ui::Color::clearColor());
  fillView_ = std::make_shared<WBProgressComponentView>(frame);
  fillView_->setBackgroundColor(ui::Color::clearColor());
  // Redraw mode makes the fill redraw rather than stretch its contents when its width changes.
  fillView_->setContentMode(ui::ContentMode::Redraw);
  addSubview(container_);
  // The fill is added after the track, so it is drawn above it.
  addSubview(fillView_);
}

ui::Rect WBSDKWebViewProgressView::fillFrame() const {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect b = bounds();
  // Example: bounds width 320, left and right insets 2 and progress 0.5 give a fill 158 wide,
  // starting 2 in.
  return ui::Rect(b.x() + insets_.left, b.y() + insets_.top,
                  (b.width() - insets_.left - insets_.right) * progress_,
                  b.height() - insets_.top - insets_.bottom);
}

void WBSDKWebViewProgressView::setProgress(float progress, bool animated,
                                           std::function<void(bool)> completion) {
  LW_DCHECK_MAIN_THREAD();
  // A non-animated change is a zero-length animation, so the completion still runs.
  setProgress(progress, animated ? kAnimationDuration : 0.0, std::move(completion));
}

void WBSDKWebViewProgressView::setProgress(float progress, double duration,
                                           std::function<void(bool)> completion) {
  LW_DCHECK_MAIN_THREAD();
  unsigned options = ui::kAnimationOptionAllowUserInteraction;
  // fromCurrent_ stays false until the first animation block has run and again after
  // resetProgress.
  if (fromCurrent_) options |= ui::kAnimationOptionBeginFromCurrentState;
  // The completion holds the bar weakly so it is dropped once the bar is gone.
  std::weak_ptr<ui::View> weak = weak_from_this();
  ui::View::animate(
      duration, 0, options,
      [this, progress] {
        // Out-of-range input is clamped: 1.3 becomes 1, -0.2 becomes 0.
        progress_ = std::clamp(progress, 0.0f, 1.0f);
        fillView_->setFrame(fillFrame());
        fromCurrent_ = true;
      },
      [weak, completion = std::move(completion)](bool finished) {
        // An empty completion is skipped, and so is any completion arriving after the bar was
        // destroyed.
        if (completion && weak.lock()) completion(finished);
      });
}

void WBSDKWebViewProgressView::resetProgress() {
  LW_DCHECK_MAIN_THREAD();
  fromCurrent_ = false;
  // Animations on both the bar and the fill are removed so none still in flight can write over the
  // reset to 0.
  removeAllAnimations();
  fillView_->removeAllAnimations();
  progress_ = 0;
  fillView_->setFrame(fillFrame());
}

void WBSDKWebViewProgressView::setProgressEdgeInsets(const ui::EdgeInsets& insets) {
  LW_DCHECK_MAIN_THREAD();
  insets_ = insets;
  // The fill is re-framed at once so new insets show without waiting for layout.
  fillView_->setFrame(fillFrame());
}

namespace {

void setShadow(ui::View& view, ui::Color color, ui::Size offset, double radius, double opacity) {
  // Writes the four shadow properties straight to the view's layer.
  auto& l = view.layer();
  l.shadowColor = color;
  l.shadowOffset = offset;
  l.shadowRadius = radius;
  l.shadowOpacity = opacity;
}

}  // namespace

void WBSDKWebViewProgressView::setProgressShadow(ui::Color color, ui::Size offset, double radius,
                                                 double opacity) {
  LW_DCHECK_MAIN_THREAD();
  setShadow(*fillView_, color, offset, radius, opacity);
}

void WBSDKWebViewProgressView::setContainerShadow(ui::Color color, ui::Size offset, double radius,
                                                  double opacity) {
  LW_DCHECK_MAIN_THREAD();
  setShadow(*container_, color, offset, radius, opacity);
}

void WBSDKWebViewProgressView::setFrame(const ui::Rect& frame) {
  LW_DCHECK_MAIN_THREAD();
  ui::View::setFrame(frame);
  // The fill is re-framed whenever the bar's frame changes; the check skips this while fillView_
  // is still unset.
  if (fillView_) fillView_->setFrame(fillFrame());
}

void WBSDKWebViewProgressView::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  // With auto radius the radius follows the height; a bar 3 high gets 1.5.
  if (autoRadius_) cornerRadius_ = static_cast<float>(bounds().height() / 2);
  container_->setFrame(bounds());
  fillView_->setFrame(fillFrame());
  for (auto* part : {container_.get(), fillView_.get()})
    part->layer().cornerRadius = std::max(0.0, std::min<double>(cornerRadius_, part->bounds().height() / 2));
}

// ---- WBSDKWebViewErrorView

WBSDKWebViewErrorView::WBSDKWebViewErrorView(ui::Rect frame) : ui::View(frame) {
  LW_DCHECK_MAIN_THREAD();
  setBackgroundColor(rgb(248, 248, 248));
  auto picture = bundleImage("empty_failed.png");
  imageView_ = std::make_shared<ui::ImageView>(picture);
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  imageView_->setTag(kImageViewTag);
  // The label's 260 by 40 frame is kept; zero lines lets the text wrap within it.
  descriptionLabel_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 260, 40));
  descriptionLabel_->setNumberOfLines(0);
  descriptionLabel_->setFont(ui::Font::systemFontOfSize(16));
  descriptionLabel_->setTextColor(rgb(189, 189, 189));
  descriptionLabel_->setTextAlignment(ui::TextAlignment::Center);
  descriptionLabel_->setBackgroundColor(ui::Color::clearColor());
  descriptionLabel_->setShadowColor(ui::Color::whiteColor());
  descriptionLabel_->setShadowOffset({0, 1});
  buttonsContainer_ = ui::View::create(ui::Rect(0, 0, 260, 41));
  // The 120-wide button at x 70 sits centred in the 260-wide container: 70 + 60 = 130.
  retryButton_ = ui::Button::create(ui::ButtonType::Custom, ui::Rect(70, 0, 120, 41));
  // Title and colour are the same in both states, so pressing only changes the background image.
  for (unsigned state : {ui::kControlStateNormal, ui::kControlStateHighlighted}) {
    retryButton_->setTitle(std::string(kReloadTitle), state);
    retryButton_->setTitleColor(rgb(93, 93, 93), state);
  }
  retryButton_->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
  if (device::Environment::shared().systemMajorVersion() >= 7)
    retryButton_->titleLabel()->setShadowOffset({0, 1});
  // The background images are stretched from their centres to fit the 120 by 41 button.
  retryButton_->setBackgroundImage(
      WBSDKStretch::wbsdk_stretchableImageByCenter(bundleImage("common_button_white.png")),
      ui::kControlStateNormal);
  retryButton_->setBackgroundImage(
      WBSDKStretch::wbsdk_stretchableImageByCenter(bundleImage("common_button_white_highlighted.png")),
      ui::kControlStateHighlighted);
  buttonsContainer_->addSubview(retryButton_);
  addSubview(imageView_);
  addSubview(descriptionLabel_);
  addSubview(buttonsContainer_);
  // The panel starts hidden and appears only through showError.
  setHidden(true);
}

void WBSDKWebViewErrorView::showError(const base::Error&) {
  LW_DCHECK_MAIN_THREAD();
  // The error's details are not used; every failure shows the same fixed message.
  descriptionLabel_->setText(kErrorText);
  // Laying out before unhiding makes the panel appear already in place.
  layoutStack();
  setHidden(false);
}

void WBSDKWebViewErrorView::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  layoutStack();
}

void WBSDKWebViewErrorView::layoutStack() {
  // Every frame is worked out first and set once: setting a subview's frame back and forth would ask
  // for layout again on every display pass.
  const ui::Rect b = bounds();
  const bool landscape = b.width() > b.height();
  const ui::ImagePtr picture = imageView_->image();
  // With no image the picture has zero size and the stack effectively starts with the label.
  const ui::Size pictureSize = picture ? picture->size() : ui::Size{};
  // Landscape halves the image frame's height; e.g. a 200 by 160 picture gets a 200 by 80 frame,
  // and aspect fit keeps it undistorted.
  const ui::Size imageSize{pictureSize.width, landscape ? pictureSize.height / 2 : pictureSize.height};
  const ui::Size labelSize = descriptionLabel_->bounds().size, buttonsSize = buttonsContainer_->bounds().size;
  // The horizontal centre is fixed by orientation, not taken from the bounds width.
  const double centreX = landscape ? 240 : 160, gap = landscape ? 20 : 30;
  const double imageTop = 0, labelTop = imageTop + imageSize.height + gap,
               buttonsTop = labelTop + labelSize.height + gap;
  // Example, portrait: image 160, label 40, buttons 41, gap 30 make a 301-high stack; in bounds
  // 480 high shift is 89.5, giving tops 89.5, 279.5 and 349.5. A stack taller than the bounds
  // gives a negative shift.
  const double shift = (b.height() - (buttonsTop + buttonsSize.height)) / 2;
  imageView_->setFrame(
      ui::Rect(centreX - imageSize.width / 2, imageTop + shift, imageSize.width, imageSize.height));
  descriptionLabel_->setFrame(
      ui::Rect(centreX - labelSize.width / 2, labelTop + shift, labelSize.width, labelSize.height));
  buttonsContainer_->setFrame(
      ui::Rect(centreX - buttonsSize.width / 2, buttonsTop + shift, buttonsSize.width, buttonsSize.height));
}

// ---- WBSDKWebView

std::shared_ptr<WBSDKWebView> WBSDKWebView::create(ui::Rect frame) {
  LW_DCHECK_MAIN_THREAD();
  auto view = std::make_shared<WBSDKWebView>(frame);
  // setUp cannot run in the constructor because it needs the shared owner make_shared has just
  // created.
  view->setUp();
  return view;
}

WBSDKWebView::WBSDKWebView(ui::Rect frame) : ui::View(frame) {
  LW_DCHECK_MAIN_THREAD();
  setOpaque(false);
}

void WBSDKWebView::setUp() {
  const ui::Rect frame = this->frame();
  internalWebView_ = ui::WebView::create(frame);
  internalWebView_->setRefusesSignInCodesInClear(true);
  // The web view gets a weak pointer to this view; the destructor clears it.
  internalWebView_->setDelegate(
      std::weak_ptr<ui::WebViewDelegate>(std::static_pointer_cast<WBSDKWebView>(shared_from_this())));
  addSubview(internalWebView_);
  errorView_ = std::make_shared<WBSDKWebViewErrorView>(frame);
  std::weak_ptr<ui::View> weak = weak_from_this();
  // The button only tells the kit delegate; it reloads nothing itself, and does nothing once the
  // view is gone.
  errorView_->retryButton()->addAction(
      [weak](ui::Control& sender) {
        auto self = std::static_pointer_cast<WBSDKWebView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate())
          d->wbsdk_webViewDidPressErrorViewReloadButton(*self, static_cast<ui::Button&>(sender));
      },
      ui::kControlEventTouchUpInside);
  addSubview(errorView_);
  landscape_ = frame.width() > frame.height();
  // landscape_ is set first because progressFrame reads it.
  progressView_ = std::make_shared<WBSDKWebViewProgressView>(progressFrame());
  progressView_->setBorderWidth(0);
  progressView_->setContainerColor(ui::Color::clearColor());
  progressView_->setCornerRadius(0);
  // No border, clear track and square corners leave only the fill visible.
  progressView_->setProgressColor(rgb(77, 144, 254));
  addSubview(progressView_);
  // The token's release (in the destructor) retires the handler's plain pointer.
  orientationObserver_ = base::NotificationCenter::defaultCenter().addObserverForName(
      ui::kDeviceOrientationDidChangeNotification, base::Value(),
      [this](const base::Notification&) { orientationChanged(); });
}

WBSDKWebView::~WBSDKWebView() {
  // The observer's handler holds a plain this, so it is removed before anything else is torn down.
  if (orientationObserver_)
    base::NotificationCenter::defaultCenter().removeObserver(orientationObserver_.get());
  // Stops a pending hide from running against a destroyed view.
  if (hideTimer_) hideTimer_->invalidate();
  if (internalWebView_) {
    // The delegate is cleared before stopLoading so nothing the stop reports reaches this view
    // while it is being destroyed.
    internalWebView_->setDelegate({});
    internalWebView_->stopLoading();
  }
}

ui::Rect WBSDKWebView::progressFrame() const {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect b = bounds();
  double top = 0;
  if (device::Environment::shared().systemMajorVersion() >= 7) {
    // The status and navigation bars cover the window's top this far; a page placed below them
    // needs the bar that much higher.
    top = landscape_ ? 32 : 64;
    // Example, portrait: a view whose origin sits 20 below the window's top gets top 44; at 64 or
    // lower, 0.
    if (window()) top = std::max(0.0, top - convertPointToView(ui::Point{0, 0}, nullptr).y);
  }
  return ui::Rect(0, top, b.width(), kBarHeight);
}

void WBSDKWebView::orientationChanged() {
  const auto orientation = ui::Application::sharedApplication().statusBarOrientation();
  // Only the two landscape orientations count as landscape; any other orientation is treated as
  // portrait.
  landscape_ = orientation == ui::InterfaceOrientation::LandscapeLeft ||
               orientation == ui::InterfaceOrientation::LandscapeRight;
  progressView_->setFrame(progressFrame());
}

void WBSDKWebView::didMoveToWindow() {
  LW_DCHECK_MAIN_THREAD();
  // The bar's top depends on where the view sits in its window, so it is reworked when the window
  // changes.
  progressView_->setFrame(progressFrame());
}

void WBSDKWebView::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect b = bounds();
  internalWebView_->setFrame(b);
  errorView_->setFrame(b);
  // The page and the panel fill the bounds; the bar keeps its own thin frame.
  progressView_->setFrame(progressFrame());
}

bool WBSDKWebView::webViewShouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest& request,
                                                     ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  auto d = delegate();
  // With no delegate every load goes ahead; the answer is kept for the failure handler.
  const bool allowed = d ? d->wbsdk_webViewShouldStartLoadWithRequest(*this, request, type) : true;
  refusedLastLoad_ = !allowed;
  return allowed;
}

bool WBSDKWebView::isCurrentLoad(const std::weak_ptr<ui::View>& view, uint64_t loadStart) {
  auto self = std::static_pointer_cast<WBSDKWebView>(view.lock());
  // Stale once another load has started or the view is gone.
  return self && self->loadStarts_ == loadStart;
}

void WBSDKWebView::webViewDidStartLoad(ui::WebView&) {
  LW_DCHECK_MAIN_THREAD();
  // A hide scheduled by an earlier finish would otherwise hide the new load's bar.
  if (hideTimer_) hideTimer_->invalidate();
  errorView_->hide();
  // A new start restarts the schedule: what an earlier load's bar changes still have to do when they
  // complete (the creep to 0.9, the hiding) is theirs and no longer happens.
  const uint64_t start = ++loadStarts_;
  std::weak_ptr<ui::View> weak = weak_from_this();
  auto bar = progressView_;
  // The bar drops to 0 without animation and is shown only once that change completes, and only
  // for this load.
  bar->setProgress(0, false, [weak, bar, start](bool) {
    if (isCurrentLoad(weak, start)) bar->setHidden(false);
  });
  // The creep to 0.9 over 10 s is chained in the completion, so it starts only after the 1 s rise
  // to 0.8 ends.
  bar->setProgress(0.8f, 1.0, [weak, bar, start](bool) {
    if (isCurrentLoad(weak, start)) bar->setProgress(0.9f, 10.0, {});
  });
  if (auto d = delegate()) d->wbsdk_webViewDidStartLoad(*this);
}

void WBSDKWebView::webViewDidFinishLoad(ui::WebView&) {
  LW_DCHECK_MAIN_THREAD();
  std::weak_ptr<ui::View> weak = weak_from_this();
  // The start number is read at finish time, so a load started during the 0.4 s fill to 1.0
  // cancels the hide.
  progressView_->setProgress(1.0f, true, [weak, start = loadStarts_](bool) {
    if (!isCurrentLoad(weak, start)) return;
    auto self = std::static_pointer_cast<WBSDKWebView>(weak.lock());
    // Any earlier hide timer is replaced so only one is pending.
    if (self->hideTimer_) self->hideTimer_->invalidate();
    self->hideTimer_ = ui::scheduleTimer<WBSDKWebView>(
        self, kFinishHideDelay, false,
        [](WBSDKWebView& view, base::Timer&) { view.progressView_->setHidden(true); });
  });
  if (auto d = delegate()) d->wbsdk_webViewDidFinishLoad(*this);
}

void WBSDKWebView::webViewDidFailLoadWithError(ui::WebView&, const base::Error& error) {
  LW_DCHECK_MAIN_THREAD();
  std::weak_ptr<ui::View> weak = weak_from_this();
  auto bar = progressView_;
  // On failure the bar drops to 0 at once and is hidden, unless another load has started
  // meanwhile.
  bar->setProgress(0, false, [weak, bar, start = loadStarts_](bool) {
    if (isCurrentLoad(weak, start)) bar->setHidden(true);
  });
  // A load the kit refused on purpose ends as cancelled: no failure to show or report.
  const bool refusedOnPurpose =
      refusedLastLoad_ && error.domain() == net::kURLErrorDomain && error.code() == net::kURLErrorCancelled;
  if (refusedOnPurpose) return;
  // Any other failure shows the panel and then tells the kit delegate.
  errorView_->showError(error);
  if (auto d = delegate()) d->wbsdk_webViewDidFailLoadWithError(*this, error);
}
