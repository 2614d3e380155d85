#pragma once
// WebviewVC: one of the service's web pages inside the app, given its address and an optional title.
//
// The title bar shows "小翎导航", the caller's title instead when one is set, and the page's own title
// once a page with a non-empty title has loaded; it has no left part. Under the page a toolbar of four
// icon-font buttons: close (pops the screen), back, forward, reload.
//
// Page requests the screen makes (the first load and every clicked link it reloads) carry the app's
// headers: "User-Agent" and "IPHONE-VERSION" always; the identity headers "Authorization" (a user
// logged in), "X-Proxy-Node" (a node known) and "X-CLIENT-ID" only when the page's host is one of the
// service's own hosts (AppSettings::serviceHosts()), and they do not follow a redirect to another
// host. Redirects, history moves and reloads load unchanged.
//
// Links of the app's own schemes are not loaded: "revoradad://invite…" pushes InviteRegisterVC with
// the activity id, "revoradad://help" pushes CustomerSupportVC, "ios://jslogin" logs the user out and
// returns to the root screen. A page's frames and redirects push at most one screen for one tap (or for
// the first load).
//
// The screen owns its web view and is its delegate (held weakly). Main thread only.

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/web_view.h"
#include "src/app/base/BaseViewController.h"

// What the web screen does with a navigation.
enum class WebLinkAction { Load, LoadWithHeaders, PushInvite, PushSupport, LogOut };

class WebviewVC : public BaseViewController, public ui::WebViewDelegate {
 public:
  ~WebviewVC() override;

  void setUrl(std::string url) { url_ = std::move(url); }
  const std::string& url() const { return url_; }
  // Also retitles the bar when it exists.
  void setTitle(std::string title) override;

  void onCreate() override;
  void initNavbar() override;
  void didReceiveMemoryWarning() override;
  void initView();
  // The app's headers, added to the request.
  static void addHeaderForRequest(ui::WebRequest& request);
  // A toolbar button, by its tag (0 close, 1 back, 2 forward, 3 reload).
  void onClick(ui::Control& sender);
  using BaseViewController::onClick;
  void startAnimation();
  void stopAnimation();

  // The link filter: what a navigation to `address` of that type does, `current` being the screen's
  // url. Pure.
  static WebLinkAction linkAction(const std::string& address, ui::WebViewNavigationType type,
                                  const std::string& current);
  // The activity id of a "revoradad://invite…" address (leading digits after "revoradad://invite_").
  static int inviteActivityId(const std::string& address);

  // ---- WebViewDelegate
  bool webViewShouldStartLoadWithRequest(ui::WebView& webView, const ui::WebRequest& request,
                                         ui::WebViewNavigationType type) override;
  void webViewDidStartLoad(ui::WebView& webView) override;
  void webViewDidFinishLoad(ui::WebView& webView) override;
  void webViewDidFailLoadWithError(ui::WebView& webView, const base::Error& error) override;

  const std::shared_ptr<ui::WebView>& webView() const { return _webView; }
  const std::shared_ptr<ui::ImageView>& loadingView() const { return loadIv; }

 private:
  void loadWithHeaders(const std::string& address);
  void push(const std::shared_ptr<ui::ViewController>& vc);

  std::shared_ptr<ui::WebView> _webView;
  std::shared_ptr<ui::ImageView> loadIv;
  std::string url_;
  // A screen was pushed since the last tap (or the first load): frames and redirects push no more.
  bool pushedSinceTap_ = false;
};
