#pragma once
// APIBase: one Open API call of the QQ kits over RezevazRequest. It adds the common parameters (the
// toolbox's SDK information, "format" "json", the app id, token and open id given), numbers the call
// with the process-wide sequence, retries a failed exchange (or a reply that is no JSON object)
// while needTriedCounts allows (at most 3), and hands the outcome to its callback as an APIResponse:
// retCode 0 with the reply's dictionary, or retCode 1 with the error's description (a reply that is
// no dictionary, or an empty one at once: "服务器返回内容不正确").
//
// When the call belongs to the login facade (setOAuth) and the reply's "ret" is the number 100030,
// the facade is asked for an incremental authorisation of the permission named by the URL's last
// path component; when it declines, the response is not delivered, and an undelivered response
// makes the facade drop the call (deleteAPIRequestBySeq).
//
// The callback's owner keeps the APIBase (the facade's or the configuration manager's request
// table); the APIBase does not keep its owner. Releasing it cancels its exchange and detaches its
// CGI request. Main thread only; the sequence counter is atomic.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/keyed_archive.h"
#include "src/QQServices/RezevazRequest.h"

inline constexpr const char* kAPIBaseBadReplyMessage = "服务器返回内容不正确";
inline constexpr int32_t kAPIBaseIncrAuthRet = 100030;
// The server's "log in again" answers: the token expired, or it was revoked.
inline constexpr int32_t kAPIBaseTokenExpiredRet = 100014;
inline constexpr int32_t kAPIBaseTokenRevokedRet = 100015;

// The outcome of an Open API call. Archives its fields under their own names, userData excepted.
class APIResponse : public base::Archivable {
 public:
  std::string className() const override { return "APIResponse"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<APIResponse> initWithCoder(base::KeyedUnarchiver& coder);
  // Lets archives name the class (once).
  static void registerClass();

  int32_t detailRetCode = 0;
  int32_t retCode = 0;  // 0 success, 1 failure
  int32_t seq = 0;
  std::optional<std::string> errorMsg;
  std::shared_ptr<base::Dictionary> jsonResponse;
  std::optional<std::string> message;  // the raw reply as text
  base::Value userData;
};

// What APIBase and the CGI request records ask of the login facade.
class RezevazOAuthLink {
 public:
  virtual ~RezevazOAuthLink() = default;
  // Whether the facade takes the call's reply after starting an incremental authorisation of these
  // permissions; NO withholds the response.
  virtual bool rezevazNeedPerformIncrAuth(const std::vector<std::string>& permissions) = 0;
  // Whether the facade takes the reply of a call whose token the server no longer accepts (ret
  // kAPIBaseTokenExpiredRet or kAPIBaseTokenRevokedRet) after starting a re-authorisation; NO withholds the
  // response.
  virtual bool rezevazNeedPerformReAuth() { return true; }
  // Drops the call of that sequence (decimal text) from the facade's table.
  virtual void deleteAPIRequestBySeq(const std::string& seq) = 0;
  // Cancels the call whose request key is that text.
  virtual void cancelWithRequestKey(const std::string& key) = 0;
};

class TCAPIRequest;

// Progress of the call's exchange; every call is optional.
class APIBaseDelegate {
 public:
  virtual ~APIBaseDelegate() = default;
  virtual void apiBaseDidSendBodyData(class APIBase& /*api*/, long long /*bytesWritten*/,
                                      long long /*totalBytesWritten*/,
                                      long long /*totalBytesExpectedToWrite*/) {}
  virtual void apiBaseDidWriteData(class APIBase& /*api*/, long long /*bytesWritten*/,
                                   long long /*totalBytesWritten*/, long long /*expectedTotalBytes*/) {}
};

class APIBase : public RezevazRequestDelegate, public std::enable_shared_from_this<APIBase> {
 public:
  using Callback = std::function<void(const std::shared_ptr<APIResponse>&)>;
  static constexpr int32_t kMaxTries = 3;

  // A call with the next sequence number; one try. `callback` may be empty (nothing is delivered).
  static std::shared_ptr<APIBase> create(Callback callback, std::string httpMethod, base::Value userData = {},
                                         std::weak_ptr<APIBaseDelegate> delegate = {});
  ~APIBase() override;

  // Adds 1 to the process-wide counter and returns the new value (the first call gives 1).
  static int32_t getApiBaseSeq();

  // Starts the call on `params` (changed in place, see above); returns the new request.
  std::shared_ptr<RezevazRequest> openUrl(const std::string& url, const std::optional<std::string>& token,
                                          const std::optional<std::string>& openId,
                                          const std::optional<std::string>& appId,
                                          const std::shared_ptr<base::Dictionary>& params);
  // The same with "skey" and "uin" in place of the token and open id.
  std::shared_ptr<RezevazRequest> openUrlBySkey(const std::string& url,
                                                const std::optional<std::string>& skey,
                                                const std::optional<std::string>& uin,
                                                const std::optional<std::string>& appId,
                                                const std::shared_ptr<base::Dictionary>& params);
  void cancel();

  // The permission an incremental authorisation asks for: the URL trimmed of "/" and white space,
  // after its last "/"; none when nothing is left.
  static std::optional<std::string> permissionName(const std::string& url);

  int32_t seq() const { return seq_; }
  const std::string& httpMethod() const { return httpMethod_; }
  int32_t needTriedCounts() const { return needTriedCounts_; }
  void setNeedTriedCounts(int32_t n) { needTriedCounts_ = n > kMaxTries ? kMaxTries : n; }
  int32_t hasTriedCounts() const { return hasTriedCounts_; }
  const base::Value& userData() const { return userData_; }
  const std::shared_ptr<RezevazRequest>& request() const { return request_; }
  const std::shared_ptr<TCAPIRequest>& cgiRequest() const { return cgiRequest_; }
  void setCgiRequest(std::shared_ptr<TCAPIRequest> request) { cgiRequest_ = std::move(request); }
  // The call's record stops naming its owner (the table of calls that drops this call) and key.
  void releaseCgiRecord();
  // The login facade this call belongs to (not kept).
  void setOAuth(std::weak_ptr<RezevazOAuthLink> facade) { facade_ = std::move(facade); }
  bool allowProgress() const { return allowProgress_; }
  void setAllowProgress(bool allow) { allowProgress_ = allow; }

 private:
  APIBase(Callback callback, std::string httpMethod, base::Value userData,
          std::weak_ptr<APIBaseDelegate> delegate);
  std::shared_ptr<RezevazRequest> start(const std::string& url,
                                        const std::shared_ptr<base::Dictionary>& params);
  void retry();
  void deliver(const std::shared_ptr<APIResponse>& response);
  void detachCgiRequest();
  // `params` (or a new dictionary) with the "userData" entry taken out into userData() and the
  // parameters every call carries added.
  std::shared_ptr<base::Dictionary> callParams(const std::shared_ptr<base::Dictionary>& params,
                                               const std::optional<std::string>& appId);

  void requestDidLoad(RezevazRequest& request, const base::Value& result, const base::Data& data) override;
  void requestDidFailWithError(RezevazRequest& request, const base::ErrorPtr& error) override;
  void requestDidSendBodyData(RezevazRequest& request, long long bytesWritten, long long totalBytesWritten,
                              long long totalBytesExpectedToWrite) override;
  void requestDidWriteData(RezevazRequest& request, long long bytesWritten, long long totalBytesWritten,
                           long long expectedTotalBytes) override;

  std::shared_ptr<RezevazRequest> request_;
  std::string httpMethod_;
  Callback callback_;
  int32_t seq_ = 0;
  std::weak_ptr<APIBaseDelegate> delegate_;
  base::Value userData_;
  std::shared_ptr<TCAPIRequest> cgiRequest_;
  int32_t needTriedCounts_ = 1;
  int32_t hasTriedCounts_ = 0;
  bool allowProgress_ = false;
  std::weak_ptr<RezevazOAuthLink> facade_;
};
