#pragma once
// The base of every Weibo kit page (WBSDKBasicWebViewController) and the plain page of the follow and
// comment widgets (WBSDKNormalWebViewController, with WBSDKNormalWebRequest and its response).
//
// A page hosts one WBSDKWebView, shows a "关闭" (close) button and a title on its navigation bar, and
// starts either from a kit request (a request page: closing it answers the host app) or from a plain
// URL (a URL page: closing it ends silently). The kit presents each page as the root of a new
// navigation controller on the topmost controller; a page dismisses itself when done.
//
// Request pages end with exactly one answer: a subclass's own result or, on close, a
// WBAuthorizeResponse with status -1 and no request id, whatever the request was. A page's result is
// success only when its "code" reads wholly as the integer 0 (codeIsZero).
//
// The agent header: a page that wants it (the plain page, the composer, the invitation page) has its
// web view put "X-User-Agent" with the kit's agent string on every page load as it goes out
// (ui::WebView::setRequestDecorator): the navigation the page was asked about is the one that loads,
// with its own start (a tap on another site's page stays that tap), never a copy loaded in its place.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/widgets/WBSDKWebView.h"

namespace WBSDKPages {
// "WeiboSDK/<version> (<model>; iOS <system>; Scale/<scale with two decimals>)".
std::string agentString();
// Sets "X-User-Agent" to agentString(), in place of one the request carries.
void setAgentHeader(ui::WebRequest& request);
// Whether a result's "code" is the integer 0: a number 0, or a text of an optional sign and only
// zeros. Anything else (missing, "abc", "0x", " 0") is not.
bool codeIsZero(const base::Value& code);
// A WBAuthorizeResponse carrying a result's "uid", "access_token", "refresh_token" and an expiry of
// now + "expires_in" seconds (now when that is missing or not wholly a number).
std::shared_ptr<WBAuthorizeResponse> authResponseFromInfo(const std::shared_ptr<base::Dictionary>& info);
// A plain GET of the address.
ui::WebRequest plainRequest(const std::string& url);
}  // namespace WBSDKPages

class WBSDKBasicWebViewController : public ui::ViewController, public WBSDKWebViewDelegate {
 public:
  static constexpr const char* kCloseTitle = "关闭";
  static constexpr const char* kDefaultTitle = "微博登录";

  explicit WBSDKBasicWebViewController(std::shared_ptr<WBBaseRequest> request);
  WBSDKBasicWebViewController(std::string url, std::string title);

  const std::shared_ptr<WBBaseRequest>& weibosdkRequest() const { return request_; }
  const std::optional<std::string>& loadUrl() const { return loadUrl_; }
  bool needResponse() const { return needResponse_; }
  // Made on first use: the controller view's bounds, delegate this controller.
  const std::shared_ptr<WBSDKWebView>& webView();

  ui::Color navigationBarTintColor() const { return tint_; }
  void setNavigationBarTintColor(ui::Color c);
  ui::Color navigationBarButtonColor() const { return buttonColor_; }
  void setNavigationBarButtonColor(ui::Color c);
  ui::Color navigationBarTitleColor() const { return titleColor_; }
  void setNavigationBarTitleColor(ui::Color c);
  const std::string& navigationBarTitle() const { return navTitle_; }
  void setNavigationBarTitle(const std::string& title);
  // The bar's close button and title (placed on the navigation controller's bar when the page shows).
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // The page's request; none in the base.
  virtual std::optional<ui::WebRequest> urlRequestFromWeiboSDKRequest(
      const std::shared_ptr<WBBaseRequest>& request, const std::shared_ptr<base::Dictionary>& extra);
  virtual void startWebViewRequest();
  void loadWebViewUrl();
  // Reloads the current page, or starts again when there is none.
  void reload();
  virtual void closeBtnClicked();

  bool wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView&, const ui::WebRequest&,
                                               ui::WebViewNavigationType) override {
    return true;
  }
  // Whether a navigation of the page's web view may end or answer the page (ui::navigationMayAct): the
  // main frame's, from a page of the origin the page was opened on (its kit page).
  bool navigationMayAct(WBSDKWebView& view, const ui::WebRequest& request,
                        ui::WebViewNavigationType type) const;
  // A navigation the page does not act on itself: never a frame (its address is the page's markup's,
  // not a navigation: an ad frame takes over no page), one handed to another app only when it may act
  // (a page of another site sends the user to no app), any other.
  bool allowNavigation(WBSDKWebView& view, const ui::WebRequest& request,
                       ui::WebViewNavigationType type) const;
  void wbsdk_webViewDidPressErrorViewReloadButton(WBSDKWebView&, ui::Button&) override { reload(); }

 protected:
  // Dismisses the page (its navigation controller when it has one), animated; then `done`.
  void dismissPage(std::function<void()> done);
  // A page answers the host app once, whatever closes it (an address, the close button): true for
  // the first claim, false after.
  bool claimAnswer() { return !std::exchange(answered_, true); }
  // Opens the page's own address: its origin is the one navigationMayAct expects.
  void loadKitPage(const ui::WebRequest& request);
  // Whether the page's loads carry the kit's agent header (the plain page, the composer and the
  // invitation page say so; the authorisation page does not); asked once, when the web view is made.
  virtual bool sendsAgentHeader() const { return false; }
  void start();

 private:
  std::shared_ptr<WBBaseRequest> request_;
  std::optional<std::string> loadUrl_;
  bool needResponse_ = false;
  bool answered_ = false;
  std::string kitPage_;
  std::shared_ptr<WBSDKWebView> webView_;
  ui::Color tint_ = ui::Color::colorWithRed(1, 1, 1, 1);
  ui::Color buttonColor_ = ui::Color::colorWithRed(250 / 255.0, 130 / 255.0, 0, 1);
  ui::Color titleColor_ = ui::Color::colorWithRed(82 / 255.0, 82 / 255.0, 82 / 255.0, 1);
  std::string navTitle_ = kDefaultTitle;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<ui::Label> titleLabel_;
};

// The plain page's request: the page's base address; its query parameters travel in userInfo.
class WBSDKNormalWebRequest : public WBBaseRequest {
 public:
  WBSDKNormalWebRequest();
  std::string className() const override { return "WBSDKNormalWebRequest"; }
  static std::shared_ptr<WBSDKNormalWebRequest> request() {
    return std::make_shared<WBSDKNormalWebRequest>();
  }
  std::string url;
};

class WBSDKNormalWebResponse : public WBBaseResponse {
 public:
  std::string className() const override { return "WBSDKNormalWebResponse"; }
  static std::shared_ptr<WBSDKNormalWebResponse> response() {
    return std::make_shared<WBSDKNormalWebResponse>();
  }
};

class WBSDKNormalWebRequestDelegate {
 public:
  virtual ~WBSDKNormalWebRequestDelegate() = default;
  virtual void didFinishBrowsingWithResultResponse(const std::shared_ptr<WBSDKNormalWebResponse>&) {}
};

class WBSDKNormalWebViewController : public WBSDKBasicWebViewController {
 public:
  static constexpr const char* kCloseURL = "weiboapp://browser/close";
  static constexpr const char* kDataTransferURL = "weiboapp://browser/datatransfer";

  explicit WBSDKNormalWebViewController(std::shared_ptr<WBSDKNormalWebRequest> request);

  // Kept alive until cleared.
  const std::shared_ptr<WBSDKNormalWebRequestDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<WBSDKNormalWebRequestDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<base::Dictionary>& resultResponseInfo() const { return resultInfo_; }
  // The stored entries with the new ones over them.
  void didReceiveWithResponseInfo(const std::shared_ptr<base::Dictionary>& info);
  void didFinishAndPassDataToUser();

  std::optional<ui::WebRequest> urlRequestFromWeiboSDKRequest(
      const std::shared_ptr<WBBaseRequest>& request, const std::shared_ptr<base::Dictionary>& extra) override;
  void closeBtnClicked() override { didFinishAndPassDataToUser(); }
  bool sendsAgentHeader() const override { return true; }
  bool wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView&, const ui::WebRequest&,
                                               ui::WebViewNavigationType) override;

 private:
  std::shared_ptr<WBSDKNormalWebRequestDelegate> delegate_;
  std::shared_ptr<base::Dictionary> resultInfo_;
};
