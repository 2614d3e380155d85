#pragma once
// net::URLConnection: one request (a GET unless the request says otherwise) whose response arrives
// piece by piece at a delegate, as the phone's URL connection delivers it: the response head, then
// every body chunk as it comes off the socket, then the end or a failure. For a whole resource in one
// callback use net::fetch; for full control of the exchange use net::ReadStream.
//
// The connection starts at once on the calling thread's run loop (all common modes), and every
// delegate call happens there, in this order: didSendBodyData as the request's body goes out (only
// for a request with a body), didReceiveResponse once, didReceiveData for each chunk, then exactly
// one of didFinishLoading or didFailWithError. After cancel() or once the connection is destroyed
// nothing more is called.
//
// Redirects: unless the request follows redirects, a 30x arrives as the response. When it does, a
// redirect (net::RedirectChain: 301, 302, 303, 307 or 308 with a "Location"; a 301, 302 or 303 after a
// POST becomes a GET without a body) is first offered to the delegate's willSendRequest with the next
// request: answering true sends it, false delivers the 30x as the response. The next request leaves out
// "Authorization", "Proxy-Authorization" and "Cookie" when it goes to another scheme, host or port, and the
// request's originBoundHeaders when it goes to none of boundOrigins. More than kMaxRedirects redirects fail
// with kNetworkErrorDomain -1007.
//
// Cookies: a request that handles cookies sends those of the shared store for its URL (on every hop)
// and stores the ones each response sets.
//
// Time-out: the request's timeoutInterval is an idle time-out; when that long passes without a byte
// of the request body going out or of the response arriving, the connection fails with
// kNetworkErrorDomain -1001.
//
// Reply bounds (both off unless the request sets them): a response whose declared "Content-Length"
// is above maxResponseBytes fails right after it is delivered, before any of its body, and one whose
// body grows past it fails once the byte past it arrives (nothing of that chunk is delivered), both
// with kNetworkErrorDomain -1103
// (kURLErrorDataLengthExceedsMaximum). responseDeadline bounds the whole exchange beside the idle
// time-out: the response must be whole within that many seconds, however steadily its bytes come, else
// the connection fails with kNetworkErrorDomain -1001. It counts from the start (across redirects), or,
// when deadlineFromBodySent is set, from the request body's last byte going out (each step of the body
// going out starts it again).
//
// Authentication challenges: a 401 with "WWW-Authenticate" (or a 407 with "Proxy-Authenticate") is
// first offered to the delegate as a challenge. Until the delegate answers it nothing is delivered
// (the time-out still runs). continueWithoutCredential() goes on: the 401/407 arrives as the response
// with its body. The default handling of a delegate that does not override the challenge call is to
// continue without a credential at once.
//
// The connection keeps itself alive while it runs; the delegate is held weakly (a delegate that is
// gone ends nothing: the connection runs on to its end silently unless cancelled).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/timer.h"
#include "platform/base/url.h"
#include "platform/net/http_message.h"
#include "platform/net/redirect.h"

namespace net {

class ReadStream;
class URLConnection;

struct URLRequest {
  base::URL url;
  std::string method = "GET";
  std::string body = {};
  double timeoutInterval = 60;  // seconds without any byte going out or arriving; 0: none
  // The cache policy number (0: the protocol's default). Nothing is cached by this connection.
  int cachePolicy = 0;
  std::vector<std::pair<std::string, std::string>> headers = {};
  bool followsRedirects = false;
  bool handlesCookies = false;
  // Header names sent only to the origins in boundOrigins ("scheme://host[:port]" entries; see
  // originMatches).
  std::vector<std::string> originBoundHeaders = {};
  std::vector<std::string> boundOrigins = {};
  // Signs each send anew: called before every send (the first, each redirect hop) to one of
  // boundOrigins with the send's header fields, which it edits (a signature made for this send alone,
  // so no two sends carry one nonce). Once a hop left the bound origins it is not called again, not
  // even for a hop that leads back: that hop was chosen elsewhere (the request of a hop off them, as
  // the delegate is told of it, holds no signer). Called on the connection's loop.
  std::function<void(const base::URL& url, std::vector<std::pair<std::string, std::string>>& headers)>
      signer = nullptr;
  // The reply bounds (see above); 0: none.
  uint64_t maxResponseBytes = 0;
  double responseDeadline = 0;
  bool deadlineFromBodySent = false;

  // Whether `url` may receive originBoundHeaders.
  bool isBoundOrigin(const base::URL& url) const;
};

// Whether `error` is the failure of a response longer than its request's maxResponseBytes.
bool isResponseTooLarge(const base::ErrorPtr& error);

// Whether the URL is of the same origin (base::sameOrigin: scheme, host and port) as one of `origins`,
// each a URL text whose path, query and user part do not count ("http://h:8081", "https://h/"). An
// entry that is no URL or has no host matches nothing.
bool originMatches(const std::vector<std::string>& origins, const base::URL& url);

// The one answer to "may this address carry a secret" (the app's identity headers, an access token, a
// sign-in code, in the address or in the body sent to it) and "may a page at this address be trusted to
// act": only over TLS, an "https" URL with a host. Plain http never may, whatever the host: the network
// reads and answers it as it likes.
bool mayCarrySecret(const base::URL& url);
bool mayCarrySecret(std::string_view url);
// Which fields of an address are secret, by the one list of secret names (base::kSecretFields). Tokens
// (base::SecretKind::Token) are, in any address. A sign-in code or a session key (SignInCode: "code",
// "skey") is only in the addresses of a kit's sign-in pages, the only ones that carry them: elsewhere a
// "code" is a plain page's own (an item's, a coupon's).
enum class SecretFields { Tokens, TokensAndSignInCodes };
// Whether an address's query or fragment holds a secret field of `fields` (names in any case, split at
// "&", ";", "?" and "!" as the readers at either end may split them). Such an address goes out only
// where mayCarrySecret says so.
bool addressCarriesSecret(std::string_view address, SecretFields fields);
// The one refusal of a setting that must name an https URL, for a kit's or the app's set-up: none when
// `value` may carry a secret, else the message that names the setting and its value, ending in `why`
// (what the setting's address is for).
std::optional<std::string> refuseClearSetting(std::string_view key, std::string_view value,
                                              std::string_view why);

// A challenge the delegate answers once; later answers are ignored.
class AuthenticationChallenge {
 public:
  explicit AuthenticationChallenge(std::weak_ptr<URLConnection> connection, ResponsePtr response)
      : connection_(std::move(connection)), response_(std::move(response)) {}
  // The 401 or 407 response that asked for a credential.
  const ResponsePtr& failureResponse() const { return response_; }
  // Goes on without a credential: the failure response is delivered as the response.
  void continueWithoutCredential();

 private:
  std::weak_ptr<URLConnection> connection_;
  ResponsePtr response_;
};

class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;
  virtual void connectionDidReceiveResponse(URLConnection& /*connection*/, const HTTPMessage& /*response*/) {}
  virtual void connectionDidReceiveData(URLConnection& /*connection*/, std::string_view /*data*/) {}
  // Body bytes went out: this step's count, the count so far on this hop and the body's size; the
  // last step of a body sent whole ends at its size.
  virtual void connectionDidSendBodyData(URLConnection& /*connection*/, int64_t /*bytesWritten*/,
                                         int64_t /*totalBytesWritten*/,
                                         int64_t /*totalBytesExpectedToWrite*/) {}
  virtual void connectionDidFinishLoading(URLConnection& /*connection*/) {}
  virtual void connectionDidFailWithError(URLConnection& /*connection*/, const base::ErrorPtr& /*error*/) {}
  // A redirect the connection is about to follow (see above); `request` may be changed.
  virtual bool connectionWillSendRequest(URLConnection& /*connection*/, URLRequest& /*request*/,
                                         const HTTPMessage& /*redirectResponse*/) {
    return true;
  }
  // The default handling: continue without a credential.
  virtual void connectionWillSendRequestForAuthenticationChallenge(
      URLConnection& /*connection*/, const std::shared_ptr<AuthenticationChallenge>& challenge) {
    challenge->continueWithoutCredential();
  }
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  static constexpr int kMaxRedirects = 16;

  // Starts the GET now (see above). A URL that is not http or https fails through the delegate.
  static std::shared_ptr<URLConnection> start(URLRequest request,
                                              std::weak_ptr<URLConnectionDelegate> delegate);
  ~URLConnection();
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  // Stops the exchange; the delegate hears nothing more. Safe to call more than once and from a
  // delegate call.
  void cancel();
  // The request being sent (after redirects, the last one).
  const URLRequest& request() const { return request_; }
  // The request made to follow `response` (a redirect with a "Location"); none when it is none.
  static std::optional<URLRequest> redirectRequest(const URLRequest& request, const HTTPMessage& response);

  URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate);

 private:
  friend class AuthenticationChallenge;
  void begin();
  // Offers a redirect to the delegate and follows it; false when the response is to be delivered.
  bool followRedirect(const ResponsePtr& head);
  // `request` sent on to the hop's URL (method, body and the headers that may not follow).
  static URLRequest requestForHop(const URLRequest& request, const RedirectHop& hop);
  void onEvent(unsigned event);
  void deliverResponse();
  void reportBytesSent();
  void drain();
  void answeredChallenge();
  void restartTimer();
  // (Re)starts the whole-response deadline, when the request has one.
  void armDeadline();
  void finish(const base::ErrorPtr& error);
  void cleanup();

  URLRequest request_;
  std::weak_ptr<URLConnectionDelegate> delegate_;
  std::shared_ptr<URLConnection> self_;  // alive while running
  std::shared_ptr<ReadStream> stream_;
  std::shared_ptr<base::Timer> timer_;
  std::shared_ptr<base::Timer> deadline_;
  uint64_t bytesReceived_ = 0;  // of the delivered response's body
  bool responseDelivered_ = false;
  bool awaitingChallenge_ = false;
  bool endSeen_ = false;
  RedirectChain redirects_{kMaxRedirects};
  bool cookiesStored_ = false;
  // A hop left the request's bound origins: no send after it is signed.
  bool leftBoundOrigins_ = false;
  uint64_t bytesSentReported_ = 0;  // of the current hop's body
};

}  // namespace net
