/*
 * Keeps the policy dictionary the servers control. It starts as defaults(), is replaced wholesale
 * by the Documents plist when that parses as a dictionary, and is refreshed by two GET requests
 * whose answers are copied in field by field. GetInstance builds the one instance lazily and loads
 * the file before returning it. updateConfig starts both requests when the stamp is older than the
 * frequency in hours; each APIBase stays in apiRequests_, keyed by its decimal sequence, until
 * takeAnswer removes it. Each save rewrites the whole file with a fresh stamp.
 */
#include "src/QQServices/ConfigManager.h"

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "src/QQServices/APIBase.h"
#include "src/QQServices/TCAPIRequest.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCOpenSDKErrorUtil.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TcApiTool.h"

namespace {

// Created on the first GetInstance call through the factory passed to get(); resetForTesting
// empties it so the next call builds and loads anew.
constinit base::SharedInstance<ConfigManager> gShared;

// The policy is a few hundred bytes; a larger file is not the kit's.
constexpr size_t kMaxConfigBytes = 256 * 1024;

// Null-tolerant, so a field absent from an answer and a field of the wrong type are both skipped
// by copyNumber and the subcode check.
bool isNumber(const base::Value* v) {
  return v && v->isNumber();
}

}  // namespace

std::shared_ptr<ConfigManager> ConfigManager::GetInstance() {
  return gShared.get([] {
    auto m = std::make_shared<ConfigManager>();
    m->loadLocalConfig();
    return m;
  });
}

void ConfigManager::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

std::shared_ptr<base::Dictionary> ConfigManager::defaults() {
  // A new dictionary per call. A stamp of 0.0 with a frequency of 24.0 makes the first
  // updateConfig fetch as soon as now() exceeds 86400 (24 * 3600).
  return base::Dictionary::create({
      {"DataReportEnable", true},
      {"SafariEnable", true},
      {"WebViewEnable", true},
      {"ConfigTimeStamp", 0.0},
      {"ConfigTimeFrequency", 24.0},
      {"CommonSSo", 1},
      {"CommonSSoQZoneVersion", "3.5.0"},
      {"CommonSSOQZoneSchema", "mqq"},
      {"SDKWebViewQQShare", 0},
  });
}

ConfigManager::ConfigManager()
    : config_(defaults()),
      iosver_(TcApiTool::systemVersionString()),
      path_(base::files::stringByAppendingPathComponent(base::sandbox::documentsPath(),
                                                        kTCSdkConfigFileName)) {}

void ConfigManager::loadLocalConfig() {
  LW_DCHECK_MAIN_THREAD();
  // A missing file is no error: the defaults stand and nothing is logged.
  if (!base::files::exists(path_)) return;
  auto bytes = base::files::readRegularFile(path_, kMaxConfigBytes);
  // A read failure becomes the same kind of ErrorOr a parse failure gives, so one warning covers
  // both.
  base::ErrorOr<base::Value> value =
      bytes ? base::plist::read(*bytes) : base::ErrorOr<base::Value>(bytes.error());
  if (value && value->isDictionary()) {
    // The file replaces the defaults entirely: a key the file lacks stays absent, so its readers
    // fall back to their own zero or false.
    config_ = value->dictionaryPtr()->mutableCopy();
    return;
  }
  base::logf(base::LogLevel::Warning,
             "%@ is no policy dictionary (%@); the defaults stand until the next save", kTCSdkConfigFileName,
             value ? std::string("not a dictionary") : value.errorDescription());
}

void ConfigManager::saveLocalConfig() {
  LW_DCHECK_MAIN_THREAD();
  config_->setObject(base::Value(base::now()), base::Value("ConfigTimeStamp"));
  auto bytes = base::plist::writeXML(base::Value(config_));
  if (!bytes) {
    base::logf(base::LogLevel::Warning, "cannot write %@: %@", kTCSdkConfigFileName,
               bytes.errorDescription());
    return;
  }
  if (auto written = base::files::writeAtomically(path_, *bytes); !written)
    base::logf(base::LogLevel::Warning, "cannot write %@: %@", kTCSdkConfigFileName,
               written.errorDescription());
}

void ConfigManager::updateConfig() {
  LW_DCHECK_MAIN_THREAD();
  const base::Value* stamp = config_->objectForKey(std::string_view("ConfigTimeStamp"));
  const base::Value* frequency = config_->objectForKey(std::string_view("ConfigTimeFrequency"));
  // Absent keys read as 0. With stamp 1000 and frequency 24 the refetch happens once now() passes
  // 1000 + 86400 = 87400; with no frequency at all, any time after the stamp triggers it.
  const double last = stamp ? stamp->doubleValue() : 0;
  const double hours = frequency ? frequency->doubleValue() : 0;
  if (base::now() - last > hours * 3600) {
    requestConfig();
    requestSDKWebViewConfig();
  }
}

void ConfigManager::keep(const std::shared_ptr<APIBase>& api) {
  apiRequests_[base::format("%d", api->seq())] = api;
}

bool ConfigManager::requestConfig() {
  LW_DCHECK_MAIN_THREAD();
  auto params = base::Dictionary::create();
  if (appid_) params->setObject(base::Value(*appid_), base::Value("client_id"));
  params->setObject(base::Value(kTcSdkPlatform), base::Value("sdkp"));
  params->setObject(base::Value(iosver_), base::Value("status_os"));
  // Weak capture: after resetForTesting drops the manager, its late answers are ignored.
  std::weak_ptr<ConfigManager> self = weak_from_this();
  auto api = APIBase::create(
      [self](const std::shared_ptr<APIResponse>& r) {
        if (auto m = self.lock()) m->requestConfigResponse(r);
      },
      "GET");
  // Stored before openUrl so the table owns the request for its whole run; takeAnswer erases it
  // when the answer comes.
  keep(api);
  api->openUrl(qqSetting(kQQOpenApiOriginSetting, kQQOpenApiOriginDefault) + kTCPolicyPath, std::nullopt,
               std::nullopt, appid_, params);
  return true;
}

bool ConfigManager::requestSDKWebViewConfig() {
  LW_DCHECK_MAIN_THREAD();
  auto params = base::Dictionary::create();
  if (appid_) params->setObject(base::Value(*appid_), base::Value("appid"));
  std::weak_ptr<ConfigManager> self = weak_from_this();
  auto api = APIBase::create(
      [self](const std::shared_ptr<APIResponse>& r) {
        if (auto m = self.lock()) m->requestSDKWebViewConfigResponse(r);
      },
      "GET");
  api->setNeedTriedCounts(3);
  keep(api);
  api->openUrl(qqSetting(kQQShareOriginSetting, kQQShareOriginDefault) + kTCShareLimitPath, std::nullopt,
               std::nullopt, appid_, params);
  return true;
}

void ConfigManager::deleteAPIRequestBySeq(const std::string& seq) {
  LW_DCHECK_MAIN_THREAD();
  auto it = apiRequests_.find(seq);
  // An unknown seq, such as a second answer for an already erased request, changes nothing.
  if (it == apiRequests_.end()) return;
  it->second->releaseCgiRecord();
  // A call answering through this entry holds itself until its callback returns.
  apiRequests_.erase(it);
}

bool ConfigManager::takeAnswer(const std::shared_ptr<APIResponse>& response) {
  if (!response) return false;
  // The entry leaves the table before any check, so rejected answers free their request too.
  deleteAPIRequestBySeq(base::format("%d", response->seq));
  if (response->retCode != 0 || !response->jsonResponse) return false;
  const base::Value* ret = response->jsonResponse->objectForKey(std::string_view("ret"));
  // A "ret" of another shape (a fraction among them, which would read as 0) is no success.
  if (ret && (!TCOpenSDKErrorUtil::isServerCode(ret) || ret->longLongValue() != 0)) return false;
  return true;
}

void ConfigManager::requestConfigResponse(const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  if (!takeAnswer(response)) return;
  const base::Dictionary& answer = *response->jsonResponse;
  bool changed = false;
  // Both helpers copy only values of the expected type, so a string "24" for Common_frequency
  // leaves the stored frequency unchanged.
  auto copyNumber = [&](const char* from, const char* to) {
    const base::Value* v = answer.objectForKey(std::string_view(from));
    if (!isNumber(v)) return;
    config_->setObject(*v, base::Value(to));
    changed = true;
  };
  auto copyString = [&](const char* from, const char* to) {
    const base::Value* v = answer.objectForKey(std::string_view(from));
    if (!v || !v->isString()) return;
    config_->setObject(*v, base::Value(to));
    changed = true;
  };
  copyNumber("Common_ta_enable", "DataReportEnable");
  copyNumber("Common_frequency", "ConfigTimeFrequency");
  copyNumber("Common_SSO", "CommonSSo");
  copyString("Common_SSO_QzoneVersion", "CommonSSoQZoneVersion");
  copyString("Common_SSO_QZoneSchema", "CommonSSOQZoneSchema");
  // Saving only on change means an answer with none of these fields leaves the stamp old, so the
  // next updateConfig fetches again.
  if (changed) saveLocalConfig();
  // Reached even when nothing changed, but never when takeAnswer rejected the answer.
  TCDataReport::staSetEnable(isDataReportEnable());
}

void ConfigManager::requestSDKWebViewConfigResponse(const std::shared_ptr<APIResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  if (!takeAnswer(response)) return;
  const base::Value* subcode = response->jsonResponse->objectForKey(std::string_view("subcode"));
  if (isNumber(subcode)) {
    // Subcode 0 stores 1 and any other number, say 100, stores 2; the save runs whenever subcode
    // is numeric, even if the stored value was already that.
    config_->setObject(base::Value(subcode->longLongValue() == 0 ? 1 : 2), base::Value("SDKWebViewQQShare"));
    saveLocalConfig();
  }
  TCDataReport::staSetEnable(isDataReportEnable());
}

bool ConfigManager::isDataReportEnable() const {
  LW_DCHECK_MAIN_THREAD();
  const base::Value* v = config_->objectForKey(std::string_view("DataReportEnable"));
  return v && v->boolValue();
}

int32_t ConfigManager::getServerSDKWebQQShare() const {
  LW_DCHECK_MAIN_THREAD();
  const base::Value* v = config_->objectForKey(std::string_view("SDKWebViewQQShare"));
  return v ? v->intValue() : 0;
}

void ConfigManager::updateServerSDKWebQQShare(int32_t value) {
  LW_DCHECK_MAIN_THREAD();
  // The early return also skips saveLocalConfig, so an equal value leaves the stamp and the file
  // untouched.
  if (value == getServerSDKWebQQShare()) return;
  config_->setObject(base::Value(value), base::Value("SDKWebViewQQShare"));
  saveLocalConfig();
}
