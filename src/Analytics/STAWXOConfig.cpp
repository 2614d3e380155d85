/*
 * Implements the settings singleton, the appkey list, the online-configuration lookup and the two
 * log helpers; the debug log reads debugEnable at each call.
 */
#include "src/Analytics/STAWXOConfig.h"

#include "platform/base/log.h"
#include "platform/base/shared_instance.h"
#include "src/Analytics/STAWXODataConfig.h"

STAWXOConfig::STAWXOConfig() : channel_("appstore") {}

namespace {
// Kept when dropped: trackers on other threads read it through plain references.
constinit base::SharedInstance<STAWXOConfig> gShared;
}  // namespace

STAWXOConfig& STAWXOConfig::getInstance() {
  return *gShared.get([] { return base::keptWhenDropped(new STAWXOConfig); });
}

void STAWXOConfig::appendAppkey(const std::string& appkey) {
  std::lock_guard lock(mu_);
  // Example: appending "a" then "b" gives "a|b"; the first append sets the key alone.
  appkey_ = appkey_ ? *appkey_ + "|" + appkey : appkey;
}

std::string STAWXOConfig::getCustomProperty(const std::string& key, const std::string& defaultValue) const {
  auto holder = STAWXODataConfigHolder::getInstance();
  // A missing online configuration or a nil property gives the default; otherwise the value's
  // description text is returned.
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
