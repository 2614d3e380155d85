#include "src/screens/NavigationVC.h"

#include "platform/base/ascii.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/url.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/AppSettings.h"
#include "src/app/widgets/ZQTabBar.h"

namespace {

constexpr const char* kNotifMsgOpenUrlName = "Notif_msg_openUrl";

// The address with "/" for an empty path, so "http://h" and "http://h/" compare equal.
std::string withRootSlash(const std::string& address) {
  auto u = base::URL::parse(address);
  if (u && !u->host().empty() && u->rawPath().empty()) {
    std::string text = u->absoluteString();
    size_t authorityEnd = text.find_first_of("?#", text.find("//") + 2);
    if (authorityEnd == std::string::npos) return text + "/";
    return text.substr(0, authorityEnd) + "/" + text.substr(authorityEnd);
  }
  return address;
}

bool isWebAddress(const std::string& address) {
  auto u = base::URL::parse(address);
  return u && (base::equalsIgnoringASCIICase(u->scheme(), "http") ||
               base::equalsIgnoringASCIICase(u->scheme(), "https"));
}

}  // namespace

NavigationVC::~NavigationVC() {
  if (_webView) _webView->detach();
}

void NavigationVC::onCreate() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  _webView = ui::WebView::create(ui::Rect(0, 0, W, H - ZQTabBar::kHeight));
  _webView->setBounces(false);
  _webView->setScalesPageToFit(true);
  _webView->setDelegate(selfAs<ui::WebViewDelegate>());
  view()->addSubview(_webView);
  loadStartPage();
}

void NavigationVC::didRefresh() {
  LW_DCHECK_MAIN_THREAD();
  loadStartPage();
}

void NavigationVC::loadStartPage() {
  auto root = AppSettings::mobileSiteURL();
  if (!root || !_webView) return;
  postedSinceTap_ = false;
  ui::WebRequest r;
  r.url = *root;
  _webView->loadRequest(r);
}

bool NavigationVC::isStartPage(const std::string& address, const std::string& root) {
  LW_DCHECK_MAIN_THREAD();
  // The root with or without its trailing "/", whatever its path: "http://h/m" and "http://h/m/".
  std::string start = root;
  if (!start.empty() && start.back() == '/') start.pop_back();
  if (start.empty() || address.empty()) return false;
  const std::string page = withRootSlash(address);
  return page == start || page == start + "/";
}

bool NavigationVC::webViewShouldStartLoadWithRequest(ui::WebView& webView, const ui::WebRequest& request,
                                                     ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  if (request.url.empty() || request.isFrame) return false;  // a frame is never followed
  auto root = AppSettings::mobileSiteURL();
  if (root && isStartPage(request.url, *root)) return true;
  const bool tapped = type == ui::WebViewNavigationType::LinkClicked &&
                      ui::navigationMayAct(webView, request, type, [&](const std::string& page) {
                        return root && isStartPage(page, *root);
                      });
  // The web screen acts on the app's own addresses it is opened with: only a tap may send one there,
  // never a frame or a redirect of the page.
  if (!tapped && !isWebAddress(request.url)) return false;
  if (tapped) postedSinceTap_ = false;
  if (postedSinceTap_) return false;
  postedSinceTap_ = true;
  base::NotificationCenter::defaultCenter().post(kNotifMsgOpenUrlName, base::Value(request.url));
  return false;
}
