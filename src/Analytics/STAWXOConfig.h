#pragma once
// STAWXOConfig: the analytics module's settings, one process-wide instance read by every analytics
// class at the moment of use, so a change takes effect on the next use. Nothing is persisted: each
// launch starts from the defaults. The host may change any setting; the online configuration
// changes the report strategy and the master switch.
//
// Thread-safe: scalar settings are atomics, text settings are read and written under a lock (a
// reader gets a copy).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// Report strategies (see STAWXO.h for what each does).
enum STAWXOReportStrategy : int32_t {
  kStrategyInstant = 1,
  kStrategyBatch = 2,
  kStrategyAppLaunch = 3,
  kStrategyWifiOnly = 4,
  kStrategyPeriod = 5,
  kStrategyStoreOnly = 6,
  kStrategyWifiNoCache = 7,
};

class STAWXOConfig {
 public:
  // Process-wide; base::resetSharedInstances puts every setting back to its default.
  static STAWXOConfig& getInstance();

#define STAWXO_SCALAR(Type, name, Setter, def) \
 public:                                       \
  Type name() const {                          \
    return name##_.load();                     \
  }                                            \
  void Setter(Type v) {                        \
    name##_.store(v);                          \
  }                                            \
                                               \
 private:                                      \
  std::atomic<Type> name##_{def};

  STAWXO_SCALAR(bool, debugEnable, setDebugEnable, false)
  STAWXO_SCALAR(bool, statEnable, setStatEnable, true)
  STAWXO_SCALAR(uint32_t, sessionTimeoutSecs, setSessionTimeoutSecs, 30)
  STAWXO_SCALAR(uint32_t, maxLoadEventCount, setMaxLoadEventCount, 30)
  STAWXO_SCALAR(uint32_t, maxSendRetryCount, setMaxSendRetryCount, 10)
  STAWXO_SCALAR(uint32_t, minBatchReportCount, setMinBatchReportCount, 30)
  STAWXO_SCALAR(uint32_t, maxStoreEventCount, setMaxStoreEventCount, 1024)
  STAWXO_SCALAR(uint32_t, sendPeriodMinutes, setSendPeriodMinutes, 1440)
  STAWXO_SCALAR(int32_t, reportStrategy, setReportStrategy, kStrategyAppLaunch)
  STAWXO_SCALAR(uint32_t, maxParallelTimingEvents, setMaxParallelTimingEvents, 1024)
  STAWXO_SCALAR(bool, smartReporting, setSmartReporting, true)
  STAWXO_SCALAR(bool, autoExceptionCaught, setAutoExceptionCaught, true)
  STAWXO_SCALAR(int32_t, maxSessionStatReportCount, setMaxSessionStatReportCount, -1)
  STAWXO_SCALAR(uint32_t, maxReportEventLength, setMaxReportEventLength, 4096)
  STAWXO_SCALAR(int8_t, accountType, setAccountType, 0)
#undef STAWXO_SCALAR

#define STAWXO_TEXT(name, Setter)             \
 public:                                      \
  std::optional<std::string> name() const {   \
    std::lock_guard lock(mu_);                \
    return name##_;                           \
  }                                           \
  void Setter(std::optional<std::string> v) { \
    std::lock_guard lock(mu_);                \
    name##_ = std::move(v);                   \
  }                                           \
                                              \
 private:                                     \
  std::optional<std::string> name##_;

  STAWXO_TEXT(channel, setChannel)
  STAWXO_TEXT(appkey, setAppkey)
  STAWXO_TEXT(qq, setQq)
  STAWXO_TEXT(account, setAccount)
  STAWXO_TEXT(accountExt, setAccountExt)
  STAWXO_TEXT(customerUserID, setCustomerUserID)
  STAWXO_TEXT(customerAppVersion, setCustomerAppVersion)
  STAWXO_TEXT(ifa, setIfa)
  STAWXO_TEXT(pushDeviceToken, setPushDeviceToken)
  STAWXO_TEXT(statReportURL, setStatReportURL)
  STAWXO_TEXT(op, setOp)
  STAWXO_TEXT(cn, setCn)
  STAWXO_TEXT(sp, setSp)
#undef STAWXO_TEXT

 public:
  // Appends an appkey to the "|"-joined list in one step (starts append, even a repeat).
  void appendAppkey(const std::string& appkey);
  // The online configuration's app property of that key, or the default.
  std::string getCustomProperty(const std::string& key, const std::string& defaultValue) const;

  STAWXOConfig();

 private:
  mutable std::mutex mu_;
};

// The module's own version.
inline constexpr const char* kSTAWXOSdkVersion = "1.4.1";

// Debug log: written to the system log only while debugEnable is on.
void stawxoDebugLog(const std::string& message);
// Always written.
void stawxoLog(const std::string& message);
