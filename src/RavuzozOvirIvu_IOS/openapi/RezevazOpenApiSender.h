#pragma once
// RezevazOpenApiSender: the Open API side of one login facade: the table calls, the head picture's
// upload, the free-form requests (openUrl and its forms), the request records (TCAPIRequest) and the
// calls in flight, and the replies handed to the session delegate.
//
// Each table call answers NO at once unless the session may call (RezevazSession::mayCall: a facade
// that is not set up sends nothing); else it sends and answers YES. With
// a token session a call goes to "<graph origin>/<cgi path>" with the token and open id; with an skey
// session to "<graph origin>/api/<cgi path>" with skey and uin (and their Cookie), over the same scheme
// (https). The caller's dictionary is copied, never written. The reply reaches the session delegate's
// method of the same name (a user-info reply the head picture screen asked for reaches that screen
// instead); upload_pic and set_user_face also report their body going out, and those two and add_share
// and add_topic report the call (TCDataReport).
//
// Ownership: the facade owns it and shares its session and the kit's window host with it; it holds
// the facade weakly, only to name it in the session delegate's callbacks. It keeps every call in
// flight under its decimal sequence until the call's reply (or a cancel), and the last free-form
// request. The calls hold it weakly (APIBase's link, RezevazOAuthLink): a reply after it went is
// dropped.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "src/QQServices/APIBase.h"
#include "src/QQServices/RezevazRequest.h"

class RezevazOAuth;
class RezevazSession;
class RezevazSessionDelegate;
class TCAPIRequest;
class TCAPIRequestDelegate;
class TCUiKit;

class RezevazOpenApiSender : public RezevazOAuthLink,
                             public APIBaseDelegate,
                             public std::enable_shared_from_this<RezevazOpenApiSender> {
 public:
  static std::shared_ptr<RezevazOpenApiSender> create(std::weak_ptr<RezevazOAuth> facade,
                                                      std::shared_ptr<RezevazSession> session,
                                                      std::shared_ptr<TCUiKit> uiKit);
  RezevazOpenApiSender(const RezevazOpenApiSender&) = delete;
  RezevazOpenApiSender& operator=(const RezevazOpenApiSender&) = delete;

  // ---- Table calls (see above)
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
  // getUserInfo whose reply goes to the head picture screen (setViewControllerData with the
  // nickname), not to the session delegate.
  bool getUserInfoForScreen();
  // The head picture's upload: POST "user/set_user_face" with "picture" (the PNG data) and
  // "filename" ("qqPic" when empty); the call's sequence number, -1 for no data, 0 without a
  // session. The reply reaches the head picture screen, then setUserHeadpicResponse.
  int32_t uploadUserFace(const base::Data& png, const std::string& fileName);

  // ---- Calls in flight
  const std::map<std::string, std::shared_ptr<APIBase>>& apiRequests() const { return apiRequests_; }
  // Keeps a call under its decimal sequence.
  void addAPIRequest(const std::shared_ptr<APIBase>& api);
  void cancelAllAPIRequest();
  // Cancels and drops the first call whose user data is that very object; NO when none is.
  bool cancel(const base::Value& userData);
  void cancelWithRequestKey(const std::string& key) override;
  void deleteAPIRequestBySeq(const std::string& seq) override;
  // Asked by a call the server answered 100030: YES for no permissions or when the session delegate
  // does not answer, else its answer (NO withholds the reply).
  bool rezevazNeedPerformIncrAuth(const std::vector<std::string>& permissions) override;
  bool rezevazNeedPerformReAuth() override;
  void apiBaseDidSendBodyData(APIBase& api, long long bytesWritten, long long totalBytesWritten,
                              long long totalBytesExpectedToWrite) override;

  // ---- Request records
  // Sends a request record (see TCAPIRequest): NO unless the session may call (mayCall), when tryLoad
  // refuses, or (the record then stays loading) for an empty URL or a method other than GET and POST.
  bool sendAPIRequest(const std::shared_ptr<TCAPIRequest>& request,
                      std::weak_ptr<TCAPIRequestDelegate> callback);
  // A plain record of `params` sent at once; none when refused.
  std::shared_ptr<TCAPIRequest> cgiRequestWithURL(const std::string& url, const std::string& method,
                                                  const std::shared_ptr<base::Dictionary>& params,
                                                  std::weak_ptr<TCAPIRequestDelegate> callback);
  void onCGIRequestDidResponse(const std::shared_ptr<APIResponse>& response);

  // ---- Free-form requests
  // `params` (copied) with "format", "oauth_consumer_key" and, for a valid session, the token and
  // open id; the request replaces the last one (which stops telling its delegate). None, and nothing
  // sent, when the facade is not set up (the forms below too).
  std::shared_ptr<RezevazRequest> openUrl(const std::string& url,
                                          const std::shared_ptr<base::Dictionary>& params,
                                          const std::string& httpMethod,
                                          std::weak_ptr<RezevazRequestDelegate> delegate);
  // graphURL(path), GET.
  std::shared_ptr<RezevazRequest> requestWithGraphPath(const std::string& path,
                                                       const std::shared_ptr<base::Dictionary>& params,
                                                       std::weak_ptr<RezevazRequestDelegate> delegate);
  std::shared_ptr<RezevazRequest> requestWithGraphPath(const std::string& path,
                                                       const std::shared_ptr<base::Dictionary>& params,
                                                       const std::string& httpMethod,
                                                       std::weak_ptr<RezevazRequestDelegate> delegate);
  // "<graph origin>/<method name>".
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
  // "https://<OAuth host>/oauth2.0/" + path.
  static std::string graphURL(const std::string& path);
  // "\\n" to a line feed, then "&#92;", "&#39;", "&quot;", "&lt;" and "&gt;"; others stay.
  static std::optional<std::string> stringByTCOSDKReplacingHtmlEscapes(
      const std::optional<std::string>& text);

  // Drops every call and the last free-form request's delegate (the facade going).
  void shutDown();

 private:
  RezevazOpenApiSender(std::weak_ptr<RezevazOAuth> facade, std::shared_ptr<RezevazSession> session,
                       std::shared_ptr<TCUiKit> uiKit);
  using Deliver = void (RezevazSessionDelegate::*)(const std::shared_ptr<APIResponse>&);
  struct Call;
  std::shared_ptr<APIBase> send(const Call& call, const std::shared_ptr<base::Dictionary>& params);
  void replyGetUserInfo(const std::shared_ptr<APIResponse>& response);
  void replyGetUserInfoForScreen(const std::shared_ptr<APIResponse>& response);
  void replyPlain(const std::shared_ptr<APIResponse>& response, Deliver deliver, bool convert);

  std::weak_ptr<RezevazOAuth> facade_;
  std::shared_ptr<RezevazSession> session_;
  std::shared_ptr<TCUiKit> uiKit_;
  std::map<std::string, std::shared_ptr<APIBase>> apiRequests_;
  std::shared_ptr<RezevazRequest> request_;
};
