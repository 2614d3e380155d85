#pragma once
// RezevazRequest: one HTTP exchange of the QQ kits over the platform's URL connection: a GET with a
// query, or a POST with a form body (a multipart one when a parameter holds data), the reply read as
// UTF-8 text (GB 18030 when it is not UTF-8), decoded as JSON and reported to a delegate.
//
// Wire form: User-Agent "ZivavirOvidiro", a 60 s time-out, nothing cached; with non-empty "skey" and
// "uin" parameters the header "Cookie: _uin=U;_oskey=S;uin=U;skey=S;"; each extra header of
// httpHeaders(). A GET appends the parameters (data values left out) after "?" (or "&" when the URL
// has a query; an empty set still appends the separator), keys and values escaped by the query
// escape set; image and data values are left out. A POST of texts only sends them the same way as
// its body, with no Content-Type; one image or data value (an image is a ui::imageValue) makes the
// whole body multipart (boundary kRezevazMultipartBoundary; the "filename" text names the file parts,
// else "picture"; an image goes as JPEG at quality 0.4, data as it is, each labelled image/jpeg; a
// quote or line break in a part's name or file name goes percent-encoded).
//
// Reply decoding (parseJsonResponse): "true" gives {"result": "true"}; "false" an error 10000 whose
// user info is {"error_msg": "This operation can not be completed"}; otherwise the text is JSON: an
// array is the result; a dictionary with "error" gives an error 10000 and one with "error_code" an
// error of that code (user info the dictionary, no result); any other dictionary is the result, and
// "error_msg" or "error_reason" in it also sets an error 10000. Errors are of the domain
// "rezevazErrDomain"; any error ends the request with didFailWithError. Text that is not JSON gives
// a null result and no error. A reply in a content coding (its "Content-Encoding" other than
// identity) that the request's Accept-Encoding does not name is not read and fails with
// kRezevazErrorReplyEncoded; one in a coding the request offered reaches the delegate as it came
// (requestDidReceiveResponse tells the coding), for it to inflate within its own bound.
//
// A request whose parameters hold a token (or an skey) goes only over TLS: connect() to a plain-http URL
// sends nothing and fails (from the run loop, as a connection does) with kNetworkErrorDomain
// kURLErrorSecureConnectionFailed.
//
// Bounds: a reply longer than maxReplyBytes() (kRezevazMaxReplyBytes unless set; its declared length
// is checked first) ends the request with kRezevazErrorReplyTooLarge. The connection's time-out is an
// idle one; on top of it (the connection's whole-response deadline) the reply must be whole within the
// request's time-out of the last body byte going out (of the start for a request without a body), else the
// request fails with kNetworkErrorDomain -1001, so a server sending a byte now and then cannot hold it for
// ever.
//
// The request keeps itself alive while it loads, so a fire-and-forget report needs no owner; the
// delegate is held weakly. cancel() stops the exchange and clears the delegate (loading() stays true
// until the next connect or the request's end); destroying it cancels.
//
// Main thread only (the thread whose run loop delivers the connection's callbacks).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "platform/base/error_list.h"
#include "platform/net/http_message.h"
#include "platform/net/url_connection.h"

inline constexpr const char* kRezevazErrorDomain = "rezevazErrDomain";
inline constexpr const char* kRezevazUserAgent = "ZivavirOvidiro";
inline constexpr const char* kRezevazMultipartBoundary = "od2ER5ioefd682HE14eh2n82n9M7rEu2nH85XQY1";
inline constexpr double kRezevazRequestTimeout = 60;
// Far above any Open API answer.
inline constexpr size_t kRezevazMaxReplyBytes = 4 * 1024 * 1024;

#define LW_REZEVAZ_ERRORS(X)                                                                         \
  /* A login answer came back with a token but without a usable one or without a usable expiry       \
     date (a negative "expires_in"). */                                                              \
  X(kRezevazErrorNoUsableToken, 0, "The login answer holds no usable access token.")                 \
  /* The reply was "false", or a JSON object naming an error ("error", "error_msg", "error_reason"). \
     A reply with "error_code" takes that number instead. */                                         \
  X(kRezevazErrorOperationFailed, 10000, "This operation can not be completed")                      \
  /* The reply was longer than the request reads (maxReplyBytes). */                                 \
  X(kRezevazErrorReplyTooLarge, 10001, "The reply is too large")                                     \
  /* The reply came in a content coding (gzip...) the request never offered: it is not read. */      \
  X(kRezevazErrorReplyEncoded, 10002, "The reply is in a coding the request did not offer")
enum RezevazErrorCode : long { LW_REZEVAZ_ERRORS(LW_ERROR_ENUMERATOR) };
// A server's own "error_code" is a number outside the list; to_string() names it "RezevazErrorCode(n)".
LW_ERROR_CODES(RezevazErrorCode, kRezevazErrorCodes, LW_REZEVAZ_ERRORS)
LW_ERROR_DOMAIN(kRezevazErrorCodes, kRezevazErrorDomain)

class RezevazRequest;

// Every call is optional; the default does nothing.
class RezevazRequestDelegate {
 public:
  virtual ~RezevazRequestDelegate() = default;
  virtual void requestLoading(RezevazRequest& /*request*/) {}
  virtual void requestDidReceiveResponse(RezevazRequest& /*request*/, const net::HTTPMessage& /*response*/) {}
  virtual void requestDidLoadRawResponse(RezevazRequest& /*request*/, const base::Data& /*data*/) {}
  // Whether the delegate takes the decoded reply (didLoad or didFailWithError after a reply); when
  // not, a reply ends at didLoadRawResponse.
  virtual bool wantsDecodedReply() const { return true; }
  virtual void requestDidLoad(RezevazRequest& /*request*/, const base::Value& /*result*/,
                              const base::Data& /*data*/) {}
  virtual void requestDidFailWithError(RezevazRequest& /*request*/, const base::ErrorPtr& /*error*/) {}
  // Each step of the body going out: its size, the bytes so far and the body's size. Nothing for a
  // request without a body.
  virtual void requestDidSendBodyData(RezevazRequest& /*request*/, long long /*bytesWritten*/,
                                      long long /*totalBytesWritten*/,
                                      long long /*totalBytesExpectedToWrite*/) {}
  // Each body chunk: its size, the bytes so far and the expected total (-1 when unknown).
  virtual void requestDidWriteData(RezevazRequest& /*request*/, long long /*bytesWritten*/,
                                   long long /*totalBytesWritten*/, long long /*expectedTotalBytes*/) {}
};

class RezevazRequest : public std::enable_shared_from_this<RezevazRequest>,
                       private net::URLConnectionDelegate {
 public:
  // A new request whose params() hold a copy of `params` (none: empty); not started.
  static std::shared_ptr<RezevazRequest> getRequestWithParams(const base::Dictionary* params,
                                                              std::string httpMethod,
                                                              std::weak_ptr<RezevazRequestDelegate> delegate,
                                                              std::string url);
  ~RezevazRequest() override;
  RezevazRequest(const RezevazRequest&) = delete;
  RezevazRequest& operator=(const RezevazRequest&) = delete;

  // The GET URL: `url`, "?" (or "&" after a query) and the pairs (image and data values left out).
  static std::string serializeURL(const std::string& url, const base::Dictionary* params,
                                  const std::string& httpMethod = "GET");

  // The request that connect() sends (URL, method, headers, body); none when the URL does not parse
  // (connect then fails with kNetworkErrorDomain -1002).
  std::optional<net::URLRequest> makeURLRequest() const;
  // Whether a parameter holds a token or a sign-in code (base::isSecretField with SecretScope::SignIn:
  // "access_token", "pay_token", ..., or the "skey" an skey session signs in with): connect() then sends
  // it only over TLS (net::mayCarrySecret).
  bool carriesToken() const;
  void connect();
  // Tells the delegate requestLoading and sends `request` as it is (the storage steps of the cloud
  // requests build their own); the reply is handled as connect()'s.
  void connectWithRequest(net::URLRequest request);
  void cancel();
  bool loading() const { return connection_ != nullptr; }

  struct Reply {
    base::Value result;    // nil when the text was not JSON, or on error
    base::ErrorPtr error;  // of kRezevazErrorDomain
  };
  // The decoding rules above, over the reply's bytes.
  static Reply parseJsonResponse(const base::Data& data);
  // The reply's bytes as text: UTF-8, else GB 18030; none when they are neither.
  static std::optional<std::string> replyText(std::string_view bytes);

  std::shared_ptr<RezevazRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RezevazRequestDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::string& url() const { return url_; }
  const std::string& httpMethod() const { return httpMethod_; }
  // Mutable, insertion-ordered; values are texts, or images (ui::imageValue) and data (file parts).
  const std::shared_ptr<base::Dictionary>& params() const { return params_; }
  const std::shared_ptr<base::Dictionary>& httpHeaders() const { return httpHeaders_; }
  const base::Data& responseText() const { return responseText_; }
  size_t maxReplyBytes() const { return maxReplyBytes_; }
  void setMaxReplyBytes(size_t bytes) { maxReplyBytes_ = bytes; }

 private:
  RezevazRequest(std::string url, std::string httpMethod, std::weak_ptr<RezevazRequestDelegate> delegate);
  std::string multipartBody() const;
  void start(net::URLRequest request);
  void handleResponseData(const base::Data& data);
  void finished();

  void connectionDidReceiveResponse(net::URLConnection& connection,
                                    const net::HTTPMessage& response) override;
  void connectionDidReceiveData(net::URLConnection& connection, std::string_view data) override;
  void connectionDidSendBodyData(net::URLConnection& connection, int64_t bytesWritten,
                                 int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite) override;
  void connectionDidFinishLoading(net::URLConnection& connection) override;
  void connectionDidFailWithError(net::URLConnection& connection, const base::ErrorPtr& error) override;

  std::weak_ptr<RezevazRequestDelegate> delegate_;
  std::string url_;
  std::string httpMethod_;
  std::shared_ptr<base::Dictionary> params_;
  uint64_t refusal_ = 0;  // the refused connect whose failure is still to be reported
  std::shared_ptr<net::URLConnection> connection_;
  std::string buffer_;
  base::Data responseText_;
  long long expectedLength_ = -1;
  bool replyEncoded_ = false;
  std::vector<std::string> offeredCodings_;  // what the sent request's Accept-Encoding names
  size_t maxReplyBytes_ = kRezevazMaxReplyBytes;
  std::shared_ptr<base::Dictionary> httpHeaders_;
  std::shared_ptr<RezevazRequest> self_;  // alive while loading
};
