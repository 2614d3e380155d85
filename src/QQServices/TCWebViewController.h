#pragma once
// TCWebViewController: the QQ kits' web page screen: a web view filling its view, a grey activity
// indicator while a page loads, and the page's load decisions, failures and close handed to its
// delegate.
//
// A URL whose host is "localhost" and whose last path component is "local.html" is a page packed
// with the app: its file is read (bounded) and shown with the vendor's web origin as its base; each
// "{{key}}" in it becomes the query's value of that key when the value is a plain word (letters,
// digits, "_", "." and "-"), else nothing.
// Every other URL is requested over the network.
//
// The delegate is not kept (weak). The close is reported once: by doClose() or, when the view goes
// away first, by viewDidDisappear; the delegate is forgotten after it. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

class TCWebViewController;

class TCWebViewControllerDelegate {
 public:
  virtual ~TCWebViewControllerDelegate() = default;
  virtual void webViewControllerDidCloseWithLastError(TCWebViewController&, const base::ErrorPtr& /*error*/) {
  }
  virtual void webViewControllerDidFailLoadWithError(TCWebViewController&, const base::Error&) {}
  virtual bool webViewControllerShouldStartLoadWithRequest(TCWebViewController&, const ui::WebRequest&,
                                                           ui::WebViewNavigationType) {
    return true;
  }
  virtual bool webViewControllerShouldAutorotateToInterfaceOrientation(TCWebViewController&,
                                                                       ui::InterfaceOrientation) {
    return true;
  }
  virtual unsigned supportedInterfaceOrientationsWithWebVC(TCWebViewController&) { return 30; }
  virtual bool shouldAutorotateWithWebVC(TCWebViewController&) { return true; }
};

class TCWebViewController : public ui::ViewController, public ui::WebViewDelegate {
 public:
  // initWithNibName:bundle:.
  TCWebViewController() = default;
  static std::shared_ptr<TCWebViewController> create() { return std::make_shared<TCWebViewController>(); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // Fits the web view below the navigation bar while the bar shows, else to the whole view.
  void layoutWebView();

  // Loads requestURLStr (only once the view is loaded).
  void loadReqURL();
  void stopLoad();
  void doClose();

  // Rotation answers, from the delegate (YES, all four orientations, YES without one).
  bool shouldAutorotateToInterfaceOrientation(int orientation) const override;
  unsigned supportedInterfaceOrientations() const override;
  bool shouldAutorotate() const override;

  // ---- ui::WebViewDelegate
  bool webViewShouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest&,
                                         ui::WebViewNavigationType) override;
  void webViewDidStartLoad(ui::WebView&) override;
  void webViewDidFinishLoad(ui::WebView&) override;
  void webViewDidFailLoadWithError(ui::WebView&, const base::Error&) override;

  int32_t nloadCount() const { return nloadCount_; }
  bool finished() const { return finished_; }
  const std::shared_ptr<ui::WebView>& webview() const { return webview_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicatorView() const { return indicator_; }
  const std::string& webTitle() const { return webTitle_; }
  void setWebTitle(std::string title) { webTitle_ = std::move(title); }
  const std::string& requestURLStr() const { return requestURLStr_; }
  void setRequestURLStr(std::string url) { requestURLStr_ = std::move(url); }
  const base::ErrorPtr& error() const { return error_; }
  std::shared_ptr<TCWebViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TCWebViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The largest packed page read.
  static constexpr size_t kMaxLocalPageBytes = 4 * 1024 * 1024;

 private:
  void reportClose();

  int32_t nloadCount_ = 0;
  bool finished_ = false;
  std::shared_ptr<ui::WebView> webview_;
  std::shared_ptr<ui::ActivityIndicatorView> indicator_;
  std::string webTitle_;
  std::string requestURLStr_;
  base::ErrorPtr error_;
  std::weak_ptr<TCWebViewControllerDelegate> delegate_;
  base::Data theData_;
};
