#pragma once
// WXUIWebViewControll: the view controller that shows the WeChat open platform's web pages during a
// web authorisation. Pages whose URL contains "#hide" ask for the cancel button to be hidden; every
// other page asks for it to be shown (the delegate decides what that means).
//
// The web view hands a navigation to a URL that is not a web page (an app's scheme, such as the
// authorisation's return URL) to the application, which opens it in the app that answers the scheme,
// as the phone's web view does; it is not loaded. Only a navigation that may act
// (ui::navigationMayAct: the main frame's, from a page of the origin the kit opened with refresh) is
// handed over: a frame, or a page of another site, never opens another app or this one.
//
// The navigation item's left button is held as leftBarButtonItem. Main thread only; the delegate is
// not retained.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

class WXUIWebViewControllDelegate {
 public:
  virtual ~WXUIWebViewControllDelegate() = default;
  virtual void onHiddenLeftBar() {}
  virtual void onShowLeftBar() {}
};

// A navigation bar button: its title, whether it is bordered, what a tap does.
struct WXBarButtonItem {
  std::string title;
  bool bordered = false;
  std::function<void()> action;
};

class WXUIWebViewControll : public ui::ViewController, public ui::WebViewDelegate {
 public:
  explicit WXUIWebViewControll(std::weak_ptr<WXUIWebViewControllDelegate> delegate);
  static std::shared_ptr<WXUIWebViewControll> initWithDelegate(
      std::weak_ptr<WXUIWebViewControllDelegate> delegate) {
    return std::make_shared<WXUIWebViewControll>(std::move(delegate));
  }

  void viewDidLoad() override;
  // Loads the URL in the web view (loading the view first).
  void refresh(const std::string& url);

  const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
  const std::shared_ptr<WXBarButtonItem>& leftBarButtonItem() const { return leftBarButtonItem_; }
  void setLeftBarButtonItem(std::shared_ptr<WXBarButtonItem> item) { leftBarButtonItem_ = std::move(item); }

  bool webViewShouldStartLoadWithRequest(ui::WebView& webView, const ui::WebRequest& request,
                                         ui::WebViewNavigationType type) override;

 private:
  std::weak_ptr<WXUIWebViewControllDelegate> delegate_;
  std::shared_ptr<ui::WebView> webView_;
  std::shared_ptr<WXBarButtonItem> leftBarButtonItem_;
  std::string kitPage_;  // the page the kit last opened: its origin is the one expected
};
