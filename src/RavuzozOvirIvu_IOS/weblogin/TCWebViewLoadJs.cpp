/*
 * Keeps one shared web view, with an empty frame, that loads the configured token page and writes
 * the key into that page's localStorage under "<openid>_<appid>". loadJS replaces any earlier
 * view, adds the new one to the key window's root view and loads the page origin. The script is
 * injected when a top-level navigation reaches the page host, and again after the finish below
 * system 5. endLoad detaches the view once loading ends or fails. clear() drops the shared loader,
 * and closePage, given to the shared instance, stops and removes that loader's view.
 */
#include "src/RavuzozOvirIvu_IOS/weblogin/TCWebViewLoadJs.h"

#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/url.h"
#include "platform/ui/application.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TcApiTool.h"

namespace {

// A dropped loader lets go of its page: the page stops, without telling the loader, and leaves the
// window.
void closePage(TCWebViewLoadJs& loader) {
  if (const auto& web = loader.webView()) {
    web->setDelegate({});
    web->stopLoading();
    web->removeFromSuperview();
  }
}

constinit base::SharedInstance<TCWebViewLoadJs> gShared{closePage};

std::string pageOrigin() {
  return qqSetting(kQQTokenPageOriginSetting, kQQTokenPageOriginDefault);
}

std::string pageHost() {
  auto url = base::URL::parse(pageOrigin());
  // Empty when the setting does not parse as an address.
  return url ? url->host() : std::string();
}

}  // namespace

std::shared_ptr<TCWebViewLoadJs> TCWebViewLoadJs::getInstance() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.get();
}

void TCWebViewLoadJs::clear() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

bool TCWebViewLoadJs::exists() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.peek() != nullptr;
}

// Quotes, backslashes, angle brackets, control bytes and bytes from 0x7f up become \xNN escapes,
// so the text cannot end the literal or a script tag: a'b becomes 'a\x27b'.
std::string TCWebViewLoadJs::jsStringLiteral(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  std::string out = "'";
  for (unsigned char c : text) {
    if (c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' || c < 0x20 || c >= 0x7f) {
      out += base::format("\\x%02x", static_cast<unsigned>(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

std::string TCWebViewLoadJs::script() const {
  LW_DCHECK_MAIN_THREAD();
  // The key is stored after encodeURIComponent. Any exception, such as a refused document.domain,
  // is swallowed by the try block.
  return "if (window.localStorage) { try { document.domain = " + jsStringLiteral(pageHost()) +
         "; localStorage[" + jsStringLiteral(lastStorageKey_.value_or("")) + "] = encodeURIComponent(" +
         jsStringLiteral(key_.value_or("")) + "); } catch (e) {} }";
}

void TCWebViewLoadJs::loadJS(const std::optional<std::string>& appId,
                             const std::optional<std::string>& openId,
                             const std::optional<std::string>& key) {
  LW_DCHECK_MAIN_THREAD();
  // All three values are required; if any is missing, nothing changes and no page loads.
  if (!appId || !openId || !key) return;
  appId_ = appId;
  openId_ = openId;
  key_ = key;
  lastStorageKey_ = base::format("%@_%@", *openId, *appId);
  // The earlier view is detached, loses its delegate and stops before the new one is made, so its
  // late callbacks do not reach this loader.
  if (webView_) {
    webView_->removeFromSuperview();
    webView_->setDelegate({});
    webView_->stopLoading();
    webView_.reset();
  }
  webView_ = ui::WebView::create(ui::Rect{});
  webView_->setRefusesSignInCodesInClear(true);
  webView_->setDelegate(weak_from_this());
  if (auto window = ui::Application::sharedApplication().keyWindow())
    if (auto root = window->rootViewController()) root->view()->addSubview(webView_);
  ui::WebRequest request;
  request.url = pageOrigin() + "/";
  webView_->loadRequest(request);
}

bool TCWebViewLoadJs::webViewShouldStartLoadWithRequest(ui::WebView& webView, const ui::WebRequest& request,
                                                        ui::WebViewNavigationType) {
  LW_DCHECK_MAIN_THREAD();
  if (request.isFrame) return false;  // a frame is never followed, nor given the key
  auto url = base::URL::parse(request.url);
  // The script runs before the navigation proceeds, and only when the target host equals the
  // configured page host.
  if (url && url->host() == pageHost()) webView.stringByEvaluatingJavaScriptFromString(script());
  return true;
}

void TCWebViewLoadJs::webViewDidFinishLoad(ui::WebView& webView) {
  LW_DCHECK_MAIN_THREAD();
  // Below system 5 the script runs once more after the load finishes.
  if (TcApiTool::systemVersion() < 5.0f) webView.stringByEvaluatingJavaScriptFromString(script());
  endLoad(webView);
}

void TCWebViewLoadJs::webViewDidFailLoadWithError(ui::WebView& webView, const base::Error&) {
  LW_DCHECK_MAIN_THREAD();
  endLoad(webView);
}

void TCWebViewLoadJs::endLoad(ui::WebView& webView) {
  // Only the current view is released; a callback from an older view merely loses its delegate.
  if (webView_.get() == &webView) {
    webView_->removeFromSuperview();
    webView_->setDelegate({});
    webView_.reset();
  } else {
    webView.setDelegate({});
  }
}
