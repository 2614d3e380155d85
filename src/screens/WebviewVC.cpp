/*
 * Shows one web page under a title bar with a four-button toolbar and filters every navigation the
 * page asks for. Each request passes through webViewShouldStartLoadWithRequest, which works out
 * whether the user started it and lets the static linkAction choose the outcome. Loads the screen
 * starts itself go through loadWithHeaders, where addHeaderForRequest adds the headers and
 * installs signWebSend to sign each later send. opening_ marks the first load, url_ follows the
 * last reloaded tap, and pushedSinceTap_ is re-armed by each user navigation and spent by push.
 */
#include "src/screens/WebviewVC.h"

#include <algorithm>

#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/net/url_connection.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/SystemManager.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/AppSettings.h"
#include "src/app/request/Authorization.h"
#include "src/app/request/BackendSettings.h"
#include "src/app/request/LogMask.h"
#include "src/app/widgets/ZQColor.h"
#include "src/app/widgets/ZQFont.h"
#include "src/screens/ControlTarget.h"
#include "src/screens/CustomerSupportVC.h"
#include "src/screens/InviteRegisterVC.h"

namespace {

constexpr const char* kInvitePrefix = "revoradad://invite";
// kInviteIdPrefix begins with kInvitePrefix, so any address in the id form is also caught by the
// invite checks.
constexpr const char* kInviteIdPrefix = "revoradad://invite_";
constexpr const char* kHelpPrefix = "revoradad://help";
constexpr const char* kLoginPrefix = "ios://jslogin";
// Toolbar glyphs of the icon font: close, back, forward, reload.
constexpr const char* kToolbarGlyphs[] = {"\xEE\x98\x96", "\xEE\x98\x91", "\xEE\x98\x94", "\xEE\x98\x95"};

// rfind from position 0 can only match at the start, so this is a prefix test. An empty prefix
// always passes.
bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

WebviewVC::~WebviewVC() {
  if (_webView) _webView->detach();
  if (loadIv) loadIv->removeFromSuperview();
}

void WebviewVC::setTitle(std::string title) {
  LW_DCHECK_MAIN_THREAD();
  BaseViewController::setTitle(std::move(title));
  // The bar exists only after initNavbar, so a title set earlier is just stored and initNavbar
  // shows it then. An empty title keeps what the bar shows.
  if (_navBar && !this->title().empty()) _navBar->setMiddleTitle(this->title());
}

void WebviewVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  initNavbar();
  initView();
}

void WebviewVC::didReceiveMemoryWarning() {
  LW_DCHECK_MAIN_THREAD();
  BaseViewController::didReceiveMemoryWarning();
  base::log(base::LogLevel::Info, "did recerveMemory warning!!!");
}

void WebviewVC::initNavbar() {
  LW_DCHECK_MAIN_THREAD();
  BaseViewController::initNavbar();
  _navBar->setMiddleTitle(title().empty() ? "小翎导航" : title());
}

void WebviewVC::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  base::logf(base::LogLevel::Info, "========self.url============%@", LogMask::maskURL(url_));
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  // The page spans from 64 down to H - 40, where the separator line (at H - 41) and the toolbar
  // begin.
  _webView = ui::WebView::create(ui::Rect(0, 64, W, H - 104));
  _webView->setBounces(false);
  _webView->setScalesPageToFit(true);
  _webView->setDelegate(selfAs<ui::WebViewDelegate>());
  view()->addSubview(_webView);
  // opening_ is true only while loadWithHeaders runs, so a non-frame request the web view asks
  // about during that call counts as the user's. Later loads do not.
  opening_ = true;
  loadWithHeaders(url_);
  opening_ = false;

  auto line = ui::View::create(ui::Rect(0, H - 41, W, 1));
  line->setBackgroundColor(ZQColor::hex("aaaaaa"));
  view()->addSubview(line);
  for (int i = 0; i < 4; ++i) {
    // Four equal buttons take their index as tag, which onClick switches on. With W = 320 they
    // start at x 0, 80, 160 and 240.
    auto b = ui::Button::create(ui::ButtonType::Custom, ui::Rect(i * W / 4, H - 40, W / 4, 40));
    b->setBackgroundColor(ui::Color::whiteColor());
    b->setTitle(kToolbarGlyphs[i], ui::kControlStateNormal);
    b->setTitleColor(ZQColor::hex("696969"), ui::kControlStateNormal);
    b->titleLabel()->setFont(ZQFont::fontByIcon(25));
    b->setTag(i);
    addClickTarget(*b, *this, &WebviewVC::onClick);
    view()->addSubview(b);
    view()->bringSubviewToFront(b.get());
  }
}

void WebviewVC::signWebSend(const base::URL&, std::vector<std::pair<std::string, std::string>>& headers) {
  LW_DCHECK_MAIN_THREAD();
  // An existing Authorization entry, found by exact name, is replaced or removed rather than
  // duplicated.
  auto signature = std::find_if(headers.begin(), headers.end(),
                                [](const auto& field) { return field.first == "Authorization"; });
  auto user = UserManager::sharedManager()->getCurrentUser();
  if (!user || !user->session() || user->session()->empty()) {
    // Logged out since the page was first loaded: the page goes as a new one would, unsigned.
    if (signature != headers.end()) headers.erase(signature);
    return;
  }
  // A new value is built on every call from the current user's session, id and sid. A missing sid
  // is passed as an empty string.
  std::string value =
      Authorization::createAuthorization(*user->session(), user->userId(), user->sid().value_or(""));
  if (signature != headers.end()) {
    signature->second = std::move(value);
  } else {
    headers.emplace_back("Authorization", std::move(value));
  }
}

void WebviewVC::addHeaderForRequest(ui::WebRequest& request) {
  LW_DCHECK_MAIN_THREAD();
  // The identity goes only to the service's own origins over TLS, and never follows a redirect off them.
  const std::vector<std::string> origins = BackendSettings::identityOrigins(AppSettings::serviceOrigins());
  request.originBoundHeaders = {"Authorization", "X-Proxy-Node", "X-CLIENT-ID"};
  request.boundOrigins = origins;
  auto url = base::URL::parse(request.url);
  const bool service = url && BackendSettings::mayCarryIdentity(*url, origins);
  if (service) {
    // A place for the signature among the headers now; each send to the service (a redirect hop, a
    // reload, back and forward) signs itself with a nonce of its own, while a user is logged in.
    request.headers.emplace_back("Authorization", "");
    // The empty placeholder just added is never sent as it is: signWebSend at once either fills it
    // or, with nobody logged in, erases it.
    request.signer = signWebSend;
    signWebSend(*url, request.headers);
  }
  if (const auto& node = SystemManager::sharedManager()->getProxyNode(); service && node)
    request.headers.emplace_back("X-Proxy-Node", *node);
  request.headers.emplace_back("User-Agent", Authorization::createUserAgent());
  if (service) request.headers.emplace_back("X-CLIENT-ID", Authorization::createXClientID());
  request.headers.emplace_back("IPHONE-VERSION", ZQUtil::appVersion());
}

void WebviewVC::loadWithHeaders(const std::string& address, std::optional<ui::WebView::LoadStart> inPlaceOf) {
  ui::WebRequest r;
  r.url = address;
  addHeaderForRequest(r);
  // Given the start of a refused navigation, the new load takes that navigation's place instead of
  // starting a fresh one.
  if (inPlaceOf)
    _webView->loadRequest(r, std::move(*inPlaceOf));
  else
    _webView->loadRequest(r);
}

void WebviewVC::onClick(ui::Control& sender) {
  LW_DCHECK_MAIN_THREAD();
  switch (sender.tag()) {
    case 0:
      if (auto nav = navigationController()) nav->popViewController(true);
      break;
    case 1:
      if (_webView->canGoBack()) _webView->goBack();
      break;
    case 2:
      if (_webView->canGoForward()) _webView->goForward();
      break;
    case 3:
      _webView->reload();
      break;
  }
}

void WebviewVC::startAnimation() {
  LW_DCHECK_MAIN_THREAD();
  const double H = ZQUtil::getHeight();
  // The loading image is created once and reused. stopAnimation only hides it.
  if (!loadIv) {
    loadIv = ui::ImageView::create(ui::Rect(80, H / 2 - 80, 160, 160));
    view()->addSubview(loadIv);
  }
  loadIv->setHidden(false);
  loadIv->setAnimationImages({ui::Image::imageNamed("loading1.png"), ui::Image::imageNamed("loading2.png")});
  loadIv->setAnimationDuration(0.2);
  loadIv->startAnimating();
}

void WebviewVC::stopAnimation() {
  LW_DCHECK_MAIN_THREAD();
  if (!loadIv) return;
  loadIv->stopAnimating();
  loadIv->setHidden(true);
}

int WebviewVC::inviteActivityId(const std::string& address) {
  LW_DCHECK_MAIN_THREAD();
  std::string rest;
  for (size_t at = 0; at < address.size();) {
    if (address.compare(at, std::char_traits<char>::length(kInviteIdPrefix), kInviteIdPrefix) == 0) {
      at += std::char_traits<char>::length(kInviteIdPrefix);
    } else {
      rest += address[at++];
    }
  }
  return base::Value(rest).intValue();
}

bool WebviewVC::isAppAddress(const std::string& address) {
  LW_DCHECK_MAIN_THREAD();
  return startsWith(address, kInvitePrefix) || startsWith(address, kHelpPrefix) ||
         startsWith(address, kLoginPrefix);
}

bool WebviewVC::isServicePage(const std::string& address) {
  LW_DCHECK_MAIN_THREAD();
  auto url = base::URL::parse(address);
  return url && net::originMatches(AppSettings::serviceOrigins(), *url);
}

WebLinkAction WebviewVC::linkAction(const std::string& address, ui::WebViewNavigationType type,
                                    const std::string& current, bool byUser) {
  LW_DCHECK_MAIN_THREAD();
  // Order matters: an app address not started by the user is refused before any of its actions can
  // match.
  if (isAppAddress(address) && !byUser) return WebLinkAction::Refuse;
  if (startsWith(address, kInvitePrefix)) return WebLinkAction::PushInvite;
  if (startsWith(address, kHelpPrefix)) return WebLinkAction::PushSupport;
  if (startsWith(address, kLoginPrefix)) return WebLinkAction::LogOut;
  if (type != ui::WebViewNavigationType::LinkClicked || address == current) return WebLinkAction::Load;
  return WebLinkAction::LoadWithHeaders;
}

bool WebviewVC::webViewShouldStartLoadWithRequest(ui::WebView& webView, const ui::WebRequest& request,
                                                  ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  base::logf(base::LogLevel::Info, "self.url ===== %@", LogMask::maskURL(url_));
  base::logf(base::LogLevel::Info, "absoluteString ===== %@", LogMask::maskURL(request.url));
  // The user's own navigations: the screen's first load, and a link tapped on the page shown (the
  // document's address, not the load that may be on its way) when that page is the service's.
  const bool mayAct = ui::navigationMayAct(webView, request, type, isServicePage);
  const bool tapOnServicePage = type == ui::WebViewNavigationType::LinkClicked && mayAct;
  const bool byUser = (opening_ && !request.isFrame) || tapOnServicePage;
  // Another app opens from the service's pages only (a tap there comes back as the screen's own load):
  // a tap on another site's page, or a frame, sends the user to no app.
  if (ui::WebView::handsToAnApp(request.url) && !byUser && !mayAct) return false;
  // Each user navigation re-arms push, so the actions below may push one screen for it.
  if (byUser) pushedSinceTap_ = false;
  switch (linkAction(request.url, type, url_, byUser)) {
    case WebLinkAction::Refuse:
      base::logf(base::LogLevel::Warning, "an app address the user did not open is refused: %@",
                 LogMask::maskURL(request.url));
      return false;
    case WebLinkAction::PushInvite: {
      auto invite = std::make_shared<InviteRegisterVC>();
      invite->setActId(inviteActivityId(request.url));
      push(invite);
      return false;
    }
    case WebLinkAction::PushSupport:
      push(std::make_shared<CustomerSupportVC>());
      return false;
    case WebLinkAction::LogOut:
      UserManager::sharedManager()->logout();
      if (auto nav = navigationController()) nav->popToRootViewController(true);
      return false;
    case WebLinkAction::Load:
      return true;
    case WebLinkAction::LoadWithHeaders:
      // The tap is loaded again with the headers: as the tap it replaces, on the page it was tapped on.
      url_ = request.url;
      loadWithHeaders(url_, webView.navigationStart());
      return false;
  }
  // Each action returns inside the switch. Any other value refuses the navigation.
  return false;
}

void WebviewVC::push(const std::shared_ptr<ui::ViewController>& vc) {
  // Spends the re-armed flag, so any further push waits for the next user navigation.
  if (pushedSinceTap_) return;
  pushedSinceTap_ = true;
  if (auto nav = navigationController()) nav->pushViewController(vc, true);
}

void WebviewVC::webViewDidStartLoad(ui::WebView&) {
  LW_DCHECK_MAIN_THREAD();
  startAnimation();
}

void WebviewVC::webViewDidFinishLoad(ui::WebView& webView) {
  LW_DCHECK_MAIN_THREAD();
  const std::string pageTitle = webView.stringByEvaluatingJavaScriptFromString("document.title");
  base::logf(base::LogLevel::Info, "title ========%@", pageTitle);
  // An empty page title leaves the bar's current title in place.
  if (!pageTitle.empty() && _navBar) _navBar->setMiddleTitle(pageTitle);
  base::UserDefaults::standardUserDefaults()->setObject(base::Value(0), "WebKitCacheModelPreferenceKey");
  stopAnimation();
}

void WebviewVC::webViewDidFailLoadWithError(ui::WebView&, const base::Error&) {
  LW_DCHECK_MAIN_THREAD();
  // A failed load hides the loading image too, so it does not stay up after a failure.
  stopAnimation();
}
