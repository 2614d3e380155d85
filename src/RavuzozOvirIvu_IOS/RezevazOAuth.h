#pragma once
// RezevazOAuth: the facade of the QQ login kit, one per host app, made with the app's QQ Connect app
// id (decimal). Making it:
//   1. refuses an empty id itself and lets TXAppidConvert refuse the rest: such a facade stays
//      unconfigured (no app id, delegate, registration, request or report);
//   2. keeps the connection app id and the session delegate (registered with OpenApi), the redirect
//      host (setting "qq_web_host");
//   3. registers the app id and its "QQ%08X" callback scheme with the QQ messaging kit (which leaves
//      the plug-in record for the QQ client);
//   4. has the policy manager fetch the policy and the share limit for the id as given (those
//      requests belong to the manager, so they complete after the facade is gone), starts the
//      reports, resets the kit-wide authorize state and observes the app becoming active.
// Destroying it unregisters from OpenApi, cancels its own Open API calls, clears the token page's
// loader and stops observing: the host app of this system releases the facade at once.
//
// The session (token, open id, expiry, skey and uin, encrypted token) lives in memory only; the
// open id, token and QQ number are echoed into the QQ messaging kit's datastore. Nothing of the
// session is logged.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image.h"
#include "src/RavuzozOvirIvu_IOS/RezevazApiInterface.h"
#include "src/RavuzozOvirIvu_IOS/RezevazLoginDelegate.h"
#include "src/RavuzozOvirIvu_IOS/RezevazSocialParams.h"
#include "src/RavuzozOvirIvu_IOS/TCLoginViewKit.h"
#include "src/RavuzozOvirIvu_IOS/services/APIBase.h"
#include "src/RavuzozOvirIvu_IOS/services/RezevazRequest.h"
#include "src/RavuzozOvirIvu_IOS/services/TCWebViewKit.h"

class RezevazOAuth;
class SetHeadImageViewController;
class TCAPIRequest;
class TCUiKit;
class TCAPIRequestDelegate;
class TCOSDKReachability;
namespace base {
class Timer;
}
namespace ui {
class ViewController;
}

// The host app's receiver of session callbacks (and of the QZone client's requests); every call is
// optional.
class RezevazSessionDelegate : public RezevazApiInterfaceDelegate {
 public:
  virtual ~RezevazSessionDelegate() = default;
  virtual void rezevazDidLogin() {}
  virtual void rezevazDidNotLogin(bool /*cancelled*/) {}
  virtual void rezevazDidNotNetWork() {}
  // Whether it takes rezevazDidLogout (else the delegate given to logout is asked).
  virtual bool respondsToDidLogout() const { return false; }
  virtual void rezevazDidLogout() {}

  // ---- Open API: the replies of the facade's calls, the upload progress and the incremental
  // authorisation a call's ret 100030 asks for.
  virtual void getUserInfoResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getListAlbumResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getListPhotoResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void addShareResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void uploadPicResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void addAlbumResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void addOneBlogResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void checkPageFansResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void addTopicResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getVipInfoResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getVipRichInfoResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void matchNickTipsResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void getIntimateFriendsResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  virtual void setUserHeadpicResponse(const std::shared_ptr<APIResponse>& /*response*/) {}
  // Each step of an upload's body going out (upload_pic, set_user_face), with the call's user data.
  virtual void rezevazOAuthDidSendBodyData(RezevazOAuth& /*oauth*/, long long /*bytesWritten*/,
                                           long long /*totalBytesWritten*/,
                                           long long /*totalBytesExpectedToWrite*/,
                                           const base::Value& /*userData*/) {}
  // Whether the reply of a call the server answered 100030 is still delivered (the delegate starts
  // the incremental authorisation of `permissions`); none: it does not answer, and it is.
  virtual std::optional<bool> rezevazNeedPerformIncrAuth(RezevazOAuth* /*oauth*/,
                                                         const std::vector<std::string>& /*permissions*/) {
    return std::nullopt;
  }
  // Whether the reply of a call whose token the server no longer accepts (expired or revoked) is still
  // delivered (the delegate starts the re-authorisation, reauthorizeWithPermissions); none: it does
  // not answer, and it is.
  virtual std::optional<bool> rezevazNeedPerformReAuth(RezevazOAuth* /*oauth*/) { return std::nullopt; }

  // ---- Logins for more permissions (incremental authorisation, re-authorisation)
  virtual void rezevazDidUpdate(RezevazOAuth& /*oauth*/) {}
  // 1 failed, 2 cancelled by the user, 3 no network.
  virtual void rezevazFailedUpdate(int32_t /*reason*/) {}
  // ---- Replies that come back through the QZone client; each answers whether it took the reply.
  virtual bool sendStoryResponse(const std::shared_ptr<APIResponse>& /*response*/) { return false; }
  // Any reply without a method of its own, with the command that named it.
  virtual bool responseDidReceived(const std::shared_ptr<APIResponse>& /*response*/,
                                   const std::string& /*message*/) {
    return false;
  }
  // ---- Head picture: the screen may go now (the app's own screen when the kit handed it over,
  // none when the kit showed it in its window, which the kit closes right after).
  virtual void rezevazOAuthDoCloseViewController(RezevazOAuth& /*oauth*/,
                                                 const std::shared_ptr<ui::ViewController>& /*screen*/) {}
};

inline constexpr const char* kRezevazSdkVersion = "2.9";
inline constexpr const char* kRezevazSdkSubVersion = "0";

class RezevazOAuth : public RezevazOAuthLink,
                     public RezevazRequestDelegate,
                     public APIBaseDelegate,
                     public TCLoginViewDelegate,
                     public RezevazLoginDelegate,
                     public ui::AlertViewDelegate,
                     public TCWebViewKitDelegate,
                     public std::enable_shared_from_this<RezevazOAuth> {
 public:
  // See above; never null.
  static std::shared_ptr<RezevazOAuth> initWithAppId(const std::optional<std::string>& appId,
                                                     std::weak_ptr<RezevazSessionDelegate> delegate);
  ~RezevazOAuth() override;
  RezevazOAuth(const RezevazOAuth&) = delete;
  RezevazOAuth& operator=(const RezevazOAuth&) = delete;

  // ---- Session
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  void setAccessToken(const std::optional<std::string>& token);
  std::optional<std::string> openId() const { return openId_; }
  const std::optional<std::string>& getUserOpenID() const { return openId_; }
  void setOpenId(const std::optional<std::string>& openId);
  const std::optional<std::string>& uin() const { return uin_; }
  void setUin(const std::optional<std::string>& uin);
  const std::optional<std::string>& encryToken() const { return encryToken_; }
  void setEncryToken(const std::optional<std::string>& token);
  std::optional<std::string> encrytoken() const { return std::nullopt; }
  std::shared_ptr<RezevazSessionDelegate> sessionDelegate() const { return sessionDelegate_.lock(); }
  void setSessionDelegate(std::weak_ptr<RezevazSessionDelegate> delegate);
  const std::optional<double>& expirationDate() const { return expirationDate_; }
  void setExpirationDate(std::optional<double> date) { expirationDate_ = date; }
  const std::optional<std::string>& skey() const { return skey_; }
  void setSkey(std::optional<std::string> skey) { skey_ = std::move(skey); }
  const std::vector<std::string>& permissions() const { return permissions_; }
  void setPermissions(std::vector<std::string> permissions) { permissions_ = std::move(permissions); }
  const std::optional<std::string>& localAppId() const { return localAppId_; }
  void setLocalAppId(std::optional<std::string> id) { localAppId_ = std::move(id); }
  const std::optional<std::string>& redirectURI() const { return redirectURI_; }
  void setRedirectURI(std::optional<std::string> uri) { redirectURI_ = std::move(uri); }
  const std::optional<std::string>& appId() const { return appId_; }
  void setAppId(std::optional<std::string> id) { appId_ = std::move(id); }
  const std::shared_ptr<base::Dictionary>& passData() const { return passData_; }
  void setPassData(const std::shared_ptr<base::Dictionary>& data) {
    passData_ = data ? data->copy() : nullptr;
  }
  int32_t authMode() const { return authMode_; }
  void setAuthMode(int32_t mode) { authMode_ = mode; }
  const std::optional<std::string>& userNick() const { return userNick_; }
  void setUserNick(std::optional<std::string> nick) { userNick_ = std::move(nick); }
  const std::optional<std::string>& getServerSideCode() const { return accessToken_; }
  // The session digest the social pages carry: MD5 of the salt's prefix, token, app id, open id
  // and the salt's suffix ("(null)" for a value not set). Never stored, never logged.
  std::string localEncrytedToken() const;
  // skey and uin both set; else a token whose expiry is strictly later than now.
  bool isSessionValid() const;
  bool isOpenIdValid() const;
  // Clears token, open id, expiry and permissions (the messaging kit hears the cleared values), then
  // tells the session delegate, else `delegate`.
  void logout(const std::shared_ptr<RezevazSessionDelegate>& delegate);

  // ---- URLs
  // YES when the login kit takes the URL (a browser login reply); else the QZone transport decides.
  bool handleOpenURL(const std::string& url);
  bool oldCanhandleOpenURL(const std::string& url) const;
  static bool HandleOpenURL(const std::string& url);
  static bool CanHandleOpenURL(const std::string& url);
  // Resets a login through the QQ client that the user left (state 1) when the app is back.
  void appBecomeActive();

  // ---- Open API calls in flight
  const std::map<std::string, std::shared_ptr<APIBase>>& apiRequests() const { return apiRequests_; }
  // Keeps a call under its decimal sequence.
  void addAPIRequest(const std::shared_ptr<APIBase>& api);
  void cancelAllAPIRequest();
  void cancelWithRequestKey(const std::string& key) override;
  void deleteAPIRequestBySeq(const std::string& seq) override;
  // Asked by a call the server answered 100030: YES for no permissions or when the session delegate
  // does not answer, else its answer (NO withholds the reply).
  bool rezevazNeedPerformIncrAuth(const std::vector<std::string>& permissions) override;
  bool rezevazNeedPerformReAuth() override;

  // ---- Open API calls
  // Each answers NO without a valid session and open id; else it sends and answers YES. With a
  // token session a call goes to "<graph origin>/<cgi path>" with the token and open id; with an
  // skey session to "<graph origin>/api/<cgi path>" with skey and uin (and their Cookie), over the
  // same scheme (https). The caller's dictionary is copied, never written. The reply reaches the
  // session delegate's method of the same name; upload_pic and set_user_face also report their body
  // going out, and those two and add_share and add_topic report the call (TCDataReport).
  bool getUserInfo();
  bool getListAlbum();
  bool getListPhotoWithParams(const std::shared_ptr<base::Dictionary>& params);
  bool addShareWithParams(const std::shared_ptr<base::Dictionary>& params);
  bool uploadPicWithParams(const std::shared_ptr<base::Dictionary>& params);
  bool addAlbumWithParams(const std::shared_ptr<base::Dictionary>& params);
  bool addOneBlogWithParams(const std::shared_ptr<base::Dictionary>& params);
  bool checkPageFansWithParams(const std::shared_ptr<base::Dictionary>& params);
  bool addTopicWithParams(const std::shared_ptr<base::Dictionary>& params);
  bool getVipInfo();
  bool getVipRichInfo();
  bool matchNickTips(const std::shared_ptr<base::Dictionary>& params);
  bool getIntimateFriends(const std::shared_ptr<base::Dictionary>& params);
  // The head picture's upload: POST "user/set_user_face" with "picture" (the PNG data) and
  // "filename" ("qqPic" when empty); the call's sequence number, -1 for no data, 0 without a
  // session. The reply reaches setUserHeadpicResponse.
  int32_t uploadUserFace(const base::Data& png, const std::string& fileName);
  // Free-form requests through openUrl: graphURL(path) with a method, and "<graph origin>/<method
  // name>".
  std::shared_ptr<RezevazRequest> requestWithGraphPath(const std::string& path,
                                                       const std::shared_ptr<base::Dictionary>& params,
                                                       const std::string& httpMethod,
                                                       std::weak_ptr<RezevazRequestDelegate> delegate);
  std::shared_ptr<RezevazRequest> requestWithMethodName(const std::string& method,
                                                        const std::shared_ptr<base::Dictionary>& params,
                                                        const std::string& httpMethod,
                                                        std::weak_ptr<RezevazRequestDelegate> delegate);
  // `params` holding "method" (taken out); none without it.
  std::shared_ptr<RezevazRequest> requestWithParams(const std::shared_ptr<base::Dictionary>& params,
                                                    std::weak_ptr<RezevazRequestDelegate> delegate);
  const std::shared_ptr<RezevazRequest>& request() const { return request_; }
  // "rezevaz<app id>://<redirect URI>".
  std::string getOwnBaseUrl() const;
  // Cancels and drops the first call whose user data is that very object; NO when none is.
  bool cancel(const base::Value& userData);
  // Sends a request record (see TCAPIRequest): NO without a session, when tryLoad refuses, or (the
  // record then stays loading) for an empty URL or a method other than GET and POST.
  bool sendAPIRequest(const std::shared_ptr<TCAPIRequest>& request,
                      std::weak_ptr<TCAPIRequestDelegate> callback);
  // A plain record of `params` sent at once; none when refused.
  std::shared_ptr<TCAPIRequest> cgiRequestWithURL(const std::string& url, const std::string& method,
                                                  const std::shared_ptr<base::Dictionary>& params,
                                                  std::weak_ptr<TCAPIRequestDelegate> callback);
  void onCGIRequestDidResponse(const std::shared_ptr<APIResponse>& response);
  void apiBaseDidSendBodyData(APIBase& api, long long bytesWritten, long long totalBytesWritten,
                              long long totalBytesExpectedToWrite) override;
  // "\\n" to a line feed, then "&#92;", "&#39;", "&quot;", "&lt;" and "&gt;"; others stay.
  static std::optional<std::string> stringByTCOSDKReplacingHtmlEscapes(
      const std::optional<std::string>& text);

  // ---- Kit information
  static std::string sdkVersion() { return kRezevazSdkVersion; }
  static std::string sdkSubVersion() { return kRezevazSdkSubVersion; }
  static std::string sdkVerison() { return kRezevazSdkVersion; }
  static bool isLiteSDK() { return false; }
  static int32_t authorizeState();
  static int32_t iphoneQQVersion();
  static bool iphoneQQInstalled();
  static bool iphoneQQSupportSSOLogin();
  static bool iphoneQZoneInstalled();
  static bool iphoneQZoneSupportSSOLogin();
  static std::optional<std::string> getLastErrorMsg();
  static std::optional<std::string> getRezevazAppInstallUrl() { return std::nullopt; }
  // The transport's result code (RezevazSendResult), as it is.
  static int32_t sendRespMessageToRezevazApp(const std::shared_ptr<RezevazApiResp>& resp);
  // The host app allows the kit's web share.
  void openSDKWebViewQQShareEnable();

  // ---- Login (RezevazOAuthLogin.cpp)
  // Through the QQ client when it can take the login, else the web page; the outcome reaches the
  // session delegate. Every login that starts ends with exactly one of rezevazDidLogin,
  // rezevazDidNotLogin or rezevazDidNotNetWork, and success only with a valid session (authMode 1:
  // with the code the server side turns into a session). Must be called on the main thread.
  bool authorize(const std::vector<std::string>& permissions);
  bool authorize(const std::vector<std::string>& permissions, bool inSafari);
  bool authorize(const std::vector<std::string>& permissions, const std::optional<std::string>& localAppId,
                 bool inSafari);
  // More permissions for the current token (report "10788"); NO without permissions or a token.
  bool incrAuthWithPermissions(const std::vector<std::string>& permissions);
  bool reauthorizeWithPermissions(const std::vector<std::string>& permissions);
  // The dispatch: client first, then the web; always YES (a login that cannot start tells its
  // delegate).
  bool authorizeWithPermissions(const std::vector<std::string>& permissions,
                                const std::shared_ptr<base::Dictionary>& extraParams,
                                const std::shared_ptr<RezevazLoginDelegate>& delegate, bool inSafari);
  // The web login in the kit's window; NO when it cannot start (its delegate has heard why).
  bool authorizeWithRezevazAppAuthInSafari(bool inSafari, const std::vector<std::string>& permissions,
                                           const std::shared_ptr<base::Dictionary>& extraParams,
                                           const std::shared_ptr<RezevazLoginDelegate>& delegate);
  // Completes a web login that came without open id: the "m_me" query under `serial`. A call that
  // cannot be made ends that login (rezevazDidNotLogin NO).
  bool getOpenId(const std::string& serial);
  void getOpenIdResponse(const std::shared_ptr<APIResponse>& response);
  // The open id of a token from a dialog of the host's own: "m_me" through requestWithGraphPath.
  void rezevazDialogLogin(const std::optional<std::string>& token, std::optional<double> expirationDate);
  // Pending web logins: serial to login delegate.
  size_t pendingWebLogins() const { return loginDict_.size(); }
  // Ends every pending web login (rezevazDidNotLogin NO) and lets its delegate go: a newer login
  // replaces it.
  void endPendingWebLogins();
  bool isWatchingNetwork() const { return timer_ != nullptr; }

  // ---- Request forms the web login uses
  std::shared_ptr<RezevazRequest> openUrl(const std::string& url,
                                          const std::shared_ptr<base::Dictionary>& params,
                                          const std::string& httpMethod,
                                          std::weak_ptr<RezevazRequestDelegate> delegate);
  std::shared_ptr<RezevazRequest> requestWithGraphPath(const std::string& path,
                                                       const std::shared_ptr<base::Dictionary>& params,
                                                       std::weak_ptr<RezevazRequestDelegate> delegate);
  // "https://<OAuth host>/oauth2.0/" + path.
  static std::string graphURL(const std::string& path);
  // The JSON of an open-id reply: an object as it stands; a JSONP text "callback( {...} );" (13
  // characters at least) unwrapped; none otherwise.
  static std::shared_ptr<base::Dictionary> openIdJSON(const std::optional<std::string>& text);
  static base::Value JSONValue(const std::optional<std::string>& text);
  // "k=v&..." (values percent-decoded; parts without "=" skipped).
  static std::shared_ptr<base::Dictionary> parseURLParams(const std::string& query);

  // ---- The facade as a login delegate
  void rezevazDidLogin() override;
  void rezevazDidNotLogin(bool cancelled) override;
  void rezevazDidNotNetWork() override;
  void rezevazDidUpdate(RezevazOAuth& oauth);
  void rezevazFailedUpdate(int32_t reason);

  // ---- The web login's outcome
  void loginViewKitDidSucceedLogin(TCLoginViewKit& kit, const std::optional<std::string>& serial) override;
  void loginViewKitDidFailuredWithError(TCLoginViewKit& kit, const base::ErrorPtr& error,
                                        const std::optional<std::string>& serial) override;

  // ---- The network watch while a web login runs (1.0 s timer and the monitor's changes)
  bool StartNotifyNetWork();
  void StopNotifyNetWork();
  void onTimer();
  void reachabilityChanged();

  // ---- Social actions (RezevazOAuthSocial.cpp)
  // Each answers NO without a valid session and open id, or (with an alert) for arguments it
  // refuses; else YES. The story always goes to the kit's local page; an invitation, a challenge or
  // a gift goes to that page with a QZone client below version 4 (or none), else to the client as a
  // command. The page is shown in the window host (tcUiKit) when the kit bundle holds it, with the
  // facade as its delegate; its answer comes back through webViewKitShouldStartLoadWithRequest.
  bool sendStory(const std::shared_ptr<base::Dictionary>& params, const std::vector<base::Value>& friendList);
  // YES for a title that is not empty once trimmed; else the alert "标题不能为空".
  bool checkSendStoryParam(const base::Dictionary* params, const std::vector<base::Value>& friendList);
  bool sendAppInvitationWithDescription(const RezevazText& desc, const RezevazText& imageURL,
                                        const RezevazText& source);
  bool sendChallenge(const RezevazText& receiver, const RezevazText& type, const RezevazText& imageURL,
                     const RezevazText& message, const RezevazText& source);
  bool sendGiftRequest(const RezevazText& receiver, const RezevazText& exclude, const RezevazText& specified,
                       int32_t only, const RezevazText& type, const RezevazText& title,
                       const RezevazText& message, const RezevazText& imageURL, const RezevazText& source);
  // The window host of the local page and the head picture screen, made on first use.
  const std::shared_ptr<TCUiKit>& tcUiKit();
  // The local page's file URL ("file://localhost/...local.html"); none when the bundle lacks it.
  static std::optional<std::string> localPageURL();
  // A page answer "rezevaz<app id>://<message>/<result>?<query>": the message, the result path
  // ("/success", ...) and the query as a dictionary (parts of exactly one "=", values
  // percent-decoded). None for a URL of any other scheme (compared exactly).
  struct PageAnswer {
    std::string message;
    std::string result;
    std::shared_ptr<base::Dictionary> json;
  };
  static std::optional<PageAnswer> parsePageAnswer(const std::string& url, const std::string& scheme);
  // The page's loads: an answer closes the page, reaches the session delegate and is never loaded
  // (NO); any other URL loads.
  bool webViewKitShouldStartLoadWithRequest(TCWebViewKit& kit, const ui::WebRequest& request,
                                            ui::WebViewNavigationType type) override;

  bool isConfigured() const { return appId_.has_value(); }
  const std::shared_ptr<TCLoginViewKit>& loginViewKit() const { return loginViewKit_; }
  void setLoginViewKit(std::shared_ptr<TCLoginViewKit> kit) { loginViewKit_ = std::move(kit); }

  // ---- Head picture (RezevazOAuthHeadPic.cpp)
  // `params` holds "pic" (an image value) and "filename". NO without a valid session and open id, or
  // when the screen cannot be shown (the kit's window already shows one). A picture of at most 3264 x
  // 2448 pixels goes to the head picture screen (in the kit's window, or through `viewController` for
  // the app to present), with the nickname looked up first when none is known (its reply reaches the
  // screen); YES. No picture or a larger one: setUserHeadpicResponse hears retCode 1, detail 65536
  // and the reason at once; YES. A null `viewController` answers NO.
  bool setUserHeadpic(const std::shared_ptr<base::Dictionary>& params);
  bool setUserHeadpic(const std::shared_ptr<base::Dictionary>& params,
                      std::shared_ptr<ui::ViewController>* viewController);
  // The screen's cut-out: sent with "user/set_user_face" (PNG up to 102,400 bytes, else JPEG at 0.5;
  // "qqPic" for no file name). The call's sequence number, or -1 when nothing was sent (no image, no
  // encoding, no session), which has the screen try its own cut-out.
  int32_t didFinishedSetUserLocalPic(SetHeadImageViewController& screen, const ui::ImagePtr& image,
                                     const std::string& fileName);
  // The screen is done: 0.1 s later (one timer; a second call starts it again) the session delegate
  // hears rezevazOAuthDoCloseViewController and the kit's window closes. YES.
  bool didCancelled(SetHeadImageViewController* screen);

 private:
  RezevazOAuth() = default;
  void takeOpenIdReply(const std::string& serial, const std::shared_ptr<APIResponse>& response);
  void showNetworkAlert();
  void showConfigAlert(const std::string& scheme);
  void requestDidLoad(RezevazRequest& request, const base::Value& result, const base::Data& data) override;
  // ---- Open API calls
  using OpenApiReply = void (RezevazOAuth::*)(const std::shared_ptr<APIResponse>&);
  struct OpenApiCall;
  std::shared_ptr<APIBase> sendOpenApi(const OpenApiCall& call,
                                       const std::shared_ptr<base::Dictionary>& params);
  void replyGetUserInfo(const std::shared_ptr<APIResponse>& response);
  void replyGetUserInfoNotUser(const std::shared_ptr<APIResponse>& response);
  void replyPlain(const std::shared_ptr<APIResponse>& response,
                  void (RezevazSessionDelegate::*deliver)(const std::shared_ptr<APIResponse>&), bool convert);

  void configure(const std::string& givenAppId, const std::optional<std::string>& mqqAppId,
                 std::weak_ptr<RezevazSessionDelegate> delegate);

  std::map<std::string, std::shared_ptr<APIBase>> apiRequests_;
  std::optional<std::string> accessToken_;
  std::optional<double> expirationDate_;
  std::weak_ptr<RezevazSessionDelegate> sessionDelegate_;
  std::optional<std::string> localAppId_;
  std::optional<std::string> openId_;
  std::optional<std::string> redirectURI_;
  std::vector<std::string> permissions_;
  std::shared_ptr<RezevazRequest> request_;
  std::shared_ptr<TCLoginViewKit> loginViewKit_;
  std::optional<std::string> userNick_;
  uint8_t userGetUserInfo_ = 0;
  std::shared_ptr<TCOSDKReachability> reachHost_;
  std::shared_ptr<base::Timer> timer_;
  std::optional<std::string> appId_;
  std::map<std::string, HeldLoginDelegate> loginDict_;
  // The "m_me" calls in flight, by serial, kept until their reply.
  std::map<std::string, std::shared_ptr<APIBase>> openIdCalls_;
  std::optional<std::string> encryToken_;
  std::optional<std::string> uin_;
  std::optional<std::string> skey_;
  std::shared_ptr<base::Dictionary> passData_;
  int32_t authMode_ = 0;
  std::shared_ptr<base::Dictionary> openIdDict_;
  bool observing_ = false;

  // ---- Head picture
  class HeadPicScreenOwner;
  bool showHeadPicture(const std::shared_ptr<base::Dictionary>& params,
                       std::shared_ptr<ui::ViewController>* viewController);
  void closeHeadPicture();
  std::shared_ptr<TCUiKit> tcUiKit_;
  std::shared_ptr<HeadPicScreenOwner> headPicOwner_;
  std::shared_ptr<base::Timer> headPicCloseTimer_;

  // ---- Social actions
  bool showLocalPage(const std::shared_ptr<base::Dictionary>& params, const std::string& title);
  RezevazSocialSession socialSession() const;
};
