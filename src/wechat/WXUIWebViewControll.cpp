#include "src/wechat/WXUIWebViewControll.h"

#include "platform/base/bundle.h"
#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "src/wechat/WXApi.h"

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
  webView_->setRefusesSignInCodesInClear(true);
  webView_->setDelegate(std::dynamic_pointer_cast<ui::WebViewDelegate>(shared_from_this()));
  webView_->setUserInteractionEnabled(true);
  view()->addSubview(webView_);
}

void WXUIWebViewControll::refresh(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  view();
  kitPage_ = url;
  ui::WebRequest request;
  request.url = url;
  webView_->loadRequest(request);
}

bool WXUIWebViewControll::webViewShouldStartLoadWithRequest(ui::WebView& webView,
                                                            const ui::WebRequest& request,
                                                            ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  if (request.isFrame) return false;  // a frame is never followed
  // Only the kit's own pages hide the cancel button or open another app (or this one, with an answer
  // of their choosing): another site's page cannot take the way out of the sign-in away.
  const auto kitOrigin = base::URL::parse(kitPage_);
  const bool mayAct = ui::navigationMayAct(webView, request, type, [&](const std::string& page) {
    auto url = base::URL::parse(page);
    return url && kitOrigin && base::sameOrigin(*url, *kitOrigin);
  });
  if (auto d = mayAct ? delegate_.lock() : nullptr) {
    if (base::rangeOfString(request.url, "#hide") != base::kNotFound)
      d->onHiddenLeftBar();
    else
      d->onShowLeftBar();
  }
  if (!isWebURL(request.url)) {
    if (!mayAct) return false;
    const auto scheme = device::InstalledApps::schemeOf(request.url);
    const WXText own = WXApi::registeredAppId();
    if (scheme && own && base::lowercaseString(*scheme) == base::lowercaseString(*own)) {
      // The pages' returns to the app (the web authorisation's ticket and code) go to the app itself,
      // through the run loop as an opened URL comes: never through the system's scheme lookup, where
      // another app claiming the app's scheme would catch them.
      base::RunLoop::main()->perform([url = request.url] {
        ui::Application::sharedApplication().handleOpenURL(url,
                                                           base::Bundle::mainBundle()->bundleIdentifier());
      });
    } else {
      ui::Application::sharedApplication().openURL(request.url);
    }
    return false;
  }
  return true;
}
