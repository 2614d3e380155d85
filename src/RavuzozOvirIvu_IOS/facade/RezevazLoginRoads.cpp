/*
 * Drives a login for the facade along two roads. The installed client is tried through OpenApi
 * first; when it refuses, a web login page (TCLoginViewKit) opens under a reachability watch. Each
 * web login is keyed by a serial taken from the API sequence. loginDict_ holds its delegate until
 * the outcome, tokensAwaitingOpenId_ remembers a token granted without an open id, and
 * openIdCalls_ keeps the open-id request alive. Outcomes are written into the shared session and
 * end in delegate callbacks. This object is also the default delegate: it resets the authorize
 * state and passes outcomes to the session delegate. Because it uses shared_from_this, it must be
 * owned by a shared_ptr, as create gives.
 */
#include "src/RavuzozOvirIvu_IOS/facade/RezevazLoginRoads.h"

#include <utility>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/timer.h"
#include "platform/base/url.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCOSDKReachability.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TcApiTool.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazExpiry.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSession.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazIncrAuthLogic.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/openapi/RezevazOpenApiSender.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"

namespace {

constexpr const char* kSSOLoginAction = "10786";
constexpr const char* kIncrAuthAction = "10788";
constexpr const char* kLoginCheckCommand = "LOGIN_CHECK_SDK";
constexpr const char* kAlertButton = "我知道啦";
constexpr const char* kNetworkAlertTitle = "网络错误";
constexpr const char* kNetworkAlertMessage = "网络连接不可用。";
constexpr const char* kConfigAlertTitle = "配置错误";
constexpr const char* kConfigAlertMessage =
    "应用工程配置错误，scheme(%@)没有配置，请检查appid并参考SDK使用文档";
constexpr int kNotConnectedToInternet = -1009;

// Treats none and "" alike, so an empty token or open id counts as missing.
bool nonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty();
}

// Only a string value counts. A number or a missing key gives none, so a reply carrying openid as
// a number leaves the session's open id cleared.
std::optional<std::string> stringFor(const base::Dictionary& d, const char* key) {
  const base::Value& v = d.valueForKey(key);
  if (v.isString()) return v.str();
  return std::nullopt;
}

}  // namespace

std::shared_ptr<RezevazLoginRoads> RezevazLoginRoads::create(std::weak_ptr<RezevazOAuth> facade,
                                                             std::shared_ptr<RezevazSession> session) {
  LW_DCHECK_MAIN_THREAD();
  return std::shared_ptr<RezevazLoginRoads>(new RezevazLoginRoads(std::move(facade), std::move(session)));
}

RezevazLoginRoads::RezevazLoginRoads(std::weak_ptr<RezevazOAuth> facade,
                                     std::shared_ptr<RezevazSession> session)
    : facade_(std::move(facade)), session_(std::move(session)) {
  LW_DCHECK_MAIN_THREAD();
}

RezevazLoginRoads::~RezevazLoginRoads() {
  // Shutting down unregisters the observers and drops every pending login without calling any
  // delegate.
  shutDown();
}

void RezevazLoginRoads::watchAppActivation() {
  LW_DCHECK_MAIN_THREAD();
  std::weak_ptr<RezevazLoginRoads> self = weak_from_this();
  // The handlers capture only a weak pointer, so a notification arriving after this object is gone
  // does nothing.
  base::NotificationCenter::defaultCenter().addObserver(shared_from_this(),
                                                        ui::kApplicationDidBecomeActiveNotification,
                                                        base::Value(), [self](const base::Notification&) {
                                                          if (auto roads = self.lock())
                                                            roads->appBecomeActive();
                                                        });
  // A wait that return ended takes nothing more: what lay on its place for it goes, and a client login
  // it was ends.
  base::NotificationCenter::defaultCenter().addObserver(shared_from_this(),
                                                        kAnswerWaitsEndedAtReturnNotification, base::Value(),
                                                        [](const base::Notification&) {
                                                          OpenApi::eraseLeftRecords();
                                                          OpenApi::endLoginIfItsWaitEnded();
                                                        });
  // This flag lets shutDown know there are registrations to remove.
  observing_ = true;
}

void RezevazLoginRoads::shutDown() {
  LW_DCHECK_MAIN_THREAD();
  // The kit's delegate is cleared before the kit is released, so a kit still held elsewhere no
  // longer calls into this object.
  if (loginViewKit_) loginViewKit_->setLoginDelegate({});
  loginViewKit_.reset();
  StopNotifyNetWork();
  reachHost_.reset();
  loginDict_.clear();
  openIdCalls_.clear();
  tokensAwaitingOpenId_.clear();
  if (observing_) base::NotificationCenter::defaultCenter().removeObserver(this);
  observing_ = false;
}

void RezevazLoginRoads::appBecomeActive() {
  LW_DCHECK_MAIN_THREAD();
  // Coming back to the app while the state still says the client was opened drops that state to
  // idle. A web-login state is left as it is.
  if (OpenApi::rezevazAuhorizeState() == RezevazAuthorizeInClient)
    OpenApi::setRezevazAuthorizeState(RezevazAuthorizeIdle);
  OpenApi::eraseLeftRecords();
  // A client login whose wait outlived its life while the user was away ends now (one still living
  // has the grace).
  OpenApi::endLoginIfItsWaitEnded();
}

// ---- Entry points

bool RezevazLoginRoads::authorize(const std::vector<std::string>& permissions,
                                  const std::optional<std::string>& localAppId, bool inSafari) {
  LW_DCHECK_MAIN_THREAD();
  // Starts a fresh login: the local app id and permissions are stored and the old nick cleared
  // before a road is chosen. This object is the delegate, so the outcome reaches the session
  // delegate.
  session_->setLocalAppId(localAppId);
  session_->setPermissions(permissions);
  session_->setUserNick(std::nullopt);
  return authorizeWithPermissions(session_->permissions(), nullptr, shared_from_this(), inSafari);
}

bool RezevazLoginRoads::incrAuthWithPermissions(const std::vector<std::string>& permissions) {
  LW_DCHECK_MAIN_THREAD();
  // Refused without any callback when no permission is asked or no token is held, because the
  // extras must carry the current token.
  if (permissions.empty() || !nonEmpty(session_->accessToken())) return false;
  auto logic = RezevazIncrAuthLogic::initWithRezevazOAuth(facade_);
  // With this action set, the logic reports a success on the client road; the web road clears it
  // again.
  logic->setReportAction(std::string(kIncrAuthAction));
  auto extras = base::Dictionary::create({{"isadd", "1"}, {"access_token", *session_->accessToken()}});
  return authorizeWithPermissions(permissions, extras, logic, false);
}

bool RezevazLoginRoads::reauthorizeWithPermissions(const std::vector<std::string>& permissions) {
  LW_DCHECK_MAIN_THREAD();
  // Unlike the incremental login, this replaces the session's permissions and sends no token. The
  // outcome becomes rezevazDidUpdate or rezevazFailedUpdate.
  session_->setPermissions(permissions);
  session_->setUserNick(std::nullopt);
  auto logic = RezevazIncrAuthLogic::initWithRezevazOAuth(facade_);
  return authorizeWithPermissions(permissions, nullptr, logic, false);
}

bool RezevazLoginRoads::authorizeWithPermissions(const std::vector<std::string>& given,
                                                 const std::shared_ptr<base::Dictionary>& extraParams,
                                                 const std::shared_ptr<RezevazLoginDelegate>& delegate,
                                                 bool inSafari) {
  LW_DCHECK_MAIN_THREAD();
  // A facade that is not set up starts no login: nobody would hear how it ends.
  if (!session_->appId()) {
    if (delegate) delegate->rezevazDidNotLogin(false);
    return false;
  }
  // A login still waiting is replaced by this one: it ends now, on either road.
  endPendingWebLogins();
  OpenApi::endPendingLogin();
  // The delegate may rewrite the list. extraParams.get() may be null when there are no extras.
  std::vector<std::string> permissions = given;
  if (delegate)
    if (auto asked = delegate->getAuthorizedPermissions(given, extraParams.get())) permissions = *asked;
  // Server-side mode appends a marker; for example {"a", "b"} becomes {"a", "b", "server_side"}.
  if (session_->authMode() == RezevazAuthModeServerSide) permissions.push_back("server_side");
  // Client road first: when the client accepts the request, the state becomes in-client and the
  // web page is never opened.
  if (OpenApi::authorizeWithPermission(permissions, delegate, true)) {
    TCDataReport::reportData(false, std::string(kSSOLoginAction), session_->appId(), std::nullopt);
    TCDataReport::cgiLoginReport(0, 0);
    OpenApi::setRezevazAuthorizeState(RezevazAuthorizeInClient);
  } else {
    if (delegate) delegate->setReportAction(std::nullopt);
    // A web road that fails has already told the delegate; only the check report follows.
    if (!authorizeWithRezevazAppAuthInSafari(inSafari, permissions, extraParams, delegate)) {
      TCDataReport::reportCheck(kLoginCheckCommand, 0, 0, std::nullopt);
      return true;
    }
    TCDataReport::cgiLoginReport(0, 1);
    OpenApi::setRezevazAuthorizeState(RezevazAuthorizeInWeb);
  }
  TCDataReport::reportCheck(kLoginCheckCommand, 0, 0, std::nullopt);
  return true;
}

bool RezevazLoginRoads::authorizeWithRezevazAppAuthInSafari(
    bool /*inSafari*/, const std::vector<std::string>& permissions,
    const std::shared_ptr<base::Dictionary>& extraParams,
    const std::shared_ptr<RezevazLoginDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  // For example, app id 100383924 gives the scheme rezevaz100383924. The no-app-id case was
  // already refused by authorizeWithPermissions.
  const std::string scheme = "rezevaz" + session_->appId().value_or("");
  if (!TcApiTool::isRegistSchemeInfoPlistFile(scheme)) {
    showConfigAlert(scheme);
    // Without its callback scheme the login can never come back: it ends here.
    if (delegate) delegate->rezevazDidNotLogin(false);
    return false;
  }
  // The watch must start before the page opens, and an unreachable host refuses the login.
  // StopNotifyNetWork runs again because a failing startNotifier leaves the timer and observer in
  // place.
  if (!StartNotifyNetWork()) {
    StopNotifyNetWork();
    if (delegate) {
      // A delegate without the network callback hears a plain failure instead.
      if (delegate->respondsToDidNotNetWork())
        delegate->rezevazDidNotNetWork();
      else
        delegate->rezevazDidNotLogin(false);
    }
    return false;
  }
  // One page kit is reused across logins: its data is cleared and refilled, so takeURL and
  // canTakeURL keep reaching the same kit.
  if (loginViewKit_) {
    loginViewKit_->clearData();
    loginViewKit_->setAuthorData(session_->appId(), session_->redirectURI(), permissions);
  } else {
    loginViewKit_ = TCLoginViewKit::initWithAppId(session_->appId(), session_->redirectURI(), permissions,
                                                  weak_from_this());
  }
  // The serial is the API sequence number in decimal, for example 42 gives "42". The same serial
  // keys loginDict_, openIdCalls_ and tokensAwaitingOpenId_.
  const std::string serial = base::format("%d", APIBase::getApiBaseSeq());
  loginViewKit_->setSerial(serial);
  loginViewKit_->setNewloginDelegate(delegate);
  loginViewKit_->setExtraParams(extraParams);
  loginViewKit_->setAuthMode(session_->authMode());
  // Only a login with a delegate gets an entry. Every outcome handler returns early without one,
  // so a login without a delegate ends silently.
  if (delegate) loginDict_[serial] = HeldLoginDelegate(delegate, this);
  // A page that does not open undoes both the watch and the entry before failing.
  if (!loginViewKit_->openWithExtraParams(extraParams)) {
    StopNotifyNetWork();
    loginDict_.erase(serial);
    if (delegate) delegate->rezevazDidNotLogin(false);
    return false;
  }
  return true;
}

void RezevazLoginRoads::endPendingWebLogins() {
  LW_DCHECK_MAIN_THREAD();
  // The map is swapped out first, so a callback below that starts a new login finds an empty map
  // and is not ended by these loops.
  auto pending = std::exchange(loginDict_, {});
  if (loginViewKit_) loginViewKit_->forgetBrowserLogins();
  // A web login started without a login delegate holds no entry, but it started the watch too.
  StopNotifyNetWork();
  // Each ended login also drops its open-id request and any token still waiting for an open id.
  // The session's grant is erased only if it still holds that token.
  for (auto& [serial, held] : pending) {
    forgetGrantOf(serial);
    openIdCalls_.erase(serial);
  }
  // Delegates hear the failure last, after all state is cleared; a delegate already released is
  // skipped.
  for (auto& [serial, held] : pending)
    if (auto delegate = held.lock()) delegate->rezevazDidNotLogin(false);
}

void RezevazLoginRoads::endPendingLogins() {
  LW_DCHECK_MAIN_THREAD();
  endPendingWebLogins();
  OpenApi::endPendingLogin();
  // Unlike endPendingWebLogins alone, this also ends a client login and leaves the authorize state
  // idle.
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeIdle);
}

void RezevazLoginRoads::forgetGrant() {
  // Clears only the grant fields; the app id, permissions and auth mode stay.
  session_->setAccessToken(std::nullopt);
  session_->setExpirationDate(std::nullopt);
  session_->setOpenId(std::nullopt);
  session_->setEncryToken(std::nullopt);
  session_->setPassData(nullptr);
}

void RezevazLoginRoads::forgetGrantOf(const std::string& serial) {
  auto token = tokensAwaitingOpenId_.extract(serial);
  // The grant is erased only when the session still holds this login's token. A later login that
  // has already written a new token keeps it.
  if (token && session_->accessToken() == token.mapped()) forgetGrant();
}

// ---- Network watch

bool RezevazLoginRoads::StartNotifyNetWork() {
  LW_DCHECK_MAIN_THREAD();
  // Any earlier watch ends first, so only one timer and one reachability object are ever live.
  StopNotifyNetWork();
  reachHost_.reset();
  reachHost_ = TCOSDKReachability::reachabilityWithHostName(qqSetting(kQQWebHostSetting, kQQWebHostDefault));
  // A host that cannot be reached refuses the watch before any timer or observer is set up.
  if (!reachHost_ || reachHost_->currentReachabilityStatus() == TCOSDKNotReachable) return false;
  std::weak_ptr<RezevazLoginRoads> self = weak_from_this();
  // A repeating one-second timer that shows the network alert again each tick while the host stays
  // unreachable.
  timer_ = base::Timer::scheduled(1.0, true, [self](base::Timer&) {
    if (auto roads = self.lock()) roads->onTimer();
  });
  auto& center = base::NotificationCenter::defaultCenter();
  center.removeObserver(this, kTCOSDKReachabilityChangedNotification, base::Value(reachHost_));
  center.addObserver(shared_from_this(), kTCOSDKReachabilityChangedNotification, base::Value(reachHost_),
                     [self](const base::Notification&) {
                       if (auto roads = self.lock()) roads->reachabilityChanged();
                     });
  // The result is whether notifications started; false makes the caller fail the login.
  return reachHost_->startNotifier();
}

void RezevazLoginRoads::StopNotifyNetWork() {
  LW_DCHECK_MAIN_THREAD();
  if (timer_) timer_->invalidate();
  timer_.reset();
  // Only the reachability registration is removed here; the app-activation observers stay until
  // shutDown.
  if (reachHost_)
    base::NotificationCenter::defaultCenter().removeObserver(this, kTCOSDKReachabilityChangedNotification,
                                                             base::Value(reachHost_));
}

void RezevazLoginRoads::reachabilityChanged() {
  LW_DCHECK_MAIN_THREAD();
  // The timer stays: the alert comes again each second while the network stays down, until the
  // login's outcome ends the watch.
  if (reachHost_ && reachHost_->currentReachabilityStatus() == TCOSDKNotReachable) showNetworkAlert();
}

void RezevazLoginRoads::onTimer() {
  LW_DCHECK_MAIN_THREAD();
  // The same check as a reachability change, run once per second.
  if (reachHost_ && reachHost_->currentReachabilityStatus() == TCOSDKNotReachable) showNetworkAlert();
}

void RezevazLoginRoads::showNetworkAlert() {
  // The alert has no buttons besides its single dismiss button.
  ui::AlertView::create(kNetworkAlertTitle, kNetworkAlertMessage, {}, std::string(kAlertButton))->show();
}

void RezevazLoginRoads::showConfigAlert(const std::string& scheme) {
  ui::AlertView::create(kConfigAlertTitle, base::format(kConfigAlertMessage, scheme), {},
                        std::string(kAlertButton))
      ->show();
}

// ---- Web login outcome

void RezevazLoginRoads::loginViewKitDidSucceedLogin(TCLoginViewKit& kit,
                                                    const std::optional<std::string>& serial) {
  LW_DCHECK_MAIN_THREAD();
  // The watch ends on any outcome, even a stale one. An outcome without a serial, or from a kit
  // that is no longer the current one, is then ignored.
  StopNotifyNetWork();
  if (!serial || &kit != loginViewKit_.get()) return;
  auto it = loginDict_.find(*serial);
  // With no entry, the login was already ended or had no delegate, and the outcome is dropped.
  if (it == loginDict_.end()) return;
  const bool serverSide = session_->authMode() == RezevazAuthModeServerSide;
  session_->setAccessToken(kit.accessToken());
  session_->setExpirationDate(kit.expirationDate());
  // The token page keeps the encrypted token under this login's open id, never the one before.
  session_->setOpenId(nonEmpty(kit.openId()) ? kit.openId() : std::nullopt);
  session_->setEncryToken(kit.encryToken());
  session_->setPassData(kit.passData());
  // A missing token fails the login. Outside server-side mode, a session that is not valid fails
  // it too, and the grant just written is erased.
  if (!nonEmpty(session_->accessToken()) || (!serverSide && !session_->isSessionValid())) {
    auto delegate = it->second.lock();
    loginDict_.erase(it);
    forgetGrant();
    if (delegate) delegate->rezevazDidNotLogin(false);
    return;
  }
  // A client-side grant without an open id stays pending. Its token is remembered under the serial
  // so that ending this login can erase it.
  if (!nonEmpty(kit.openId()) && !serverSide) {
    tokensAwaitingOpenId_[*serial] = *session_->accessToken();
    getOpenId(*serial);  // the entry stays until the open id comes
    return;
  }
  session_->setOpenId(kit.openId());
  auto delegate = it->second.lock();
  loginDict_.erase(it);
  if (delegate) delegate->rezevazDidLogin();
}

void RezevazLoginRoads::loginViewKitDidFailuredWithError(TCLoginViewKit& kit, const base::ErrorPtr& error,
                                                         const std::optional<std::string>& serial) {
  LW_DCHECK_MAIN_THREAD();
  StopNotifyNetWork();
  if (!serial) return;
  auto it = loginDict_.find(*serial);
  if (it == loginDict_.end()) return;
  // The entry is removed even for a stale kit, but that delegate then hears nothing.
  auto delegate = it->second.lock();
  loginDict_.erase(it);
  if (!delegate || &kit != loginViewKit_.get()) return;
  // A null error counts as a cancel. kNotConnectedToInternet with a delegate that supports it
  // gives the network callback plus an alert; any other error gives a plain failure.
  if (!error) {
    delegate->rezevazDidNotLogin(true);
  } else if (error->code() == kNotConnectedToInternet && delegate->respondsToDidNotNetWork()) {
    delegate->rezevazDidNotNetWork();
    showNetworkAlert();
  } else {
    delegate->rezevazDidNotLogin(false);
  }
}

// ---- Web login page rotation

bool RezevazLoginRoads::loginViewKitShouldAutorotateToInterfaceOrientation(
    TCLoginViewKit& /*kit*/, ui::InterfaceOrientation orientation) {
  LW_DCHECK_MAIN_THREAD();
  auto d = session_->sessionDelegate();
  // With no session delegate, or no answer from it, rotation is allowed.
  return d ? d->rezevazWebViewShouldAutorotateToInterfaceOrientation(orientation).value_or(true) : true;
}

unsigned RezevazLoginRoads::supportedInterfaceOrientationsWithLoginWebkit(TCLoginViewKit& /*kit*/) {
  LW_DCHECK_MAIN_THREAD();
  auto d = session_->sessionDelegate();
  return d ? d->rezevazWebViewSupportedInterfaceOrientationsWithWebkit().value_or(30) : 30;
}

bool RezevazLoginRoads::shouldAutorotateWithLoginWebkit(TCLoginViewKit& /*kit*/) {
  LW_DCHECK_MAIN_THREAD();
  auto d = session_->sessionDelegate();
  return d ? d->rezevazWebViewShouldAutorotateWithWebkit().value_or(true) : true;
}

// ---- Open id

bool RezevazLoginRoads::getOpenId(const std::string& serial) {
  LW_DCHECK_MAIN_THREAD();
  // A serial that reads as 0 fails just like a missing app id or an invalid session.
  const long long number = base::Value(serial).longLongValue();
  // Failure ends the login at once: the entry is removed, the grant forgotten if it is still this
  // login's token, and the delegate told.
  if (!session_->appId() || !session_->isSessionValid() || number == 0) {
    auto it = loginDict_.find(serial);
    if (it != loginDict_.end()) {
      auto delegate = it->second.lock();
      loginDict_.erase(it);
      forgetGrantOf(serial);
      if (delegate) delegate->rezevazDidNotLogin(false);
    }
    return false;
  }
  const RezevazSession& s = *session_;
  auto params =
      base::Dictionary::create({{"format", "json"}, {"oauth_consumer_key", s.appId().value_or("")}});
  params->setObject(base::Value(s.accessToken().value_or("")), base::Value("access_token"));
  // The open id already held is sent only while the session still counts it valid.
  if (s.isOpenIdValid() && s.openId()) params->setObject(base::Value(*s.openId()), base::Value("openid"));
  std::weak_ptr<RezevazLoginRoads> self = weak_from_this();
  auto api = APIBase::create(
      [self, serial](const std::shared_ptr<APIResponse>& response) {
        if (auto roads = self.lock()) roads->takeOpenIdReply(serial, response);
      },
      "GET");
  // The request object is kept per serial until its reply is taken or the login ends.
  openIdCalls_[serial] = api;
  api->openUrl(RezevazOpenApiSender::graphURL("m_me"), s.accessToken(), std::nullopt, s.appId(), params);
  return true;
}

void RezevazLoginRoads::getOpenIdResponse(const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  // A reply taken this way is matched by its response sequence number written in decimal.
  if (response) takeOpenIdReply(base::format("%d", response->seq), response);
}

void RezevazLoginRoads::takeOpenIdReply(const std::string& serial,
                                        const std::shared_ptr<APIResponse>& response) {
  auto call = openIdCalls_.extract(serial);  // released when this returns
  std::shared_ptr<base::Dictionary> json;
  // A parsed JSON body with at least one key is used. Otherwise the raw message is parsed, which
  // also allows a callback wrapper.
  if (response && response->jsonResponse && response->jsonResponse->count() > 0)
    json = response->jsonResponse;
  else if (response)
    json = openIdJSON(response->message);
  auto it = loginDict_.find(serial);
  // A login already ended has no entry; the reply is then dropped and its request released.
  if (it == loginDict_.end()) return;
  auto delegate = it->second.lock();
  loginDict_.erase(it);
  const base::Value& openId = json ? json->valueForKey("openid") : base::Value::nil();
  // Success needs a non-empty string open id.
  if (openId.isString() && !openId.str().empty()) {
    tokensAwaitingOpenId_.erase(serial);
    session_->setOpenId(openId.str());
    // The encrypted token came before its open id: the token page gets it now.
    if (session_->encryToken()) session_->setEncryToken(session_->encryToken());
    if (delegate) delegate->rezevazDidLogin();
  } else {
    // Without an open id, the waiting token is forgotten and the login fails.
    forgetGrantOf(serial);
    if (delegate) delegate->rezevazDidNotLogin(false);
  }
}

std::shared_ptr<base::Dictionary> RezevazLoginRoads::openIdJSON(const std::optional<std::string>& text) {
  LW_DCHECK_MAIN_THREAD();
  if (!text) return nullptr;
  std::string body = *text;
  // "callback( " is 10 characters and " );" is 3. For example, "callback( {} );" has length 15,
  // and substr(10, 2) gives "{}".
  if (body.rfind("callback", 0) == 0) {
    // "callback( " + JSON + " );"
    if (body.size() < 13) return nullptr;
    body = body.substr(10, body.size() - 13);
  }
  base::Value v = JSONValue(body);
  // Any non-object JSON, such as an array or a plain number, gives null.
  return v.isDictionary() ? v.dictionaryPtr() : nullptr;
}

base::Value RezevazLoginRoads::JSONValue(const std::optional<std::string>& text) {
  LW_DCHECK_MAIN_THREAD();
  if (!text) return {};
  return JSONCodecDeserializing::mutableObjectFromJSONString(*text);
}

std::shared_ptr<base::Dictionary> RezevazLoginRoads::parseURLParams(const std::string& query) {
  LW_DCHECK_MAIN_THREAD();
  auto params = base::Dictionary::create();
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(query))) {
    // Only fields that carry a value are stored, each under its name.
    if (field.hasValue) params->setObject(base::Value(field.value), base::Value(field.name));
  }
  return params;
}

void RezevazLoginRoads::rezevazDialogLogin(const std::optional<std::string>& token,
                                           std::optional<double> expirationDate) {
  LW_DCHECK_MAIN_THREAD();
  // The token and expiry are written at once; the open id follows from the graph request, which
  // requestDidLoad finishes. With no facade left, the session is written but nothing follows.
  session_->setAccessToken(token);
  session_->setExpirationDate(expirationDate);
  auto params = base::Dictionary::create();
  if (token) params->setObject(base::Value(*token), base::Value("access_token"));
  if (auto facade = facade_.lock()) facade->openApi()->requestWithGraphPath("m_me", params, weak_from_this());
}

void RezevazLoginRoads::requestDidLoad(RezevazRequest& /*request*/, const base::Value& /*result*/,
                                       const base::Data& data) {
  // The raw body is parsed with the callback wrapper allowed. The session delegate, not a login
  // delegate, hears the outcome.
  auto json = openIdJSON(std::string(data.view()));
  auto delegate = session_->sessionDelegate();
  const base::Value& openId = json ? json->valueForKey("openid") : base::Value::nil();
  if (json && json->count() > 0 && openId.isString() && !openId.str().empty()) {
    session_->setOpenId(openId.str());
    if (delegate) delegate->rezevazDidLogin();
  } else if (delegate) {
    delegate->rezevazDidNotLogin(false);
  }
}

// ---- Outcomes

void RezevazLoginRoads::rezevazDidLogin() {
  LW_DCHECK_MAIN_THREAD();
  // Every outcome resets the authorize state. A success also tags reports with the open id when
  // one is held.
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeIdle);
  if (nonEmpty(session_->openId())) TCDataReport::staSetAccount(*session_->openId());
  if (auto d = session_->sessionDelegate()) d->rezevazDidLogin();
}

void RezevazLoginRoads::rezevazDidNotLogin(bool cancelled) {
  LW_DCHECK_MAIN_THREAD();
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeIdle);
  if (auto d = session_->sessionDelegate()) d->rezevazDidNotLogin(cancelled);
}

void RezevazLoginRoads::rezevazDidNotNetWork() {
  LW_DCHECK_MAIN_THREAD();
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeIdle);
  if (auto d = session_->sessionDelegate()) d->rezevazDidNotNetWork();
}

void RezevazLoginRoads::didUpdate() {
  LW_DCHECK_MAIN_THREAD();
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeIdle);
  auto facade = facade_.lock();
  // rezevazDidUpdate needs both a session delegate and a live facade; missing either, nothing is
  // called.
  if (auto d = session_->sessionDelegate(); d && facade) d->rezevazDidUpdate(*facade);
}

void RezevazLoginRoads::failedUpdate(int32_t reason) {
  LW_DCHECK_MAIN_THREAD();
  if (auto d = session_->sessionDelegate()) d->rezevazFailedUpdate(reason);
}

// ---- Routes

std::optional<std::string> RezevazLoginRoads::routeAppId() const {
  LW_DCHECK_MAIN_THREAD();
  return session_->appId();
}

void RezevazLoginRoads::takeClientLoginReply(const std::shared_ptr<base::Dictionary>& reply,
                                             const std::shared_ptr<RezevazLoginDelegate>& given) {
  LW_DCHECK_MAIN_THREAD();
  // A login whose wait a restart kept has no delegate in this process: it ends as this facade's own.
  const std::shared_ptr<RezevazLoginDelegate> delegate = given ? given : shared_from_this();
  // Only the exact string YES counts as a cancel; any other value goes on to read the grant.
  if (stringFor(*reply, "user_cancelled") == "YES") {
    if (delegate) delegate->rezevazDidNotLogin(true);
    return;
  }
  RezevazSession& s = *session_;
  // Each field read is taken out of the reply, so what remains is stored as the session's pass
  // data.
  const std::optional<std::string> openId = stringFor(*reply, "openid");
  s.setOpenId(openId);
  reply->removeObjectForKey(base::Value("openid"));
  s.setAccessToken(stringFor(*reply, "access_token"));
  reply->removeObjectForKey(base::Value("access_token"));
  // The expiry comes from expires_in measured from now; an unreadable value leaves none and fails
  // the check below.
  const std::optional<double> expiry =
      rezevazExpiryFromExpiresIn(reply->valueForKey("expires_in"), base::now());
  s.setExpirationDate(expiry);
  reply->removeObjectForKey(base::Value("expires_in"));
  if (auto encry = stringFor(*reply, "encrytoken")) {
    s.setEncryToken(encry);
    reply->removeObjectForKey(base::Value("encrytoken"));
  }
  s.setPassData(reply);
  const bool serverSide = s.authMode() == RezevazAuthModeServerSide;
  const bool hasOpenId = openId && !openId->empty();
  const bool hasToken = s.accessToken() && !s.accessToken()->empty();
  // Valid means a token and a parsed expiry, plus a non-empty open id and a valid session outside
  // server-side mode. For example, a server-side reply with a token and expires_in but no open id
  // still succeeds.
  const bool valid = hasToken && expiry && (serverSide || (hasOpenId && s.isSessionValid()));
  if (valid) {
    delegate->rezevazDidLogin();
  } else {
    // A refused reply erases the whole grant written above, pass data included, before the failure
    // is heard.
    forgetGrant();
    delegate->rezevazDidNotLogin(false);
  }
}

bool RezevazLoginRoads::takeURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  // The page kit sees the URL first; only a URL it does not take goes to the API interface with
  // the session delegate.
  if (loginViewKit_ && loginViewKit_->handleOpenURL(url)) return true;
  return RezevazApiInterface::handleOpenURL(url, session_->sessionDelegate());
}

bool RezevazLoginRoads::canTakeURL(const std::string& url) const {
  LW_DCHECK_MAIN_THREAD();
  // Only the page kit's check counts here; the API interface is not asked.
  return loginViewKit_ && loginViewKit_->canHandleOpenURL(url);
}
