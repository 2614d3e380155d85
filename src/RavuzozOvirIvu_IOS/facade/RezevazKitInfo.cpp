/*
 * Answers kit-wide questions that need no facade. Each method forwards to OpenApi's client probes,
 * the system version, the stored login error, the API interface or the config manager. Nothing is
 * kept here.
 */
#include "src/RavuzozOvirIvu_IOS/facade/RezevazKitInfo.h"

#include "platform/base/sequence_checker.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TcApiTool.h"
#include "src/RavuzozOvirIvu_IOS/core/TCOError.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"

RezevazAuthorizeState RezevazKitInfo::authorizeState() {
  LW_DCHECK_MAIN_THREAD();
  return OpenApi::rezevazAuhorizeState();
}

int32_t RezevazKitInfo::iphoneQQVersion() {
  LW_DCHECK_MAIN_THREAD();
  return OpenApi::qqVersion();
}

bool RezevazKitInfo::iphoneQQInstalled() {
  LW_DCHECK_MAIN_THREAD();
  // Version 0 means no scheme of the client answered, so any other value counts as installed.
  return OpenApi::qqVersion() != 0;
}

bool RezevazKitInfo::iphoneQQSupportSSOLogin() {
  LW_DCHECK_MAIN_THREAD();
  // The threshold depends on the system. On 6.1, client version 2 passes because it is above 1; on
  // 8.0 the same version fails and 3 or more is needed.
  return TcApiTool::systemVersion() < 7.0f ? OpenApi::qqVersion() > 1 : OpenApi::qqVersion() > 2;
}

bool RezevazKitInfo::iphoneQZoneInstalled() {
  LW_DCHECK_MAIN_THREAD();
  return OpenApi::qzoneVersion() != 0;
}

bool RezevazKitInfo::iphoneQZoneSupportSSOLogin() {
  LW_DCHECK_MAIN_THREAD();
  // On a system of 7.0 or later, version 4 fails and 5 passes; below 7.0, version 3 already
  // passes.
  return TcApiTool::systemVersion() < 7.0f ? OpenApi::qzoneVersion() > 2 : OpenApi::qzoneVersion() > 4;
}

std::optional<std::string> RezevazKitInfo::getLastErrorMsg() {
  LW_DCHECK_MAIN_THREAD();
  return TCOError::getLastOAuthError();
}

RezevazSendResult RezevazKitInfo::sendRespMessageToRezevazApp(const std::shared_ptr<RezevazApiResp>& resp) {
  LW_DCHECK_MAIN_THREAD();
  return RezevazApiInterface::sendRespMessageToRezevazApp(resp);
}

void RezevazKitInfo::openSDKWebViewQQShareEnable() {
  LW_DCHECK_MAIN_THREAD();
  ConfigManager::GetInstance()->setSdkWebViewConfigEnable(true);
}
