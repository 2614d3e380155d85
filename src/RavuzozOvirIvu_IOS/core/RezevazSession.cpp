/*
 * Setters store each login value. Only when the session holds an app id do they echo the token,
 * open id and QQ number to QQApi, and hand an encrypted token to the loader with the current app
 * id and open id. The validity checks let an skey and uin pair stand in for a token. clearLogin
 * goes through the echoing setters, so the outside copies are cleared as well.
 */
#include "src/RavuzozOvirIvu_IOS/core/RezevazSession.h"

#include "platform/base/clock.h"
#include "platform/base/sequence_checker.h"
#include "src/QQApi/QQApi.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TcApiTool.h"
#include "src/RavuzozOvirIvu_IOS/weblogin/TCWebViewLoadJs.h"

namespace {

std::string orNull(const std::optional<std::string>& s) {
  return s ? *s : std::string("(null)");
}

bool nonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty();
}

}  // namespace

void RezevazSession::setAccessToken(const std::optional<std::string>& token) {
  LW_DCHECK_MAIN_THREAD();
  accessToken_ = token;
  if (echoes()) QQApi::registerAccessToken(token);
}

void RezevazSession::setOpenId(const std::optional<std::string>& openId) {
  LW_DCHECK_MAIN_THREAD();
  openId_ = openId;
  if (echoes()) QQApi::registerQQConnectOpenId(openId);
}

void RezevazSession::setUin(const std::optional<std::string>& uin) {
  LW_DCHECK_MAIN_THREAD();
  uin_ = uin;
  if (uin && echoes()) QQApi::registerQQUin(uin);
}

void RezevazSession::setEncryToken(const std::optional<std::string>& token) {
  LW_DCHECK_MAIN_THREAD();
  encryToken_ = token;
  // appId_ and openId_ are read at call time, so the open id must be set before the encrypted
  // token for the loader to build the right key.
  if (token && echoes()) TCWebViewLoadJs::getInstance()->loadJS(appId_, openId_, *token);
}

bool RezevazSession::isSessionValid() const {
  LW_DCHECK_MAIN_THREAD();
  // An skey session is valid whatever the token or expiry. Here any set value counts, even an
  // empty one, unlike in isSkeySession.
  if (skey_ && uin_) return true;
  return accessToken_ && expirationDate_ && *expirationDate_ > base::now();
}

bool RezevazSession::isOpenIdValid() const {
  LW_DCHECK_MAIN_THREAD();
  if (skey_ && uin_) return true;
  return openId_.has_value();
}

bool RezevazSession::isSkeySession() const {
  LW_DCHECK_MAIN_THREAD();
  return nonEmpty(skey_) && nonEmpty(uin_);
}

std::string RezevazSession::localEncrytedToken() const {
  LW_DCHECK_MAIN_THREAD();
  const std::string salted = qqSetting(kQQTokenSaltPrefixSetting, kQQTokenSaltPrefixDefault) +
                             orNull(accessToken_) + orNull(appId_) + orNull(openId_) +
                             qqSetting(kQQTokenSaltSuffixSetting, kQQTokenSaltSuffixDefault);
  // Each unset value adds "(null)" to the salted string, so an empty session still gets a digest.
  return *TcApiTool::md5(salted);
}

void RezevazSession::clearLogin() {
  LW_DCHECK_MAIN_THREAD();
  setAccessToken(std::nullopt);
  setOpenId(std::nullopt);
  setExpirationDate(std::nullopt);
  setPermissions({});
  // A session held by skey and uin counts as valid too: it ends with the rest.
  skey_.reset();
  uin_.reset();
  if (echoes()) QQApi::registerQQUin(std::nullopt);
  encryToken_.reset();
}
