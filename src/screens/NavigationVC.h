#pragma once
// NavigationVC: the second page of the tab shell, the navigation tab: a web view (0, 0, W, H - 70)
// showing the start page of the service's mobile web site (AppSettings::mobileSiteURL()), loaded once
// when the view is made.
//
// It keeps the user on that start page: only the start page (its root followed by "/"; the root
// without it counts as the same) may load in the tab. Any other navigation (a tapped link, a
// redirect, a frame) is refused and its address posted as "Notif_msg_openUrl", on which the shell
// pushes its web screen; a page's frames and redirects post at most one address for one tap (or for
// one load of the start page), and only a web (http or https) one: an address of another scheme (the
// app's own, which the web screen acts on) is posted only for a tapped link.
//
// The page owns its web view and is its delegate (held weakly). Main thread only.

#include <memory>
#include <string>

#include "platform/ui/web_view.h"
#include "src/app/base/BaseViewController.h"

class NavigationVC : public BaseViewController, public ui::WebViewDelegate {
 public:
  ~NavigationVC() override;

  void onCreate() override;
  // Loads the start page again.
  void didRefresh();

  // Whether `address` is the start page of the site rooted at `root`.
  static bool isStartPage(const std::string& address, const std::string& root);

  bool webViewShouldStartLoadWithRequest(ui::WebView& webView, const ui::WebRequest& request,
                                         ui::WebViewNavigationType type) override;

  const std::shared_ptr<ui::WebView>& webView() const { return _webView; }

 private:
  void loadStartPage();

  std::shared_ptr<ui::WebView> _webView;
  // An address was posted since the last tap (or load of the start page).
  bool postedSinceTap_ = false;
};
