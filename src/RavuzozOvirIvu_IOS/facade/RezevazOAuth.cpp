#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"

#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "src/QQApi/QQApi.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/RavuzozOvirIvu_IOS/core/TXAppidConvert.h"
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/weblogin/TCWebViewLoadJs.h"

namespace {

// What the set-up makes of an app id: its converted ids when the kit can be set up with it, and the
// refusal of a page origin over plain http (logged once, here).
struct ConvertedAppId {
  std::optional<TXAppidConvert> convert;
  std::optional<std::string> refusal;
};

ConvertedAppId convertedAppId(const std::optional<std::string>& appId) {
  // A page origin over plain http would let the network log the user in or read a token: the kit is
  // not set up at all, and says which setting is wrong.
  ConvertedAppId out{.convert = std::nullopt, .refusal = qqCheckPageTransport()};
  if (out.refusal) base::log(base::LogLevel::Error, "RezevazOAuth: " + *out.refusal);
  // The converter takes "" for a valid id (it would register app id "0"): the facade refuses it.
  TXAppidConvert convert;
  if (!out.refusal && appId && !appId->empty() && convert.InitWithAppId(appId)) out.convert = convert;
  return out;
}

void registerWithKit(const TXAppidConvert& convert) {
  QQApi::registerQQConnectAppId(convert.GetConnectionAppId());
  QQApi::registerPluginWithId(convert.GetMQQAppId());
}

}  // namespace

bool RezevazOAuth::registerApp(const std::optional<std::string>& appId) {
  LW_DCHECK_MAIN_THREAD();
  const auto convert = convertedAppId(appId).convert;
  // A refused set-up leaves nothing of an earlier one standing: every entry of the messaging kit then
  // fails at once.
  if (!convert) {
    QQApi::clearRegistration();
    return false;
  }
  registerWithKit(*convert);
  return true;
}

std::shared_ptr<RezevazOAuth> RezevazOAuth::initWithAppId(const std::optional<std::string>& appId,
                                                          std::weak_ptr<RezevazSessionDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  std::shared_ptr<RezevazOAuth> oauth(new RezevazOAuth());
  auto session = std::make_shared<RezevazSession>();
  auto [convert, refusal] = convertedAppId(appId);
  const bool configured = convert.has_value();
  if (configured) {
    session->setAuthMode(RezevazAuthModeToken);
    session->setAppId(convert->GetConnectionAppId());
  }
  oauth->session_ = session;
  oauth->setupRefusal_ = std::move(refusal);
  oauth->tcUiKit_ = TCUiKit::initWithAppId(session->appId());
  oauth->loginRoads_ = RezevazLoginRoads::create(oauth, session);
  oauth->openApi_ = RezevazOpenApiSender::create(oauth, session, oauth->tcUiKit_);
  oauth->social_ = std::make_shared<RezevazSocialPages>(session, oauth->tcUiKit_);
  oauth->headPicture_ =
      std::make_shared<RezevazHeadPicRoad>(oauth, session, oauth->tcUiKit_, oauth->openApi_);
  if (!configured) {
    QQApi::clearRegistration();
    return oauth;
  }
  oauth->setSessionDelegate(std::move(delegate));
  session->setRedirectURI(qqSetting(kQQWebHostSetting, kQQWebHostDefault));
  registerWithKit(*convert);
  auto config = ConfigManager::GetInstance();
  config->setAppid(*appId);
  config->requestConfig();
  config->requestSDKWebViewConfig();
  TCDataReport::staStart(*appId);
  OpenApi::setRezevazAuthorizeState(RezevazAuthorizeIdle);
  oauth->loginRoads_->watchAppActivation();
  return oauth;
}

RezevazOAuth::~RezevazOAuth() {
  if (session_->appId()) RezevazURLRouter::detach(session_->weakSessionDelegate(), loginRoads_.get());
  openApi_->shutDown();
  loginRoads_->shutDown();
  TCWebViewLoadJs::clear();
}

void RezevazOAuth::setSessionDelegate(std::weak_ptr<RezevazSessionDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  if (delegate.expired()) {
    RezevazURLRouter::detachSessionDelegate(session_->weakSessionDelegate());
    session_->setSessionDelegate({});
    return;
  }
  session_->setSessionDelegate(delegate);
  OpenApi::registerApp(session_->appId(), delegate, loginRoads_);
}

void RezevazOAuth::logout(const std::shared_ptr<RezevazSessionDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  // A login still waiting would bring the session back with its reply.
  loginRoads_->endPendingLogins();
  session_->clearLogin();
  OpenApi::clearParam();
  if (auto d = sessionDelegate(); d && d->respondsToDidLogout()) {
    d->rezevazDidLogout();
  } else if (delegate && delegate->respondsToDidLogout()) {
    delegate->rezevazDidLogout();
  }
}
