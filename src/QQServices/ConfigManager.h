#pragma once
// ConfigManager: the QQ kits' server policy: switches the vendor's servers control, kept in a small
// dictionary that starts from the defaults below, is replaced by "TCSdkConfig.plist" in Documents
// when that file holds a dictionary, is refreshed from the policy CGI and the share-limit CGI, and is
// written back after every change.
//
//   "DataReportEnable"       bool    YES    policy "Common_ta_enable"         report gating
//   "SafariEnable"           bool    YES    -                                 -
//   "WebViewEnable"          bool    YES    -                                 -
//   "ConfigTimeStamp"        double  0.0    every save (now)                  updateConfig
//   "ConfigTimeFrequency"    double  24.0   policy "Common_frequency" (hours) updateConfig
//   "CommonSSo"              int     1      policy "Common_SSO"               -
//   "CommonSSoQZoneVersion"  string  3.5.0  policy "Common_SSO_QzoneVersion"  -
//   "CommonSSOQZoneSchema"   string  mqq    policy "Common_SSO_QZoneSchema"   the QZone login probe
//   "SDKWebViewQQShare"      int     0      share-limit "subcode" (0 gives 1, else 2); the web bridge
//
// A file that is not a dictionary gives the defaults (one log line) and is rewritten by the next
// save. The requests in flight live in the manager's own table (keyed by their decimal sequence), so
// they complete whoever made them; a request leaves the table when its answer (or final failure)
// arrives. Hosts come from the settings (TCSettingKeys.h).
//
// Main thread only; GetInstance() may be called from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"

class APIBase;
class APIResponse;

inline constexpr const char* kTCSdkConfigFileName = "TCSdkConfig.plist";
inline constexpr const char* kTCPolicyPath = "/qqconnectopen/openapi/policy_conf";
inline constexpr const char* kTCShareLimitPath = "/cgi-bin/qconn_share/check_app_limit.cgi";

class ConfigManager : public std::enable_shared_from_this<ConfigManager> {
 public:
  static std::shared_ptr<ConfigManager> GetInstance();
  // Drops the instance (its requests with it); the next GetInstance() reads the file again.
  static void resetForTesting();

  ConfigManager();
  // The file's dictionary in place of the defaults, when the file holds one.
  void loadLocalConfig();
  // "ConfigTimeStamp" set to now, then the whole policy written atomically.
  void saveLocalConfig();
  // Refetches both when more than "ConfigTimeFrequency" hours passed since "ConfigTimeStamp".
  void updateConfig();
  bool requestConfig();
  bool requestSDKWebViewConfig();
  void requestConfigResponse(const std::shared_ptr<APIResponse>& response);
  void requestSDKWebViewConfigResponse(const std::shared_ptr<APIResponse>& response);
  void deleteAPIRequestBySeq(const std::string& seq);

  bool isDataReportEnable() const;
  int32_t getServerSDKWebQQShare() const;
  // Stores a different value and saves; an equal one changes nothing.
  void updateServerSDKWebQQShare(int32_t value);
  int32_t getThirdAppSDKWebQQShare() const { return sdkWebViewConfigEnable_; }
  void setSdkWebViewConfigEnable(bool enable) { sdkWebViewConfigEnable_ = enable ? 1 : 2; }

  const std::shared_ptr<base::Dictionary>& config() const { return config_; }
  const std::optional<std::string>& appid() const { return appid_; }
  void setAppid(std::optional<std::string> appid) { appid_ = std::move(appid); }
  const std::string& path() const { return path_; }
  size_t requestsInFlight() const { return apiRequests_.size(); }

 private:
  static std::shared_ptr<base::Dictionary> defaults();
  // Steps shared by both answers: the request leaves the table; true when the answer is usable.
  bool takeAnswer(const std::shared_ptr<APIResponse>& response);
  void keep(const std::shared_ptr<APIBase>& api);

  std::shared_ptr<base::Dictionary> config_;
  std::optional<std::string> appid_;
  std::string iosver_;
  std::string path_;
  int32_t sdkWebViewConfigEnable_ = 2;
  std::map<std::string, std::shared_ptr<APIBase>> apiRequests_;
};
