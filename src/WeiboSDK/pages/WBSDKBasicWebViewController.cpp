/*
 * Runs the kit's web pages: a base controller that builds its web view lazily, puts a close button
 * and title on the navigation bar, and starts from either a kit request or a plain URL, plus a
 * plain page that turns close and data-transfer addresses into a result for its delegate.
 * viewDidLoad builds the bar items, adds the web view and calls start. start loads either the URL
 * or the subclass's request through loadKitPage, which records the page whose origin
 * navigationMayAct later checks. Each answer sent here first passes claimAnswer and is delivered
 * through dismissPage's completion.
 */
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/ascii.h"
#include "platform/base/clock.h"
#include "platform/base/dispatch.h"
#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/device/environment.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"

namespace WBSDKPages {

// A non-positive screen scale falls back to 1.0 so the Scale field never reads 0.00; a scale of 3
// gives "Scale/3.00".
std::string agentString() {
  const auto& env = device::Environment::shared();
  const double scale = ui::Screen::scale() > 0 ? ui::Screen::scale() : 1.0;
  return base::format("%@/%@ (%@; iOS %@; Scale/%0.2f)", "WeiboSDK", WeiboSDK::getSDKVersion(), env.model(),
                      env.systemVersion(), scale);
}

void setAgentHeader(ui::WebRequest& request) {
  // Every existing X-User-Agent is removed, compared without case, so a request already carrying
  // "x-user-agent" ends with exactly one such header after the append.
  std::erase_if(request.headers,
                [](const auto& field) { return base::equalsIgnoringASCIICase(field.first, "X-User-Agent"); });
  request.headers.emplace_back("X-User-Agent", agentString());
}

bool codeIsZero(const base::Value& code) {
  // Booleans are ruled out first so that false is never taken as code 0.
  if (code.isBool()) return false;
  if (code.isInteger()) return code.longLongValue() == 0;
  if (code.isDouble()) return code.doubleValue() == 0;
  if (!code.isString()) return false;
  std::string_view s = code.stringView();
  // One leading sign is stripped, so "-0" and "+000" pass, while a lone "+" becomes empty and is
  // rejected below.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  // Needs at least one character, all '0': "000" is true; "" and "0 " are false.
  return !s.empty() && s.find_first_not_of('0') == std::string_view::npos;
}

std::shared_ptr<WBAuthorizeResponse> authResponseFromInfo(const std::shared_ptr<base::Dictionary>& info) {
  auto auth = WBAuthorizeResponse::response();
  double seconds = 0;
  if (info) {
    // Non-string values such as a numeric uid come back as their description text rather than
    // being dropped.
    auto text = [&](const char* key) -> std::optional<std::string> {
      const base::Value* v = info->objectForKey(key);
      if (!v || v->isNil()) return std::nullopt;
      return v->isString() ? v->str() : v->description();
    };
    auth->userID = text("uid");
    auth->accessToken = text("access_token");
    auth->refreshToken = text("refresh_token");
    // A numeric expires_in is used as is; text is parsed with strtod and kept only when the whole
    // text is consumed: "3600" gives 3600, "3600s" gives 0.
    if (const base::Value* v = info->objectForKey("expires_in"); v && v->isNumber()) {
      seconds = v->doubleValue();
    } else if (auto s = text("expires_in"); s && !s->empty()) {
      char* end = nullptr;
      const double n = std::strtod(s->c_str(), &end);
      seconds = end && *end == '\0' ? n : 0;
    }
  }
  // With no info or no usable expires_in, seconds stays 0 and the token expires at the current
  // time.
  auth->expirationDate = base::now() + seconds;
  return auth;
}

ui::WebRequest plainRequest(const std::string& url) {
  ui::WebRequest request;
  request.url = url;
  return request;
}

}  // namespace WBSDKPages

// ---- WBSDKBasicWebViewController

WBSDKBasicWebViewController::WBSDKBasicWebViewController(std::shared_ptr<WBBaseRequest> request)
    : request_(std::move(request)) {
  LW_DCHECK_MAIN_THREAD();
}

// A URL page: it never answers the host app, and start keeps needResponse_ false because loadUrl_
// is set.
WBSDKBasicWebViewController::WBSDKBasicWebViewController(std::string url, std::string title)
    : loadUrl_(std::move(url)), needResponse_(false), navTitle_(std::move(title)) {
  LW_DCHECK_MAIN_THREAD();
}

const std::shared_ptr<WBSDKWebView>& WBSDKBasicWebViewController::webView() {
  LW_DCHECK_MAIN_THREAD();
  if (!webView_) {
    // Sized to the view's bounds at first call; viewWillAppear later moves it below the bar. Needs
    // the controller to be owned by a shared_ptr, since shared_from_this is used.
    webView_ = WBSDKWebView::create(view()->bounds());
    webView_->setDelegate(std::weak_ptr<WBSDKWebViewDelegate>(
        std::static_pointer_cast<WBSDKBasicWebViewController>(shared_from_this())));
    // sendsAgentHeader is read only here, so an override must give its answer before the web view
    // is first made.
    if (sendsAgentHeader()) webView_->internalWebView()->setRequestDecorator(WBSDKPages::setAgentHeader);
  }
  return webView_;
}

void WBSDKBasicWebViewController::setNavigationBarTintColor(ui::Color c) {
  LW_DCHECK_MAIN_THREAD();
  // An equal colour is ignored; before the page is on a navigation controller the colour is only
  // stored and viewWillAppear applies it.
  if (c == tint_) return;
  tint_ = c;
  if (auto nav = navigationController()) nav->navigationBar()->setBackgroundColor(c);
}

void WBSDKBasicWebViewController::setNavigationBarButtonColor(ui::Color c) {
  LW_DCHECK_MAIN_THREAD();
  if (c == buttonColor_) return;
  buttonColor_ = c;
  // Before viewDidLoad there is no button yet; viewDidLoad reads buttonColor_ when it builds one.
  if (closeButton_) closeButton_->setTitleColor(c, ui::kControlStateNormal);
}

void WBSDKBasicWebViewController::setNavigationBarTitleColor(ui::Color c) {
  LW_DCHECK_MAIN_THREAD();
  // The title view is never set, so the shown title keeps the colour it got when the page loaded.
  titleColor_ = c;
}

void WBSDKBasicWebViewController::setNavigationBarTitle(const std::string& title) {
  LW_DCHECK_MAIN_THREAD();
  if (title == navTitle_) return;
  navTitle_ = title;
  setTitle(title);
  // Before viewDidLoad the label is null; viewDidLoad reads navTitle_ when it builds the label.
  if (titleLabel_) titleLabel_->setText(title);
}

void WBSDKBasicWebViewController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  closeButton_ =
      ui::Button::create(ui::ButtonType::Custom, ui::Rect(8, 0, 50, ui::NavigationController::kBarHeight));
  closeButton_->setTitle(std::string(kCloseTitle), ui::kControlStateNormal);
  closeButton_->setTitleColor(buttonColor_, ui::kControlStateNormal);
  // The action captures a weak pointer because the controller owns the button; a strong capture
  // would keep both alive.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  closeButton_->addAction(
      [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<WBSDKBasicWebViewController>(weak.lock()))
          self->closeBtnClicked();
      },
      ui::kControlEventTouchUpInside);
  // The label starts at x 70 and is 140 narrower than the screen, leaving 70 on each side: on a
  // 375-wide screen it spans 70 to 305, clear of the 8..58 close button.
  titleLabel_ = std::make_shared<ui::Label>(
      ui::Rect(70, 0, ui::Screen::bounds().width() - 140, ui::NavigationController::kBarHeight));
  titleLabel_->setTextAlignment(ui::TextAlignment::Center);
  titleLabel_->setTextColor(titleColor_);
  titleLabel_->setFont(ui::Font::boldSystemFontOfSize(17));
  titleLabel_->setText(navTitle_);
  setTitle(navTitle_);
  view()->addSubview(webView());
  // Loading starts only after the web view is in the view, so its first request goes out from a
  // placed view.
  start();
}

void WBSDKBasicWebViewController::viewWillAppear(bool) {
  LW_DCHECK_MAIN_THREAD();
  auto nav = navigationController();
  if (!nav) return;
  auto bar = nav->navigationBar();
  bar->setBackgroundColor(tint_);
  bar->addSubview(closeButton_);
  bar->addSubview(titleLabel_);
  // The page starts below the bar, not under it.
  const ui::Rect b = view()->bounds();
  // top is the bar's bottom edge: a bar at y 20 and 44 high gives 64, so a 667-high view yields a
  // 603-high web view starting 64 down; max keeps the height from going negative.
  const double top = nav->isNavigationBarHidden() ? 0 : bar->frame().y() + bar->frame().height();
  webView()->setFrame(ui::Rect(b.x(), b.y() + top, b.width(), std::max(0.0, b.height() - top)));
}

void WBSDKBasicWebViewController::start() {
  if (loadUrl_)
    loadWebViewUrl();
  else
    startWebViewRequest();
  // Set after the load starts; closeBtnClicked reads it to decide whether closing sends the host a
  // cancel answer.
  needResponse_ = !loadUrl_;
}

std::optional<ui::WebRequest> WBSDKBasicWebViewController::urlRequestFromWeiboSDKRequest(
    const std::shared_ptr<WBBaseRequest>&, const std::shared_ptr<base::Dictionary>&) {
  LW_DCHECK_MAIN_THREAD();
  // The base builds no request, so a request page of the base class loads nothing.
  return std::nullopt;
}

void WBSDKBasicWebViewController::startWebViewRequest() {
  LW_DCHECK_MAIN_THREAD();
  if (auto request = urlRequestFromWeiboSDKRequest(request_, nullptr)) loadKitPage(*request);
}

void WBSDKBasicWebViewController::loadKitPage(const ui::WebRequest& request) {
  // kitPage_ is stored before the load so navigationMayAct compares later navigations against this
  // page's origin.
  kitPage_ = request.url;
  webView()->loadRequest(request);
}

bool WBSDKBasicWebViewController::navigationMayAct(WBSDKWebView& view, const ui::WebRequest& request,
                                                   ui::WebViewNavigationType type) const {
  LW_DCHECK_MAIN_THREAD();
  const auto& web = view.internalWebView();
  auto kit = base::URL::parse(kitPage_);
  // Needs both the internal web view and a parsable kit page; the callback accepts a source page
  // only when its origin matches the kit page's.
  return web && kit && ui::navigationMayAct(*web, request, type, [&](const std::string& page) {
           auto url = base::URL::parse(page);
           return url && base::sameOrigin(*url, *kit);
         });
}

bool WBSDKBasicWebViewController::allowNavigation(WBSDKWebView& view, const ui::WebRequest& request,
                                                  ui::WebViewNavigationType type) const {
  LW_DCHECK_MAIN_THREAD();
  // Frame navigations are refused outright, whatever their address.
  if (request.isFrame) return false;
  // A navigation that does not hand off to an app is allowed; one that does is allowed only when
  // navigationMayAct agrees.
  return !ui::WebView::handsToAnApp(request.url) || navigationMayAct(view, request, type);
}

void WBSDKBasicWebViewController::loadWebViewUrl() {
  LW_DCHECK_MAIN_THREAD();
  if (loadUrl_) loadKitPage(WBSDKPages::plainRequest(*loadUrl_));
}

void WBSDKBasicWebViewController::reload() {
  LW_DCHECK_MAIN_THREAD();
  // With a current request holding a URL the web view just reloads; otherwise start runs again and
  // rebuilds the page's request.
  const auto& current = webView()->request();
  if (current && !current->url.empty())
    webView()->reload();
  else
    start();
}

void WBSDKBasicWebViewController::dismissPage(std::function<void()> done) {
  // The navigation controller is dismissed when there is one, otherwise this controller.
  std::shared_ptr<ui::ViewController> target = navigationController();
  if (!target) target = shared_from_this();
  if (target->presentingViewController()) {
    target->dismissViewController(true, std::move(done));
  } else if (done) {
    // When nothing presented the target, done still runs, posted to the main queue instead of
    // being called inline.
    base::dispatchMain(std::move(done));
  }
}

void WBSDKBasicWebViewController::closeBtnClicked() {
  LW_DCHECK_MAIN_THREAD();
  // claimAnswer is reached only on request pages, so closing a URL page does not use up the single
  // answer; a page already answered just closes.
  if (!needResponse_ || !claimAnswer()) {
    dismissPage({});
    return;
  }
  auto response = WBAuthorizeResponse::response();
  response->statusCode = WBResponseStatusUserCancel;
  // The cancel answer goes to the host only after the dismissal finishes.
  dismissPage([response] { WBSDKKitState::directlySendResponseToCurrentApp(response); });
}

// ---- WBSDKNormalWebViewController

WBSDKNormalWebRequest::WBSDKNormalWebRequest() {
  LW_DCHECK_MAIN_THREAD();
  // The request is tied to the current app when it is made, not when the page loads.
  app = WeiboSDK3rdApp::currentApp();
}

WBSDKNormalWebViewController::WBSDKNormalWebViewController(std::shared_ptr<WBSDKNormalWebRequest> request)
    : WBSDKBasicWebViewController(std::move(request)) {
  LW_DCHECK_MAIN_THREAD();
}

std::optional<ui::WebRequest> WBSDKNormalWebViewController::urlRequestFromWeiboSDKRequest(
    const std::shared_ptr<WBBaseRequest>& request, const std::shared_ptr<base::Dictionary>&) {
  LW_DCHECK_MAIN_THREAD();
  auto normal = std::dynamic_pointer_cast<WBSDKNormalWebRequest>(request);
  if (!normal) return std::nullopt;
  // Works on a copy, so the caller's userInfo is left untouched; the kit fields set afterwards
  // replace same-named caller entries, e.g. a caller "version".
  auto params = normal->userInfo ? normal->userInfo->mutableCopy() : base::Dictionary::create();
  params->setObject(base::Value(WeiboSDK::getSDKVersion()), base::Value("version"));
  if (normal->app && normal->app->appKey)
    params->setObject(base::Value(*normal->app->appKey), base::Value("source"));
  if (normal->app && normal->app->bundleID)
    params->setObject(base::Value(*normal->app->bundleID), base::Value("packagename"));
  params->setObject(base::Value(WBSDKKitState::hashKey()), base::Value("key_hash"));
  if (auto aid = WeiboSDK::getWeiboAid()) params->setObject(base::Value(*aid), base::Value("aid"));
  auto url = WeiboSDK::serializeURLString(normal->url, *params);
  // A URL that cannot be serialized yields no request, so the page loads nothing.
  if (!url) return std::nullopt;
  return WBSDKPages::plainRequest(*url);
}

void WBSDKNormalWebViewController::didReceiveWithResponseInfo(const std::shared_ptr<base::Dictionary>& info) {
  LW_DCHECK_MAIN_THREAD();
  if (!info) return;
  // An identical dictionary is skipped; otherwise new entries overwrite old ones: {code:1, a:x}
  // then {code:0} gives {code:0, a:x}.
  if (resultInfo_ && base::Value(resultInfo_) == base::Value(info)) return;
  auto merged = resultInfo_ ? resultInfo_->mutableCopy() : base::Dictionary::create();
  info->forEach([&](const base::Value& k, const base::Value& v) { merged->setObject(v, k); });
  resultInfo_ = merged->copy();
}

void WBSDKNormalWebViewController::didFinishAndPassDataToUser() {
  LW_DCHECK_MAIN_THREAD();
  // Claims first, so a second close address or button tap does nothing.
  if (!claimAnswer()) return;
  auto response = std::make_shared<WBSDKNormalWebResponse>();
  response->userInfo = resultInfo_;
  if (weibosdkRequest()) response->requestID = weibosdkRequest()->objectID();
  const base::Value* code = resultInfo_ ? resultInfo_->objectForKey("code") : nullptr;
  // With no stored result or no "code", the status is the failure one.
  response->statusCode =
      code && WBSDKPages::codeIsZero(*code) ? WBResponseStatusSuccess : WBResponseStatusWebShareFailed;
  // The delegate is captured as a shared_ptr, so it is still called after the dismissal even if
  // setDelegate cleared it meanwhile.
  auto delegate = delegate_;
  dismissPage([delegate, response] {
    if (delegate) delegate->didFinishBrowsingWithResultResponse(response);
  });
}

bool WBSDKNormalWebViewController::wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView& view,
                                                                           const ui::WebRequest& request,
                                                                           ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  const std::string u = base::lowercaseString(request.url);
  const bool close = u.rfind(kCloseURL, 0) == 0, transfer = u.rfind(kDataTransferURL, 0) == 0;
  if (close || transfer) {
    if (!navigationMayAct(view, request, type)) return false;  // a frame, another site
    auto url = base::URL::parse(request.url);
    // An address without a query merges an empty query's dictionary.
    didReceiveWithResponseInfo(WeiboSDK::queryDictionaryOfURLQuery(url && url->query() ? *url->query() : ""));
    if (close) didFinishAndPassDataToUser();
    // Both addresses are consumed here and never loaded into the web view.
    return false;
  }
  return allowNavigation(view, request, type);
}
