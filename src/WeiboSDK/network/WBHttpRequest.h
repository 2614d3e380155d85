#pragma once
// WBHttpRequest: the Weibo kit's HTTP client. Every call the kit makes to the Weibo servers goes
// through it. It turns a URL, a method and parameters into one request over the platform's URL
// connection, adds the kit's own parameters ("aid", "oauth_timestamp") and, on calls that carry a
// token, the short signature "oauth_sign", and reports in one of two styles:
//   - delegate: a weakly held WBHttpRequestDelegate hears the head, then the bytes and their text (or
//     the failure); a `tag` tells one delegate's requests apart;
//   - completion: a handler gets the parsed JSON reply (a reply {"error":..,"error_code":..} becomes
//     an error whose domain is the error text) on the queue given (the main queue when none).
//
// Parameters are an ordered dictionary: a string is a text parameter, a base::Data or a WBHttpImage a
// file parameter. Text parameters go into the query for every method (values escaped, keys as they
// are); a POST also carries them, and the files, in a multipart body. The guest forms store the token
// as the "SUB" cookie of the configured cookie domain instead of sending "access_token".
//
// The signing salt comes from the settings (kWeiboSignSaltSetting). Log lines (debug mode only) never
// show a token, the aid, the sub, the key hash, a phone number or a code: their values are masked.
//
// A reply is read up to kWBHttpMaxReplyBytes (after inflating a gzip body, which inflates no further
// than its bytes allow: base::inflatedBytesAllowed); a longer one, as sent or once inflated, ends the
// request with kWBHttpReplyTooLarge, a gzip body that is damaged or cut with
// kWBHttpReplyUndecodable, both styles alike. The time-out bounds the whole request, not only a silence: a
// server still sending when it passes fails the request with kNetworkErrorDomain kURLErrorTimedOut.
// While the kit's set-up stands refused (WBSDKKitState::setupRefusal) every request fails on the next
// turn of the loop with kWBHttpKitNotSetUp, whose description is the refusal; nothing goes out.
//
// A request starts in its constructor; while it runs it keeps itself alive. Main thread (delegate
// calls arrive on the main run loop); after disconnect() nothing more is called.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "platform/base/error_list.h"
#include "platform/base/operation_queue.h"
#include "platform/net/http_message.h"
#include "platform/ui/image.h"

class WBHttpRequest;

class WBHttpRequestDelegate {
 public:
  virtual ~WBHttpRequestDelegate() = default;
  virtual void requestDidReceiveResponse(WBHttpRequest& /*request*/, const net::HTTPMessage& /*response*/) {}
  virtual void requestDidFailWithError(WBHttpRequest& /*request*/, const base::ErrorPtr& /*error*/) {}
  virtual void requestDidFinishLoadingWithDataResult(WBHttpRequest& /*request*/, const base::Data& /*data*/) {
  }
  // The reply as UTF-8 text; none when the bytes are not UTF-8.
  virtual void requestDidFinishLoadingWithResult(WBHttpRequest& /*request*/,
                                                 const std::optional<std::string>& /*result*/) {}
  // The target of a redirect the request does not follow (requestWithURLNotFollowingRedirects); the
  // redirect itself then arrives as the response.
  virtual void requestDidReciveRedirectResponseWithURI(WBHttpRequest& /*request*/,
                                                       const std::string& /*uri*/) {}
};

// An image file parameter, sent as PNG.
class WBHttpImage : public base::Object {
 public:
  explicit WBHttpImage(ui::ImagePtr image) : image(std::move(image)) {}
  std::string className() const override { return "UIImage"; }
  ui::ImagePtr image;
};

inline constexpr const char* kWBHttpRequestBoundary = "293iosfksdfkiowjksdf31jsiuwq003s02dsaffafass3qw";
inline constexpr double kWBHttpRequestTimeout = 180;
inline constexpr size_t kWBHttpMaxReplyBytes = 4 * 1024 * 1024;

// The domain of the request's own errors about a reply.
inline constexpr const char* kWBHttpRequestErrorDomain = "WBHttpRequestErrorDomain";
#define LW_WBHTTP_REQUEST_ERRORS(X)                                                                \
  /* The reply, as sent or inflated from a gzip body, is longer than the kit reads. */             \
  X(kWBHttpReplyTooLarge, 1, "The reply is larger than the kit reads.")                            \
  /* The reply says it is gzip, and its body is damaged or cut (within the bound). */              \
  X(kWBHttpReplyUndecodable, 2, "The reply's gzip body cannot be decoded.")                        \
  /* The kit's set-up refused a setting (WBSDKKitState::setupRefusal): nothing is sent, and the */ \
  /* error's description is the refusal, which names the setting. */                               \
  X(kWBHttpKitNotSetUp, 3, "The kit refused a setting when it was set up.")
enum WBHttpRequestErrorCode : long { LW_WBHTTP_REQUEST_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(WBHttpRequestErrorCode, kWBHttpRequestErrorCodes, LW_WBHTTP_REQUEST_ERRORS)
LW_ERROR_DOMAIN(kWBHttpRequestErrorCodes, kWBHttpRequestErrorDomain)

class WBHttpRequest : public std::enable_shared_from_this<WBHttpRequest> {
 public:
  using Params = std::shared_ptr<base::Dictionary>;
  using CompletionHandler =
      std::function<void(WBHttpRequest& request, const base::Value& result, const base::ErrorPtr& error)>;

  // Designated forms: store, then start. `params` is copied.
  static std::shared_ptr<WBHttpRequest> createWithDelegate(std::string url, std::string httpMethod,
                                                           Params params,
                                                           std::weak_ptr<WBHttpRequestDelegate> delegate,
                                                           std::string tag);
  static std::shared_ptr<WBHttpRequest> createWithQueue(std::string url, std::string httpMethod,
                                                        Params params, base::OperationQueue* queue,
                                                        CompletionHandler handler);

  // A request that sends `body` as it is (the text parameters still go into the query, unsigned), with
  // extra header fields and its own time-out; completion style.
  static std::shared_ptr<WBHttpRequest> createWithBody(
      std::string url, std::string httpMethod, Params params, std::string body,
      std::vector<std::pair<std::string, std::string>> headers, double timeoutInterval,
      base::OperationQueue* queue, CompletionHandler handler);

  // Complete and sign the parameters, then the designated forms.
  static std::shared_ptr<WBHttpRequest> requestWithURL(std::string url, std::string httpMethod, Params params,
                                                       std::weak_ptr<WBHttpRequestDelegate> delegate,
                                                       std::string tag);
  static std::shared_ptr<WBHttpRequest> requestWithURL(std::string url, std::string httpMethod, Params params,
                                                       base::OperationQueue* queue,
                                                       CompletionHandler handler);
  // The delegate form that does not follow a redirect: its target goes to the delegate's
  // requestDidReciveRedirectResponseWithURI first. Every other request follows redirects.
  static std::shared_ptr<WBHttpRequest> requestWithURLNotFollowingRedirects(
      std::string url, std::string httpMethod, Params params, std::weak_ptr<WBHttpRequestDelegate> delegate,
      std::string tag);
  // Token forms: a guest's token becomes the "SUB" cookie; anyone else's the "access_token" parameter.
  static std::shared_ptr<WBHttpRequest> requestWithAccessToken(const std::optional<std::string>& accessToken,
                                                               std::string url, std::string httpMethod,
                                                               Params params,
                                                               std::weak_ptr<WBHttpRequestDelegate> delegate,
                                                               std::string tag, bool isGuest = false);
  static std::shared_ptr<WBHttpRequest> requestWithAccessToken(const std::optional<std::string>& accessToken,
                                                               std::string url, std::string httpMethod,
                                                               Params params, base::OperationQueue* queue,
                                                               CompletionHandler handler,
                                                               bool isGuest = false);

  // The parameters with "aid" (when the kit has one), "oauth_timestamp" (whole seconds of `now`) and,
  // with a token ("refresh_token" over "phone" over "access_token") and a registered app key,
  // "oauth_sign". The caller's dictionary is not changed.
  static Params completeAndSign(const Params& params);
  static Params completeAndSign(const Params& params, const std::optional<std::string>& aid,
                                const std::optional<std::string>& appKey, const std::string& salt,
                                double now);
  // The 7 hexadecimal digits of "oauth_sign" for S = [aid] token appKey salt timestamp.
  static std::string oauthSign(const std::optional<std::string>& aid, const std::string& token,
                               const std::string& appKey, const std::string& salt,
                               const std::string& timestamp);
  // The URL with the text parameters after "?" (or "&" when it has a query already).
  static std::string serializeURL(const std::string& url, const base::Dictionary& params,
                                  const std::string& httpMethod);
  // The URL as the log shows it: the values of tokens, aid, sub and phone masked.
  static std::string loggableURL(const std::string& url);
  // How the completion style reads a reply's bytes: the JSON value; for an object with "error", nil
  // and *error (domain the error text, code its "error_code", user info the object).
  static base::Value completionResult(std::string_view bytes, base::ErrorPtr* error);
  // Deletes the "SUB" cookies of the guest cookie domain.
  static void cleanSubCookies();

  virtual ~WBHttpRequest();
  WBHttpRequest(const WBHttpRequest&) = delete;
  WBHttpRequest& operator=(const WBHttpRequest&) = delete;

  // The POST body; *hasRawData tells whether it carries a file part.
  std::string postBodyHasRawData(bool* hasRawData) const;
  // Drops the reply, cancels the connection; nothing more is called.
  void disconnect();

  const std::string& url() const { return url_; }
  const std::string& httpMethod() const { return httpMethod_; }
  const base::Dictionary& params() const { return *params_; }
  const std::string& tag() const { return tag_; }

 protected:
  // Hook for subclasses: headers added after method, body and content type, before the start.
  virtual void setHttpHeaderForRequest(std::vector<std::pair<std::string, std::string>>& /*headers*/) {}
  // Hooks for requests of their own kind (the share composer's upload): the address the request goes
  // to (the URL with its text parameters by default), and whether a POST body always goes out as
  // multipart (by default only when it carries a file).
  virtual std::string requestTarget() const { return serializeURL(url_, *params_, httpMethod_); }
  virtual bool sendsMultipartAlways() const { return false; }
  // For subclasses: store, then start in the delegate style.
  WBHttpRequest(std::string url, std::string httpMethod, Params params);
  void startWithDelegate(std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag);

 private:
  struct Connection;
  void connect();
  void connectOnQueue(base::OperationQueue* queue, CompletionHandler handler);
  void start(bool delegateStyle);

  std::string url_, httpMethod_, tag_;
  Params params_;
  std::optional<std::string> body_;  // sent as it is instead of the multipart body
  std::vector<std::pair<std::string, std::string>> headers_;
  double timeoutInterval_ = kWBHttpRequestTimeout;
  std::weak_ptr<WBHttpRequestDelegate> delegate_;
  bool followsRedirects_ = true;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<WBHttpRequest> self_;  // alive while running
};

// The kit's stricter percent-escaping of a string (nothing in the kit calls it). Besides every
// character that is never legal in a URL, it escapes the 23 characters U+FFFC, "=,!$&'()*+;@?", line
// feed, the double quote, "<>#", tab, space and ":/"; a "%" stays, so escaped text is not escaped
// twice. Pure functions, any thread.
namespace WeiboEncode {

// The text's characters in `encoding` (an ICU converter name, as base::convertText takes), each byte
// of an escaped character as %XX (upper-case hex); none when the text is not UTF-8, the encoding is
// unknown or cannot write one of its characters.
std::optional<std::string> wbsdk_URLEncodedStringWithCFStringEncoding(std::string_view text,
                                                                      const char* encoding);
// The same in UTF-8 (the text's own bytes: one that is not UTF-8 is escaped like any other).
std::string wbsdk_URLEncodedString(std::string_view text);

}  // namespace WeiboEncode
