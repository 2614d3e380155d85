#pragma once
// TCWebViewKit: the QQ kits' web-view window. It shows one page in a window of its own at the normal
// window level, above the app's window (shown later), with a navigation bar (title, a "关闭" button),
// without touching the app's controllers. The window slides in from the left over 0.3 s on the run
// loop's clock and out again on close; the app's key window is made key again once it has gone.
//
// The page calls the kit through URLs of the scheme "TCWebViewKit" (any case): the host, with every
// "-" read as ":", names one of the kit's bridge methods (trailing ":" optional), and the path
// components after the first,
// percent-decoded, are its arguments (extra ones dropped, missing ones none). Such a URL is never
// loaded, and it is honoured only while the window's page is on one of the vendor's hosts from the
// settings (isQQVendorPageURL); an unknown name is refused and logged. Subclasses add methods with
// registerBridgeMethod.
//
// Other loads go to the delegate (default: load). The close (by the button, the bridge, doClose or
// the window's page going away) is reported once, webViewKitDidFinishedWithError, after which the
// window closes. The delegate is not kept. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "src/QQServices/TCWebViewController.h"

class TCWebViewKit;

class TCWebViewKitDelegate {
 public:
  virtual ~TCWebViewKitDelegate() = default;
  virtual void webViewKitDidFinishedWithError(TCWebViewKit&, const base::ErrorPtr& /*error*/) {}
  virtual void webViewKitDidLoadWithContentError(TCWebViewKit&, const base::Error&) {}
  virtual void webViewKitDidLoadWithNetworkError(TCWebViewKit&, const base::Error&) {}
  virtual bool webViewKitShouldStartLoadWithRequest(TCWebViewKit&, const ui::WebRequest&,
                                                    ui::WebViewNavigationType) {
    return true;
  }
  virtual bool webViewKitShouldAutorotateToInterfaceOrientation(TCWebViewKit&, ui::InterfaceOrientation) {
    return true;
  }
  virtual unsigned supportedInterfaceOrientationsWithWebkit(TCWebViewKit&) { return 30; }
  virtual bool shouldAutorotateWithWebkit(TCWebViewKit&) { return true; }
};

class TCWebViewKit : public TCWebViewControllerDelegate, public std::enable_shared_from_this<TCWebViewKit> {
 public:
  static constexpr double kSlideDuration = 0.3;
  static constexpr const char* kBridgeScheme = "TCWebViewKit";
  // The association key of a bar button's script.
  static constexpr const char* kBindingJSKey = "KBindingJS";

  // initWithUrl:webTitle:delegate:.
  TCWebViewKit(std::string url, std::string webTitle, std::weak_ptr<TCWebViewKitDelegate> delegate = {});
  TCWebViewKit() : TCWebViewKit({}, {}) {}
  static std::shared_ptr<TCWebViewKit> create(std::string url, std::string webTitle,
                                              std::weak_ptr<TCWebViewKitDelegate> delegate = {}) {
    return std::make_shared<TCWebViewKit>(std::move(url), std::move(webTitle), std::move(delegate));
  }
  ~TCWebViewKit() override;

  // Shows the window (closing one that is shown); YES.
  bool open();
  bool openWithUrl(std::string url, std::string webTitle, std::weak_ptr<TCWebViewKitDelegate> delegate);
  // Without a controller: opens. With one: gives it the title, the kit as delegate and the URL and
  // has it load.
  void loadReqURL(std::string url, std::string webTitle, std::weak_ptr<TCWebViewKitDelegate> delegate);
  // A new controller for the page, for the caller to show; no window.
  std::shared_ptr<TCWebViewController> getViewControllerWithUrl(std::string url, std::string webTitle,
                                                                std::weak_ptr<TCWebViewKitDelegate> delegate);

  // Close with the slide / at once; nothing without a window or while closing.
  void doClose();
  void doCloseWithNotAnimation();

  // Bar buttons: "取消" is the system Cancel item, "完成" the system Done item, any other title a
  // bordered item; a tap runs the script in the page when there is one.
  void setLeftNavigationBarButton(const std::optional<std::string>& title,
                                  const std::optional<std::string>& bindingJS);
  void setRightNavigationBarButton(const std::optional<std::string>& title,
                                   const std::optional<std::string>& bindingJS);
  void setNavigationTitle(const std::optional<std::string>& title);
  // The boolean values of the two texts ("1", "YES", "true" ...; none is NO).
  void setNavigationBarHidden(const std::optional<std::string>& hidden,
                              const std::optional<std::string>& animated);

  // The window's frame (true) or the screen's bounds (false), one width to the left.
  ui::Rect calcFrameByOrientation(bool useWindow) const;
  // The screen's bounds with the smaller side as width.
  static ui::Rect screenRectOrientationIndependent();

  void MoveOtherWindowOutOfFrame();
  void MoveOhterWindowIntoFrame();

  const std::string& requestUrl() const { return requestUrl_; }
  const std::string& webTitle() const { return webTitle_; }
  std::shared_ptr<TCWebViewKitDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TCWebViewKitDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<TCWebViewController>& webViewController() const { return webViewController_; }
  // Whether a navigation in the kit's window may make the kit (or the host app) act: the main
  // frame's, on one of the vendor's own pages (ui::navigationMayAct); never without a window.
  bool navigationMayAct(const ui::WebRequest& request, ui::WebViewNavigationType type) const;
  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::vector<std::shared_ptr<ui::Window>>& windowsArray() const { return windowsArray_; }
  const std::shared_ptr<ui::Window>& keywindow() const { return keywindow_; }
  bool isClosing() const { return isClosing_; }
  bool isStatusBarHidden() const { return isStatusBarHidden_; }

  // ---- TCWebViewControllerDelegate
  void webViewControllerDidCloseWithLastError(TCWebViewController&, const base::ErrorPtr& error) override;
  void webViewControllerDidFailLoadWithError(TCWebViewController&, const base::Error& error) override;
  bool webViewControllerShouldStartLoadWithRequest(TCWebViewController&, const ui::WebRequest& request,
                                                   ui::WebViewNavigationType type) override;
  bool webViewControllerShouldAutorotateToInterfaceOrientation(TCWebViewController&,
                                                               ui::InterfaceOrientation orientation) override;
  unsigned supportedInterfaceOrientationsWithWebVC(TCWebViewController&) override;
  bool shouldAutorotateWithWebVC(TCWebViewController&) override;

  // The bridge's methods by name ("setNavigationTitle:"), with how many arguments each takes.
  std::vector<std::pair<std::string, size_t>> bridgeMethods() const;
  // A bridge URL read: the host with every "-" as ":" and the path components after the first,
  // percent-decoded (none for one that does not decode to UTF-8); none without "://".
  struct BridgeCall {
    std::string name;
    std::vector<std::optional<std::string>> arguments;
  };
  static std::optional<BridgeCall> parseBridgeURL(std::string_view url);

 protected:
  using BridgeArguments = std::vector<std::optional<std::string>>;
  // Adds (or replaces) a method the page may call through the bridge; `arity` arguments are passed.
  void registerBridgeMethod(std::string name, size_t arity,
                            std::function<void(const BridgeArguments&)> method);
  // Handles a bridge URL (already known to be one): the call, when allowed. Never loads.
  void callBridge(const std::string& url);

 private:
  struct BridgeMethod {
    std::string name;
    size_t arity = 0;
    std::function<void(const BridgeArguments&)> call;
  };

  std::shared_ptr<ui::BarButtonItem> createNavigationBarButton(const std::optional<std::string>& title,
                                                               const std::optional<std::string>& bindingJS);
  void onClickClose();
  void MoveWindowOutOfFrame(bool animated);
  void closeWindow();
  void storeValues(std::string url, std::string webTitle, std::weak_ptr<TCWebViewKitDelegate> delegate);

  std::shared_ptr<TCWebViewController> webViewController_;
  bool isStatusBarHidden_ = false;
  bool isClosing_ = false;
  std::string requestUrl_;
  std::string webTitle_;
  std::weak_ptr<TCWebViewKitDelegate> delegate_;
  std::shared_ptr<ui::Window> window_;
  std::vector<std::shared_ptr<ui::Window>> windowsArray_;
  std::shared_ptr<ui::Window> keywindow_;
  std::map<std::string, BridgeMethod> bridge_;
};
