/*
 * Turns the platform's appearance callbacks into the screen hooks, and builds the title bar, the
 * loading overlay, the tap recogniser, frame animations and the payment signature and request for
 * screens. The first viewDidAppear also calls viewDisappear once, guarded by isOnStart_. The
 * overlay is added to the window rather than the view, so it is taken off both in popLoadView and
 * in the destructor. weixinPay reads three settings, signs them through createMd5Sign and sends
 * the result, doing nothing when a setting or the signing key is missing.
 */
#include "src/app/base/BaseViewController.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/window.h"
#include "src/Config/SigningKeys.h"
#include "src/Config/UserManager.h"
#include "src/Config/WXUtil.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/AppSettings.h"
#include "src/app/base/FrameAnimation.h"
#include "src/wechat/WXApi.h"

BaseViewController::~BaseViewController() {
  // The overlay lives in the window, not in this screen's view: take it away with the screen.
  if (_loadView) _loadView->removeFromSuperview();
}

void BaseViewController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  ui::ViewController::viewDidLoad();
  // onCreate runs after the base class has loaded the view, so hooks may already add subviews to
  // view().
  onCreate();
}

void BaseViewController::viewWillAppear(bool animated) {
  LW_DCHECK_MAIN_THREAD();
  ui::ViewController::viewWillAppear(animated);
  onStart();
}

void BaseViewController::viewDidAppear(bool) {
  LW_DCHECK_MAIN_THREAD();
  // isOnStart_ starts true and is cleared here, so viewDisappear runs on the first appearance
  // only, and always before onResume.
  if (isOnStart_) {
    isOnStart_ = false;
    viewDisappear();
  }
  onResume();
}

void BaseViewController::viewWillDisappear(bool animated) {
  LW_DCHECK_MAIN_THREAD();
  ui::ViewController::viewWillDisappear(animated);
  onPause();
}

void BaseViewController::viewDidDisappear(bool animated) {
  LW_DCHECK_MAIN_THREAD();
  ui::ViewController::viewDidDisappear(animated);
  onStop();
}

void BaseViewController::initNavbar() {
  LW_DCHECK_MAIN_THREAD();
  // Removing the old bar first keeps a second call from stacking two bars; the new one replaces
  // _navBar.
  if (_navBar) _navBar->removeFromSuperview();
  _navBar = std::make_shared<TitleBar>(ui::Rect(0, 20, ZQUtil::getWidth(), 44));
  _navBar->setMiddleTitle(kProductName);
  // selfAs shares this screen's ownership and hands the bar a pointer typed as TitleBarDelegate.
  _navBar->setDelegate(selfAs<TitleBarDelegate>());
  view()->addSubview(_navBar);
}

void BaseViewController::pushLoadView(const std::string& tips) {
  LW_DCHECK_MAIN_THREAD();
  // Only one overlay exists at a time: any earlier one is hidden and dropped before the new one is
  // made.
  popLoadView();
  _loadView = std::make_shared<ZQLoadView>(ui::Rect(0, 0, ZQUtil::getWidth(), ZQUtil::getHeight()));
  if (!tips.empty()) _loadView->setTips(tips);
  _loadView->show(true);
  // Over the window, so the overlay covers the title bar and the tab bar too.
  if (auto window = view()->window()) window->addSubview(_loadView);
}

void BaseViewController::popLoadView() {
  LW_DCHECK_MAIN_THREAD();
  if (!_loadView) return;
  _loadView->hide(true);
  // The list is copied by value, so removing each child does not change the list being iterated.
  auto subviews = _loadView->subviews();
  for (auto& v : subviews) v->removeFromSuperview();
  _loadView->removeFromSuperview();
  _loadView.reset();
}

std::shared_ptr<UserManager> BaseViewController::userManager() const {
  LW_DCHECK_MAIN_THREAD();
  return UserManager::sharedManager();
}

void BaseViewController::addGestureRecognizer() {
  LW_DCHECK_MAIN_THREAD();
  auto tap = ui::TapGestureRecognizer::create();
  // The tap target holds the screen weakly, so a tap that arrives after the screen is gone does
  // nothing.
  std::weak_ptr<BaseViewController> self = std::static_pointer_cast<BaseViewController>(shared_from_this());
  tap->addTarget(self, [self](ui::GestureRecognizer& g) {
    if (auto s = self.lock()) s->handleTapGesture(g);
  });
  tap->setDelegate(selfAs<ui::GestureRecognizerDelegate>());
  // Taps still reach the views under the recogniser, so buttons in the view keep working.
  tap->setCancelsTouchesInView(false);
  view()->addGestureRecognizer(tap);
}

void BaseViewController::startAnimation(const std::shared_ptr<ui::View>& view, ui::Rect startRect,
                                        ui::Rect endRect, float duration, std::function<void()> selector) {
  LW_DCHECK_MAIN_THREAD();
  // The owner passed is this screen, so selector is skipped once the screen has been destroyed.
  animateFrame(view, startRect, endRect, duration, std::weak_ptr<const void>(shared_from_this()),
               std::move(selector));
}

std::optional<std::string> BaseViewController::createMd5Sign(const base::Dictionary& parameters) const {
  LW_DCHECK_MAIN_THREAD();
  // No signing key means no signature; weixinPay then sends nothing.
  auto key = SigningKeys::paymentSignKey();
  if (!key) return std::nullopt;
  std::vector<base::Value> keys = parameters.allKeys();
  std::sort(keys.begin(), keys.end(), [](const base::Value& a, const base::Value& b) {
    return base::compareNumeric(a.description(), b.description()) < 0;
  });
  std::string text;
  for (const auto& k : keys) {
    const base::Value& v = *parameters.objectForKey(k);
    std::string name = k.description();
    // Example: {appid: "x", note: "", sign: "s"} with key K gives the text "appid=x&key=K" before
    // hashing.
    if ((v.isString() && v.str().empty()) || name == "sign" || name == "key") continue;
    text += base::format("%@=%@&", k, v);
  }
  // The key goes last, with no trailing "&".
  text += base::format("key=%@", *key);
  return WXUtil::md5(text);
}

void BaseViewController::weixinPay(const base::Value&) {
  LW_DCHECK_MAIN_THREAD();
  auto appId = AppSettings::weChatAppId();
  auto partnerId = AppSettings::weChatMerchantId();
  auto prepayId = AppSettings::weChatPrepayId();
  // Any missing setting ends the payment silently, before anything is signed.
  if (!appId || !partnerId || !prepayId) return;
  long t = static_cast<long>(base::now());
  std::string timeStamp = base::format("%ld", t);
  // The nonce is derived from the same timestamp text that is signed.
  std::string nonceStr = WXUtil::md5(timeStamp);
  auto params = base::Dictionary::create({
      {"appid", *appId},
      {"noncestr", nonceStr},
      {"package", "Sign=WXPay"},
      {"partnerid", *partnerId},
      {"timestamp", timeStamp},
      {"prepayid", *prepayId},
  });
  auto sign = createMd5Sign(*params);
  if (!sign) return;
  auto req = std::make_shared<PayReq>();
  req->openID = *appId;
  req->partnerId = *partnerId;
  req->prepayId = *prepayId;
  req->nonceStr = nonceStr;
  // The timestamp text is parsed back, so the request carries the same value that went into the
  // signature.
  req->timeStamp = static_cast<uint32_t>(base::Value(timeStamp).longLongValue());
  req->package = "Sign=WXPay";
  req->sign = *sign;
  bool ok = WXApi::sendReq(req);
  base::logf(base::LogLevel::Info,
             "appid=%@\npartid=%@\nprepayid=%@\nnoncestr=%@\ntimestamp=%ld\npackage=%@\nsign=%@", *appId,
             *partnerId, *prepayId, nonceStr, static_cast<long>(req->timeStamp), "Sign=WXPay", *sign);
  base::logf(base::LogLevel::Info, "isOk=====%d", ok);
}
