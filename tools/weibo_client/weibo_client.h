#pragma once
// weiboclient::WeiboClient: the Weibo client app on the headless phone, as the app's Weibo kit meets
// it: an installed app (device::InstalledApps) answering the probe schemes of its version, so the
// kit's probes say yes while it is installed and no once it is removed:
//   Basic  "weiboapp";  SDK21  and "weibosdk";  SDK25  and "weibosdk2.5".
//
// It reads what the kit leaves with the platform's generic keyed-archive reader (bounded, property-
// list values only) and checks keys and class names itself, as another app would; it knows none of
// the kit's classes. What it does with a URL opened in it, on the main run loop:
//   weibosdk://request?id=<id>&sdkversion=..   reads the request items from the pasteboard
//       "weibosdk_request_<MD5 of id, upper-case>" (below system 7) or the general pasteboard: the
//       "transferObject" archive (its "__class", "requestID" equal to the id, for a share its message's
//       web page with title, URL and thumbnail of at most 32768 bytes), the "app" archive (the app key,
//       which must be registered on "weibosdk_registed_apps") and "sdkVersion". It answers with the
//       matching response class and the next answer's status (0 by default; a share or an
//       authorisation answered 0 carries the client's user id and token), or -8 for a share it
//       refuses and -99 for a class it does not take, left on "weibosdk_response_<MD5>" (or the
//       general pasteboard) and announced by opening "wb<app key>://response?id=<id>&sdkversion=..".
//   weibosdk://response?id=<id>&sdkversion=..  reads the app's response (class, status, request id).
//   any other URL: shown, not answered.
// Every URL is recorded (received()) with what the client made of it and the answer it opened.
//
// The client can also ask the app (requestFromClient): a WBProvideMessageForWeiboRequest or a
// request of a class the kit does not know, left on the request's pasteboard with the client's app
// description and opened as "wb<app key>://request?id=..".
//
// Main thread only. One client per process: install() replaces an installed one.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "tools/common/held_answers.h"

namespace weiboclient {

inline constexpr const char* kBundleId = "com.loopback.weibo";
inline constexpr const char* kClientUserID = "5000000001";
inline constexpr const char* kClientAccessToken = "loopback-weibo-token";
inline constexpr const char* kSDKVersion = "003123000";
// A request class the kit does not know.
inline constexpr const char* kUnknownRequestClass = "WBClientFutureRequest";

enum class Version { Basic, SDK21, SDK25 };

// One URL the client was opened with.
struct Received {
  std::string url;
  std::string source;      // the opening app's bundle identifier
  std::string kind;        // "request", "response" or "other"
  std::string id;          // the URL's id
  bool hadObject = false;  // the pasteboard held an object with that id
  std::string className;   // the object's "__class"
  std::string appKey, appName, bundleID;
  std::string title, webpageUrl, scope, redirectURI;
  size_t thumbBytes = 0;
  long statusCode = 0;    // a response's status
  std::string requestID;  // a response's answered request
  bool accepted = false;
  std::string refusal;  // why a request was refused, empty when accepted
  std::string reply;    // the URL opened back into the app, empty when none
  bool replyOpened = false;
};

class WeiboClient {
 public:
  static std::shared_ptr<WeiboClient> install(Version version = Version::SDK25);
  static void uninstall();
  static std::shared_ptr<WeiboClient> installed();

  // The status the next requests are answered with (until changed).
  void setStatus(long status) { status_ = status; }
  long status() const { return status_; }
  // The user stays in the client: its answers (records left as ever) are opened in the app only at
  // releaseAnswers(), which returns how many it opened.
  void holdAnswers() { held_.hold(); }
  size_t releaseAnswers() { return held_.release(); }

  const std::vector<Received>& received() const { return received_; }
  void clearReceived() { received_.clear(); }

  enum class Request { ProvideMessage, Unknown };
  // Leaves a request for the app of that key and opens it; the request's id, none when no app answers
  // the key's callback scheme.
  std::optional<std::string> requestFromClient(const std::string& appKey, Request request);

  // One line per received URL, for the phone runner's report.
  static std::string describe(const Received& r);

  void handle(const std::string& url, const std::string& source);

 private:
  void handleRequest(Received& r);
  void handleResponse(Received& r);
  // Why a request is refused, empty when it passes.
  std::string check(Received& r, const base::Dictionary& object) const;

  long status_ = 0;
  tools::HeldAnswers held_;
  std::vector<Received> received_;
};

}  // namespace weiboclient
