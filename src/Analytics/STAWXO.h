#pragma once
// STAWXO: the usage analytics module: start-up, sessions, the event pipeline and the tracking API.
//
// Start-up: startWithAppkey appends the appkey to the configuration and creates the singleton,
// whose creation sets up the task queue "RezevazAnalysis", the event store, the online
// configuration, the analytics user, the store's launch reset, (with strategy 3) the send of
// everything stored, and the application life-cycle observers. Any call that needs the instance
// creates it the same way.
//
// Sessions: every event carries the session id current when it was built. A touch with the start
// flag begins a new session after sessionTimeoutSecs of inactivity; any touch begins one at the
// first local midnight after the last id was made, and the first touch of a process always does.
// Each new session emits an STAWXOSessionEnv event (and, with a QQ number, the QQ-number event).
//
// Pipeline: submitEvent → pending list (before start, at most 128) → per-session limit →
// reportByStrategy on the task queue → sent now (dispatcher), stored (store), or dropped:
//   1 instant, 2 batch of minBatchReportCount, 3 at launch and new sessions, 4 Wi-Fi only,
//   5 every sendPeriodMinutes, 6 store only, 7 Wi-Fi without cache. A real-time event is handled
//   as 1; with smartReporting any strategy but 7 is handled as 1 on Wi-Fi. Without a network every
//   strategy but 7 stores.
//
// Threads: the public calls may come from any thread. The session state, the pending list, the
// timing tables and the current/last page are guarded, so the same events come out whatever thread
// tracks them; strategies run one at a time on the task queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/dispatch.h"
#include "platform/base/exception.h"
#include "platform/base/shared_instance.h"
#include "src/Analytics/STAWXORecords.h"

class STAWXOEvent;

inline constexpr const char* kSTAWXODataSentTimestampKey = "STAWXO_SDK_DATA_SENT_TS";
inline constexpr size_t kSTAWXOMaxPendingEvents = 128;

using STAWXOText = std::optional<std::string>;

class STAWXO {
 public:
  // The singleton, created (and set up) on first use.
  static STAWXO& getInstance();
  // YES when the instance exists; otherwise logs a warning and answers NO.
  static bool isSTAWXOStarted();
  // The same without the warning.
  static bool isStartedQuietly();

  base::SerialQueue& getTaskQueue() { return *taskQueue_; }
  // For test tools: waits until the task queue, the store's queue and the upload queue have run
  // everything queued (a few rounds, since each may queue work on the others).
  static void waitUntilIdle();

  // ---- Start-up and sessions
  static void startWithAppkey(const STAWXOText& appkey);
  static bool startWithAppkey(const STAWXOText& appkey, const std::string& checkedSdkVersion);
  static void commitCachedStats(int32_t maxCount);
  static void startNewSession(bool realTime = false);
  static void stopSession();
  static std::string getSTAWXOUDID();
  static uint32_t touchSession(bool isStart, const STAWXOText& appkey, bool realTime);
  static uint32_t newSessionId();
  static uint32_t currentSessionId();

  // ---- Pipeline
  static void submitEvent(std::shared_ptr<STAWXOEvent> event);

  // ---- Tracking API (appkey none: the configured appkey)
  static void trackPageViewBegin(const STAWXOText& page, const STAWXOText& appkey = {});
  static void trackPageViewEnd(const STAWXOText& page, const STAWXOText& appkey = {}, bool realTime = false);
  static void trackDirectPageViewBegin(const STAWXOText& page, const STAWXOText& appkey);
  static void trackDirectPageViewEnd(const STAWXOText& page, const STAWXOText& appkey, bool realTime);
  static void trackException(const base::Exception* exception, const STAWXOText& appkey = {},
                             bool realTime = false, const std::vector<std::string>& callStackSymbols = {});
  static void trackError(const STAWXOText& error, const STAWXOText& appkey = {}, bool realTime = false);
  static void trackCustomEvent(const STAWXOText& eventId, std::shared_ptr<base::Array> args,
                               const STAWXOText& appkey = {}, bool realTime = false);
  static void trackCustomEventBegin(const STAWXOText& eventId, std::shared_ptr<base::Array> args,
                                    const STAWXOText& appkey = {});
  static void trackCustomEventEnd(const STAWXOText& eventId, std::shared_ptr<base::Array> args,
                                  const STAWXOText& appkey = {}, bool realTime = false);
  static void trackCustomKeyValueEvent(const STAWXOText& eventId, std::shared_ptr<base::Dictionary> props,
                                       const STAWXOText& appkey = {}, bool realTime = false);
  static void trackCustomKeyValueEventBegin(const STAWXOText& eventId,
                                            std::shared_ptr<base::Dictionary> props,
                                            const STAWXOText& appkey = {});
  static void trackCustomKeyValueEventEnd(const STAWXOText& eventId, std::shared_ptr<base::Dictionary> props,
                                          const STAWXOText& appkey = {}, bool realTime = false);
  static void reportQQ(const STAWXOText& qq, const STAWXOText& appkey = {}, bool realTime = false);
  static void reportAccount(const STAWXOText& account, int8_t type, const STAWXOText& ext,
                            const STAWXOText& appkey = {}, bool realTime = false);
  static void reportAppMonitorStat(const std::optional<STAWXOAppMonitorStat>& stat,
                                   const STAWXOText& appkey = {}, bool realTime = false);
  static void trackGameUser(const STAWXOText& uid, const STAWXOText& world, const STAWXOText& level,
                            const STAWXOText& appkey = {}, bool realTime = false);

  static std::string timingKeyWithArgs(const std::string& eventId, const base::Array* args);
  static std::string timingKeyWithProps(const std::string& eventId, const base::Dictionary* props);

  STAWXOText currentPage() const;
  STAWXOText lastPage() const;

 private:
  STAWXO();
  void init();
  static void reportQQOnce(bool force, const STAWXOText& appkey, bool realTime);
  static void onSessionStarted(const STAWXOText& appkey, bool realTime);
  static void dispatchEvent(std::shared_ptr<STAWXOEvent> event);
  static void reportByStrategy(const std::shared_ptr<STAWXOEvent>& event);
  static void sendInstantly(const std::shared_ptr<STAWXOEvent>& event, int32_t count);
  static void checkBatch();
  static void checkPeriod();
  static bool gatesOpen();

  void onWillApplicationResignActive();
  void onDidApplicationBecomeActive();

  // The module's instance (with the session state, the timing tables, the settings and the
  // store, one of the shared instances that base::resetSharedInstances drops as a new process would).
  static base::SharedInstance<STAWXO> shared_;

  std::unique_ptr<base::SerialQueue> taskQueue_;
  mutable std::mutex pageMu_;
  STAWXOText currentPage_, lastPage_;
  std::vector<std::shared_ptr<const void>> observers_;
};

// The bridge the WeChat kit calls: builds the appkey from the WeChat app id and starts the module,
// and records the move to the background.
class STAWX {
 public:
  static STAWX& getInstance();
  // The appkey of a WeChat app id: a fixed five-character prefix followed by the id; none for none.
  static STAWXOText ConvertWXappkey(const STAWXOText& appId);
  static void startWithAppkey(const STAWXOText& appId);
  static void onBackground();
  STAWXOText appkey() const;

 private:
  mutable std::mutex mu_;
  STAWXOText appkey_;
};
