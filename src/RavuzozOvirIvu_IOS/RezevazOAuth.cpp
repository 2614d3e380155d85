/*
 * Creates and tears down the login facade, keeps its in-memory session in step with the QQ
 * messaging kit, and tracks its Open API calls in flight. initWithAppId builds the object and
 * calls configure only for an id the converter accepts. configure registers the facade with
 * OpenApi, QQApi, ConfigManager, the reports and the notification center. The token, open id and
 * uin setters store each value and also pass it to QQApi. apiRequests_ maps a call's decimal
 * sequence to the call, and the cancel and delete methods remove entries by that key.
 */
#include "src/RavuzozOvirIvu_IOS/RezevazOAuth.h"

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/timer.h"
#include "platform/ui/application.h"
#include "src/QQApi/QQApi.h"
#include "src/RavuzozOvirIvu_IOS/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/RezevazApiInterface.h"
#include "src/RavuzozOvirIvu_IOS/TCOError.h"
#include "src/RavuzozOvirIvu_IOS/TCWebViewLoadJs.h"
#include "src/RavuzozOvirIvu_IOS/TXAppidConvert.h"
#include "src/RavuzozOvirIvu_IOS/services/ConfigManager.h"
#include "src/RavuzozOvirIvu_IOS/services/TCAPIRequest.h"
#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"
#include "src/RavuzozOvirIvu_IOS/services/TCOSDKReachability.h"
#include "src/RavuzozOvirIvu_IOS/services/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/services/TcApiTool.h"

namespace {

// Gives "(null)" for an unset value, so the salted digest still has a piece for every field.
std::string orNull(const std::optional<std::string>& s) {
  return s ? *s : std::string("(null)");
}

}  // namespace

std::shared_ptr<RezevazOAuth> RezevazOAuth::initWithAppId(const std::optional<std::string>& appId,
                                                          std::weak_ptr<RezevazSessionDelegate> delegate) {
  // Built with new because the constructor is private; the object must already be owned by a
  // shared_ptr before configure calls weak_from_this and shared_from_this.
  std::shared_ptr<RezevazOAuth> oauth(new RezevazOAuth());
  // The converter takes "" for a valid id (it would register app id "0"): the facade refuses it.
  if (!appId || appId->empty()) return oauth;
  TXAppidConvert convert;
  // A refused id returns the facade unconfigured: appId_ stays empty, so isConfigured() is false
  // and the destructor skips unregistering.
  if (!convert.InitWithAppId(appId)) return oauth;
  oauth->authMode_ = 0;
  // appId_ holds the converted connection id, which QQApi and OpenApi receive; ConfigManager and
  // the reports get the id as given.
  oauth->appId_ = convert.GetConnectionAppId();
  oauth->configure(*appId, convert.GetMQQAppId(), std::move(delegate));
  return oauth;
}

void RezevazOAuth::configure(const std::string& givenAppId, const std::optional<std::string>& mqqAppId,
                             std::weak_ptr<RezevazSessionDelegate> delegate) {
  // This runs after appId_ is set, so OpenApi registers the converted id; an already expired
  // delegate takes the unregister path instead.
  setSessionDelegate(std::move(delegate));
  redirectURI_ = qqSetting(kQQWebHostSetting, kQQWebHostDefault);
  apiRequests_.clear();
  userGetUserInfo_ = 1;
  QQApi::registerQQConnectAppId(appId_);
  QQApi::registerPluginWithId(mqqAppId);
  auto config = ConfigManager::GetInstance();
  config->setAppid(givenAppId);
  config->requestConfig();
  config->requestSDKWebViewConfig();
  TCDataReport::staStart(givenAppId);
  OpenApi::setRezevazAuthorizeState(0);
  // The observer captures only a weak pointer, so the notification center does not keep the facade
  // alive, and a notification after destruction locks nothing.
  std::weak_ptr<RezevazOAuth> self = weak_from_this();
  base::NotificationCenter::defaultCenter().addObserver(shared_from_this(),
                                                        ui::kApplicationDidBecomeActiveNotification,
                                                        base::Value(), [self](const base::Notification&) {
                                                          if (auto oauth = self.lock())
                                                            oauth->appBecomeActive();
                                                        });
  // Tells the destructor to remove the observer; an unconfigured facade never added one.
  observing_ = true;
}

RezevazOAuth::~RezevazOAuth() {
  if (appId_) OpenApi::unRegisterApp(appId_, sessionDelegate_, this);
  accessToken_.reset();
  expirationDate_.reset();
  // The request's delegate is cleared first, so a request still held elsewhere no longer calls
  // back into the destroyed facade.
  if (request_) request_->setDelegate({});
  request_.reset();
  appId_.reset();
  permissions_.clear();
  localAppId_.reset();
  openId_.reset();
  redirectURI_.reset();
  cancelAllAPIRequest();
  apiRequests_.clear();
  if (loginViewKit_) loginViewKit_->setLoginDelegate({});
  loginViewKit_.reset();
  reachHost_.reset();
  StopNotifyNetWork();
  loginDict_.clear();
  openIdCalls_.clear();
  userNick_.reset();
  uin_.reset();
  skey_.reset();
  TCWebViewLoadJs::clear();
  if (observing_) base::NotificationCenter::defaultCenter().removeObserver(this);
}

void RezevazOAuth::setAccessToken(const std::optional<std::string>& token) {
  accessToken_ = token;
  QQApi::registerAccessToken(token);
}

void RezevazOAuth::setOpenId(const std::optional<std::string>& openId) {
  openId_ = openId;
  QQApi::registerQQConnectOpenId(openId);
}

void RezevazOAuth::setUin(const std::optional<std::string>& uin) {
  uin_ = uin;
  if (uin) QQApi::registerQQUin(uin);
}

void RezevazOAuth::setEncryToken(const std::optional<std::string>& token) {
  encryToken_ = token;
  // The token page script uses the current openId_, so when both values change, set the open id
  // first.
  if (token) TCWebViewLoadJs::getInstance()->loadJS(appId_, openId_, *token);
}

void RezevazOAuth::setSessionDelegate(std::weak_ptr<RezevazSessionDelegate> delegate) {
  // An expired delegate unregisters whatever was registered and leaves none; a live one is
  // registered with the current app id.
  if (delegate.expired()) {
    OpenApi::unRegisterAppSessionDelegate(sessionDelegate_);
    sessionDelegate_.reset();
    return;
  }
  sessionDelegate_ = delegate;
  OpenApi::registerApp(appId_, delegate, weak_from_this());
}

std::string RezevazOAuth::localEncrytedToken() const {
  const std::string salted = qqSetting(kQQTokenSaltPrefixSetting, kQQTokenSaltPrefixDefault) +
                             orNull(accessToken_) + orNull(appId_) + orNull(openId_) +
                             qqSetting(kQQTokenSaltSuffixSetting, kQQTokenSaltSuffixDefault);
  // Example: with no token, app id "1" and no open id, the digest covers prefix + "(null)1(null)"
  // + suffix.
  return *TcApiTool::md5(salted);
}

bool RezevazOAuth::isSessionValid() const {
  // An skey-and-uin session is valid whatever the token or expiry; otherwise an expiry equal to
  // now already counts as expired.
  if (skey_ && uin_) return true;
  return accessToken_ && expirationDate_ && *expirationDate_ > base::now();
}

bool RezevazOAuth::isOpenIdValid() const {
  if (skey_ && uin_) return true;
  return openId_.has_value();
}

void RezevazOAuth::logout(const std::shared_ptr<RezevazSessionDelegate>& delegate) {
  setAccessToken(std::nullopt);
  setOpenId(std::nullopt);
  setExpirationDate(std::nullopt);
  setPermissions({});
  // A session held by skey and uin counts as valid too: it ends with the rest.
  skey_.reset();
  uin_.reset();
  // setUin never passes an empty uin to QQApi, so the cleared uin is registered here directly.
  QQApi::registerQQUin(std::nullopt);
  encryToken_.reset();
  OpenApi::clearParam();
  // The session delegate wins; the delegate passed in hears logout only when the session delegate
  // is gone or does not respond.
  if (auto d = sessionDelegate(); d && d->respondsToDidLogout()) {
    d->rezevazDidLogout();
  } else if (delegate && delegate->respondsToDidLogout()) {
    delegate->rezevazDidLogout();
  }
}

bool RezevazOAuth::handleOpenURL(const std::string& url) {
  // The login kit gets the first chance at the URL; RezevazApiInterface sees only what the kit
  // refuses.
  if (loginViewKit_ && loginViewKit_->handleOpenURL(url)) return true;
  return RezevazApiInterface::handleOpenURL(url, sessionDelegate());
}

bool RezevazOAuth::oldCanhandleOpenURL(const std::string& url) const {
  return loginViewKit_ && loginViewKit_->canHandleOpenURL(url);
}

bool RezevazOAuth::HandleOpenURL(const std::string& url) {
  return OpenApi::handleOpenURL(url);
}

bool RezevazOAuth::CanHandleOpenURL(const std::string& url) {
  return OpenApi::canHandleOpenURL(url) || RezevazApiInterface::canOpenURL(url, nullptr);
}

void RezevazOAuth::appBecomeActive() {
  // Only state 1 is reset to 0; every other state is left as it is, while the leftover QZone
  // command is erased on each activation.
  if (OpenApi::rezevazAuhorizeState() == 1) OpenApi::setRezevazAuthorizeState(0);
  OpenApi::eraseLeftQZoneCommand();
}

void RezevazOAuth::addAPIRequest(const std::shared_ptr<APIBase>& api) {
  api->setOAuth(weak_from_this());
  // Example: seq 42 is stored under "42"; a call with the same seq replaces the earlier entry.
  // cancelWithRequestKey and deleteAPIRequestBySeq look calls up by this string.
  apiRequests_[base::format("%d", api->seq())] = api;
}

void RezevazOAuth::cancelAllAPIRequest() {
  // The map is moved out before anything is cancelled, so code that touches apiRequests_ during
  // cancel sees an empty map, not the one being iterated.
  auto requests = std::move(apiRequests_);
  apiRequests_.clear();
  for (auto& [seq, api] : requests) {
    if (const auto& cgi = api->cgiRequest()) {
      // Each CGI record loses its key and its link to the facade before the call is cancelled.
      cgi->setRequestKey(std::nullopt);
      cgi->setRezevazOAuth({});
    }
    api->cancel();
  }
}

void RezevazOAuth::cancelWithRequestKey(const std::string& key) {
  auto it = apiRequests_.find(key);
  if (it == apiRequests_.end()) return;
  // The call is copied before erasing, so it stays alive through cancel.
  auto api = it->second;
  apiRequests_.erase(it);
  api->cancel();
}

void RezevazOAuth::deleteAPIRequestBySeq(const std::string& seq) {
  auto it = apiRequests_.find(seq);
  if (it == apiRequests_.end()) return;
  // Unlike cancelWithRequestKey, this only releases the CGI record and drops the entry; the call
  // is not cancelled.
  it->second->releaseCgiRecord();
  apiRequests_.erase(it);
}

int32_t RezevazOAuth::authorizeState() {
  return OpenApi::rezevazAuhorizeState();
}

int32_t RezevazOAuth::iphoneQQVersion() {
  return OpenApi::qqVersion();
}

bool RezevazOAuth::iphoneQQInstalled() {
  return OpenApi::qqVersion() != 0;
}

bool RezevazOAuth::iphoneQQSupportSSOLogin() {
  // Same thresholds as RezevazKitInfo: QQ version 2 or more below system 7.0, otherwise 3 or more.
  return TcApiTool::systemVersion() < 7.0f ? OpenApi::qqVersion() > 1 : OpenApi::qqVersion() > 2;
}

bool RezevazOAuth::iphoneQZoneInstalled() {
  return OpenApi::qzoneVersion() != 0;
}

bool RezevazOAuth::iphoneQZoneSupportSSOLogin() {
  return TcApiTool::systemVersion() < 7.0f ? OpenApi::qzoneVersion() > 2 : OpenApi::qzoneVersion() > 4;
}

std::optional<std::string> RezevazOAuth::getLastErrorMsg() {
  return TCOError::getLastOAuthError();
}

int32_t RezevazOAuth::sendRespMessageToRezevazApp(const std::shared_ptr<RezevazApiResp>& resp) {
  return RezevazApiInterface::sendRespMessageToRezevazApp(resp);
}

void RezevazOAuth::openSDKWebViewQQShareEnable() {
  ConfigManager::GetInstance()->setSdkWebViewConfigEnable(true);
}
