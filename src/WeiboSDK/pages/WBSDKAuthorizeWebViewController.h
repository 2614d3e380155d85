#pragma once
// WBSDKAuthorizeWebViewController: the authorisation page the kit shows when the Weibo client cannot
// sign on. It loads "oauth2/authorize" on the authorisation web host with the app's identity, watches
// every address the page is about to load, and as soon as one carries an error pair ("error" and
// "error_code") or a token pair ("access_token" and "expires_in") it closes and answers the host app
// with a WBAuthorizeResponse: -3 with the address's parameters for an error, 0 with the user id,
// token, expiry and refresh token for a token. The fragment wins over the query when it holds a
// complete pair; an error pair wins over a token pair in the same part. Any address that carries a
// pair ends the flow, not only the redirect URI, but only as a navigation that leaves a page of the
// authorisation page's origin (a link tapped there, its server's redirect): the same address from a
// frame or from any other page is refused and answers nothing. Closing the page answers -1 (the
// base's close). Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"

// The prefix that turns what follows a separator into the query of a well-formed address; its host is
// never contacted.
inline constexpr const char* kWBSDKAuthorizePlaceholderPrefix = "http://wbsdk.placeholder.invalid/?";
inline constexpr const char* kWBSDKAuthorizePath = "oauth2/authorize";

class WBSDKAuthorizeWebViewController : public WBSDKBasicWebViewController {
 public:
  explicit WBSDKAuthorizeWebViewController(std::shared_ptr<WBAuthorizeRequest> request)
      : WBSDKBasicWebViewController(std::move(request)) {}

  // What a navigated address holds: the status (0 or -3) and the parameters of the part that decided
  // it; none when it carries no complete pair (the page then loads it). A part is read once, split at
  // "&", "?" and "#" (base::fieldsOf), names in any case: the pairs are tested and the parameters taken
  // (the first field of each name, named in lower case, when it holds a value that decodes) from the
  // same fields.
  struct Caught {
    long status;
    std::shared_ptr<base::Dictionary> info;
  };
  static std::optional<Caught> catchResult(const std::string& address);
  // The placeholder prefix, then what follows the last `separator`; none without one.
  static std::optional<std::string> fixedUrlStringFromURL(const std::string& address,
                                                          const std::string& separator);

  // The page's parameters for the request: response_type, version, client_id, redirect_uri, scope,
  // packagename, key_hash and aid (those the request and the kit have).
  static std::shared_ptr<base::Dictionary> pageParameters(const WBAuthorizeRequest& request);

  std::optional<ui::WebRequest> urlRequestFromWeiboSDKRequest(
      const std::shared_ptr<WBBaseRequest>& request, const std::shared_ptr<base::Dictionary>& extra) override;
  bool wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView&, const ui::WebRequest&,
                                               ui::WebViewNavigationType) override;
  void authorizeDidFinishWithResponseCode(long status, const std::shared_ptr<base::Dictionary>& info);
  // Whether the navigation is the page's own (no frame) and leaves the authorisation page's origin:
  // the page shown for a tapped link, the load it ends for a redirect.
  static bool comesFromAuthorizePage(WBSDKWebView& view, const ui::WebRequest& request,
                                     ui::WebViewNavigationType type);
};
