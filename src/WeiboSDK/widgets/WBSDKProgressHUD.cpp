/*
 * Builds and runs the HUD. WBSDKProgressHUDView sizes itself from its label's text and from
 * whether it shows an icon, the activity indicator or neither. WBSDKProgressHUD places that panel
 * in a full-size container, routes touches through its touch button and fades it in and out. show
 * adds the container to targetView() and fades it in. hide sets viewHidden_ and, after an optional
 * run-loop timer, fades the panel out and calls finishHiding, which detaches the container and
 * drops any message window. A device orientation observer re-fits or re-rotates the container.
 */
#include "src/WeiboSDK/widgets/WBSDKProgressHUD.h"

#include <cmath>
#include <numbers>

#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_measurer.h"

namespace {

constexpr double kPanelWidth = 152;
constexpr double kFadeSeconds = 0.4;

// The image's midpoint is used as both caps, so only the centre stretches. Returns null when the
// named image cannot be loaded.
ui::ImagePtr stretchedByCenter(const char* name) {
  ui::ImagePtr image = ui::Image::imageNamed(name);
  if (!image) return nullptr;
  return image->stretchableImage(static_cast<int>(image->size().width / 2),
                                 static_cast<int>(image->size().height / 2));
}

bool isLandscape(ui::InterfaceOrientation o) {
  return o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight;
}

int systemMajorVersion() {
  return device::Environment::shared().systemMajorVersion();
}

// The app's own window: the lowest visible one at the normal level, else the key window.
std::shared_ptr<ui::Window> appWindow() {
  // Windows tagged kWBSDKProgressHUDWindowTag are skipped, so a message window is never taken as
  // the app's window.
  for (const auto& w : ui::Window::allWindows())
    if (w->windowLevel() == ui::kWindowLevelNormal && w->tag() != kWBSDKProgressHUDWindowTag) return w;
  return ui::Window::keyWindow();
}

}  // namespace

// ---- WBSDKProgressHUDView

WBSDKProgressHUDView::WBSDKProgressHUDView() : ui::View(ui::Rect({0, 0}, defaultSize())) {
  LW_DCHECK_MAIN_THREAD();
  setBackgroundColor(ui::Color::clearColor());
  setUserInteractionEnabled(false);
  backgroundImageView_ = ui::ImageView::create();
  backgroundImageView_->setImage(stretchedByCenter("WeiboSDK.bundle/images/progresshud_background.png"));
  addSubview(backgroundImageView_);
  indicatorView_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::White);
  indicatorView_->startAnimating();
  addSubview(indicatorView_);
  imageView_ = ui::ImageView::create();
  addSubview(imageView_);
  textLabel_ = ui::Label::create();
  textLabel_->setTextColor(ui::Color::whiteColor());
  textLabel_->setFont(ui::Font::systemFontOfSize(14));
  textLabel_->setAdjustsFontSizeToFitWidth(true);
  // Lets the 14-point text shrink to 13 points to fit its width.
  textLabel_->setMinimumScaleFactor(13.0 / 14.0);
  textLabel_->setNumberOfLines(9999);
  textLabel_->setTextAlignment(ui::TextAlignment::Center);
  textLabel_->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
  addSubview(textLabel_);
  // Keeps the background behind the indicator, icon and label.
  sendSubviewToBack(backgroundImageView_.get());
}

WBSDKProgressHUDView::~WBSDKProgressHUDView() {
  indicatorView_->stopAnimating();
}

bool WBSDKProgressHUDView::useLargeProgressIndicator() const {
  LW_DCHECK_MAIN_THREAD();
  return indicatorView_->style() == ui::ActivityIndicatorViewStyle::WhiteLarge;
}

void WBSDKProgressHUDView::setUseLargeProgressIndicator(bool v) {
  LW_DCHECK_MAIN_THREAD();
  // The style changes the indicator's size, so layout runs again to re-centre it.
  indicatorView_->setStyle(v ? ui::ActivityIndicatorViewStyle::WhiteLarge
                             : ui::ActivityIndicatorViewStyle::White);
  setNeedsLayout();
}

double WBSDKProgressHUDView::textHeight() const {
  LW_DCHECK_MAIN_THREAD();
  // Measures in the panel's text width (152 - 20 = 132) with a 2000-point height limit. The result
  // is rounded up on system major version 7 or later.
  const double h = textLabel_->textRectForBounds(ui::Rect(0, 0, kPanelWidth - 20, 2000)).height();
  return systemMajorVersion() >= 7 ? std::ceil(h) : h;
}

ui::Size WBSDKProgressHUDView::sizeThatFits(ui::Size) const {
  LW_DCHECK_MAIN_THREAD();
  // With the indicator and 17-point-high text the height is 112 + 17 - 18 = 111; without the
  // indicator it is 72 + 17 - 18 = 71. The width is always 152.
  return {kPanelWidth, (needsActivityIndicator_ ? 112 : 72) + textHeight() - 18};
}

void WBSDKProgressHUDView::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect b = bounds();
  backgroundImageView_->setFrame(b);
  // An icon takes precedence: the indicator is hidden whatever needsActivityIndicator_ says.
  const bool hasImage = imageView_->image() != nullptr;
  imageView_->setHidden(!hasImage);
  std::shared_ptr<ui::View> top;
  if (hasImage) {
    imageView_->setBounds(ui::Rect(0, 0, 40, 40));
    indicatorView_->setHidden(true);
    top = imageView_;
  } else {
    indicatorView_->sizeToFit();
    indicatorView_->setHidden(!needsActivityIndicator_);
    if (needsActivityIndicator_) top = indicatorView_;
  }
  if (top) top->setCenter({b.width() / 2, 42});
  const double h = textHeight();
  // Below an icon or indicator (centred 42 points down), the text ends 22 points above the bottom:
  // 111 - 17 - 22 = 72. With neither, the text is centred: (71 - 17) / 2 = 27.
  const double y = top ? b.height() - h - 22 : (b.height() - h) / 2;
  textLabel_->setFrame(ui::Rect(10, y, b.width() - 20, h));
}

// ---- WBSDKProgressHUD

WBSDKProgressHUD::WBSDKProgressHUD(const std::shared_ptr<ui::View>& view)
    : ui::View(view ? view->bounds() : ui::Rect()), targetView_(view) {
  LW_DCHECK_MAIN_THREAD();
  setAlpha(0);
  setBackgroundColor(ui::Color::clearColor());
  touchButton_ = ui::Button::create(ui::ButtonType::Custom);
  // A zero frame covers nothing until layoutSubviews applies coverOption_.
  touchButton_->setFrame(ui::Rect());
  addSubview(touchButton_);
  hudView_ = WBSDKProgressHUDView::create();
  addSubview(hudView_);
  // A message-tagged window is held strongly, so it survives until finishHiding releases it. Other
  // targets are held only weakly.
  if (auto window = std::dynamic_pointer_cast<ui::Window>(view);
      window && window->tag() == kWBSDKProgressHUDWindowTag)
    messageWindow_ = window;
  // Below system major version 8 the container rotates itself to the status-bar orientation. The
  // exception is when the model starts with iPad and the target is not a window.
  if (systemMajorVersion() < 8) {
    const bool padOnView = device::Environment::shared().model().rfind("iPad", 0) == 0 &&
                           !std::dynamic_pointer_cast<ui::Window>(view);
    if (!padOnView) setTransformForCurrentOrientation(false);
  }
  // The observer lives as long as the HUD; its handler reaches the HUD through a plain pointer that
  // the token's release (in the destructor) retires.
  orientationObserver_ =
      std::const_pointer_cast<void>(base::NotificationCenter::defaultCenter().addObserverForName(
          ui::kDeviceOrientationDidChangeNotification, base::Value(),
          [this](const base::Notification&) { orientationChanged(); }));
}

WBSDKProgressHUD::~WBSDKProgressHUD() {
  base::NotificationCenter::defaultCenter().removeObserver(orientationObserver_.get());
}

std::shared_ptr<ui::View> WBSDKProgressHUD::targetView() const {
  LW_DCHECK_MAIN_THREAD();
  // The message window comes first; the weak target may have expired and yield null.
  if (messageWindow_) return messageWindow_;
  return targetView_.lock();
}

std::shared_ptr<WBSDKProgressHUD> WBSDKProgressHUD::showHUDAddedTo(const std::shared_ptr<ui::View>& view,
                                                                   bool animated) {
  LW_DCHECK_MAIN_THREAD();
  // The HUD must be owned by a shared_ptr because show calls shared_from_this.
  auto hud = std::make_shared<WBSDKProgressHUD>(view);
  hud->show(animated);
  return hud;
}

bool WBSDKProgressHUD::hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated) {
  LW_DCHECK_MAIN_THREAD();
  if (!view) return false;
  const auto& subviews = view->subviews();
  // Searching from the end stops at the topmost HUD; any others on the view stay shown.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    if (auto hud = std::dynamic_pointer_cast<WBSDKProgressHUD>(*it)) {
      hud->hide(animated);
      return true;
    }
  }
  return false;
}

std::shared_ptr<WBSDKProgressHUD> WBSDKProgressHUD::showSuccessWithText(const std::string& text,
                                                                        double duration) {
  LW_DCHECK_MAIN_THREAD();
  // Success messages go on the app's own window, not a message window. Cover option 1 leaves every
  // touch to the views below.
  auto hud = showHUDAddedTo(appWindow(), true);
  hud->setCoverOption(1);
  hud->setText(text);
  hud->setImage(ui::Image::imageNamed("WeiboSDK.bundle/images/alert_success_icon.png"));
  // The panel stays up for duration seconds, then fades; a duration of 0 or less fades at once.
  hud->hide(true, duration);
  return hud;
}

namespace {

// A window over everything for one message; the previous key window stays key.
std::shared_ptr<ui::Window> makeMessageWindow() {
  auto app = appWindow();
  // Takes the app window's frame, or the screen bounds when there is no app window.
  auto window = std::make_shared<ui::Window>(app ? app->frame() : ui::Screen::bounds());
  window->setTag(kWBSDKProgressHUDWindowTag);
  window->setUserInteractionEnabled(false);
  window->setBackgroundColor(ui::Color::clearColor());
  window->setWindowLevel(ui::kWindowLevelAlert);
  auto previous = ui::Window::keyWindow();
  // makeKeyAndVisible also makes the window key, so the earlier key window is made key again.
  window->makeKeyAndVisible();
  if (previous) previous->makeKeyWindow();
  return window;
}

}  // namespace

std::shared_ptr<WBSDKProgressHUD> WBSDKProgressHUD::showErrorWithText(const std::string& text,
                                                                      double duration) {
  LW_DCHECK_MAIN_THREAD();
  auto hud = showHUDAddedTo(makeMessageWindow(), true);
  hud->setCoverOption(1);
  hud->setText(text);
  hud->setImage(ui::Image::imageNamed("WeiboSDK.bundle/images/alert_error_icon.png"));
  hud->hide(true, duration);
  return hud;
}

std::shared_ptr<WBSDKProgressHUD> WBSDKProgressHUD::showTipWithText(const std::string& text,
                                                                    double duration) {
  LW_DCHECK_MAIN_THREAD();
  auto hud = showHUDAddedTo(makeMessageWindow(), true);
  hud->setCoverOption(1);
  hud->setText(text);
  hud->setImage(nullptr);
  // With no icon and no indicator the panel uses its 72-point base and centres the text.
  hud->setNeedsActivityIndicator(false);
  hud->hide(true, duration);
  return hud;
}

void WBSDKProgressHUD::show(bool animated) {
  LW_DCHECK_MAIN_THREAD();
  auto target = targetView();
  // Clearing viewHidden_ re-arms hide, which returns at once while the flag is set.
  viewHidden_ = false;
  if (target) target->addSubview(shared_from_this());
  // Restores the panel alpha that an earlier hide faded to 0.
  hudView_->setAlpha(1);
  setNeedsLayout();
  ui::View::animate(animated ? kFadeSeconds : 0, [this] { setAlpha(1); });
}

void WBSDKProgressHUD::hide(bool animated, double delay) {
  LW_DCHECK_MAIN_THREAD();
  // Repeated hides before the next show are ignored, so one fade and one finishHiding run.
  if (viewHidden_) return;
  viewHidden_ = true;
  // The fade starts when the delay is over (so the panel shows until then); the timer and the
  // animation's completion hold the HUD until it has gone.
  auto self = std::static_pointer_cast<WBSDKProgressHUD>(shared_from_this());
  auto fade = [self, animated] {
    ui::View::animate(
        animated ? kFadeSeconds : 0, 0, ui::kAnimationOptionAllowUserInteraction,
        [self] { self->hudView_->setAlpha(0); }, [self](bool) { self->finishHiding(); });
  };
  // With a positive delay, a one-shot timer in the common modes starts the fade after delay
  // seconds.
  if (delay <= 0) return fade();
  base::RunLoop::main()->addTimer(base::Timer::create(delay, false, [fade](base::Timer&) { fade(); }),
                                  base::kCommonModes);
}

void WBSDKProgressHUD::finishHiding() {
  removeFromSuperview();
  // The message window is hidden and both references are dropped. Because the weak target is reset
  // too, didHideBlock is not called for such a HUD; it runs only while a target is still alive.
  if (messageWindow_) {
    messageWindow_->setHidden(true);
    messageWindow_.reset();
    targetView_.reset();
  }
  if (targetView_.lock() && didHideBlock) didHideBlock(*this);
}

void WBSDKProgressHUD::setCenterOnScreen(bool v) {
  LW_DCHECK_MAIN_THREAD();
  centerOnScreen_ = v;
  setNeedsLayout();
}

void WBSDKProgressHUD::setCoverOption(long v) {
  LW_DCHECK_MAIN_THREAD();
  coverOption_ = v;
  setNeedsLayout();
}

void WBSDKProgressHUD::setCoverFrame(const ui::Rect& r) {
  LW_DCHECK_MAIN_THREAD();
  coverFrame_ = r;
  // The cover frame applies only under option 3, so setting it selects that option.
  setCoverOption(3);
}

void WBSDKProgressHUD::setViewOffset(ui::Point p) {
  LW_DCHECK_MAIN_THREAD();
  viewOffset_ = p;
  setNeedsLayout();
}

void WBSDKProgressHUD::setText(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  hudView_->textLabel()->setText(text);
  hudView_->sizeToFit();
  hudView_->setNeedsLayout();
  setNeedsLayout();
}

void WBSDKProgressHUD::setImage(ui::ImagePtr image) {
  LW_DCHECK_MAIN_THREAD();
  hudView_->imageView()->setImage(std::move(image));
  hudView_->setNeedsLayout();
}

void WBSDKProgressHUD::setFontSize(double points) {
  LW_DCHECK_MAIN_THREAD();
  hudView_->textLabel()->setFont(ui::Font::boldSystemFontOfSize(points));
  // Lets the text shrink by one point: 14 points gives 13/14, as in the constructor, and 0 or less
  // gives 0.
  hudView_->setMinimumScaleFactor(points > 0 ? (points - 1) / points : 0);
}

void WBSDKProgressHUD::setNeedsActivityIndicator(bool v) {
  LW_DCHECK_MAIN_THREAD();
  hudView_->setNeedsActivityIndicator(v);
  hudView_->sizeToFit();
  hudView_->setNeedsLayout();
  setNeedsLayout();
}

bool WBSDKProgressHUD::blockPanNavigationGesture(const ui::View* gestureView) const {
  LW_DCHECK_MAIN_THREAD();
  auto target = targetView();
  // False when either view is missing; otherwise compares identity.
  return gestureView && target && gestureView == target.get();
}

void WBSDKProgressHUD::placePanel() {
  hudView_->sizeToFit();
  const ui::Size panel = hudView_->bounds().size;
  ui::Point origin;
  auto target = targetView();
  if (centerOnScreen_ && target) {
    // The target's rectangle in window coordinates, so the screen-centred origin can be made
    // relative to the target.
    const ui::Rect r = target->convertRectToView(target->bounds(), nullptr);
    ui::Size s = ui::Screen::bounds().size;
    // On system major version 8 or later, a landscape screen size is swapped to portrait order.
    if (systemMajorVersion() >= 8 && s.width > s.height) std::swap(s.width, s.height);
    // Example: a 320 by 480 screen, a 152 by 111 panel and a target at y 64 give x = 84 and y =
    // 184.5 - 64 = 120.5, floored to 120. Negative results clamp to 0.
    origin = {std::fmax((s.width - panel.width) / 2 - r.x(), 0),
              std::fmax((s.height - panel.height) / 2 - r.y(), 0)};
  }
  origin.x += viewOffset_.x;
  origin.y += viewOffset_.y;
  // In a landscape status-bar orientation, x and y swap places.
  if (isLandscape(ui::Application::sharedApplication().statusBarOrientation())) std::swap(origin.x, origin.y);
  hudView_->setFrame(
      ui::Rect(std::floor(origin.x), std::floor(origin.y), std::ceil(panel.width), std::ceil(panel.height)));
}

void WBSDKProgressHUD::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  placePanel();
  // Option 0 blocks touches over the whole container, 1 blocks none, 2 only the panel and 3 only
  // coverFrame_. Other values leave the button's frame unchanged.
  switch (coverOption_) {
    case 0:
      touchButton_->setFrame(bounds());
      break;
    case 1:
      touchButton_->setFrame(ui::Rect());
      break;
    case 2:
      touchButton_->setFrame(hudView_->frame());
      break;
    case 3:
      touchButton_->setFrame(coverFrame_);
      break;
    default:
      break;
  }
}

std::shared_ptr<ui::View> WBSDKProgressHUD::hitTest(ui::Point p) {
  LW_DCHECK_MAIN_THREAD();
  // A coverHitTest callback replaces the geometric test. When it returns true on a visible,
  // interactive, non-transparent HUD, the button takes the touch; otherwise the touch passes
  // through.
  if (coverHitTest) {
    if (isUserInteractionEnabled() && !isHidden() && alpha() > 0 && coverHitTest(*this, p))
      return touchButton_;
    return nullptr;
  }
  // Only hits on the touch button are kept; hits elsewhere return null, so those touches reach the
  // views below.
  auto hit = ui::View::hitTest(p);
  return hit == touchButton_ ? hit : nullptr;
}

void WBSDKProgressHUD::setTransformForCurrentOrientation(bool animated) {
  LW_DCHECK_MAIN_THREAD();
  if (auto super = superview()) {
    // Adopts the superview's bounds first so the container covers it.
    setBounds(super->bounds());
    setNeedsDisplay();
  }
  double angle = 0;
  const ui::Rect b = bounds();
  switch (ui::Application::sharedApplication().statusBarOrientation()) {
    case ui::InterfaceOrientation::LandscapeLeft:
      angle = std::numbers::pi / 2;
      // A quarter turn either way swaps the bounds' width and height, e.g. 320 by 480 becomes 480
      // by 320.
      setBounds(ui::Rect(0, 0, b.height(), b.width()));
      break;
    case ui::InterfaceOrientation::LandscapeRight:
      angle = -std::numbers::pi / 2;
      setBounds(ui::Rect(0, 0, b.height(), b.width()));
      break;
    case ui::InterfaceOrientation::PortraitUpsideDown:
      // Upside down keeps the bounds and turns half a circle; other orientations get the identity.
      angle = std::numbers::pi;
      break;
    default:
      break;
  }
  const ui::AffineTransform t = ui::AffineTransform::rotation(angle);
  if (animated)
    ui::View::animate(0.3, [this, t] { setTransform(t); });
  else
    setTransform(t);
}

void WBSDKProgressHUD::orientationChanged() {
  auto super = superview();
  if (!super) return;
  // Inside a window the container only re-rotates, and only below system major version 8. In an
  // ordinary view it re-fits to the superview's bounds.
  if (std::dynamic_pointer_cast<ui::Window>(super)) {
    if (systemMajorVersion() < 8) setTransformForCurrentOrientation(true);
    return;
  }
  setFrame(super->bounds());
  setNeedsLayout();
}

void WBSDKProgressHUD::superviewBoundsSizeDidChange() {
  LW_DCHECK_MAIN_THREAD();
  auto super = superview();
  if (!super) return;
  // An unrotated container takes the superview's bounds; a rotated one has its bounds and rotation
  // recomputed.
  if (transform().isIdentity())
    setFrame(super->bounds());
  else
    setTransformForCurrentOrientation(false);
  setNeedsLayout();
}

// ---- WBSDKCenterProgressHUD

void WBSDKCenterProgressHUD::layoutSubviews() {
  LW_DCHECK_MAIN_THREAD();
  WBSDKProgressHUD::layoutSubviews();
  auto target = targetView();
  if (!target) return;
  auto window = target->window();
  if (!window) return;
  const ui::Rect wb = window->bounds();
  // The window's centre is converted into the target's coordinates. With no target or no window,
  // the base placement stays.
  const ui::Point center =
      target->convertPointFromView({wb.x() + wb.width() / 2, wb.y() + wb.height() / 2}, nullptr);
  HUDView()->setCenter(center);
}
