/*
 * Runs one web page screen: viewDidLoad builds a white web view with a centred grey indicator and
 * starts loading requestURLStr_. The web view's callbacks animate the indicator, take the page
 * title and keep the last error. They hand load decisions and failures to the weak
 * TCWebViewControllerDelegate. A page packed with the app is read from disk and its "{{key}}"
 * slots are filled from the URL's query. The close goes through reportClose, which forgets the
 * delegate before calling it.
 */
#include "src/QQServices/TCWebViewController.h"

#include <algorithm>
#include <map>

#include "platform/base/files.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/ui/navigation_controller.h"
#include "src/QQServices/TCSettingKeys.h"

namespace {

// Only the host and the last path component are compared, so any path ending in local.html on
// localhost matches.
bool isLocalPage(const std::optional<base::URL>& url) {
  return url && url->host() == "localhost" && url->lastPathComponent() == "local.html";
}

// A value the packed page may show or link with: letters, digits, "_", "." and "-" only, so it is
// safe as text, in an attribute and in a URL alike.
bool isPlainWord(std::string_view v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

// The packed page has no script: each "{{key}}" in it stands for the value of that key in the
// page's query when that value is a plain word, else for nothing.
std::string fillLocalPage(std::string_view html, const std::string& query) {
  std::map<std::string, std::string, std::less<>> values;
  // Only the first field of each name counts, and it is dropped when it has no value, an '=' in
  // its raw value or a value that fails to decode. So for "a=x&a=y", a is x.
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(query))) {
    if (!field.hasValue || field.rawValue.find('=') != std::string::npos || !field.decoded) continue;
    if (isPlainWord(field.value)) values[field.name] = field.value;
  }
  std::string out;
  size_t at = 0;
  while (at < html.size()) {
    const size_t open = html.find("{{", at);
    // An unclosed "{{" ends the filling, and the rest of the page from the last copied position is
    // kept as it stands.
    const size_t close = open == std::string_view::npos ? open : html.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(html.substr(at, open - at));
    // The text between the braces is looked up exactly as written. For the query "name=Tom",
    // "{{name}}" gives Tom, while "{{ name }}" and "{{age}}" give nothing.
    auto it = values.find(html.substr(open + 2, close - open - 2));
    if (it != values.end()) out += it->second;
    at = close + 2;
  }
  out.append(html.substr(std::min(at, html.size())));
  return out;
}

}  // namespace

void TCWebViewController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  view()->setBackgroundColor(ui::Color::whiteColor());
  webview_ = ui::WebView::create(view()->bounds());
  webview_->setRefusesSignInCodesInClear(true);
  webview_->setBackgroundColor(ui::Color::whiteColor());
  // shared_from_this needs the controller to be owned by a shared_ptr, as create() gives. The
  // delegate pointer shares that ownership while it points at the WebViewDelegate base.
  webview_->setDelegate(std::shared_ptr<ui::WebViewDelegate>(shared_from_this(), this));
  view()->addSubview(webview_);
  indicator_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
  indicator_->setHidesWhenStopped(true);
  indicator_->setCenter(ui::Point{webview_->bounds().width() / 2, webview_->bounds().height() / 2});
  webview_->addSubview(indicator_);
  loadReqURL();
}

void TCWebViewController::viewWillAppear(bool) {
  LW_DCHECK_MAIN_THREAD();
  layoutWebView();
}

void TCWebViewController::layoutWebView() {
  LW_DCHECK_MAIN_THREAD();
  if (!webview_) return;
  // The page starts below the navigation bar while the bar shows.
  auto navigation = navigationController();
  const ui::Rect b = view()->bounds();
  // The bar's bottom is its y plus its height. A bar at y 20 that is 44 high starts the page at
  // 64, so a 568-high view gives a 504-high web view; the height never goes below 0.
  const double top =
      navigation && !navigation->isNavigationBarHidden()
          ? navigation->navigationBar()->frame().y() + navigation->navigationBar()->frame().height()
          : 0;
  webview_->setFrame(ui::Rect(b.x(), b.y() + top, b.width(), std::max(0.0, b.height() - top)));
  if (indicator_)
    indicator_->setCenter(ui::Point{webview_->bounds().width() / 2, webview_->bounds().height() / 2});
}

void TCWebViewController::loadReqURL() {
  LW_DCHECK_MAIN_THREAD();
  if (!webview_) return;
  auto url = base::URL::parse(requestURLStr_);
  if (isLocalPage(url)) {
    // The read is bounded by kMaxLocalPageBytes, and a read that yields nothing shows an empty
    // page.
    auto bytes = base::files::readRegularFile(url->path(), kMaxLocalPageBytes);
    std::string html = bytes ? fillLocalPage(bytes->str(), url->query().value_or("")) : std::string();
    // Relative links in the packed page resolve against the vendor's https web host, and the base
    // keeps the page's query.
    const std::string base =
        "https://" + qqSetting(kQQWebHostSetting, kQQWebHostDefault) + "/?" + url->query().value_or("");
    webview_->loadHTMLString(html, base);
    return;
  }
  ui::WebRequest request;
  request.url = requestURLStr_;
  request.headers.emplace_back("Cache-Control", "no-cache");
  webview_->loadRequest(request);
}

void TCWebViewController::stopLoad() {
  LW_DCHECK_MAIN_THREAD();
  if (webview_) webview_->stopLoading();
}

void TCWebViewController::doClose() {
  LW_DCHECK_MAIN_THREAD();
  // The load count and finished flag are set before the report, so a delegate that reads them sees
  // the closed state.
  nloadCount_ = 0;
  finished_ = true;
  reportClose();
}

void TCWebViewController::viewDidDisappear(bool) {
  LW_DCHECK_MAIN_THREAD();
  reportClose();
}

// The delegate is cleared before it is called, so a second close (doClose and then
// viewDidDisappear, or a close from inside the callback) reports nothing.
void TCWebViewController::reportClose() {
  auto delegate = delegate_.lock();
  delegate_.reset();
  if (delegate) delegate->webViewControllerDidCloseWithLastError(*this, error_);
}

bool TCWebViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = delegate_.lock();
  return delegate ? delegate->webViewControllerShouldAutorotateToInterfaceOrientation(
                        const_cast<TCWebViewController&>(*this),
                        static_cast<ui::InterfaceOrientation>(orientation))
                  : true;
}

unsigned TCWebViewController::supportedInterfaceOrientations() const {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = delegate_.lock();
  return delegate ? delegate->supportedInterfaceOrientationsWithWebVC(const_cast<TCWebViewController&>(*this))
                  : 30;
}

bool TCWebViewController::shouldAutorotate() const {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = delegate_.lock();
  return delegate ? delegate->shouldAutorotateWithWebVC(const_cast<TCWebViewController&>(*this)) : true;
}

bool TCWebViewController::webViewShouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest& request,
                                                            ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  auto delegate = delegate_.lock();
  return delegate ? delegate->webViewControllerShouldStartLoadWithRequest(*this, request, type) : true;
}

void TCWebViewController::webViewDidStartLoad(ui::WebView&) {
  LW_DCHECK_MAIN_THREAD();
  if (indicator_) indicator_->startAnimating();
}

void TCWebViewController::webViewDidFinishLoad(ui::WebView& webView) {
  LW_DCHECK_MAIN_THREAD();
  if (indicator_) indicator_->stopAnimating();
  // The page's document.title is used only when no title was set beforehand, for example by the
  // kit.
  if (webTitle_.empty()) webTitle_ = webView.stringByEvaluatingJavaScriptFromString("document.title");
}

void TCWebViewController::webViewDidFailLoadWithError(ui::WebView&, const base::Error& error) {
  LW_DCHECK_MAIN_THREAD();
  if (indicator_) indicator_->stopAnimating();
  // The error is copied so that the later close report can pass it on as the last error.
  error_ = std::make_shared<base::Error>(error);
  if (auto delegate = delegate_.lock()) delegate->webViewControllerDidFailLoadWithError(*this, error);
}
