#pragma once
// The invitation page the kit always shows for a WBSDKAppRecommendRequest (the Weibo client never
// takes one): the widget web host's invitation page. With user ids it invites those friends
// ("invitation/appinfo.php", titled "邀请好友"); without, it sends an app request
// ("invitation/app.php", titled "应用请求"). The page carries the request's access token, so the
// widget host is given as https. When the page ends on the kit's close address the page answers a
// WBSDKAppRecommendResponse: 0 when "code" is a whole 0, else -8, with the address's parameters and an
// authResponse made from them. Closing the page answers -1 as a WBSDKAppRecommendResponse with nothing
// else. One answer per page. Main thread only.

#include <memory>

#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"

inline constexpr const char* kWBSDKInviteFriendsPath = "invitation/appinfo.php?";
inline constexpr const char* kWBSDKAppRequestPath = "invitation/app.php?";

class WBSDKAppRecommendWebViewController : public WBSDKBasicWebViewController {
 public:
  static constexpr const char* kInviteFriendsTitle = "邀请好友";
  static constexpr const char* kAppRequestTitle = "应用请求";

  explicit WBSDKAppRecommendWebViewController(std::shared_ptr<WBSDKAppRecommendRequest> request)
      : WBSDKBasicWebViewController(std::move(request)) {}

  // The page's parameters (a new dictionary each call): version, source, packagename, key_hash, aid,
  // access_token and the user ids joined with ",".
  std::shared_ptr<base::Dictionary> defaultParaDictsForRequest() const;
  void startWebViewRequest() override;
  void closeBtnClicked() override;
  bool wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView&, const ui::WebRequest&,
                                               ui::WebViewNavigationType) override;
  void appReconmendDidFinishWithResponseInfo(const std::shared_ptr<base::Dictionary>& info);

 protected:
  bool sendsAgentHeader() const override { return true; }

 private:
  void answer(const std::shared_ptr<WBSDKAppRecommendResponse>& response);
};
