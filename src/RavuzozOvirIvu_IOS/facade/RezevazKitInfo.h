#pragma once
// RezevazKitInfo: the QQ login kit's answers that need no facade: its version, the kit-wide authorize
// state (OpenApi: 0 idle, 1 QQ client opened for login, 2 web login running), the QQ and QZone client
// probes, the last login error, and the reply to the QQ client's QZone transport. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"

inline constexpr const char* kRezevazSdkVersion = "2.9";
inline constexpr const char* kRezevazSdkSubVersion = "0";

class RezevazKitInfo {
 public:
  static std::string sdkVersion() { return kRezevazSdkVersion; }
  static std::string sdkSubVersion() { return kRezevazSdkSubVersion; }
  static std::string sdkVerison() { return kRezevazSdkVersion; }
  static bool isLiteSDK() { return false; }
  static RezevazAuthorizeState authorizeState();
  // 0 (none) to 6, the first of the client's schemes that answers.
  static int32_t iphoneQQVersion();
  static bool iphoneQQInstalled();
  // System below 7.0: version above 1; else above 2.
  static bool iphoneQQSupportSSOLogin();
  static bool iphoneQZoneInstalled();
  // System below 7.0: version above 2; else above 4.
  static bool iphoneQZoneSupportSSOLogin();
  static std::optional<std::string> getLastErrorMsg();
  static std::optional<std::string> getRezevazAppInstallUrl() { return std::nullopt; }
  // The transport's result code (RezevazSendResult), as it is.
  static RezevazSendResult sendRespMessageToRezevazApp(const std::shared_ptr<RezevazApiResp>& resp);
  // The host app allows the kit's web share (the policy manager's switch).
  static void openSDKWebViewQQShareEnable();
};
