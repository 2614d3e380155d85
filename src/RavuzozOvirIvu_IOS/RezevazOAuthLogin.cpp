// The facade's login side: dispatch between the QQ client and the web page, the pending web logins
// by serial, the network watch while a web login runs, open-id completion by "m_me", and the
// outcomes as session delegate callbacks.
#include <utility>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/timer.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/RavuzozOvirIvu_IOS/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/RezevazIncrAuthLogic.h"
#include "src/RavuzozOvirIvu_IOS/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"
#include "src/RavuzozOvirIvu_IOS/services/TCOSDKReachability.h"
#include "src/RavuzozOvirIvu_IOS/services/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/services/TcApiTool.h"

namespace {

// Report action codes. Only the client road sends kSSOLoginAction, through reportData. Incremental
// authorization puts kIncrAuthAction on its logic object with setReportAction.
constexpr const char* kSSOLoginAction = "10786";
constexpr const char* kIncrAuthAction = "10788";
constexpr const char* kLoginCheckCommand = "LOGIN_CHECK_SDK";
constexpr const char* kAlertButton = "我知道啦";
constexpr const char* kNetworkAlertTitle = "网络错误";
constexpr const char* kNetworkAlertMessage = "网络连接不可用。";
constexpr const char* kConfigAlertTitle = "配置错误";
constexpr const char* kConfigAlertMessage =
    "应用工程配置错误，scheme(%@)没有配置，请检查appid并参考SDK使用文档";
// Matched against a web login failure's error code. With a delegate that answers
// respondsToDidNotNetWork, the outcome becomes rezevazDidNotNetWork plus the network alert instead
// of rezevazDidNotLogin.
constexpr int kNotConnectedToInternet = -1009;

// A missing string and an empty one count the same, for tokens, open ids and nicknames alike.
bool nonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty();
}

}  // namespace

// ---- Entry points

bool RezevazOAuth::authorize(const std::vector<std::string>& permissions) {
  return authorize(permissions, false);
}

bool RezevazOAuth::authorize(const std::vector<std::string>& permissions, bool inSafari) {
  LW_DCHECK_MAIN_THREAD();
  return authorize(permissions, std::nullopt, inSafari);
}

// The cached nickname is dropped, so the head picture road fetches a fresh one with getUserInfo.
// The facade itself is the login delegate, so every outcome passes through rezevazDidLogin and its
// siblings on its way to the session delegate.
bool RezevazOAuth::authorize(const std::vector<std::string>& permissions,
                             const std::optional<std::string>& localAppId, bool inSafari) {
  setLocalAppId(localAppId);
  setPermissions(permissions);
  userNick_.reset();
  return authorizeWithPermissions(permissions_, nullptr, shared_from_this(), inSafari);
}

bool RezevazOAuth::incrAuthWithPermissions(const std::vector<std::string>& permissions) {
  // Nothing to add, or no access token to extend, refuses with false before any road is tried. The
  // extras mark the request as additive ("isadd" 1) and carry the current token.
  if (permissions.empty() || !nonEmpty(accessToken_)) return false;
  auto logic = RezevazIncrAuthLogic::initWithRezevazOAuth(weak_from_this());
  logic->setReportAction(std::string(kIncrAuthAction));
  auto extras = base::Dictionary::create({{"isadd", "1"}, {"access_token", *accessToken_}});
  return authorizeWithPermissions(permissions, extras, logic, false);
}

// Unlike incremental authorization, no token is needed and no extras or report action are set. A
// RezevazIncrAuthLogic object, not the facade, still receives the outcome.
bool RezevazOAuth::reauthorizeWithPermissions(const std::vector<std::string>& permissions) {
  setPermissions(permissions);
  userNick_.reset();
  auto logic = RezevazIncrAuthLogic::initWithRezevazOAuth(weak_from_this());
  return authorizeWithPermissions(permissions, nullptr, logic, false);
}

bool RezevazOAuth::authorizeWithPermissions(const std::vector<std::string>& given,
                                            const std::shared_ptr<base::Dictionary>& extraParams,
                                            const std::shared_ptr<RezevazLoginDelegate>& delegate,
                                            bool inSafari) {
  // A login still waiting is replaced by this one: it ends now, on either road.
  endPendingWebLogins();
  OpenApi::endPendingLogin();
  std::vector<std::string> permissions = given;
  // The delegate may replace the permission list. Without an answer the caller's list stays.
  if (delegate)
    if (auto asked = delegate->getAuthorizedPermissions(given, extraParams.get())) permissions = *asked;
  // Mode 1 appends "server_side" on both roads. The web kit also gets authMode_ so it can tell
  // this mode apart.
  if (authMode_ == 1) permissions.push_back("server_side");
  // Client road first. When OpenApi starts the login it is reported and marked state 1. Otherwise
  // the web page is tried and, once open, marked state 2.
  if (OpenApi::authorizeWithPermission(permissions, delegate, true)) {
    TCDataReport::reportData(false, std::string(kSSOLoginAction), appId_, std::nullopt);
    TCDataReport::cgiLoginReport(0, 0);
    OpenApi::setRezevazAuthorizeState(1);
  } else {
    if (delegate) delegate->setReportAction(std::nullopt);
    // A web road that does not start has already told the delegate (rezevazDidNotLogin or
    // rezevazDidNotNetWork). So the result is true on every road, and the caller learns the
    // outcome only through callbacks.
    if (!authorizeWithRezevazAppAuthInSafari(inSafari, permissions, extraParams, delegate)) {
      TCDataReport::reportCheck(kLoginCheckCommand, 0, 0, std::nullopt);
      return true;
    }
    TCDataReport::cgiLoginReport(0, 1);
    OpenApi::setRezevazAuthorizeState(2);
  }
  TCDataReport::reportCheck(kLoginCheckCommand, 0, 0, std::nullopt);
  return true;
}

bool RezevazOAuth::authorizeWithRezevazAppAuthInSafari(
    bool /*inSafari*/, const std::vector<std::string>& permissions,
    const std::shared_ptr<base::Dictionary>& extraParams,
    const std::shared_ptr<RezevazLoginDelegate>& delegate) {
  // For example, app id "100" gives "rezevaz100". With no app id the scheme is just "rezevaz".
  const std::string scheme = "rezevaz" + appId_.value_or("");
  if (!TcApiTool::isRegistSchemeInfoPlistFile(scheme)) {
    showConfigAlert(scheme);
    // Without its callback scheme the login can never come back: it ends here.
    if (delegate) delegate->rezevazDidNotLogin(false);
    return false;
  }
  // The watch must be running before the page opens. When it cannot start, the half-built watch is
  // torn down. A delegate that answers respondsToDidNotNetWork hears of the network, and any other
  // delegate hears rezevazDidNotLogin.
  if (!StartNotifyNetWork()) {
    StopNotifyNetWork();
    if (delegate) {
      if (delegate->respondsToDidNotNetWork())
        delegate->rezevazDidNotNetWork();
      else
        delegate->rezevazDidNotLogin(false);
    }
    return false;
  }
  // One kit serves every web login. Its old data are cleared before the new app id, redirect URI
  // and permissions go in.
  if (loginViewKit_) {
    loginViewKit_->clearData();
    loginViewKit_->setAuthorData(appId_, redirectURI_, permissions);
  } else {
    loginViewKit_ = TCLoginViewKit::initWithAppId(appId_, redirectURI_, permissions, weak_from_this());
  }
  // The serial comes from the APIBase sequence. It keys loginDict_, and the kit hands it back in
  // its outcome callbacks, so an outcome from a login that was replaced finds no entry.
  const std::string serial = base::format("%d", APIBase::getApiBaseSeq());
  loginViewKit_->setSerial(serial);
  loginViewKit_->setNewloginDelegate(delegate);
  loginViewKit_->setExtraParams(extraParams);
  loginViewKit_->setAuthMode(authMode_);
  // Only a login with a delegate gets an entry. Without one, its outcome finds nothing to finish.
  if (delegate) loginDict_[serial] = HeldLoginDelegate(delegate, this);
  // When the page cannot open, each step is undone: the watch stops, the entry goes, and the
  // delegate is told once.
  if (!loginViewKit_->openWithExtraParams(extraParams)) {
    StopNotifyNetWork();
    loginDict_.erase(serial);
    if (delegate) delegate->rezevazDidNotLogin(false);
    return false;
  }
  return true;
}

void RezevazOAuth::endPendingWebLogins() {
  // The map is swapped out first. A delegate that starts a new login from inside
  // rezevazDidNotLogin then writes into a fresh loginDict_, not into the one being walked.
  auto pending = std::exchange(loginDict_, {});
  if (loginViewKit_) loginViewKit_->forgetBrowserLogins();
  // The watch is stopped only if some web login was pending; a client road login leaves it
  // untouched.
  if (!pending.empty()) StopNotifyNetWork();
  for (auto& [serial, held] : pending)
    if (auto delegate = held.lock()) delegate->rezevazDidNotLogin(false);
}

// ---- Network watch

bool RezevazOAuth::StartNotifyNetWork() {
  // Any earlier timer and observer go first, so only one watch runs at a time.
  StopNotifyNetWork();
  reachHost_.reset();
  reachHost_ = TCOSDKReachability::reachabilityWithHostName(qqSetting(kQQWebHostSetting, kQQWebHostDefault));
  // No reachability object, or a host already unreachable, refuses the web road at once.
  if (!reachHost_ || reachHost_->currentReachabilityStatus() == TCOSDKNotReachable) return false;
  std::weak_ptr<RezevazOAuth> self = weak_from_this();
  // A repeating one-second timer. It holds the facade weakly, so a destroyed facade just stops
  // receiving ticks.
  timer_ = base::Timer::scheduled(1.0, true, [self](base::Timer&) {
    if (auto oauth = self.lock()) oauth->onTimer();
  });
  auto& center = base::NotificationCenter::defaultCenter();
  // The observer is removed before it is added, so the facade is registered once per reachability
  // object.
  center.removeObserver(this, kTCOSDKReachabilityChangedNotification, base::Value(reachHost_));
  center.addObserver(shared_from_this(), kTCOSDKReachabilityChangedNotification, base::Value(reachHost_),
                     [self](const base::Notification&) {
                       if (auto oauth = self.lock()) oauth->reachabilityChanged();
                     });
  // The notifier's start decides the result. False makes the caller tear the watch down.
  return reachHost_->startNotifier();
}

// Only the timer and the observer go; reachHost_ stays until the next StartNotifyNetWork replaces
// it.
void RezevazOAuth::StopNotifyNetWork() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (reachHost_)
    base::NotificationCenter::defaultCenter().removeObserver(this, kTCOSDKReachabilityChangedNotification,
                                                             base::Value(reachHost_));
}

void RezevazOAuth::reachabilityChanged() {
  // The timer stays: the alert comes again each second while the network stays down, until the
  // login's outcome ends the watch.
  if (reachHost_ && reachHost_->currentReachabilityStatus() == TCOSDKNotReachable) showNetworkAlert();
}

// Polls with the same check as the notification, so a drop that sends no notification is still
// shown.
void RezevazOAuth::onTimer() {
  if (reachHost_ && reachHost_->currentReachabilityStatus() == TCOSDKNotReachable) showNetworkAlert();
}

void RezevazOAuth::showNetworkAlert() {
  ui::AlertView::create(kNetworkAlertTitle, kNetworkAlertMessage, weak_from_this(), std::string(kAlertButton))
      ->show();
}

// The "%@" in the message takes the scheme, for example "rezevaz100".
void RezevazOAuth::showConfigAlert(const std::string& scheme) {
  ui::AlertView::create(kConfigAlertTitle, base::format(kConfigAlertMessage, scheme), weak_from_this(),
                        std::string(kAlertButton))
      ->show();
}

// ---- Web login outcome

void RezevazOAuth::loginViewKitDidSucceedLogin(TCLoginViewKit& kit,
                                               const std::optional<std::string>& serial) {
  // Any outcome ends the network watch, even one from a replaced kit or an unknown serial.
  StopNotifyNetWork();
  // Outcomes from a kit other than the current one, or for a serial with no entry (for example
  // after endPendingWebLogins), are dropped.
  if (!serial || &kit != loginViewKit_.get()) return;
  auto it = loginDict_.find(*serial);
  if (it == loginDict_.end()) return;
  // In server side mode (authMode_ 1), the session check and the open id fetch are both skipped.
  const bool serverSide = authMode_ == 1;
  setAccessToken(kit.accessToken());
  setExpirationDate(kit.expirationDate());
  // The token page keeps the encrypted token under this login's open id, never the one before.
  setOpenId(nonEmpty(kit.openId()) ? kit.openId() : std::nullopt);
  setEncryToken(kit.encryToken());
  setPassData(kit.passData());
  // No token, or on the client side a session that is not valid, ends the login as not cancelled.
  if (!nonEmpty(accessToken_) || (!serverSide && !isSessionValid())) {
    auto delegate = it->second.lock();
    loginDict_.erase(it);
    if (delegate) delegate->rezevazDidNotLogin(false);
    return;
  }
  // Client side with no open id: "m_me" is asked for it, and takeOpenIdReply finishes this serial
  // later.
  if (!nonEmpty(kit.openId()) && !serverSide) {
    getOpenId(*serial);  // the entry stays until the open id comes
    return;
  }
  setOpenId(kit.openId());
  auto delegate = it->second.lock();
  loginDict_.erase(it);
  if (delegate) delegate->rezevazDidLogin();
}

void RezevazOAuth::loginViewKitDidFailuredWithError(TCLoginViewKit& kit, const base::ErrorPtr& error,
                                                    const std::optional<std::string>& serial) {
  StopNotifyNetWork();
  if (!serial) return;
  auto it = loginDict_.find(*serial);
  if (it == loginDict_.end()) return;
  auto delegate = it->second.lock();
  loginDict_.erase(it);
  // The entry is removed before the kit is checked. A failure from a replaced kit therefore ends
  // its entry with no callback.
  if (!delegate || &kit != loginViewKit_.get()) return;
  // No error means the user cancelled, so the delegate hears true. For example, code -1009 with a
  // delegate that answers network outcomes gives rezevazDidNotNetWork plus the alert. Every other
  // error gives not cancelled.
  if (!error) {
    delegate->rezevazDidNotLogin(true);
  } else if (error->code() == kNotConnectedToInternet && delegate->respondsToDidNotNetWork()) {
    delegate->rezevazDidNotNetWork();
    showNetworkAlert();
  } else {
    delegate->rezevazDidNotLogin(false);
  }
}

// ---- Open id

bool RezevazOAuth::getOpenId(const std::string& serial) {
  // The serial is read back as a number. One that reads as 0 cannot stand for a request and ends
  // the waiting login at once, as an invalid session does.
  const long long number = base::Value(serial).longLongValue();
  if (!isSessionValid() || number == 0) {
    auto it = loginDict_.find(serial);
    if (it != loginDict_.end()) {
      auto delegate = it->second.lock();
      loginDict_.erase(it);
      if (delegate) delegate->rezevazDidNotLogin(false);
    }
    return false;
  }
  auto params = base::Dictionary::create({{"format", "json"}, {"oauth_consumer_key", appId_.value_or("")}});
  params->setObject(base::Value(accessToken_.value_or("")), base::Value("access_token"));
  // The open id goes along only once one is already valid; the token is always sent.
  if (isOpenIdValid() && openId_) params->setObject(base::Value(*openId_), base::Value("openid"));
  std::weak_ptr<RezevazOAuth> self = weak_from_this();
  auto api = APIBase::create(
      [self, serial](const std::shared_ptr<APIResponse>& response) {
        if (auto oauth = self.lock()) oauth->takeOpenIdReply(serial, response);
      },
      "GET");
  // The call is held under its serial until its reply, where takeOpenIdReply extracts it.
  openIdCalls_[serial] = api;
  api->openUrl(graphURL("m_me"), accessToken_, std::nullopt, appId_, params);
  return true;
}

void RezevazOAuth::getOpenIdResponse(const std::shared_ptr<APIResponse>& response) {
  // The waiting login is found by the reply's own sequence number, written in the same decimal
  // form as the serials.
  if (response) takeOpenIdReply(base::format("%d", response->seq), response);
}

void RezevazOAuth::takeOpenIdReply(const std::string& serial, const std::shared_ptr<APIResponse>& response) {
  auto call = openIdCalls_.extract(serial);  // released when this returns
  std::shared_ptr<base::Dictionary> json;
  // A parsed JSON reply with entries wins. Otherwise the raw message is parsed, which also accepts
  // the "callback( ... );" wrapper.
  if (response && response->jsonResponse && response->jsonResponse->count() > 0)
    json = response->jsonResponse;
  else if (response)
    json = openIdJSON(response->message);
  auto it = loginDict_.find(serial);
  if (it == loginDict_.end()) return;
  auto delegate = it->second.lock();
  loginDict_.erase(it);
  // A missing, non-text or empty open id ends the login as not cancelled.
  const base::Value& openId = json ? json->valueForKey("openid") : base::Value::nil();
  if (openId.isString() && !openId.str().empty()) {
    setOpenId(openId.str());
    // The encrypted token came before its open id: the token page gets it now.
    if (encryToken_) setEncryToken(encryToken_);
    if (delegate) delegate->rezevazDidLogin();
  } else if (delegate) {
    delegate->rezevazDidNotLogin(false);
  }
}

std::shared_ptr<base::Dictionary> RezevazOAuth::openIdJSON(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  std::string body = *text;
  // Worked example: "callback( {\"openid\":\"A\"} );" has a 10-character head and a 3-character
  // tail. The body starts at index 10 and is size−13 characters long. Text under 13 characters
  // cannot hold both ends.
  if (body.rfind("callback", 0) == 0) {
    // "callback( " + JSON + " );"
    if (body.size() < 13) return nullptr;
    body = body.substr(10, body.size() - 13);
  }
  // Anything other than a JSON object (an array, a number, bad text) gives null.
  base::Value v = JSONValue(body);
  return v.isDictionary() ? v.dictionaryPtr() : nullptr;
}

base::Value RezevazOAuth::JSONValue(const std::optional<std::string>& text) {
  if (!text) return {};
  return JSONCodecDeserializing::mutableObjectFromJSONString(*text);
}

std::shared_ptr<base::Dictionary> RezevazOAuth::parseURLParams(const std::string& query) {
  auto params = base::Dictionary::create();
  // Example: "a=1&b&c=x%20y" gives a→"1" and c→"x y"; "b" has no "=" and is skipped. "k=v=w" keeps
  // only "v".
  for (const auto& part : base::componentsSeparatedByString(query, "&")) {
    auto pieces = base::componentsSeparatedByString(part, "=");
    if (pieces.size() < 2) continue;
    params->setObject(base::Value(base::percentUnescapeLenient(pieces[1])), base::Value(pieces[0]));
  }
  return params;
}

void RezevazOAuth::rezevazDialogLogin(const std::optional<std::string>& token,
                                      std::optional<double> expirationDate) {
  // Token and expiry are stored first. The params still carry the token themselves, because
  // openUrl adds it only for a valid session. The reply comes to requestDidLoad, since the facade
  // is the delegate.
  setAccessToken(token);
  setExpirationDate(expirationDate);
  auto params = base::Dictionary::create();
  if (token) params->setObject(base::Value(*token), base::Value("access_token"));
  requestWithGraphPath("m_me", params, weak_from_this());
}

void RezevazOAuth::requestDidLoad(RezevazRequest& /*request*/, const base::Value& /*result*/,
                                  const base::Data& data) {
  // The body is parsed like an "m_me" reply. The outcome goes straight to the session delegate,
  // outside loginDict_.
  auto json = openIdJSON(std::string(data.view()));
  auto delegate = sessionDelegate();
  const base::Value& openId = json ? json->valueForKey("openid") : base::Value::nil();
  if (json && json->count() > 0 && openId.isString() && !openId.str().empty()) {
    setOpenId(openId.str());
    if (delegate) delegate->rezevazDidLogin();
  } else if (delegate) {
    delegate->rezevazDidNotLogin(false);
  }
}

// ---- Request forms

std::string RezevazOAuth::graphURL(const std::string& path) {
  // Example: the OAuth origin setting + "/oauth2.0/m_me".
  return qqSetting(kQQOAuthOriginSetting, kQQOAuthOriginDefault) + "/oauth2.0/" + path;
}

std::shared_ptr<RezevazRequest> RezevazOAuth::openUrl(const std::string& url,
                                                      const std::shared_ptr<base::Dictionary>& params,
                                                      const std::string& httpMethod,
                                                      std::weak_ptr<RezevazRequestDelegate> delegate) {
  // The caller's dictionary stays as it was: the token goes into a copy.
  auto p = params ? params->mutableCopy() : base::Dictionary::create();
  // The common parameters overwrite any same-named keys the caller supplied.
  p->setObject(base::Value("json"), base::Value("format"));
  p->setObject(base::Value(appId_.value_or("")), base::Value("oauth_consumer_key"));
  if (isSessionValid() && accessToken_) p->setObject(base::Value(*accessToken_), base::Value("access_token"));
  if (isOpenIdValid() && openId_) p->setObject(base::Value(*openId_), base::Value("openid"));
  // Only one request is tracked. The previous one loses its delegate, so only the latest request's
  // reply is delivered.
  if (request_) request_->setDelegate({});
  request_ = RezevazRequest::getRequestWithParams(p.get(), httpMethod, std::move(delegate), url);
  request_->connect();
  return request_;
}

std::shared_ptr<RezevazRequest> RezevazOAuth::requestWithGraphPath(
    const std::string& path, const std::shared_ptr<base::Dictionary>& params,
    std::weak_ptr<RezevazRequestDelegate> delegate) {
  return openUrl(graphURL(path), params, "GET", std::move(delegate));
}

// ---- The facade as a login delegate

void RezevazOAuth::rezevazDidLogin() {
  // Each login outcome resets OpenApi's authorize state to 0 before the session delegate hears it.
  OpenApi::setRezevazAuthorizeState(0);
  // The open id is set as the report account before the session delegate is told.
  if (nonEmpty(openId_)) TCDataReport::staSetAccount(*openId_);
  if (auto d = sessionDelegate()) d->rezevazDidLogin();
}

void RezevazOAuth::rezevazDidNotLogin(bool cancelled) {
  OpenApi::setRezevazAuthorizeState(0);
  if (auto d = sessionDelegate()) d->rezevazDidNotLogin(cancelled);
}

void RezevazOAuth::rezevazDidNotNetWork() {
  OpenApi::setRezevazAuthorizeState(0);
  if (auto d = sessionDelegate()) d->rezevazDidNotNetWork();
}

void RezevazOAuth::rezevazDidUpdate(RezevazOAuth& oauth) {
  OpenApi::setRezevazAuthorizeState(0);
  if (auto d = sessionDelegate()) d->rezevazDidUpdate(oauth);
}

void RezevazOAuth::rezevazFailedUpdate(int32_t reason) {
  if (auto d = sessionDelegate()) d->rezevazFailedUpdate(reason);
}
