/*
 * Runs the head-picture screen. viewDidLoad builds a zooming scroll view under a square crop frame
 * set between two shaded bands. setImage makes the picture upright and shows it, and setNick lays
 * out the nickname above the frame. Choose disables itself and schedules onTimer, which checks
 * reachability, maps the crop frame back to picture pixels, cuts a square and hands it to the
 * delegate. The upload's answer arrives in setUserHeadPicResponse and is shown as a toast. A
 * single timer_ serves both the choose step and the toast's end, so scheduling one cancels the
 * other.
 */
#include "src/RavuzozOvirIvu_IOS/headpic/SetHeadImageViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/context.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_measurer.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCOSDKReachability.h"
#include "src/QQServices/TCOpenSDKErrorUtil.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/headpic/DestRectView.h"

namespace {

// The bar fills the last 55 points of the bottom band.
constexpr double kToolbarHeight = 55;
constexpr double kButtonWidth = 60;
constexpr double kButtonMargin = 12;
constexpr int kNickLimit = 24;

// UTF-16 surrogate ranges, used so that truncation never splits a pair.
bool isHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

std::shared_ptr<ui::Button> toolbarButton(const char* title, double x) {
  // Buttons are 30 points high and centred in the 55-point bar: y = (55 - 30) / 2 = 12.5.
  auto button =
      ui::Button::create(ui::ButtonType::Custom, ui::Rect(x, (kToolbarHeight - 30) / 2, kButtonWidth, 30));
  button->setTitle(title, ui::kControlStateNormal);
  button->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  button->setTitleColor(ui::Color::colorWithWhite(1, 0.4), ui::kControlStateDisabled);
  // The bar's "done" style: a filled, rounded button.
  button->setBackgroundColor(ui::Color::colorWithRed(0.16, 0.44, 0.85, 1));
  button->layer().cornerRadius = 5;
  return button;
}

}  // namespace

ui::ImagePtr rezevazKitImage(const std::string& name) {
  // The kit's images live in a bundle inside the main bundle; if either lookup fails, the result
  // is no image.
  auto path = base::Bundle::mainBundle()->pathForResource(kRezevazKitBundleName, "bundle");
  if (!path) return nullptr;
  auto file = base::Bundle(*path).pathForResource(name, "png");
  return file ? ui::Image::imageWithContentsOfFile(*file) : nullptr;
}

SetHeadImageViewController::~SetHeadImageViewController() {
  seq_ = -1;
  if (timer_) timer_->invalidate();
  // Removes the observer only when viewDidLoad registered one.
  if (observing_) base::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<SetHeadImageViewController> SetHeadImageViewController::self() {
  // The controller must already be owned by a shared_ptr when this runs, as shared_from_this
  // requires.
  return std::static_pointer_cast<SetHeadImageViewController>(shared_from_this());
}

// ---- Layout

void SetHeadImageViewController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect screen = ui::Screen::bounds();
  // Laid out for portrait whatever the screen reports: w is the shorter side, h the longer, and t
  // the height of each shaded band. On 320 x 568, t = 124, so the crop frame spans y 124 to 444.
  const double w = std::min(screen.width(), screen.height()), h = std::max(screen.width(), screen.height());
  const double t = (h - w) / 2;
  seq_ = -1;
  auto& app = ui::Application::sharedApplication();
  // Saved so that viewWillDisappear can restore the status bar that is hidden here.
  lastControllerStatusBarHidden_ = app.isStatusBarHidden();
  app.setStatusBarHidden(true);

  auto root = view();
  scrollView_ = ui::ScrollView::create(ui::Rect(0, 0, w, h));
  scrollView_->setBackgroundColor(ui::Color::blackColor());
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  // An aliasing pointer: it shares the controller's ownership while pointing at its scroll-view
  // delegate base.
  scrollView_->setDelegate(std::shared_ptr<ui::ScrollViewDelegate>(self(), this));
  root->addSubview(scrollView_);
  headImage_ = ui::ImageView::create(ui::Rect(0, 0, w, h));
  headImage_->setBackgroundColor(ui::Color::clearColor());
  scrollView_->addSubview(headImage_);
  // Shows a picture that was set before the view existed; if there is none yet, setImage calls
  // this again.
  resetImage();

  const ui::Color shade = ui::Color::colorWithWhite(0, 0.6);
  topView_ = ui::View::create(ui::Rect(0, 0, w, t));
  topView_->setBackgroundColor(shade);
  root->addSubview(topView_);
  bottomView_ = ui::View::create(ui::Rect(0, t + w, w, t));
  bottomView_->setBackgroundColor(shade);
  root->addSubview(bottomView_);
  // The crop frame is w by w between the bands and lets touches through to the scroll view beneath
  // it.
  destRectView_ = std::make_shared<DestRectView>(ui::Rect(0, t, w, w));
  destRectView_->setBackgroundColor(ui::Color::clearColor());
  destRectView_->setUserInteractionEnabled(false);
  root->addSubview(destRectView_);

  // The bar: cancel on the left, select on the right, the hint between them.
  toolbar_ = ui::View::create(ui::Rect(0, t - kToolbarHeight, w, kToolbarHeight));
  toolbar_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.5));
  bottomView_->addSubview(toolbar_);
  // Button actions, the notification and the timers capture this weak pointer, so they never keep
  // a closed screen alive and check for a freed one before calling.
  std::weak_ptr<SetHeadImageViewController> weak = self();
  cancelBtn_ = toolbarButton("取消", kButtonMargin);
  cancelBtn_->addAction(
      [weak](ui::Control&) {
        if (auto s = weak.lock()) s->cancelBtnClick();
      },
      ui::kControlEventTouchUpInside);
  toolbar_->addSubview(cancelBtn_);
  selectBtn_ = toolbarButton(kSelectTitle, w - kButtonMargin - kButtonWidth);
  selectBtn_->addAction(
      [weak](ui::Control&) {
        if (auto s = weak.lock()) s->selectBtnClick();
      },
      ui::kControlEventTouchUpInside);
  toolbar_->addSubview(selectBtn_);

  nickLabel_ = ui::Label::create(ui::Rect(0, 25, w, t / 2));
  nickLabel_->setNumberOfLines(1);
  nickLabel_->setFont(ui::Font::systemFontOfSize(18));
  nickLabel_->setTextColor(ui::Color::whiteColor());
  nickLabel_->setTextAlignment(ui::TextAlignment::Center);
  nickLabel_->setBackgroundColor(ui::Color::clearColor());
  nickLabel_->setText(nick_.value_or(""));
  // Centred for now; layoutNick later places it beside the icon.
  nickLabel_->setCenter({w / 2, t / 2});
  topView_->addSubview(nickLabel_);
  qqImage_ = ui::ImageView::create(ui::Rect(30, 20, 18, 20));
  qqImage_->setImage(rezevazKitImage("qqicon"));
  qqImage_->setCenter({w / 2, t / 2});
  topView_->addSubview(qqImage_);

  const ui::Rect bar = toolbar_->bounds();
  lable_ = ui::Label::create(ui::Rect((bar.width() - 90) / 2, (bar.height() - 30) / 2, 90, 30));
  lable_->setText("移动和缩放");
  lable_->setFont(ui::Font::systemFontOfSize(14));
  lable_->setNumberOfLines(1);
  lable_->setTextColor(ui::Color::whiteColor());
  lable_->setBackgroundColor(ui::Color::clearColor());
  lable_->setTextAlignment(ui::TextAlignment::Center);
  toolbar_->addSubview(lable_);

  isSetUserPic_ = false;
  // Coming back to the app re-runs an interrupted upload step or the toast (see onClickApp).
  base::NotificationCenter::defaultCenter().addObserver(
      std::static_pointer_cast<const void>(std::shared_ptr<const SetHeadImageViewController>(self(), this)),
      ui::kApplicationDidBecomeActiveNotification, base::Value(), [weak](const base::Notification&) {
        if (auto s = weak.lock()) s->onClickApp();
      });
  observing_ = true;
  // Start of the interval that reportWithTime sends.
  enterTime_ = base::now();
  if (nick_) layoutNick();  // a nickname given before the view was made
  // The spinner shows until setImage stops it.
  startActivity();
}

void SetHeadImageViewController::viewWillDisappear(bool /*animated*/) {
  LW_DCHECK_MAIN_THREAD();
  ui::Application::sharedApplication().setStatusBarHidden(lastControllerStatusBarHidden_);
}

void SetHeadImageViewController::startActivity() {
  // Only one spinner at a time: any earlier one is removed first.
  stopActivity();
  activityView_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
  activityView_->setCenter({view()->center().x, 240});
  view()->addSubview(activityView_);
  activityView_->startAnimating();
}

void SetHeadImageViewController::stopActivity() {
  if (!activityView_) return;
  activityView_->stopAnimating();
  activityView_->removeFromSuperview();
  activityView_.reset();
}

// ---- Picture

ui::Size SetHeadImageViewController::ajustDisplaySize(ui::Size s) {
  LW_DCHECK_MAIN_THREAD();
  // Scales the shorter side to 320, the crop frame's width: 1000 x 500 gives 640 x 320, and 500 x
  // 1000 gives 320 x 640.
  if (s.width > s.height) return {s.width * 320 / s.height, 320};
  return {320, s.height * 320 / s.width};
}

ui::ImagePtr SetHeadImageViewController::imageWithImage(const ui::ImagePtr& image, ui::Size size) {
  LW_DCHECK_MAIN_THREAD();
  if (!image) return nullptr;
  // A scale-1 context, so the result's points equal its pixels.
  ui::ImageContext context(size, false, 1);
  image->drawInRect(ui::Rect(0, 0, size.width, size.height));
  return context.image();
}

ui::ImagePtr SetHeadImageViewController::getSubImage(const ui::ImagePtr& image, const ui::Rect& rect) {
  LW_DCHECK_MAIN_THREAD();
  if (!image) return nullptr;
  const int pw = image->pixelWidth(), ph = image->pixelHeight();
  // Whole pixels, cut to the bitmap.
  const int x0 = std::clamp(static_cast<int>(std::floor(rect.x())), 0, pw);
  const int y0 = std::clamp(static_cast<int>(std::floor(rect.y())), 0, ph);
  const int x1 = std::clamp(static_cast<int>(std::ceil(rect.x() + rect.width())), 0, pw);
  const int y1 = std::clamp(static_cast<int>(std::ceil(rect.y() + rect.height())), 0, ph);
  // Example: rect (2.5, 1.2, 3, 2) gives columns 2 to 6 and rows 1 to 4, a 4 x 3 copy. A rect
  // wholly outside the bitmap clamps to an empty range and gives no image.
  if (x1 <= x0 || y1 <= y0) return nullptr;
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0));
  const auto& source = image->pixels();
  for (int y = y0; y < y1; ++y) {
    // Rows are pw pixels apart in the source; only columns x0 to x1 are copied.
    const auto row = source.begin() + static_cast<ptrdiff_t>(y) * pw;
    pixels.insert(pixels.end(), row + x0, row + x1);
  }
  return ui::Image::create(x1 - x0, y1 - y0, 1, std::move(pixels), image->hasAlpha());
}

ui::Rect SetHeadImageViewController::squareCut(const ui::Rect& frame) const {
  if (!image_) return frame;
  const double pw = image_->pixelWidth(), ph = image_->pixelHeight();
  // The whole pixels the frame covers, as one square that lies in the picture.
  const double x = std::floor(frame.x()), y = std::floor(frame.y());
  // A frame wholly off the picture cuts nothing.
  if (frame.maxX() <= 0 || frame.maxY() <= 0 || x >= pw || y >= ph) return frame;
  // Takes the larger covered side so the cut never loses part of the frame, then caps it at the
  // picture's shorter side and moves it back inside. Example: a frame of (251.56, 1.56, 496.9,
  // 496.9) on a 1000 x 500 picture covers 498 both ways, giving the square (251, 1, 498, 498).
  const double covered =
      std::max(std::ceil(frame.x() + frame.width()) - x, std::ceil(frame.y() + frame.height()) - y);
  const double side = std::min({covered, pw, ph});
  return ui::Rect(std::clamp(x, 0.0, pw - side), std::clamp(y, 0.0, ph - side), side, side);
}

void SetHeadImageViewController::setImage(ui::ImagePtr picture) {
  LW_DCHECK_MAIN_THREAD();
  if (picture) {
    // The screen works in the pixels the user sees: upright and at scale 1, for the framing, the cut
    // and the limits alike.
    picture = ui::Image::uprightImage(picture);
  }
  // Without the memory for the upright copy there is no picture to frame.
  if (picture) {
    // Redrawn at scale 1, so size() in points equals pixels for the check below.
    if (picture->scale() != 1) picture = ui::Image::imageWithImage(picture, 1, ui::ImageOrientation::Up);
    const double pw = picture->size().width, ph = picture->size().height;
    // Above 2048 squared pixels, the longer side becomes 2048 and the shorter follows in
    // proportion: 4000 x 3000 becomes 2048 x 1536.
    if (pw * ph > static_cast<double>(kMaxPixels)) {
      const ui::Size size =
          pw > ph ? ui::Size{2048, std::round(ph * 2048 / pw)} : ui::Size{std::round(pw * 2048 / ph), 2048};
      picture = imageWithImage(picture, size);
    }
  }
  image_ = std::move(picture);
  resetImage();
  // The spinner from viewDidLoad ends once a picture, or none, is set.
  stopActivity();
}

void SetHeadImageViewController::resetImage() {
  if (!image_ || !scrollView_) return;
  const ui::Size size = image_->size();
  const ui::Size d = ajustDisplaySize(size);
  // s is the zoom that fits the shorter side to 320. It is also the minimum zoom, so the picture
  // can never shrink below the frame.
  const double s = d.width / size.width;
  headImage_->setImage(image_);
  headImage_->setTransform(ui::AffineTransform::identity());
  headImage_->setFrame(ui::Rect(0, 0, size.width, size.height));
  scrollView_->setContentSize(d);
  const double top = topView_ ? topView_->frame().height() : 0;
  const double bottom = bottomView_ ? bottomView_->frame().height() : 0;
  // Insets as tall as the bands let the picture's top and bottom scroll to the crop frame's edges.
  scrollView_->setContentInset(ui::EdgeInsets{top, 0, bottom + 1, 1});
  scrollView_->setMinimumZoomScale(s);
  // The maximum is twice the fit zoom, or 1 when the fit zoom is 0.5 or less. A 1000 x 500 picture
  // gives s = 0.64 and a maximum of 1.28.
  scrollView_->setMaximumZoomScale(s > 0.5 ? 2 * s : 1.0);
  scrollView_->setZoomScale(s);
  // Centres the content on the frame: for 640 x 320 content the offset is (160, -top).
  scrollView_->setContentOffset({(d.width - 320) / 2, (d.height - 320) / 2 - top});
}

// ---- Nickname

std::string SetHeadImageViewController::stringByTCOSDKTruncateWithDotAtLimit(int limit,
                                                                             const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  const std::u16string units = base::utf8ToUTF16(text);
  int left = limit;
  for (size_t i = 0; i < units.size(); ++i) {
    // A UTF-16 unit below 256 costs 1 and any other costs 2, so a surrogate pair costs 4.
    const int cost = units[i] < 256 ? 1 : 2;
    if (cost > left) {
      // The unit before the one that did not fit is dropped as well, which leaves room for the
      // ellipsis. At limit 24, 30 ASCII letters keep 23, and 13 two-unit characters keep 11. If
      // even the first unit does not fit, only "…" remains.
      size_t cut = i == 0 ? 0 : i - 1;
      // Never between the halves of a character beyond U+FFFF.
      if (cut > 0 && cut < units.size() && isLowSurrogate(units[cut]) && isHighSurrogate(units[cut - 1]))
        --cut;
      return base::utf16ToUTF8(units.substr(0, cut)) + "…";
    }
    left -= cost;
  }
  // Text that fits comes back unchanged, with no ellipsis.
  return text;
}

void SetHeadImageViewController::setNick(const std::optional<std::string>& nick) {
  LW_DCHECK_MAIN_THREAD();
  // No nickname stays none; a given one is truncated to kNickLimit before it is shown.
  nick_ = nick ? std::optional<std::string>(stringByTCOSDKTruncateWithDotAtLimit(kNickLimit, *nick))
               : std::nullopt;
  layoutNick();
}

void SetHeadImageViewController::layoutNick() {
  // Before viewDidLoad the views do not exist, and viewDidLoad calls this again for a nickname set
  // earlier.
  if (!nickLabel_ || !qqImage_) return;
  nickLabel_->setText(nick_.value_or(""));
  const ui::Size text = ui::TextMeasurer::current()->measure(nick_.value_or(""), nickLabel_->font());
  const double w = std::min(ui::Screen::bounds().width(), ui::Screen::bounds().height());
  const ui::Rect icon = qqImage_->frame();
  // Icon and text are centred as one group. On a width of 320, with text 100 wide and an 18-point
  // icon, the icon starts at 101 and the text at 122.5.
  qqImage_->setFrame(ui::Rect((w - text.width - icon.width()) / 2, 25, icon.width(), icon.height()));
  nickLabel_->setFrame(ui::Rect(qqImage_->frame().x() + icon.width() + 3.5, 25, text.width, text.height));
}

bool SetHeadImageViewController::setViewControllerData(const base::Dictionary& data) {
  LW_DCHECK_MAIN_THREAD();
  const base::Value& nick = data.valueForKey("nick");
  // Only a non-empty string replaces the nickname; anything else leaves it unchanged and answers
  // false.
  if (!nick.isString() || nick.str().empty()) return false;
  setNick(nick.str());
  return true;
}

// ---- Buttons and the upload step

void SetHeadImageViewController::report(const char* action) const {
  TCDataReport::reportData(false, action, appId_, std::nullopt);
}

void SetHeadImageViewController::reportWithTime(const char* action) const {
  // Sends the time from viewDidLoad to the latest tap.
  TCDataReport::reportDataWithTime(false, action, appId_, clickTime_ - enterTime_, std::nullopt);
}

void SetHeadImageViewController::replaceTimer(double interval, void (SetHeadImageViewController::*action)()) {
  // One timer at a time: a new one cancels the pending one, whatever its action.
  if (timer_) timer_->invalidate();
  std::weak_ptr<SetHeadImageViewController> weak = self();
  timer_ = base::Timer::scheduled(interval, false, [weak, action](base::Timer&) {
    if (auto s = weak.lock()) ((*s).*action)();
  });
}

void SetHeadImageViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  LW_DCHECK_MAIN_THREAD();
  report("10654");
}

void SetHeadImageViewController::cancelBtnClick() {
  LW_DCHECK_MAIN_THREAD();
  clickTime_ = base::now();
  reportWithTime("10656");
  auto d = delegate_.lock();
  if (d && d->respondsToDidCancelled()) d->didCancelled(seq_);
}

void SetHeadImageViewController::selectBtnClick() {
  LW_DCHECK_MAIN_THREAD();
  if (!selectBtn_) return;
  // Stays disabled until onTimer or the response enables it again, so a second tap cannot start a
  // second upload.
  selectBtn_->setEnabled(false);
  clickTime_ = base::now();
  // A retry is reported without the elapsed time; the first choose is reported with it.
  if (selectBtn_->titleForState(ui::kControlStateNormal) == kRetryTitle) {
    report("10657");
  } else {
    reportWithTime("10655");
  }
  replaceTimer(0.01, &SetHeadImageViewController::onTimer);
}

int32_t SetHeadImageViewController::handOver(ui::ImagePtr square) {
  // Cut-outs wider than 640 pixels are redrawn at 640 x 640; smaller ones are handed over as they
  // are.
  if (square && square->pixelWidth() > kCropRedrawSide) {
    square = imageWithImage(square, {kCropRedrawSide, kCropRedrawSide});
  }
  // The default name is stored, so it also holds for every later hand-over.
  if (!fileName_ || fileName_->empty()) fileName_ = "qqPic";
  auto d = delegate_.lock();
  // A delegate that is gone counts as no upload started.
  return d ? d->didFinishedSetUserLocalPic(*this, square, *fileName_) : -1;
}

void SetHeadImageViewController::onTimer() {
  LW_DCHECK_MAIN_THREAD();
  // The timer that led here is finished; clearing it stops replaceTimer from invalidating it
  // again.
  if (timer_) timer_->invalidate();
  timer_.reset();
  isSetUserPic_ = true;
  // If no reachability object is made, that counts as offline.
  auto reach = TCOSDKReachability::reachabilityWithHostName(qqSetting(kQQWebHostSetting, kQQWebHostDefault));
  if (!reach || reach->currentReachabilityStatus() == TCOSDKNotReachable) {
    selectBtn_->setEnabled(true);
    // Offline: choose comes back as retry with an error toast. isCancelled_ being false keeps the
    // toast's end from closing the screen.
    isCancelled_ = false;
    isSetUserPic_ = false;
    selectBtn_->setTitle(kRetryTitle, ui::kControlStateNormal);
    takeNotifyOff();
    showNotify(rezevazKitImage("error"), std::string(kNetworkErrorText));
    return;
  }
  const double z = scrollView_->zoomScale();
  const ui::Point offset = scrollView_->contentOffset();
  const double top = topView_->frame().height();
  // The crop frame in picture pixels: the content offset plus the top band's height gives the
  // frame's top-left corner. It sits one point inside the white border on each side, so it is 320
  // - 2 = 318 points wide, and every value is divided by the zoom. With zoom 0.64, offset (160,
  // -124) and a 124 band, the frame is (251.56, 1.56, 496.9, 496.9).
  const ui::Rect frame((offset.x + 1) / z, (offset.y + top + 1) / z, 318 / z, 318 / z);
  auto d = delegate_.lock();
  if (!d || !d->respondsToDidFinishedSetUserLocalPic()) return;  // select stays disabled
  seq_ = handOver(getSubImage(image_, squareCut(frame)));
  if (seq_ == -1 && image_) {
    // Once more with a square from the middle of the picture.
    const double w = image_->pixelWidth(), h = image_->pixelHeight();
    // A square of half the shorter side, a quarter of each dimension in from the top-left: on 1000
    // x 500 it is (250, 125, 250, 250).
    const double side = std::floor(std::min(w, h) / 2);
    seq_ = handOver(getSubImage(image_, squareCut(ui::Rect(w / 4, h / 4, side, side))));
  }
  // Both tries failed: choose is usable again and the upload step is over.
  if (seq_ == -1) {
    selectBtn_->setEnabled(true);
    isSetUserPic_ = false;
    return;
  }
  // The spinner runs until the response arrives.
  startActivity();
}

void SetHeadImageViewController::setUserHeadPicResponse(const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  if (!response) return;
  if (selectBtn_) selectBtn_->setEnabled(true);
  seq_ = -1;
  isSetUserPic_ = false;
  // Any answer ends the upload step. isCancelled_ starts true so that a success closes the screen
  // when its toast goes, and only `fail` clears it.
  isCancelled_ = true;
  stopActivity();
  ui::ImagePtr image;
  std::optional<std::string> text;
  auto fail = [&](const char* message) {
    isCancelled_ = false;
    if (selectBtn_) selectBtn_->setTitle(kRetryTitle, ui::kControlStateNormal);
    report("10660");
    image = rezevazKitImage("error");
    text = message;
  };
  // A failed transport or an answer without JSON counts as a network error.
  if (response->retCode != 0 || !response->jsonResponse) {
    fail(kNetworkErrorText);
  } else {
    const base::Value& ret = response->jsonResponse->valueForKey("ret");
    // Success needs a numeric ret that the error util accepts as a server code and that equals 0.
    const bool code = ret.isNumber() && TCOpenSDKErrorUtil::isServerCode(&ret);
    if (code && ret.longLongValue() == 0) {
      image = rezevazKitImage("success");
      text = kSuccessText;
      report("10658");
    } else if (ret.isNumber() && !ret.isBool()) {
      fail(kServerErrorText);
    }
  }
  // The previous toast is taken off, so showNotify adds it back and presents it again.
  takeNotifyOff();
  showNotify(image, text);
}

bool SetHeadImageViewController::setViewControllerResponse(const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  // Any non-null response counts as handled.
  if (!response) return false;
  setUserHeadPicResponse(response);
  return true;
}

// ---- Toast

void SetHeadImageViewController::takeNotifyOff() {
  if (!notify_) return;
  // notify_ is kept for reuse; with isAnimating false, showNotify adds it back and presents it
  // again.
  notify_->setIsAnimating(false);
  notify_->removeFromSuperview();
}

void SetHeadImageViewController::showNotify(const ui::ImagePtr& image,
                                            const std::optional<std::string>& text) {
  LW_DCHECK_MAIN_THREAD();
  // A single toast view is reused, with only its image and text changed.
  if (notify_) {
    notify_->setImage(image);
    notify_->setText(text);
  } else {
    notify_ = UINotifyView::notifyViewWithImage(image, text);
    notify_->setCenter(view()->center());
  }
  if (!notify_->isAnimating()) {
    view()->addSubview(notify_);
    notify_->presentWithDuration(1.0, 0.5);
  }
  // The toast stays for 1.1 s before onTimerNotifyView removes it. This also cancels a pending
  // choose timer.
  replaceTimer(1.1, &SetHeadImageViewController::onTimerNotifyView);
}

void SetHeadImageViewController::onTimerNotifyView() {
  LW_DCHECK_MAIN_THREAD();
  if (timer_) timer_->invalidate();
  timer_.reset();
  removeNotifyView();
}

void SetHeadImageViewController::removeNotifyView() {
  LW_DCHECK_MAIN_THREAD();
  if (notify_) {
    notify_->removeFromSuperview();
    notify_.reset();
  }
  auto d = delegate_.lock();
  // After a success, isCancelled_ is still true, so the end of the toast asks the delegate to
  // close the screen, passing seq_ as the response left it (-1).
  if (d && d->respondsToDidCancelled() && isCancelled_) d->didCancelled(seq_);
}

void SetHeadImageViewController::onClickApp() {
  LW_DCHECK_MAIN_THREAD();
  // Back in the app during the upload step, the step runs again from the choose tap, which reports
  // again and restarts its timer.
  if (isSetUserPic_) {
    stopActivity();
    selectBtnClick();
  } else if (notify_ && notify_->isAnimating()) {
    std::weak_ptr<SetHeadImageViewController> weak = self();
    // A toast that is still showing is presented again and removed when that presentation ends.
    notify_->presentWithDuration(1.0, 0.5, [weak] {
      if (auto s = weak.lock()) s->removeNotifyView();
    });
  }
}
