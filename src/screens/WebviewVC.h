#pragma once
// WebviewVC: one of the service's web pages inside the app, given its address and an optional title.
//
// The title bar shows "小翎导航", the caller's title instead when one is set, and the page's own title
// once a page with a non-empty title has loaded; it has no left part. Under the page a toolbar of four
// icon-font buttons: close (pops the screen), back, forward, reload.
//
// Page requests the screen makes (the first load and every clicked link it reloads) carry the app's
// headers: "User-Agent" and "IPHONE-VERSION" always; the identity headers "Authorization" (a user
// logged in), "X-Proxy-Node" (a node known) and "X-CLIENT-ID" only when the page is of one of the
// service's own origins (AppSettings::serviceOrigins(): scheme, host and port) and goes over TLS
// (BackendSettings::mayCarryIdentity), and they do not follow a redirect to another origin. Redirects,
// history moves and reloads load unchanged.
//
// Addresses of the app's own schemes are never loaded: "revoradad://invite…" pushes InviteRegisterVC
// with the activity id, "revoradad://help" pushes CustomerSupportVC, "ios://jslogin" logs the user out
// and returns to the root screen. The screen acts on them only for what the user did: a tapped link on
// a page of one of the service's origins, or the address the screen was opened with (its opener's
// choice). A frame, a redirect, a history move or a link on any other page is refused and does
// nothing. One such navigation pushes at most one screen.
//
// The screen owns its web view and is its delegate (held weakly). Main thread only.

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/web_view.h"
#include "src/app/base/BaseViewController.h"

// What the web screen does with a navigation.
enum class WebLinkAction { Load, LoadWithHeaders, PushInvite, PushSupport, LogOut, Refuse };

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
  // Signs one send of a service page (ui::WebRequest::signer): a fresh "Authorization" while a user
  // with a session is logged in, none otherwise.
  static void signWebSend(const base::URL& url, std::vector<std::pair<std::string, std::string>>& headers);
  // A toolbar button, by its tag (0 close, 1 back, 2 forward, 3 reload).
  void onClick(ui::Control& sender);
  using BaseViewController::onClick;
  void startAnimation();
  void stopAnimation();

  // The link filter: what a navigation to `address` of that type does, `current` being the screen's
  // url; `byUser` says whether the user started it (see above), without which an address of the app's
  // own schemes is refused. Pure.
  static WebLinkAction linkAction(const std::string& address, ui::WebViewNavigationType type,
                                  const std::string& current, bool byUser);
  // Whether the address is one of the app's own ("revoradad://invite…", "revoradad://help",
  // "ios://jslogin"). Pure.
  static bool isAppAddress(const std::string& address);
  // Whether the page at `address` is one of the service's own (AppSettings::serviceOrigins()).
  static bool isServicePage(const std::string& address);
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
  // Loads the address with the app's headers; `inPlaceOf`: the start of the navigation refused for it
  // (ui::WebView::navigationStart), which the load keeps.
  void loadWithHeaders(const std::string& address, std::optional<ui::WebView::LoadStart> inPlaceOf = {});
  void push(const std::shared_ptr<ui::ViewController>& vc);

  std::shared_ptr<ui::WebView> _webView;
  std::shared_ptr<ui::ImageView> loadIv;
  std::string url_;
  // The screen's first load is being asked about (its opener chose the address).
  bool opening_ = false;
  // A screen was pushed since the user's last navigation; nothing may push before the first.
  bool pushedSinceTap_ = true;
};
