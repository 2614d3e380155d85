/*
 * Builds the QQ kits' usage reports and sends each as a single request: action reports carry their
 * values in a parameter dictionary over GET, while login, share and statistic reports carry them
 * in the query of a POST. The code report escapes its whole report text into one "data" query
 * value. Login, share, statistic and code reports read the app and open ids from a source callback
 * held in a process-wide shared instance, so other kits can supply them without this code
 * depending on them. The analytics hook sits in a second shared instance; staStart, staReportApi
 * and staSetAccount check ConfigManager's data-report flag before driving it.
 */
#include "src/QQServices/TCDataReport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/device/environment.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/RezevazRequest.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TcApiTool.h"
#include "src/QQServices/URLTools.h"

namespace {

// Installed by the messaging kit when it starts keeping its registration.
constinit base::SharedInstance<TCDataReport::RegisteredIdsSource> gIdsSource;

// Empty unless setAnalyticsHookForTesting installs a hook; every sta* method returns without
// effect while it is null, and checkHasSTA reports false.
constinit base::SharedInstance<TCAnalyticsHook> gHook;

// Builds the request and connects it at once without keeping it, so callers never learn whether
// the report arrived.
void send(const std::string& url, const std::string& method, const base::Dictionary* params = nullptr) {
  RezevazRequest::getRequestWithParams(params, method, {}, url)->connect();
}

// An absent value sends the fallback literal, so a missing app id goes out as app_id=appId; a
// present but empty string is sent as empty.
std::string escaped(const std::optional<std::string>& text, const char* fallback) {
  return OAURLEncoding::URLEncodedString(text ? *text : std::string(fallback));
}

// A missing or non-string key yields the text "(null)", which commParamValue then escapes and
// sends like any other value.
std::string infoText(const char* key) {
  const base::Value& v = base::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
  return v.isString() ? v.str() : std::string("(null)");
}

// Read afresh on each call, so a policy change applies to the next report.
bool reportEnabled() {
  return ConfigManager::GetInstance()->isDataReportEnable();
}

// Returns false only when action is absent. Otherwise a request is always sent, even without an
// app id, in which case the parameter dictionary is empty.
bool sendActionReport(const std::optional<std::string>& action, const std::optional<std::string>& appId,
                      const std::optional<double>& timeInterval, const std::optional<std::string>& version) {
  if (!action) return false;
  auto params = base::Dictionary::create();
  // Collected in order up to the first missing value, as the report service reads them.
  [&] {
    // Without an app id nothing is added, not even "tag", yet the request still goes out.
    if (!appId) return;
    params->setObject(base::Value(*appId), base::Value("strValue"));
    params->setObject(base::Value(*action), base::Value("nValue"));
    params->setObject(base::Value(version ? *version : std::string(kTCDefaultReportVersion)),
                      base::Value("qver"));
    if (timeInterval) {
      // Whole seconds held within 32 bits: a time since 1970 passes the limit in 2038.
      const double whole = std::isnan(*timeInterval) ? 0 : std::trunc(*timeInterval);
      // Clamping before the cast matters because converting an out-of-range double to int32_t is
      // undefined behaviour.
      const auto elt = static_cast<int32_t>(std::clamp(whole, double(INT32_MIN), double(INT32_MAX)));
      params->setObject(base::Value(base::format("%d", elt)), base::Value("elt"));
    }
    params->setObject(base::Value("0"), base::Value("tag"));
  }();
  // The origin is read from settings on each call, falling back to the default, and the fixed path
  // is appended.
  send(qqSetting(kQQActionReportOriginSetting, kQQActionReportOriginDefault) + kTCActionReportPath, "GET",
       params.get());
  return true;
}

std::string statsURL() {
  return qqSetting(kQQStatsReportOriginSetting, kQQStatsReportOriginDefault) + kTCStatsReportPath;
}

}  // namespace

// An empty function clears the source, so later reports fall back to the placeholder ids. The
// callable is shared so registeredIds can hold it while calling.
void TCDataReport::setRegisteredIdsSource(RegisteredIdsSource source) {
  LW_DCHECK_MAIN_THREAD();
  gIdsSource.set(source ? std::make_shared<RegisteredIdsSource>(std::move(source)) : nullptr);
}

// The peeked pointer keeps the source alive for the call even if it is replaced meanwhile. With no
// source, both ids are absent.
TCRegisteredIds TCDataReport::registeredIds() {
  auto source = gIdsSource.peek();
  return source ? (*source)() : TCRegisteredIds{};
}

// A set skip counts as success and nothing is sent.
bool TCDataReport::reportData(bool skip, const std::optional<std::string>& action,
                              const std::optional<std::string>& appId,
                              const std::optional<std::string>& version) {
  LW_DCHECK_MAIN_THREAD();
  if (skip) return true;
  return reportBonuliData(action, appId, version);
}

bool TCDataReport::reportDataWithTime(bool skip, const std::optional<std::string>& action,
                                      const std::optional<std::string>& appId, double timeInterval,
                                      const std::optional<std::string>& version) {
  LW_DCHECK_MAIN_THREAD();
  if (skip) return true;
  return reportBonuliDataWithTime(action, appId, timeInterval, version);
}

bool TCDataReport::reportBonuliData(const std::optional<std::string>& action,
                                    const std::optional<std::string>& appId,
                                    const std::optional<std::string>& version) {
  LW_DCHECK_MAIN_THREAD();
  return sendActionReport(action, appId, std::nullopt, version);
}

bool TCDataReport::reportBonuliDataWithTime(const std::optional<std::string>& action,
                                            const std::optional<std::string>& appId, double timeInterval,
                                            const std::optional<std::string>& version) {
  LW_DCHECK_MAIN_THREAD();
  return sendActionReport(action, appId, timeInterval, version);
}

// The reportType argument is ignored: the query always carries report_type=1 and act_type=5. The
// argument order must match the placeholders one for one.
void TCDataReport::cgiLoginReport(int32_t result, int32_t /*reportType*/) {
  LW_DCHECK_MAIN_THREAD();
  const TCRegisteredIds ids = registeredIds();
  send(base::format(
           "%@?platform=2&act_type=5&login_status=0&need_user_auth=0&via=2&uin=1000&app_id=%@&result=%d&"
           "openid=%@&report_type=1&%@",
           statsURL(), escaped(ids.appId, "appId"), result, escaped(ids.openId, "openid"), commParamValue()),
       "POST");
}

// toUin is ignored and to_uin is always 0; arguments follow the placeholder order, so reordering
// either side shifts values into the wrong keys.
void TCDataReport::cgiShareReport(int32_t result, int32_t type, int32_t toType, int32_t actType,
                                  int32_t /*toUin*/, int32_t reportType, int32_t callSource) {
  LW_DCHECK_MAIN_THREAD();
  const TCRegisteredIds ids = registeredIds();
  send(base::format(
           "%@?platform=2&type=%d&to_type=%d&act_type=%d&via=2&uin=1000&to_uin=0&call_source=%d&app_id=%@&"
           "result=%d&openid=%@&report_type=%d&%@",
           statsURL(), type, toType, actType, callSource, escaped(ids.appId, "appId"), result,
           escaped(ids.openId, "openid"), reportType, commParamValue()),
       "POST");
}

// Same shape as the login report, but with act_type=18 and the caller's report_type.
void TCDataReport::cgiStatisticReport(int32_t result, int32_t reportType) {
  LW_DCHECK_MAIN_THREAD();
  const TCRegisteredIds ids = registeredIds();
  send(
      base::format(
          "%@?platform=2&act_type=18&via=2&uin=1000&to_uin=0&app_id=%@&result=%d&openid=%@&report_type=%d&%@",
          statsURL(), escaped(ids.appId, "appId"), result, escaped(ids.openId, "openid"), reportType,
          commParamValue()),
      "POST");
}

// Absent ids become empty strings here rather than the literal fallbacks, and they are not escaped
// one by one; the whole data text is escaped once when sent.
void TCDataReport::reportCheck(const std::string& command, int32_t ret, int32_t code,
                               const std::optional<std::string>& detail) {
  LW_DCHECK_MAIN_THREAD();
  const TCRegisteredIds ids = registeredIds();
  const std::string openId = ids.openId.value_or("");
  const std::string appId = ids.appId.value_or("");
  const auto& env = device::Environment::shared();
  std::string data;
  // detail is spliced in raw between appid and platform, so it must already be key=value text; an
  // empty detail takes the other branch to avoid a doubled "&".
  if (detail && !detail->empty()) {
    data = base::format(
        "result=%d&code=%d&openid=%@&appid=%@&%@&platform=2&sdk_ver=%@&cmd=%@&os_ver=%@&model_Name=%@", ret,
        code, openId, appId, *detail, kTcSdkVersion, command, env.systemVersion(), env.model());
  } else {
    data = base::format(
        "result=%d&code=%d&openid=%@&appid=%@&platform=2&sdk_ver=%@&cmd=%@&os_ver=%@&model_Name=%@", ret,
        code, openId, appId, kTcSdkVersion, command, env.systemVersion(), env.model());
  }
  // Both domain and data are escaped, so the "&" and "=" inside data stay inside one outer query
  // value instead of splitting into extra parameters.
  send(base::format(
           "%@%@?domain=%@&cgi=opensdk&type=0&code=0&time=100&data=%@",
           qqSetting(kQQCodeReportOriginSetting, kQQCodeReportOriginDefault), kTCCodeReportPath,
           OAURLEncoding::URLEncodedString(qqSetting(kQQCodeReportDomainSetting, kQQCodeReportDomainDefault)),
           OAURLEncoding::URLEncodedString(data)),
       "GET");
}

// The SDK version is inserted unescaped; every other value goes through the escaping lambda.
std::string TCDataReport::commParamValue() {
  LW_DCHECK_MAIN_THREAD();
  auto e = [](const std::string& s) { return OAURLEncoding::URLEncodedString(s); };
  return base::format("os_ver=%@&sdk_ver=%@&boundid=%@&app_ver=%@&packagename=%@",
                      e(TcApiTool::systemVersionString()), kTcSdkVersion,
                      e(base::Bundle::mainBundle()->bundleIdentifier()), e(infoText("CFBundleVersion")),
                      e(infoText("CFBundleName")));
}

bool TCDataReport::checkHasSTA() {
  LW_DCHECK_MAIN_THREAD();
  return gHook.peek() != nullptr;
}

std::shared_ptr<TCAnalyticsHook> TCDataReport::getSTAConfigInstance() {
  LW_DCHECK_MAIN_THREAD();
  return gHook.peek();
}

void TCDataReport::staStart(const std::optional<std::string>& appId) {
  LW_DCHECK_MAIN_THREAD();
  // The policy check sits here; start4QQConnect itself does not check it.
  if (reportEnabled()) start4QQConnect(appId);
}

// With no hook this does nothing. The app key is the prefix plus the app id, e.g. "Aqc" and "123"
// give "Aqc123"; without an id the key is the prefix alone.
void TCDataReport::start4QQConnect(const std::optional<std::string>& appId) {
  LW_DCHECK_MAIN_THREAD();
  auto h = getSTAConfigInstance();
  if (!h) return;
  h->setSendPeriodMinutes(1440);
  h->setReportStrategy(5);
  h->setChannel("QQConnect");
  h->startWithAppkey(std::string(kTCAnalyticsAppKeyPrefix) + appId.value_or(""));
}

void TCDataReport::staSetEnable(bool enable) {
  LW_DCHECK_MAIN_THREAD();
  // Forwarded whatever the data-report policy says.
  if (auto h = getSTAConfigInstance()) h->setStatEnable(enable);
}

void TCDataReport::staReportApi(const std::string& apiName) {
  LW_DCHECK_MAIN_THREAD();
  // The config is asked to update before the enable check.
  ConfigManager::GetInstance()->updateConfig();
  if (!reportEnabled()) return;
  if (auto h = getSTAConfigInstance()) h->trackCustomEvent("requireApi", apiName);
}

void TCDataReport::staSetAccount(const std::string& account) {
  LW_DCHECK_MAIN_THREAD();
  if (!reportEnabled()) return;
  if (auto h = getSTAConfigInstance()) h->reportQQ(account);
}

// Replaces any hook already installed; passing null removes it.
void TCDataReport::setAnalyticsHookForTesting(std::shared_ptr<TCAnalyticsHook> h) {
  LW_DCHECK_MAIN_THREAD();
  gHook.set(std::move(h));
}
