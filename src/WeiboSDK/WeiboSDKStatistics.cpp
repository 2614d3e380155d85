// The statistics class methods of WeiboSDK.

#include <cmath>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecordManager.h"

namespace {

// Writes the value to the standard user defaults and flushes them at once; whether the flush
// succeeded is not checked.
void store(const base::Value& value, const char* key) {
  auto defaults = base::UserDefaults::standardUserDefaults();
  defaults->setObject(value, key);
  (void)defaults->synchronize();
}

}  // namespace

void WeiboSDK::setStatisticsEnabled(bool enabled) {
  store(enabled, kWBSDKStatisticsEnabledKey);
}

void WeiboSDK::setStatisticsLogEnabled(bool enabled) {
  store(enabled, kWBSDKStatisticsDebugLogEnabledKey);
}

// An absent channel ID writes nothing and leaves any earlier value in place, so this call cannot
// clear the key.
void WeiboSDK::setChannelID(const std::optional<std::string>& channelID) {
  if (channelID) store(*channelID, kWBSDKStatisticsChannelIDKey);
}

// The same rule as setChannelID applies: nullopt writes nothing.
void WeiboSDK::setVersion(const std::optional<std::string>& version) {
  if (version) store(*version, kWBSDKStatisticsVersionStringKey);
}

void WeiboSDK::setUploadFrequecy(double seconds) {
  // Both bounds are inclusive, so a value equal to either constant is stored. An out-of-range
  // value is only logged, and neither the stored frequency nor any listener is touched.
  if (seconds < kWBSDKStatisticsMinFrequency || seconds > kWBSDKStatisticsMaxFrequency) {
    base::log(base::LogLevel::Info, "Can't not be set below 90 seconds or above 8 hours");
    return;
  }
  // The old value is read before the store below; reading it afterwards would compare the new
  // value with itself and never notify.
  double previous = base::UserDefaults::standardUserDefaults()->doubleForKey(kWBSDKStatisticsFrequencyKey);
  store(seconds, kWBSDKStatisticsFrequencyKey);
  // Listeners hear only of a change of at least a thousandth of a second. For example, 120 then
  // 120.0005 posts nothing, while 120 then 180 posts.
  if (std::fabs(seconds - previous) >= 0.001)
    base::NotificationCenter::defaultCenter().post(kWBSDKStatisticsFrequencyDidChangeNotification);
}

void WeiboSDK::beginLogPageView(const std::string& pageID) {
  // Every recording call goes through the shared manager; when it yields none, the call is dropped
  // without a log.
  if (auto manager = WBSDKStatisticsRecordManager::sharedManager()) manager->beginLogPageView(pageID);
}

void WeiboSDK::endLogPageView(const std::string& pageID) {
  if (auto manager = WBSDKStatisticsRecordManager::sharedManager()) manager->endLogPageView(pageID);
}

void WeiboSDK::beginLogEvent(const std::optional<std::string>& eventID) {
  // The short forms pass no page ID and no user info to the full overload.
  beginLogEvent(eventID, std::nullopt, nullptr);
}

void WeiboSDK::endLogEvent(const std::optional<std::string>& eventID) {
  endLogEvent(eventID, std::nullopt, nullptr);
}

void WeiboSDK::beginLogEvent(const std::optional<std::string>& eventID,
                             const std::optional<std::string>& pageID,
                             const std::shared_ptr<base::Dictionary>& userInfo) {
  if (auto manager = WBSDKStatisticsRecordManager::sharedManager())
    manager->beginLogEvent(eventID, pageID, userInfo);
}

void WeiboSDK::endLogEvent(const std::optional<std::string>& eventID,
                           const std::optional<std::string>& pageID,
                           const std::shared_ptr<base::Dictionary>& userInfo) {
  if (auto manager = WBSDKStatisticsRecordManager::sharedManager())
    manager->endLogEvent(eventID, pageID, userInfo);
}

void WeiboSDK::event(const std::optional<std::string>& eventID) {
  event(eventID, std::nullopt, nullptr);
}

void WeiboSDK::event(const std::optional<std::string>& eventID, const std::optional<std::string>& pageID,
                     const std::shared_ptr<base::Dictionary>& userInfo) {
  if (auto manager = WBSDKStatisticsRecordManager::sharedManager()) manager->event(eventID, pageID, userInfo);
}

void WeiboSDK::forceUploadRecords() {
  if (auto manager = WBSDKStatisticsRecordManager::sharedManager()) manager->forceUpload();
}
