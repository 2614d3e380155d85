#pragma once
// BaseRequest: the one way the app talks to its back end. It builds each HTTP request with the
// service's common headers, hands it to the HTTP client, and turns the outcome into one result
// notification: a JsonResult posted on the default notification center under the name the caller
// chose, or no object when the request failed in transport (a time-out, no connection, a 401 the
// client could not answer, a call that could not be built).
//
// Common headers, in this order: "X-Proxy-Node" (when a proxy node is kept); then, except on the
// log-in call (URL ending "/v2/api/user/login"), "X-CLIENT-ID", "Authorization" (while a user with
// a session is logged in) and "User-Agent". "Authorization" is made anew at each send, with a nonce of
// its own (Authorization::sendSigner): a retry, a redirect within the back end's origin or an
// authentication round never repeats one, and a call whose session ended meanwhile (the user logged
// out) is not sent again but fails. The log-in, whose nonce is in its body, goes out once. The first three
// say who the device and the account are: they go only over TLS to the back end's own origins
// (BackendSettings::mayCarryIdentity), never over plain http, to the probe site or to any other host, and
// never on a request made without identity (getAnonymousData: the URLs a hotspot's gateway has a hand in);
// those carry "User-Agent" alone. Every request: time-out 120 s, does not continue in the background, the
// notification name in the client's `username` (never used for authentication: no password is set, so a 401
// fails the request).
//
// Ownership. Make it with std::make_shared (Request::create()); a screen owns its Request. The
// HTTP client holds this object weakly as its delegate. When the Request goes away it cancels the
// requests it started that are still running, and their replies have no effect. The secrets of a
// call (session, sid, "Authorization", passwords, encrypted bodies and their replies) are never
// written to the log.
//
// Threads: build, start and destroy on the main thread; onFinish and onFail arrive there, so every
// result notification is posted and delivered on the main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/Libs/HCHTTP/request/HCFormDataRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/app/request/JsonResult.h"

class BaseRequest : public HCHTTPRequestDelegate, public std::enable_shared_from_this<BaseRequest> {
 public:
  static constexpr double kTimeOutSeconds = 120;

  BaseRequest() = default;
  ~BaseRequest() override;
  BaseRequest(const BaseRequest&) = delete;
  BaseRequest& operator=(const BaseRequest&) = delete;

  // A GET of the URL text (parsed as it is, no escaping), started at once.
  std::shared_ptr<HCHTTPRequest> getData(std::string_view url, std::string_view notificationName);
  // The same GET without the device's and the account's identity, whatever its origin.
  std::shared_ptr<HCHTTPRequest> getAnonymousData(std::string_view url, std::string_view notificationName);
  // A form request, not started: add fields with addPostValue, then postData. Without fields it
  // goes out as a GET.
  std::shared_ptr<HCFormDataRequest> postInitData(std::string_view url, std::string_view notificationName);
  void postData(const std::shared_ptr<HCHTTPRequest>& request);

  // The HTTP client's callbacks (main thread).
  void onFinish(const HCHTTPRequestPtr& request);
  void onFail(const HCHTTPRequestPtr& request);

  // The logged-in user's cookies (dictionaries with "name", "value", "domain", "path") on the
  // request; none when nobody is logged in.
  void setCookies(const std::shared_ptr<HCHTTPRequest>& request);
  // The common headers above for the request's URL; `identity` false leaves out the identity headers.
  void addCommonHeaders(const std::shared_ptr<HCHTTPRequest>& request, bool identity = true);

  // Requests started by this object that have not ended yet.
  size_t runningRequestCount() const;

 protected:
  // The notification without an object, on a later turn of the main run loop, for a call that could
  // not be made; nothing when this object is gone by then.
  void postFailureLater(std::string notificationName);

 private:
  void applySettings(const std::shared_ptr<HCHTTPRequest>& request, std::string_view notificationName,
                     bool identity = true);
  std::shared_ptr<HCHTTPRequest> get(std::string_view url, std::string_view notificationName, bool identity);
  static void addIdentityHeaders(HCHTTPRequest& request);
  void forget(const HCHTTPRequestPtr& request);

  std::vector<std::weak_ptr<HCHTTPRequest>> running_;
};
