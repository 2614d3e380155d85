#include "platform/ui/web_view.h"

#include "platform/base/runloop.h"

namespace ui {
namespace {

std::shared_ptr<WebViewLoader>& installedLoader() {
  static auto& l = *new std::shared_ptr<WebViewLoader>;
  return l;
}

}  // namespace

WebView::WebView(Rect frame) : View(frame) {
  setBackgroundColor(Color::whiteColor());
}

void WebView::setLoader(std::shared_ptr<WebViewLoader> loader) {
  installedLoader() = std::move(loader);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  WebRequest r;
  r.url = baseURL.empty() ? "about:blank" : baseURL;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->webViewShouldStartLoadWithRequest(*this, r, WebViewNavigationType::Other)) return;
  uint64_t load = ++loadSeq_;
  ++loading_;
  request_ = r;
  std::weak_ptr<View> weak = weak_from_this();
  base::RunLoop::main()->perform([weak, load, r, html] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self || load != self->loadSeq_) return;
    if (auto d = self->delegate_.lock()) d->webViewDidStartLoad(*self);
    self->finish(load, r, true, r.url, html, nullptr);
  });
}

void WebView::clickLink(const std::string& url) {
  WebRequest r;
  r.url = url;
  navigate(r, WebViewNavigationType::LinkClicked, true);
}

void WebView::reload() {
  if (request_) navigate(*request_, WebViewNavigationType::Reload, false);
}

void WebView::stopLoading() {
  ++loadSeq_;
  loading_ = 0;
}

void WebView::goBack() {
  if (!canGoBack()) return;
  --index_;
  navigate(history_[index_], WebViewNavigationType::BackForward, false);
}

void WebView::goForward() {
  if (!canGoForward()) return;
  ++index_;
  navigate(history_[index_], WebViewNavigationType::BackForward, false);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string&) {
  return {};
}

void WebView::navigate(const WebRequest& request, WebViewNavigationType type, bool record) {
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->webViewShouldStartLoadWithRequest(*this, request, type)) return;
  uint64_t load = ++loadSeq_;
  loading_ = 1;
  request_ = request;
  std::weak_ptr<View> weak = weak_from_this();
  base::RunLoop::main()->perform([weak, load, request, record] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self || load != self->loadSeq_) return;
    if (auto d = self->delegate_.lock()) d->webViewDidStartLoad(*self);
    auto loader = installedLoader();
    auto done = [weak, load, request, record](std::string url, std::string html, base::ErrorPtr error) {
      if (auto s = std::static_pointer_cast<WebView>(weak.lock()))
        s->finish(load, request, record, std::move(url), std::move(html), std::move(error));
    };
    if (loader) return loader->load(request, done);
    if (request.url == "about:blank") return done(request.url, "", nullptr);
    done(request.url, "", base::Error::make("NSURLErrorDomain", -1004, "Could not connect to the server."));
  });
}

void WebView::finish(uint64_t load, const WebRequest& request, bool record, std::string url, std::string html,
                     base::ErrorPtr error) {
  if (load != loadSeq_) return;
  loading_ = 0;
  auto keep = shared_from_this();
  if (error) {
    if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(*this, *error);
    return;
  }
  html_ = std::move(html);
  WebRequest shown = request;
  shown.url = url.empty() ? request.url : url;
  request_ = shown;
  if (record) {
    if (!history_.empty()) history_.resize(index_ + 1);
    history_.push_back(shown);
    index_ = history_.size() - 1;
  }
  setNeedsDisplay();
  if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

}  // namespace ui
