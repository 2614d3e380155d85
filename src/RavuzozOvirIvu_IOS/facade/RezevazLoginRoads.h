#pragma once
// RezevazLoginRoads: the login side of one login facade. It chooses the road (the QQ client through
// OpenApi first, else the web login kit), keeps the pending web logins by serial, watches the network
// while a web login runs (1.0 s timer and the monitor's changes, with the network alert), completes a
// web login that came without open id with the "m_me" query, takes the QQ client's login reply and
// the browser road's URLs from RezevazURLRouter (it is the facade's RezevazURLRoutes), and turns every
// outcome into the session delegate's callbacks. Logins for more permissions (incremental
// authorisation, re-authorisation) run with a RezevazIncrAuthLogic as their login delegate, which ends
// in didUpdate or failedUpdate here.
//
// Every login that starts ends with exactly one of rezevazDidLogin, rezevazDidNotLogin or
// rezevazDidNotNetWork to its login delegate (this object for a plain login), and success only with a
// valid session (auth mode 1: with the code the server side turns into a session). The kit-wide
// authorize state (OpenApi) is 1 while the QQ client is open for a login, 2 while a web login runs,
// and 0 after every outcome and when the app is back from a client login the user left.
//
// Ownership: the facade owns it and shares its session with it; it holds the facade weakly, only to
// name it in the session delegate's callbacks, and keeps the web login kit, the pending logins' delegates
// (not itself), the "m_me" calls in flight and the network monitor. shutDown (the facade going) lets all
// of them go.
//
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "src/QQServices/APIBase.h"
#include "src/QQServices/RezevazRequest.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazLoginDelegate.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazURLRouter.h"
#include "src/RavuzozOvirIvu_IOS/weblogin/TCLoginViewKit.h"

class RezevazOAuth;
class RezevazSession;
class TCOSDKReachability;
namespace base {
class Timer;
}

class RezevazLoginRoads : public RezevazLoginDelegate,
                          public TCLoginViewDelegate,
                          public RezevazRequestDelegate,
                          public RezevazURLRoutes,
                          public std::enable_shared_from_this<RezevazLoginRoads> {
 public:
  static std::shared_ptr<RezevazLoginRoads> create(std::weak_ptr<RezevazOAuth> facade,
                                                   std::shared_ptr<RezevazSession> session);
  ~RezevazLoginRoads() override;
  RezevazLoginRoads(const RezevazLoginRoads&) = delete;
  RezevazLoginRoads& operator=(const RezevazLoginRoads&) = delete;

  // Observes the app becoming active (appBecomeActive) until shutDown.
  void watchAppActivation();
  void shutDown();

  // ---- Entry points (the facade's)
  // Keeps the local app id and the permissions, forgets the nickname, then the dispatch with this
  // object as login delegate. Must be called on the main thread.
  bool authorize(const std::vector<std::string>& permissions, const std::optional<std::string>& localAppId,
                 bool inSafari);
  // More permissions for the current token (report "10788"); NO without permissions or a token.
  bool incrAuthWithPermissions(const std::vector<std::string>& permissions);
  bool reauthorizeWithPermissions(const std::vector<std::string>& permissions);
  // The dispatch: client first, then the web; YES (a login that cannot start tells its delegate),
  // but NO at once, its delegate told rezevazDidNotLogin NO, when the facade is not set up. A login
  // still pending, on either road, ends first (rezevazDidNotLogin NO).
  bool authorizeWithPermissions(const std::vector<std::string>& permissions,
                                const std::shared_ptr<base::Dictionary>& extraParams,
                                const std::shared_ptr<RezevazLoginDelegate>& delegate, bool inSafari);
  // The web login in the kit's window; NO when it cannot start (its delegate has heard why).
  bool authorizeWithRezevazAppAuthInSafari(bool inSafari, const std::vector<std::string>& permissions,
                                           const std::shared_ptr<base::Dictionary>& extraParams,
                                           const std::shared_ptr<RezevazLoginDelegate>& delegate);
  // The open id of a token from a dialog of the host's own: "m_me" through the facade's free-form
  // request; the session delegate hears rezevazDidLogin or rezevazDidNotLogin NO.
  void rezevazDialogLogin(const std::optional<std::string>& token, std::optional<double> expirationDate);
  // Resets the authorize state of a login through the QQ client that the user left (state 1; the
  // login itself ends with its wait, after the return's grace) and erases what the kit left on its
  // pasteboard places that no wait takes.
  void appBecomeActive();

  // ---- Pending web logins
  size_t pendingWebLogins() const { return loginDict_.size(); }
  // Ends every pending web login (rezevazDidNotLogin NO) and lets its delegate go; a token such a
  // login left in the session while its open id was asked for goes with it.
  void endPendingWebLogins();
  // Log-out: ends every pending login on both roads once (rezevazDidNotLogin NO), lets each go and
  // puts the authorize state back to 0, so no later reply can make a session.
  void endPendingLogins();
  // Completes a web login that came without open id: the "m_me" query under `serial`. A call that
  // cannot be made ends that login (rezevazDidNotLogin NO).
  bool getOpenId(const std::string& serial);
  void getOpenIdResponse(const std::shared_ptr<APIResponse>& response);
  const std::shared_ptr<TCLoginViewKit>& loginViewKit() const { return loginViewKit_; }
  void setLoginViewKit(std::shared_ptr<TCLoginViewKit> kit) { loginViewKit_ = std::move(kit); }

  // ---- The network watch while a web login runs
  bool isWatchingNetwork() const { return timer_ != nullptr; }
  bool StartNotifyNetWork();
  void StopNotifyNetWork();
  void onTimer();
  void reachabilityChanged();

  // ---- Outcomes
  // As a login delegate (a plain login): the authorize state back to 0, then the session delegate.
  void rezevazDidLogin() override;
  void rezevazDidNotLogin(bool cancelled) override;
  void rezevazDidNotNetWork() override;
  // The end of a login for more permissions (RezevazIncrAuthLogic).
  void didUpdate();
  void failedUpdate(int32_t reason);
  void loginViewKitDidSucceedLogin(TCLoginViewKit& kit, const std::optional<std::string>& serial) override;
  void loginViewKitDidFailuredWithError(TCLoginViewKit& kit, const base::ErrorPtr& error,
                                        const std::optional<std::string>& serial) override;
  // The web login page's rotation: the session delegate's answers (YES, all four, YES without one).
  bool loginViewKitShouldAutorotateToInterfaceOrientation(TCLoginViewKit& kit,
                                                          ui::InterfaceOrientation orientation) override;
  unsigned supportedInterfaceOrientationsWithLoginWebkit(TCLoginViewKit& kit) override;
  bool shouldAutorotateWithLoginWebkit(TCLoginViewKit& kit) override;

  // ---- RezevazURLRoutes
  std::optional<std::string> routeAppId() const override;
  const RezevazLoginDelegate* facadeLoginDelegate() const override { return this; }
  // The grant's open id, token, expiry and encrypted token go into the session (and out of the
  // reply), the rest is kept as pass data; the login ends by what the session then holds.
  void takeClientLoginReply(const std::shared_ptr<base::Dictionary>& reply,
                            const std::shared_ptr<RezevazLoginDelegate>& delegate) override;
  // The web login kit's browser reply; else the QZone transport with the session delegate.
  bool takeURL(const std::string& url) override;
  bool canTakeURL(const std::string& url) const override;

  // ---- Reply forms
  // The JSON of an open-id reply: an object as it stands; a JSONP text "callback( {...} );" (13
  // characters at least) unwrapped; none otherwise.
  static std::shared_ptr<base::Dictionary> openIdJSON(const std::optional<std::string>& text);
  static base::Value JSONValue(const std::optional<std::string>& text);
  // The fields of a query (base::fieldsOf) with "=", the first of each name, percent-decoded.
  static std::shared_ptr<base::Dictionary> parseURLParams(const std::string& query);

 private:
  RezevazLoginRoads(std::weak_ptr<RezevazOAuth> facade, std::shared_ptr<RezevazSession> session);
  void takeOpenIdReply(const std::string& serial, const std::shared_ptr<APIResponse>& response);
  void requestDidLoad(RezevazRequest& request, const base::Value& result, const base::Data& data) override;
  void showNetworkAlert();
  void showConfigAlert(const std::string& scheme);
  // A login that ends without success takes out of the session what it put there (token, expiry,
  // open id, encrypted token, pass data).
  void forgetGrant();
  // The same for the web login `serial` waiting for its open id, while the session still holds its
  // token (a newer login's token stays).
  void forgetGrantOf(const std::string& serial);

  std::weak_ptr<RezevazOAuth> facade_;
  std::shared_ptr<RezevazSession> session_;
  std::shared_ptr<TCLoginViewKit> loginViewKit_;
  std::shared_ptr<TCOSDKReachability> reachHost_;
  std::shared_ptr<base::Timer> timer_;
  std::map<std::string, HeldLoginDelegate> loginDict_;
  // The "m_me" calls in flight, by serial, kept until their reply.
  std::map<std::string, std::shared_ptr<APIBase>> openIdCalls_;
  // The token each web login waiting for its open id put into the session, by serial.
  std::map<std::string, std::string> tokensAwaitingOpenId_;
  bool observing_ = false;
};
