#include "src/Analytics/STAWXOConfig.h"

#include "platform/base/log.h"
#include "src/Analytics/STAWXODataConfig.h"

STAWXOConfig::STAWXOConfig() : channel_("appstore") {}

STAWXOConfig& STAWXOConfig::getInstance() {
  static STAWXOConfig& instance = *new STAWXOConfig;
  return instance;
}

void STAWXOConfig::resetForTesting() {
  STAWXOConfig fresh;
  setDebugEnable(fresh.debugEnable());
  setStatEnable(fresh.statEnable());
  setSessionTimeoutSecs(fresh.sessionTimeoutSecs());
  setMaxLoadEventCount(fresh.maxLoadEventCount());
  setMaxSendRetryCount(fresh.maxSendRetryCount());
  setMinBatchReportCount(fresh.minBatchReportCount());
  setMaxStoreEventCount(fresh.maxStoreEventCount());
  setSendPeriodMinutes(fresh.sendPeriodMinutes());
  setReportStrategy(fresh.reportStrategy());
  setMaxParallelTimingEvents(fresh.maxParallelTimingEvents());
  setSmartReporting(fresh.smartReporting());
  setAutoExceptionCaught(fresh.autoExceptionCaught());
  setMaxSessionStatReportCount(fresh.maxSessionStatReportCount());
  setMaxReportEventLength(fresh.maxReportEventLength());
  setAccountType(0);
  std::lock_guard lock(mu_);
  channel_ = "appstore";
  appkey_ = qq_ = account_ = accountExt_ = customerUserID_ = customerAppVersion_ = ifa_ = pushDeviceToken_ =
      statReportURL_ = op_ = cn_ = sp_ = std::nullopt;
}

void STAWXOConfig::appendAppkey(const std::string& appkey) {
  std::lock_guard lock(mu_);
  appkey_ = appkey_ ? *appkey_ + "|" + appkey : appkey;
}

std::string STAWXOConfig::getCustomProperty(const std::string& key, const std::string& defaultValue) const {
  auto holder = STAWXODataConfigHolder::getInstance();
  if (!holder) return defaultValue;
  base::Value v = holder->getAppProperty(key);
  return v.isNil() ? defaultValue : v.description();
}

void stawxoDebugLog(const std::string& message) {
  if (STAWXOConfig::getInstance().debugEnable()) base::log(base::LogLevel::Info, message);
}

void stawxoLog(const std::string& message) {
  base::log(base::LogLevel::Warning, message);
}
