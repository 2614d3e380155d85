#pragma once
// TCDataReport: the QQ kits' usage reports, each one fire-and-forget HTTP request through
// RezevazRequest (no delegate, no retry, nothing stored): action reports (GET "/report/report" of the
// action report service), login, share and statistic reports (POST with an empty body to
// "/cgi-bin/appstage/mstats_report" of the statistics service, the report in the query) and code
// reports (GET "/code.cgi" of the speed-report service). Hosts come from the settings
// (TCSettingKeys.h).
//
// The app id and open id of the login, share, statistic and code reports are those the app
// registered with the QQ messaging kit; that kit hands them over as a source (setRegisteredIdsSource)
// when its datastore is made, so this library needs nothing of it. Without a source, or with none
// registered, "appId" and "openid" are sent (the code reports send "").
//
// The analytics hook would start an outside analytics library linked into the app; none is, so it
// stays inactive (tests may put a hook in place). It is never called while the policy's
// "DataReportEnable" is off.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct TCRegisteredIds {
  std::optional<std::string> appId;
  std::optional<std::string> openId;
};

// The outside analytics library, as the hook drives it.
class TCAnalyticsHook {
 public:
  virtual ~TCAnalyticsHook() = default;
  virtual void setSendPeriodMinutes(int32_t minutes) = 0;
  virtual void setReportStrategy(int32_t strategy) = 0;
  virtual void setChannel(const std::string& channel) = 0;
  virtual void startWithAppkey(const std::string& appKey) = 0;
  virtual void setStatEnable(bool enable) = 0;
  virtual void trackCustomEvent(const std::string& event, const std::string& argument) = 0;
  virtual void reportQQ(const std::string& account) = 0;
};

inline constexpr const char* kTCDefaultReportVersion = "ios.SDK.1.8";
inline constexpr const char* kTCActionReportPath = "/report/report";
inline constexpr const char* kTCStatsReportPath = "/cgi-bin/appstage/mstats_report";
inline constexpr const char* kTCCodeReportPath = "/code.cgi";
// The prefix of the analytics app key (followed by the app id).
inline constexpr const char* kTCAnalyticsAppKeyPrefix = "Aqc";

class TCDataReport {
 public:
  using RegisteredIdsSource = std::function<TCRegisteredIds()>;
  static void setRegisteredIdsSource(RegisteredIdsSource source);

  // With `skip` set: YES and nothing sent; else the action report.
  static bool reportData(bool skip, const std::optional<std::string>& action,
                         const std::optional<std::string>& appId, const std::optional<std::string>& version);
  static bool reportDataWithTime(bool skip, const std::optional<std::string>& action,
                                 const std::optional<std::string>& appId, double timeInterval,
                                 const std::optional<std::string>& version);
  // "strValue" the app id, "nValue" the action, "qver" the version (default "ios.SDK.1.8")
  // [, "elt" the interval's whole seconds], "tag" "0", collected up to the first missing value. NO
  // (nothing sent) without an action.
  static bool reportBonuliData(const std::optional<std::string>& action,
                               const std::optional<std::string>& appId,
                               const std::optional<std::string>& version);
  static bool reportBonuliDataWithTime(const std::optional<std::string>& action,
                                       const std::optional<std::string>& appId, double timeInterval,
                                       const std::optional<std::string>& version);

  static void cgiLoginReport(int32_t result, int32_t reportType);
  static void cgiShareReport(int32_t result, int32_t type, int32_t toType, int32_t actType, int32_t toUin,
                             int32_t reportType, int32_t callSource);
  static void cgiStatisticReport(int32_t result, int32_t reportType);
  static void reportCheck(const std::string& command, int32_t ret, int32_t code,
                          const std::optional<std::string>& detail);
  // "os_ver=..&sdk_ver=2.9&boundid=..&app_ver=..&packagename=.." (each value escaped).
  static std::string commParamValue();

  // The analytics hook.
  static bool checkHasSTA();
  static std::shared_ptr<TCAnalyticsHook> getSTAConfigInstance();
  static void staStart(const std::optional<std::string>& appId);
  static void start4QQConnect(const std::optional<std::string>& appId);
  static void staSetEnable(bool enable);
  static void staReportApi(const std::string& apiName);
  static void staSetAccount(const std::string& account);
  static void setAnalyticsHookForTesting(std::shared_ptr<TCAnalyticsHook> hook);

 private:
  static TCRegisteredIds registeredIds();
};
