#include "src/wechat/WXUIWebViewControll.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"

namespace {

// Whether the web view loads the URL itself; anything else goes to the app that answers its scheme.
bool isWebURL(const std::string& url) {
  auto scheme = device::InstalledApps::schemeOf(url);
  if (!scheme) return true;
  std::string s = base::lowercaseString(*scheme);
  return s == "http" || s == "https" || s == "about" || s == "file" || s == "data";
}

}  // namespace

WXUIWebViewControll::WXUIWebViewControll(std::weak_ptr<WXUIWebViewControllDelegate> delegate)
    : delegate_(std::move(delegate)) {
  LW_DCHECK_MAIN_THREAD();
}

void WXUIWebViewControll::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  webView_ = ui::WebView::create(ui::Screen::bounds());
  webView_->setDelegate(std::dynamic_pointer_cast<ui::WebViewDelegate>(shared_from_this()));
  webView_->setUserInteractionEnabled(true);
  view()->addSubview(webView_);
}

void WXUIWebViewControll::refresh(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  view();
  ui::WebRequest request;
  request.url = url;
  webView_->loadRequest(request);
}

bool WXUIWebViewControll::webViewShouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest& request,
                                                            ui::WebViewNavigationType) {
  LW_DCHECK_MAIN_THREAD();
  if (auto d = delegate_.lock()) {
    if (base::rangeOfString(request.url, "#hide") != base::kNotFound)
      d->onHiddenLeftBar();
    else
      d->onShowLeftBar();
  }
  if (!isWebURL(request.url)) {
    ui::Application::sharedApplication().openURL(request.url);
    return false;
  }
  return true;
}
