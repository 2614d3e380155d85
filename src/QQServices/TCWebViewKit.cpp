/*
 * Shows a QQ web page in a window of its own and lets the vendor's pages drive that window's
 * navigation bar through a URL bridge. open() creates the window one screen to the left, slides it
 * in and puts a TCWebViewController into a TCWebNavigationController. The kit is the controller's
 * delegate and passes its events on to a weak TCWebViewKitDelegate. Bridge URLs use kBridgeScheme,
 * name a registered method and carry its arguments as path components, and they run only from
 * vendor pages. Closing slides the window out, and closeWindow then gives the key back to the
 * previous window and drops the window and the controller. isClosing_ stops a close from starting
 * again while one is running.
 */
#include "src/QQServices/TCWebViewKit.h"

#include "platform/base/ascii.h"
#include "platform/base/exception.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/net/errors.h"
#include "platform/ui/screen.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TCWebNavigationController.h"
#include "src/QQServices/TcApiTool.h"

namespace {

bool isLocalPage(const std::string& text) {
  auto url = base::URL::parse(text);
  return url && url->host() == "localhost" && url->lastPathComponent() == "local.html";
}

bool boolOf(const std::optional<std::string>& text) {
  // A missing argument is false, and otherwise base::Value's boolValue of the text decides.
  return text && base::Value(*text).boolValue();
}

// A method's name without its trailing ":": pages call one-argument methods by the bare name too
// ("setNavigationTitle/Hello").
std::string bridgeKey(std::string name) {
  while (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

}  // namespace

TCWebViewKit::TCWebViewKit(std::string url, std::string webTitle,
                           std::weak_ptr<TCWebViewKitDelegate> delegate)
    : requestUrl_(std::move(url)), webTitle_(std::move(webTitle)), delegate_(std::move(delegate)) {
  LW_DCHECK_MAIN_THREAD();
  // Each method is stored in the kit's own bridge_ under its name without the trailing ':', with
  // its argument count. The lambdas capture this.
  registerBridgeMethod("setNavigationTitle:", 1,
                       [this](const BridgeArguments& a) { setNavigationTitle(a[0]); });
  registerBridgeMethod("setNavigationBarHidden:animated:", 2,
                       [this](const BridgeArguments& a) { setNavigationBarHidden(a[0], a[1]); });
  registerBridgeMethod("setLeftNavigationBarButton:bindingJS:", 2,
                       [this](const BridgeArguments& a) { setLeftNavigationBarButton(a[0], a[1]); });
  registerBridgeMethod("setRightNavigationBarButton:bindingJS:", 2,
                       [this](const BridgeArguments& a) { setRightNavigationBarButton(a[0], a[1]); });
  registerBridgeMethod("doClose", 0, [this](const BridgeArguments&) { doClose(); });
  registerBridgeMethod("doCloseWithNotAnimation", 0,
                       [this](const BridgeArguments&) { doCloseWithNotAnimation(); });
}

TCWebViewKit::~TCWebViewKit() {
  requestUrl_.clear();
  webTitle_.clear();
  // The kit's delegate is reset before the window closes, so nothing the closing sets off reaches
  // it.
  delegate_.reset();
  closeWindow();
  if (webViewController_) {
    webViewController_->setDelegate({});
    // A controller that has no window, as getViewControllerWithUrl makes, is unhooked here: its
    // delegate is cleared and its web view detached.
    if (auto web = webViewController_->webview()) web->detach();
  }
  webViewController_.reset();
  windowsArray_.clear();
}

void TCWebViewKit::storeValues(std::string url, std::string webTitle,
                               std::weak_ptr<TCWebViewKitDelegate> delegate) {
  requestUrl_ = std::move(url);
  webTitle_ = std::move(webTitle);
  delegate_ = std::move(delegate);
}

bool TCWebViewKit::open() {
  LW_DCHECK_MAIN_THREAD();
  // Any window from an earlier open is closed first, so one kit shows only one window at a time.
  closeWindow();
  keywindow_ = ui::Application::sharedApplication().keyWindow();

  // The window starts one screen width to the left and animates onto the screen's bounds over
  // kSlideDuration.
  window_ = std::make_shared<ui::Window>(calcFrameByOrientation(false));
  window_->setWindowLevel(ui::kWindowLevelNormal);
  window_->makeKeyAndVisible();
  auto window = window_;
  // "moveIntoFrame"
  ui::View::animate(kSlideDuration, [window] { window->setFrame(ui::Screen::bounds()); });

  webViewController_ = TCWebViewController::create();
  webViewController_->setRequestURLStr(requestUrl_);
  webViewController_->setWebTitle(webTitle_);
  // weak_from_this is empty unless the kit is owned by a shared_ptr, and then the controller
  // reports to nobody.
  webViewController_->setDelegate(weak_from_this());
  auto navigation = TCWebNavigationController::create(webViewController_);
  const auto& item = webViewController_->navigationItem();
  item->setTitle(webTitle_);
  std::weak_ptr<TCWebViewKit> weak = weak_from_this();
  item->setLeftBarButtonItem(
      ui::BarButtonItem::create("关闭", ui::BarButtonItemStyle::Bordered, [weak](auto&) {
        if (auto self = weak.lock()) self->onClickClose();
      }));
  window_->setRootViewController(navigation);
  // A packed local page hides the bar at once, and the web view is laid out again to fill the
  // whole view.
  if (isLocalPage(requestUrl_)) {
    navigation->setNavigationBarHidden(true, false);
    webViewController_->layoutWebView();
  }
  windowsArray_.push_back(window_);
  return true;
}

bool TCWebViewKit::openWithUrl(std::string url, std::string webTitle,
                               std::weak_ptr<TCWebViewKitDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  storeValues(std::move(url), std::move(webTitle), std::move(delegate));
  return open();
}

void TCWebViewKit::loadReqURL(std::string url, std::string webTitle,
                              std::weak_ptr<TCWebViewKitDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  storeValues(std::move(url), std::move(webTitle), std::move(delegate));
  // Without a current controller, this opens a new window; otherwise the existing screen loads the
  // new URL in place.
  if (!webViewController_) {
    open();
    return;
  }
  webViewController_->setWebTitle(webTitle_);
  webViewController_->setDelegate(weak_from_this());
  webViewController_->setRequestURLStr(requestUrl_);
  webViewController_->loadReqURL();
}

std::shared_ptr<TCWebViewController> TCWebViewKit::getViewControllerWithUrl(
    std::string url, std::string webTitle, std::weak_ptr<TCWebViewKitDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  storeValues(std::move(url), std::move(webTitle), std::move(delegate));
  // The controller has the kit as its delegate but no window; a caller presents it, and a later
  // open() replaces it.
  webViewController_ = TCWebViewController::create();
  webViewController_->setRequestURLStr(requestUrl_);
  webViewController_->setWebTitle(webTitle_);
  webViewController_->setDelegate(weak_from_this());
  return webViewController_;
}

void TCWebViewKit::onClickClose() {
  // The controller reports the close (and the kit closes on that report); the second close finds
  // the kit closing already.
  if (webViewController_) webViewController_->doClose();
  doClose();
}

void TCWebViewKit::doClose() {
  LW_DCHECK_MAIN_THREAD();
  // A close with no window, or one made while another close is under way, does nothing.
  if (!window_ || isClosing_) return;
  isClosing_ = true;
  MoveWindowOutOfFrame(true);
}

void TCWebViewKit::doCloseWithNotAnimation() {
  LW_DCHECK_MAIN_THREAD();
  if (!window_ || isClosing_) return;
  isClosing_ = true;
  MoveWindowOutOfFrame(false);
}

void TCWebViewKit::MoveWindowOutOfFrame(bool animated) {
  auto window = window_;
  // The target is one window width to the left: a window at x 0 that is 375 wide ends at x -375.
  const ui::Rect to = window->frame().offsetBy(-window->frame().width(), 0);
  if (!animated) {
    window->setFrame(to);
    closeWindow();
    return;
  }
  std::weak_ptr<TCWebViewKit> weak = weak_from_this();
  // "moveOutOfFrame": the window goes when the slide stops, unless another one was opened meanwhile.
  ui::View::animate(
      kSlideDuration, [window, to] { window->setFrame(to); },
      [weak, window](bool) {
        auto self = weak.lock();
        if (self && self->window_ == window) self->closeWindow();
      });
}

void TCWebViewKit::closeWindow() {
  if (!window_) return;
  // Closing already: the controller's close report that the root's removal brings must not start
  // another slide.
  isClosing_ = true;
  auto window = window_;
  // The app's earlier key window becomes key again before this window is hidden.
  if (keywindow_) keywindow_->makeKeyWindow();
  keywindow_.reset();
  window->setRootViewController(nullptr);
  window->setHidden(true);
  window_.reset();
  windowsArray_.clear();
  if (webViewController_) {
    webViewController_->stopLoad();
    // Unhooking the controller keeps its later reports from reaching the kit.
    webViewController_->setDelegate({});
  }
  webViewController_.reset();
  // The flag is lowered again so that the next open window can be closed.
  isClosing_ = false;
}

std::shared_ptr<ui::BarButtonItem> TCWebViewKit::createNavigationBarButton(
    const std::optional<std::string>& title, const std::optional<std::string>& bindingJS) {
  std::weak_ptr<TCWebViewKit> weak = weak_from_this();
  // onClickBarButton: the attached script runs in the page, when there is one.
  auto action = [weak, bindingJS](ui::BarButtonItem&) {
    auto self = weak.lock();
    if (!self || !bindingJS || !self->webViewController_) return;
    if (auto web = self->webViewController_->webview())
      web->stringByEvaluatingJavaScriptFromString(*bindingJS);
  };
  const std::string text = title.value_or("");
  // The titles 取消 and 完成 become the system Cancel and Done buttons. Any other title, or none (an
  // empty text), becomes a bordered text button.
  if (text == "取消") return ui::BarButtonItem::createSystem(ui::BarButtonSystemItem::Cancel, action);
  if (text == "完成") return ui::BarButtonItem::createSystem(ui::BarButtonSystemItem::Done, action);
  return ui::BarButtonItem::create(text, ui::BarButtonItemStyle::Bordered, action);
}

void TCWebViewKit::setLeftNavigationBarButton(const std::optional<std::string>& title,
                                              const std::optional<std::string>& bindingJS) {
  LW_DCHECK_MAIN_THREAD();
  if (!webViewController_) return;
  webViewController_->navigationItem()->setLeftBarButtonItem(createNavigationBarButton(title, bindingJS));
}

void TCWebViewKit::setRightNavigationBarButton(const std::optional<std::string>& title,
                                               const std::optional<std::string>& bindingJS) {
  LW_DCHECK_MAIN_THREAD();
  if (!webViewController_) return;
  webViewController_->navigationItem()->setRightBarButtonItem(createNavigationBarButton(title, bindingJS));
}

void TCWebViewKit::setNavigationTitle(const std::optional<std::string>& title) {
  LW_DCHECK_MAIN_THREAD();
  if (!webViewController_) return;
  webViewController_->navigationItem()->setTitle(title.value_or(""));
}

void TCWebViewKit::setNavigationBarHidden(const std::optional<std::string>& hidden,
                                          const std::optional<std::string>& animated) {
  LW_DCHECK_MAIN_THREAD();
  if (!webViewController_) return;
  // Both values are texts from the page, and a missing one counts as false. Afterwards the web
  // view is laid out again so it follows the bar's change.
  if (auto navigation = webViewController_->navigationController())
    navigation->setNavigationBarHidden(boolOf(hidden), boolOf(animated));
  webViewController_->layoutWebView();
}

ui::Rect TCWebViewKit::calcFrameByOrientation(bool useWindow) const {
  LW_DCHECK_MAIN_THREAD();
  // With useWindow set and a window shown, the window's frame is used, and otherwise the screen's
  // bounds. Either is shifted left by its own width, so 0,0,375,667 becomes -375,0,375,667.
  ui::Rect rect = useWindow && window_ ? window_->frame() : ui::Screen::bounds();
  return rect.offsetBy(-rect.width(), 0);
}

ui::Rect TCWebViewKit::screenRectOrientationIndependent() {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect b = ui::Screen::bounds();
  // The width is the shorter side and the height the longer one, so a landscape 667 x 375 gives
  // 375 x 667.
  return ui::Rect(b.x(), b.y(), std::min(b.width(), b.height()), std::max(b.width(), b.height()));
}

void TCWebViewKit::MoveOtherWindowOutOfFrame() {
  LW_DCHECK_MAIN_THREAD();
  const ui::Rect screen = ui::Screen::bounds();
  for (const auto& window : ui::Application::sharedApplication().windows()) {
    const ui::Rect f = window->frame();
    const ui::Point corners[] = {{f.x(), f.y()},
                                 {f.x() + f.width(), f.y()},
                                 {f.x(), f.y() + f.height()},
                                 {f.x() + f.width(), f.y() + f.height()}};
    bool inside = false;
    // A window counts as on screen when any of its four corners lies in the screen's bounds; a
    // window with no corner on screen is collected.
    for (const auto& p : corners) inside = inside || screen.contains(p);
    if (!inside) windowsArray_.push_back(window);
  }
  TcApiTool::MoveAllWindowOutOfScreen(windowsArray_, false);
}

void TCWebViewKit::MoveOhterWindowIntoFrame() {
  LW_DCHECK_MAIN_THREAD();
  // The collected windows are moved back, then forgotten.
  TcApiTool::MoveAllWindowIntoScreen(windowsArray_, false);
  windowsArray_.clear();
}

void TCWebViewKit::webViewControllerDidCloseWithLastError(TCWebViewController&, const base::ErrorPtr& error) {
  LW_DCHECK_MAIN_THREAD();
  // keep holds the kit alive through the delegate call and doClose, even when the delegate drops
  // its last reference.
  auto keep = shared_from_this();
  if (auto delegate = delegate_.lock()) delegate->webViewKitDidFinishedWithError(*this, error);
  doClose();
}

void TCWebViewKit::webViewControllerDidFailLoadWithError(TCWebViewController&, const base::Error& error) {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // A URL-domain error with code -999 goes to the content-error callback, and every other error
  // except WebKit's 102 goes to the network-error callback.
  if (error.domain() == net::kURLErrorDomain && error.code() == -999) {
    delegate->webViewKitDidLoadWithContentError(*this, error);
  } else if (error.domain() == "WebKitErrorDomain" && error.code() == 102) {
    // A frame load interrupted by a navigation the page chose: not a failure.
  } else {
    delegate->webViewKitDidLoadWithNetworkError(*this, error);
  }
}

bool TCWebViewKit::navigationMayAct(const ui::WebRequest& request, ui::WebViewNavigationType type) const {
  LW_DCHECK_MAIN_THREAD();
  auto web = webViewController_ ? webViewController_->webview() : nullptr;
  // ui::navigationMayAct decides, with isQQVendorPageURL as its page test. With no controller or
  // web view, the answer is no.
  return web && ui::navigationMayAct(*web, request, type, isQQVendorPageURL);
}

bool TCWebViewKit::webViewControllerShouldStartLoadWithRequest(TCWebViewController&,
                                                               const ui::WebRequest& request,
                                                               ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  const size_t colon = request.url.find(':');
  // The scheme is the text before the first ':'. A URL without one has an empty scheme, which
  // never matches the bridge scheme.
  const std::string scheme = colon == std::string::npos ? std::string() : request.url.substr(0, colon);
  if (!base::equalsIgnoringASCIICase(scheme, kBridgeScheme)) {
    auto delegate = delegate_.lock();
    // For an ordinary load, the kit's delegate may refuse first, and only then is the test for
    // handing off to an app applied.
    if (delegate && !delegate->webViewKitShouldStartLoadWithRequest(*this, request, type)) return false;
    // Another app opens from the vendor's own pages only: a frame, or a page of another site reached
    // from the window, sends the user to no app.
    return !ui::WebView::handsToAnApp(request.url) || navigationMayAct(request, type);
  }
  // Only the vendor's own pages drive the kit: never a frame, nor a page of another host.
  if (navigationMayAct(request, type)) {
    callBridge(request.url);
  } else {
    base::log(base::LogLevel::Warning, "TCWebViewKit: a bridge call from a frame or another host is refused");
  }
  // A bridge URL is never loaded, whether its call ran or not.
  return false;
}

void TCWebViewKit::callBridge(const std::string& url) {
  // Only the vendor's own pages may drive the kit: the page shown now must be on one of its hosts.
  auto web = webViewController_ ? webViewController_->webview() : nullptr;
  // The test uses the web view's current request; with no request the text is empty, which
  // isQQVendorPageURL refuses because it does not parse.
  const std::string page = web && web->request() ? web->request()->url : std::string();
  if (!isQQVendorPageURL(page)) {
    base::log(base::LogLevel::Warning, "TCWebViewKit: a bridge call from a page of another host is refused");
    return;
  }
  auto call = parseBridgeURL(url);
  if (!call) return;
  // The name is looked up without its trailing ':', so "setNavigationTitle" and
  // "setNavigationTitle:" reach the same method.
  auto it = bridge_.find(bridgeKey(call->name));
  if (it == bridge_.end()) {
    base::logf(base::LogLevel::Warning, "TCWebViewKit: unknown bridge method %@ refused", call->name);
    return;
  }
  auto keep = shared_from_this();
  BridgeArguments arguments = std::move(call->arguments);
  // The arguments are cut or padded with default entries to the method's arity. So
  // "setNavigationTitle" with no path sets an empty title, and extra components are dropped.
  arguments.resize(it->second.arity);
  try {
    it->second.call(arguments);
  } catch (const base::Exception& e) {
    base::logf(base::LogLevel::Error, "%@", e.what());
  }
}

std::optional<TCWebViewKit::BridgeCall> TCWebViewKit::parseBridgeURL(std::string_view url) {
  LW_DCHECK_MAIN_THREAD();
  // Read by hand: the web view hands over whatever the page navigated to.
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(schemeEnd + 3);
  // The query and fragment are dropped. What comes before the first '/' is the name, with each '-'
  // turned into ':', and each later component is an argument. For example,
  // "<scheme>://setNavigationBarHidden-animated/1/0?x" gives the name
  // "setNavigationBarHidden:animated" and the arguments 1 and 0.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  BridgeCall call;
  call.name = std::string(rest.substr(0, slash));
  for (char& c : call.name)
    if (c == '-') c = ':';
  if (slash == std::string_view::npos) return call;
  std::string_view path = rest.substr(slash + 1);
  while (!path.empty()) {
    const size_t end = path.find('/');
    std::string_view component = path.substr(0, end);
    // Empty components are skipped, and each kept one is percent-unescaped, so "a//b/" gives the
    // two arguments a and b.
    if (!component.empty()) call.arguments.push_back(base::percentUnescape(component));
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return call;
}

void TCWebViewKit::registerBridgeMethod(std::string name, size_t arity,
                                        std::function<void(const BridgeArguments&)> method) {
  const std::string key = bridgeKey(name);
  // A later registration with the same key replaces the earlier one. The full name is kept so that
  // bridgeMethods can report it.
  bridge_[key] = BridgeMethod{std::move(name), arity, std::move(method)};
}

std::vector<std::pair<std::string, size_t>> TCWebViewKit::bridgeMethods() const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::pair<std::string, size_t>> out;
  // Each entry is a method's registered full name with its arity.
  for (const auto& [key, method] : bridge_) out.emplace_back(method.name, method.arity);
  return out;
}

bool TCWebViewKit::webViewControllerShouldAutorotateToInterfaceOrientation(
    TCWebViewController&, ui::InterfaceOrientation orientation) {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = delegate_.lock();
  // Rotation questions go to the kit's delegate, and without one the answers match the
  // controller's own defaults.
  return delegate ? delegate->webViewKitShouldAutorotateToInterfaceOrientation(*this, orientation) : true;
}

unsigned TCWebViewKit::supportedInterfaceOrientationsWithWebVC(TCWebViewController&) {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = delegate_.lock();
  return delegate ? delegate->supportedInterfaceOrientationsWithWebkit(*this) : 30;
}

bool TCWebViewKit::shouldAutorotateWithWebVC(TCWebViewController&) {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = delegate_.lock();
  return delegate ? delegate->shouldAutorotateWithWebkit(*this) : true;
}
