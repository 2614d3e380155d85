#pragma once
// phone::QQHost: the phone runner playing the host app the QQ login kit serves. This app never logs
// in through the kit and routes no "rezevaz" + app id URL (its delegate ignores them), so the runner's
// `kit` layer does what a host app would: it keeps one login facade across actions, made with the
// app's QQ app id and a session delegate that records every callback, and hands the URLs that other
// apps open for the kit's scheme to the kit (OpenApi's handleOpenURL, then the facade's). It does so by
// installing the app on the phone again under its own bundle id with the app's schemes plus the kit's,
// and a handler that gives every other URL to the application as before.
//
// Main thread only. One host per process; reset() drops the facade and the record (tests).

#include <memory>
#include <string>
#include <vector>

class QQApiInterfaceDelegate;
class RezevazOAuth;

namespace phone {

class QQHost {
 public:
  static QQHost& shared();
  // The facade (made, with the kit's URLs routed, on first use); null without a QQ app id setting.
  std::shared_ptr<RezevazOAuth> oauth();
  // The callbacks heard so far, oldest first ("rezevazDidLogin", "rezevazDidNotLogin YES", ...): the
  // session delegate's, which also takes the QZone client's requests and answers each at once with
  // code 0 ("onRezevazReq seq 7, platform 1, RezevazTextMessageObjV1 "..."; answered 0, send result
  // 0"), and those of messages() ("isOnlineResponse 10001 YES, 10002 NO").
  const std::vector<std::string>& events() const;
  // The host's receiver of the messaging kit's answers to its queries (the online status).
  std::shared_ptr<QQApiInterfaceDelegate> messages() const;
  // The URLs handed to the kit, oldest first, and whether the kit took each ("... yes"/"... no").
  const std::vector<std::string>& urls() const;
  // ---- Open API: the replies heard so far (the session delegate's and the cloud requests'), one line
  // each, oldest first.
  const std::vector<std::string>& openApiReplies() const;
  void addOpenApiReply(std::string line);
  void reset();
  // Ends what the app's process keeps (every shared instance of the app's scope: the QQ kits'
  // registration, policy, web-view and upload slots, error page, managers, background tasks, last
  // errors and pending logins, this host's state, the other kits' and the app's), as a restart of
  // the app would: one run in a process starts where the one before it started. The phone's state
  // (settings, bundle, the other apps) stays.
  static void resetKits();

  // What the host heard in this run; process-wide, so resetKits() drops it too.
  struct State;

 private:
  QQHost() = default;
  static std::shared_ptr<State> state();
};

}  // namespace phone
