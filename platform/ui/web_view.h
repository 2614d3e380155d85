#pragma once
// ui::WebView: a web page view. The headless view keeps what was loaded (the request, the page's HTML
// text, the back/forward history) and reports to its delegate; the loading itself is a seam: a
// WebViewLoader installed for the process (the net layer's, or a test's) fetches the page. Without a
// loader, "about:blank" and HTML strings load, and other requests fail with NSURLErrorDomain -1004.
//
// Order of calls for a load: shouldStartLoadWithRequest (synchronously; NO stops there), then on the
// main run loop webViewDidStartLoad, then webViewDidFinishLoad or webViewDidFailLoadWithError when the
// loader answers. stopLoading() drops the answer of the load in progress. The delegate is held weakly.
// Main thread only; a loader must answer on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/ui/view.h"

namespace ui {

struct WebRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  base::Data body;
};

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebView;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView&, const WebRequest&, WebViewNavigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView&) {}
  virtual void webViewDidFinishLoad(WebView&) {}
  virtual void webViewDidFailLoadWithError(WebView&, const base::Error&) {}
};

class WebViewLoader {
 public:
  // The page's final URL and HTML text, or an error.
  using Completion = std::function<void(std::string url, std::string html, base::ErrorPtr error)>;
  virtual ~WebViewLoader() = default;
  virtual void load(const WebRequest& request, Completion completion) = 0;
};

class WebView : public View {
 public:
  explicit WebView(Rect frame = {});
  static std::shared_ptr<WebView> create(Rect frame = {}) { return std::make_shared<WebView>(frame); }

  // The process's loader; null: the built-in one described above.
  static void setLoader(std::shared_ptr<WebViewLoader> loader);

  void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  void loadRequest(const WebRequest& request) { navigate(request, WebViewNavigationType::Other, true); }
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  // The user taps a link (or the page navigates): the delegate sees LinkClicked.
  void clickLink(const std::string& url);
  void reload();
  void stopLoading();
  bool canGoBack() const { return index_ > 0; }
  bool canGoForward() const { return index_ + 1 < history_.size(); }
  void goBack();
  void goForward();
  bool isLoading() const { return loading_ > 0; }

  // The request of the page shown (or being loaded).
  const std::optional<WebRequest>& request() const { return request_; }
  const std::string& html() const { return html_; }
  bool scalesPageToFit() const { return scales_; }
  void setScalesPageToFit(bool v) { scales_ = v; }
  // Script evaluation is not available headless: always "".
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

  std::string debugText() const override { return request_ ? request_->url : std::string(); }

 private:
  void navigate(const WebRequest& request, WebViewNavigationType type, bool record);
  void finish(uint64_t load, const WebRequest& request, bool record, std::string url, std::string html,
              base::ErrorPtr error);

  std::weak_ptr<WebViewDelegate> delegate_;
  std::optional<WebRequest> request_;
  std::string html_;
  std::vector<WebRequest> history_;
  size_t index_ = 0;
  uint64_t loadSeq_ = 0;
  int loading_ = 0;
  bool scales_ = false;
};

}  // namespace ui
