#pragma once
// net::URLConnection: one GET whose response arrives piece by piece at a delegate, as the phone's URL
// connection delivers it: the response head, then every body chunk as it comes off the socket, then
// the end or a failure. For a whole resource in one callback use net::fetch; for full control of the
// exchange use net::ReadStream.
//
// The connection starts at once on the calling thread's run loop (all common modes), and every
// delegate call happens there, in this order: didReceiveResponse once, didReceiveData for each chunk,
// then exactly one of didFinishLoading or didFailWithError. After cancel() or once the connection is
// destroyed nothing more is called. Redirects are not followed: a 30x arrives as the response.
//
// Time-out: the request's timeoutInterval is an idle time-out; when that long passes without the head
// or a body byte arriving, the connection fails with kNetworkErrorDomain -1001.
//
// Authentication challenges: a 401 with "WWW-Authenticate" (or a 407 with "Proxy-Authenticate") is
// first offered to the delegate as a challenge. Until the delegate answers it nothing is delivered
// (the time-out still runs). continueWithoutCredential() goes on: the 401/407 arrives as the response
// with its body. The default handling of a delegate that does not override the challenge call is to
// continue without a credential at once.
//
// The connection keeps itself alive while it runs; the delegate is held weakly (a delegate that is
// gone ends nothing: the connection runs on to its end silently unless cancelled).

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/timer.h"
#include "platform/base/url.h"
#include "platform/net/http_message.h"

namespace net {

class ReadStream;
class URLConnection;

struct URLRequest {
  base::URL url;
  double timeoutInterval = 60;  // seconds without any byte arriving; 0: none
  // The cache policy number (0: the protocol's default). Nothing is cached by this connection.
  int cachePolicy = 0;
  std::vector<std::pair<std::string, std::string>> headers = {};
};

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
  virtual void connectionDidFinishLoading(URLConnection& /*connection*/) {}
  virtual void connectionDidFailWithError(URLConnection& /*connection*/, const base::ErrorPtr& /*error*/) {}
  // The default handling: continue without a credential.
  virtual void connectionWillSendRequestForAuthenticationChallenge(
      URLConnection& /*connection*/, const std::shared_ptr<AuthenticationChallenge>& challenge) {
    challenge->continueWithoutCredential();
  }
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  // Starts the GET now (see above). A URL that is not http or https fails through the delegate.
  static std::shared_ptr<URLConnection> start(URLRequest request,
                                              std::weak_ptr<URLConnectionDelegate> delegate);
  ~URLConnection();
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  // Stops the exchange; the delegate hears nothing more. Safe to call more than once and from a
  // delegate call.
  void cancel();
  const URLRequest& request() const { return request_; }

  URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate);

 private:
  friend class AuthenticationChallenge;
  void begin();
  void onEvent(unsigned event);
  void deliverResponse();
  void drain();
  void answeredChallenge();
  void restartTimer();
  void finish(const base::ErrorPtr& error);
  void cleanup();

  URLRequest request_;
  std::weak_ptr<URLConnectionDelegate> delegate_;
  std::shared_ptr<URLConnection> self_;  // alive while running
  std::shared_ptr<ReadStream> stream_;
  std::shared_ptr<base::Timer> timer_;
  bool responseDelivered_ = false;
  bool awaitingChallenge_ = false;
  bool endSeen_ = false;
};

}  // namespace net
