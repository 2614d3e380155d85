#pragma once
// QQWebViewKit: the web-share fallback. A share the QQ client cannot take becomes a query on one of
// the vendor's share pages, shown either in the kits' own web-view window (the SDK web share, whose
// page talks to the kit through "openjsbridge://" URLs: the image upload, the server switch, the
// share result) or in a browser app (the browser web share: the new QQ browser, the old one from
// system 6.0, else the default browser).
//
// The share's result comes back to the app on "rezevaz" + the app id (the same form the vendor's
// pages use): the page's own result navigation or, when the window closes first, a result URL built
// from what the page reported. Exactly one result URL is opened per SDK web share.
//
// Only the vendor's pages are trusted: a result URL is one whose scheme is exactly "rezevaz" + the
// app id (or the registered scheme) and whose host is the authorisation host from the settings, and
// it is taken only as a navigation of a vendor's page itself (never of a frame, never from a page of
// another host: such a result URL is refused and the share goes on); the
// bridge is honoured only while the window shows a page on a vendor host (isQQVendorPageURL); the
// upload's address and the user's identity follow the same rule (QQOpenUpload). Page URLs carry the
// user's token and are never logged.
//
// One shared instance. Main thread only; the upload's image fetch calls back on the main run loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/net/url_loader.h"
#include "src/QQApi/QQApiInterfaceObject.h"
#include "src/QQApi/QQOpenUpload.h"
#include "src/QQServices/TCWebViewKit.h"

inline constexpr const char* kQQSDKQZoneSharePath = "/open/connect/widget/mobile/sdk_qzshare/index.htm";
inline constexpr const char* kQQSDKFriendSharePath = "/open/connect/widget/mobile/qqshare/index.html";
inline constexpr const char* kQQBrowserQZoneSharePath = "/api/check2";
inline constexpr const char* kQQBrowserFriendSharePath = "/api/check";
inline constexpr const char* kQQNewBrowserScheme = "mqqbrowser://";
inline constexpr const char* kQQOldBrowserScheme = "mttbrowser://";
inline constexpr const char* kQQJSBridgeScheme = "openjsbridge";
// The pair that the kit's own share page adds to the result URL it hands the app: its wait's token.
inline constexpr const char* kQQPageAnswerTokenKey = "lw_wait";

// The largest web image fetched for the page's upload.
inline constexpr size_t kQQWebShareImageLimit = 5242880;

class QQWebViewKit : public TCWebViewKitDelegate,
                     public QQOpenUploadDelegate,
                     public std::enable_shared_from_this<QQWebViewKit> {
 public:
  static std::shared_ptr<QQWebViewKit> instance();
  static void resetForTesting();

  QQWebViewKit();
  ~QQWebViewKit() override;

  // ---- Result URLs
  // Whether the URL is a web-share result (see above).
  static bool canHanleOpenUrlFromSafari(const QQText& url);
  // Its message: type 6 with a QQApiResultObject; none for another URL or action.
  static std::shared_ptr<QQApiMessage> messageWithSafariUrl(const QQText& url);
  // The token of the kit's own share page that a result URL carries (kQQPageAnswerTokenKey, last
  // among its pairs); none when it carries none, as a browser's result does not.
  static std::optional<std::string> pageAnswerToken(const QQText& url);
  // The parsed JSON; nil for none or text that is not JSON.
  static base::Value JSONValue(const QQText& text);
  // The fields after the first `separator` (base::fieldsOf), the first of each name: those of one "="
  // and a name, both percent-decoded (a name whose first field is not such a pair, or does not
  // decode, is left out).
  static std::shared_ptr<base::Dictionary> dictionaryByParseUrlFromSeparator(std::string_view url,
                                                                             std::string_view separator);

  // ---- Shares: 0 the page was opened; 1, 5 or -1 (see setShareParam / setSDKWebShareParam; -1 too
  // when the page is not https: the SDK share page's address carries the user's token, and the browser
  // share's page sends the user back to the app with the share's result).
  int32_t openSDKWebQQShare(const std::shared_ptr<QQApiMessage>& message);
  int32_t openWebQQShare(const std::shared_ptr<QQApiMessage>& message);
  // The pages' query: 0 and the dictionary filled; 1 a kind the share does not take, 5 no title
  // (browser) or no URL, -1 no app id (the dictionary untouched).
  int32_t setSDKWebShareParam(const std::shared_ptr<QQApiMessage>& message, base::Dictionary& param);
  int32_t setShareParam(const std::shared_ptr<QQApiMessage>& message, base::Dictionary& param);
  // The page URLs; the message is not read.
  std::string webShareToQZone(const std::shared_ptr<QQApiMessage>& message, base::Dictionary& param);
  std::string webShareToFriend(const std::shared_ptr<QQApiMessage>& message, base::Dictionary& param);
  std::string shareToQZone(const std::shared_ptr<QQApiMessage>& message, base::Dictionary& param);
  std::string shareToFriend(const std::shared_ptr<QQApiMessage>& message, base::Dictionary& param);
  void setUploadImageData(const std::shared_ptr<QQApiMessage>& message);
  void reset();
  void openWebKit();

  bool isNewQQBrowserInstall() const;
  bool isOldQQBrowserInstall() const;

  // ---- TCWebViewKitDelegate
  void webViewKitDidFinishedWithError(TCWebViewKit&, const base::ErrorPtr& error) override;
  bool webViewKitShouldStartLoadWithRequest(TCWebViewKit&, const ui::WebRequest& request,
                                            ui::WebViewNavigationType type) override;
  bool webViewKitShouldAutorotateToInterfaceOrientation(TCWebViewKit&, ui::InterfaceOrientation) override {
    return true;
  }
  unsigned supportedInterfaceOrientationsWithWebkit(TCWebViewKit&) override { return 30; }
  bool shouldAutorotateWithWebkit(TCWebViewKit&) override { return true; }

  // ---- The page's bridge
  void handleOpenJSBridge(const ui::WebRequest& request);
  void doUploadImage(const std::string& url);
  void doUpdateSDKsWebShareEnableConfig(const std::string& url);
  void doUpdateShareResult(const std::string& url);
  // The query's fields (base::fieldsOf), the first of each name: those with "=" (an empty name
  // allowed), both decoded; a name whose first field has no "=" or does not decode is left out.
  static std::shared_ptr<base::Dictionary> parseJSURLParamter(const std::string& url);

  // ---- The upload's answer, back into the page as "uploadImageCallback(<JSON>)"
  void onQQOpenUploadResult(const std::shared_ptr<base::Dictionary>& result) override;
  void returnResultToJs(const std::shared_ptr<base::Dictionary>& result);
  void executeJsScript(const std::string& script);

  const std::shared_ptr<TCWebViewKit>& webViewKit() const { return webViewKit_; }
  bool isComplete() const { return isComplete_; }
  int32_t ret() const { return ret_; }
  int32_t isClosed() const { return isClosed_; }

 private:
  // The page shown in the window is the vendor's.
  bool showsVendorPage() const;
  // The navigation is the page's own (not one of its frames) and leaves a vendor's page: the page
  // shown for a tapped link or a script's location, the load it ends for a redirect.
  bool comesFromVendorPage(const ui::WebRequest& request, ui::WebViewNavigationType type) const;
  void cancelUpload();
  // Every end of the kit's own share page (its result, its close, the bridge's close) hands the
  // app itself (Application::handleOpenURL, never another app claiming the scheme) the page's result
  // URL with the page's wait token, once; a result the app does not take ends the wait.
  void answerApp(std::string url);

  std::shared_ptr<TCWebViewKit> webViewKit_;
  std::string pageWait_;  // the token of the page's share wait while the page shows
  bool isComplete_ = false;
  int32_t ret_ = 0;
  int32_t isClosed_ = 0;
  std::shared_ptr<net::FetchTask> imageFetch_;
};
