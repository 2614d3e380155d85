/*
 * Static kit queries that forward to OpenApi, TCOError, RezevazApiInterface and ConfigManager and
 * keep no state of their own; the install and single-sign-on checks turn the client versions
 * OpenApi reports, together with the system version, into yes-or-no answers.
 */
#include "src/RavuzozOvirIvu_IOS/RezevazKitInfo.h"

#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TcApiTool.h"
#include "src/RavuzozOvirIvu_IOS/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/RezevazApiInterface.h"
#include "src/RavuzozOvirIvu_IOS/TCOError.h"

int32_t RezevazKitInfo::authorizeState() {
  return OpenApi::rezevazAuhorizeState();
}

int32_t RezevazKitInfo::iphoneQQVersion() {
  return OpenApi::qqVersion();
}

bool RezevazKitInfo::iphoneQQInstalled() {
  // A reported QQ version of 0 means not installed; any other value counts as installed.
  return OpenApi::qqVersion() != 0;
}

bool RezevazKitInfo::iphoneQQSupportSSOLogin() {
  // Below system version 7.0 a QQ version of 2 or more is enough; from 7.0 on it must be 3 or
  // more.
  return TcApiTool::systemVersion() < 7.0f ? OpenApi::qqVersion() > 1 : OpenApi::qqVersion() > 2;
}

bool RezevazKitInfo::iphoneQZoneInstalled() {
  return OpenApi::qzoneVersion() != 0;
}

bool RezevazKitInfo::iphoneQZoneSupportSSOLogin() {
  return TcApiTool::systemVersion() < 7.0f ? OpenApi::qzoneVersion() > 2 : OpenApi::qzoneVersion() > 4;
}

std::optional<std::string> RezevazKitInfo::getLastErrorMsg() {
  return TCOError::getLastOAuthError();
}

int32_t RezevazKitInfo::sendRespMessageToRezevazApp(const std::shared_ptr<RezevazApiResp>& resp) {
  return RezevazApiInterface::sendRespMessageToRezevazApp(resp);
}

void RezevazKitInfo::openSDKWebViewQQShareEnable() {
  ConfigManager::GetInstance()->setSdkWebViewConfigEnable(true);
}
