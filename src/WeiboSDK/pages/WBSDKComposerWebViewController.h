#pragma once
// The share composer the kit shows when the Weibo client cannot take a share: the share page on the
// share web host, pre-filled with the message text. A message with a picture first uploads it
// (WBComposerHttpRequest: the picture shrunk to fit 1600 x 1600, JPEG at 0.9, Base64 as "img") and
// hands the page the server's picture reference ("picinfo"). When the page ends on the kit's close
// address the composer answers a WBSendMessageToWeiboResponse: 0 when "code" is a whole 0, else -8,
// with an authResponse made from the page's values. A failed upload answers -8. Closing the page
// answers -1 (the base's close). Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "src/WeiboSDK/network/WBHttpRequest.h"
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"

inline constexpr const char* kWBSDKSharePagePath = "share/mobilesdk.php";
inline constexpr const char* kWBSDKShareUploadPath = "share/mobilesdk_uppic.php";
inline constexpr const char* kWBSDKShareUploadTag = "WB_TAG_SDK_SHARE_UPLOAD_IMAGE";

// The composer's upload: the parameters as given (no "aid", "oauth_timestamp" or "oauth_sign" added),
// the address without a query, always a multipart body, "User-Agent" and "X-User-Agent" the kit agent.
class WBComposerHttpRequest : public WBHttpRequest {
 public:
  static std::shared_ptr<WBComposerHttpRequest> requestWithURL(std::string url, std::string httpMethod,
                                                               Params params,
                                                               std::weak_ptr<WBHttpRequestDelegate> delegate,
                                                               std::string tag);
  WBComposerHttpRequest(std::string url, std::string httpMethod, Params params)
      : WBHttpRequest(std::move(url), std::move(httpMethod), std::move(params)) {}

 protected:
  std::string requestTarget() const override { return url(); }
  bool sendsMultipartAlways() const override { return true; }
  void setHttpHeaderForRequest(std::vector<std::pair<std::string, std::string>>& headers) override;
};

class WBSDKComposerWebViewController : public WBSDKBasicWebViewController, public WBHttpRequestDelegate {
 public:
  static constexpr const char* kTitle = "微博分享";

  explicit WBSDKComposerWebViewController(std::shared_ptr<WBSendMessageToWeiboRequest> request)
      : WBSDKBasicWebViewController(std::move(request)) {}

  void viewDidLoad() override;
  void startWebViewRequest() override;
  std::shared_ptr<base::Dictionary> defaultParaDictsForRequest() const;
  void postImageToServer();
  // The picture shrunk for upload and encoded as JPEG at 0.9.
  static std::optional<base::Data> compressImage(const ui::ImagePtr& image);
  void shardDidFinishWithResponseInfo(const std::shared_ptr<base::Dictionary>& info);
  // What the page's answers read as. The upload's reply: the picture reference, the "data" text of a
  // JSON object; none for anything else. An address the page goes to: the values of its query when
  // it is the close address, none for any other. Those values: the response the composer gives.
  static std::optional<base::Value> pictureReference(const std::optional<std::string>& reply);
  static std::optional<std::shared_ptr<base::Dictionary>> closeAddressInfo(const std::string& url);
  static std::shared_ptr<WBSendMessageToWeiboResponse> responseWithInfo(
      const std::shared_ptr<base::Dictionary>& info);

  void requestDidFinishLoadingWithResult(WBHttpRequest& request,
                                         const std::optional<std::string>& result) override;
  void requestDidFailWithError(WBHttpRequest& request, const base::ErrorPtr& error) override;
  bool wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView&, const ui::WebRequest&,
                                               ui::WebViewNavigationType) override;

 protected:
  bool sendsAgentHeader() const override { return true; }

 private:
  std::shared_ptr<WBSendMessageToWeiboRequest> shareRequest() const;
  void loadSharePage(const std::shared_ptr<base::Dictionary>& params);
  void answer(const std::shared_ptr<WBSendMessageToWeiboResponse>& response);
};
