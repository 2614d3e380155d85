/*
 * Runs the analytics module. One lazily created instance owns a serial task queue and the
 * life-cycle observers, while process-wide session state under one recursive lock holds the
 * session id, its timing and the events tracked before start. Events flow from submitEvent to
 * dispatchEvent, which applies the per-session limit, then to reportByStrategy on the task queue,
 * which sends through the dispatcher, stores through the store, or drops. touchSession decides
 * when a session begins and feeds its session event back into that same pipeline. The STAWX bridge
 * turns an app id into a prefixed appkey and starts the module.
 */
#include "src/Analytics/STAWXO.h"

#include <ctime>
#include <deque>
#include <map>
#include <random>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXODataConfig.h"
#include "src/Analytics/STAWXODispatcher.h"
#include "src/Analytics/STAWXOEvent.h"
#include "src/Analytics/STAWXOHelper.h"
#include "src/Analytics/STAWXOReachability.h"
#include "src/Analytics/STAWXOSharedUDID.h"
#include "src/Analytics/STAWXOStore.h"

namespace {

// The session state and the pending list: one lock, held through a whole touch, so concurrent
// trackers never begin two sessions or interleave a session's first events.
struct SessionState {
  // Recursive because touchSession holds it while newSessionId, onSessionStarted, submitEvent and
  // dispatchEvent lock it again on the same thread.
  std::recursive_mutex mu;
  uint32_t currentSessionId = 0;
  // Seconds of the last touch; 0 at start or after stopSession makes the next start touch begin a
  // new session.
  uint32_t lastActiveTime = 0;
  // Start of the next local day, 0 until the first id is made, so the first touch of a process
  // always begins a session.
  uint32_t nextMidnight = 0;
  // Events handed to the task queue in this session; checked against maxSessionStatReportCount and
  // reset by newSessionId.
  uint32_t sessionReportCount = 0;
  std::minstd_rand random;
  // Events submitted before the instance exists, flushed in submission order by the first submit
  // after start.
  std::vector<std::shared_ptr<STAWXOEvent>> pending;
};

// Kept when dropped: a tracker on another thread may still hold it.
constinit base::SharedInstance<SessionState> gSession;

SessionState& session() {
  return *gSession.get([] { return base::keptWhenDropped(new SessionState); });
}

uint32_t nowSeconds() {
  // Truncates base::now() to 32-bit whole seconds, the unit every session time is compared in.
  return static_cast<uint32_t>(base::now());
}

}  // namespace

namespace {

bool statEnabled() {
  return STAWXOConfig::getInstance().statEnable();
}

void storeOnly(const std::shared_ptr<STAWXOEvent>& event) {
  STAWXOStore::getInstance().storeEvent(event, [] {});
}

}  // namespace

// ---- Instance

STAWXO::STAWXO() = default;

// Dropped once what is queued has run out; kept, since queued work may still name it.
constinit base::SharedInstance<STAWXO> STAWXO::shared_{[](STAWXO& old) {
  // Clearing the observers first stops life-cycle notifications from reaching the old instance.
  // The six rounds then drain the dispatcher, this task queue and the store, since each may queue
  // work on the others.
  old.observers_.clear();
  for (int round = 0; round < 6; ++round) {
    STAWXODispatcher::getInstance().waitForQueue();
    old.taskQueue_->sync([] {});
    STAWXOStore::getInstance().sync([] {});
  }
}};

STAWXO& STAWXO::getInstance() {
  // Records whether this call created the instance, so only the creating call runs init.
  bool made = false;
  auto instance = shared_.get([&] {
    made = true;
    auto fresh = base::keptWhenDropped(new STAWXO());
    fresh->taskQueue_ = std::make_unique<base::SerialQueue>("RezevazAnalysis");
    return fresh;
  });
  // Set up outside the instance's lock: what it starts may ask for the instance.
  if (made) instance->init();
  return *instance;
}

bool STAWXO::isSTAWXOStarted() {
  // peek does not create the instance, so checking never starts the module.
  if (shared_.peek()) return true;
  stawxoLog("[WARN]STAWXO's init method is NOT invoked.");
  return false;
}

bool STAWXO::isStartedQuietly() {
  return shared_.peek() != nullptr;
}

void STAWXO::init() {
  auto& helper = STAWXOHelper::getInstance();
  // The enable flag, the store and the online configuration are set up before the store's launch
  // and, under strategy 3, the send of every stored event; the observers are added last.
  helper.setSTAWXOEnableFlag(true);
  auto& store = STAWXOStore::getInstance();
  STAWXODataConfigHolder::initSingleton([] {});
  (void)helper.getUser();
  store.launch();
  if (STAWXOConfig::getInstance().reportStrategy() == kStrategyAppLaunch) store.sendCachedEvents(-1);

  auto& center = base::NotificationCenter::defaultCenter();
  auto add = [&](const char* name, std::function<void()> fn) {
    observers_.push_back(
        center.addObserverForName(name, base::Value(), [fn](const base::Notification&) { fn(); }));
  };
  add(ui::kApplicationWillResignActiveNotification, [this] { onWillApplicationResignActive(); });
  // Resigning or going to the background only touches with isStart false, which records the
  // activity time. Coming back touches with isStart true, which begins a new session when the gap
  // reached sessionTimeoutSecs.
  add(ui::kApplicationDidEnterBackgroundNotification, [] {
    if (statEnabled()) touchSession(false, std::nullopt, false);
  });
  add(ui::kApplicationDidBecomeActiveNotification, [this] { onDidApplicationBecomeActive(); });
  add(ui::kApplicationWillEnterForegroundNotification, [] {
    if (statEnabled()) touchSession(true, std::nullopt, false);
  });
  add(ui::kApplicationWillTerminateNotification, [] {
    stawxoDebugLog("STAWXO shutdown.");
    // Nothing queued may run once the process is ending.
    waitUntilIdle();
    STAWXOStore::getInstance().close();
  });
}

void STAWXO::waitUntilIdle() {
  for (int round = 0; round < 6; ++round) {
    STAWXODispatcher::getInstance().waitForQueue();
    // The task-queue step is guarded so that waiting never creates the instance.
    if (isStartedQuietly()) getInstance().getTaskQueue().sync([] {});
    STAWXOStore::getInstance().sync([] {});
  }
}

STAWXOText STAWXO::currentPage() const {
  std::lock_guard lock(pageMu_);
  return currentPage_;
}

STAWXOText STAWXO::lastPage() const {
  std::lock_guard lock(pageMu_);
  return lastPage_;
}

void STAWXO::onWillApplicationResignActive() {
  if (!statEnabled()) return;
  touchSession(false, std::nullopt, false);
  // The open page view is ended here and begun again by onDidApplicationBecomeActive.
  if (auto page = currentPage()) {
    stawxoDebugLog(base::format("nil != [[STAWXO getInstance] currentPage] ,currentPage is %@", *page));
    trackDirectPageViewEnd(page, std::nullopt, false);
  }
}

void STAWXO::onDidApplicationBecomeActive() {
  if (!statEnabled()) return;
  touchSession(true, std::nullopt, false);
  if (auto page = currentPage()) trackDirectPageViewBegin(page, std::nullopt);
}

// ---- Start-up and sessions

void STAWXO::startWithAppkey(const STAWXOText& appkey) {
  auto& config = STAWXOConfig::getInstance();
  // With statistics off nothing happens, not even the appkey append. A none or empty appkey is
  // rejected with an error log.
  if (!config.statEnable()) return;
  if (!appkey || appkey->empty()) {
    stawxoDebugLog("[ERROR]Failed to start STAWXO sdk with nil/empty appkey.");
    return;
  }
  config.appendAppkey(*appkey);
  stawxoDebugLog("STAWXO instance started");
  // Creates and sets up the instance if needed; the start touch then begins a session when one is
  // due.
  getInstance();
  touchSession(true, std::nullopt, false);
}

bool STAWXO::startWithAppkey(const STAWXOText& appkey, const std::string& checkedSdkVersion) {
  // Starts only when checkedSdkVersion does not compare above kSTAWXOSdkVersion. Otherwise
  // statistics are switched off for the process and false is returned.
  if (base::compareNumeric(checkedSdkVersion, kSTAWXOSdkVersion) <= 0) {
    startWithAppkey(appkey);
    return true;
  }
  stawxoDebugLog(base::format(
      "[ERROR]Current SDK's version %@ is lower than expected %@, use latest STAWXO SDK instead.",
      kSTAWXOSdkVersion, checkedSdkVersion));
  STAWXOConfig::getInstance().setStatEnable(false);
  return false;
}

void STAWXO::commitCachedStats(int32_t maxCount) {
  if (statEnabled() && isSTAWXOStarted()) STAWXOStore::getInstance().sendCachedEvents(maxCount);
}

void STAWXO::startNewSession(bool realTime) {
  if (statEnabled()) touchSession(true, std::nullopt, realTime);
}

void STAWXO::stopSession() {
  if (!isSTAWXOStarted()) return;
  auto& s = session();
  std::lock_guard lock(s.mu);
  // With lastActiveTime 0, the next start touch sees now - 0 as at least any timeout up to now, so
  // it begins a new session.
  s.lastActiveTime = 0;
}

std::string STAWXO::getSTAWXOUDID() {
  return STAWXOStore::getInstance().getSTAWXOSharedUDID();
}

uint32_t STAWXO::currentSessionId() {
  auto& s = session();
  std::lock_guard lock(s.mu);
  return s.currentSessionId;
}

uint32_t STAWXO::newSessionId() {
  auto& s = session();
  std::lock_guard lock(s.mu);
  // Besides returning the id, this resets the per-session report count and moves nextMidnight
  // ahead.
  s.sessionReportCount = 0;
  auto t = static_cast<int32_t>(base::now());
  s.random.seed(static_cast<uint32_t>(t));
  time_t tt = t;
  struct tm local {};
  localtime_r(&tt, &local);
  // Example: at 15:30:00 local time the day so far is 15*3600 + 30*60 = 55800 seconds. So
  // nextMidnight = t - 55800 + 86400 = t + 30600, the coming local midnight.
  s.nextMidnight =
      static_cast<uint32_t>(t - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) + 86400);
  // A non-negative 31-bit value.
  return static_cast<uint32_t>(s.random() & 0x7fffffff);
}

uint32_t STAWXO::touchSession(bool isStart, const STAWXOText& appkey, bool realTime) {
  auto& s = session();
  std::lock_guard lock(s.mu);
  uint32_t now = nowSeconds();
  auto begin = [&] {
    s.currentSessionId = newSessionId();
    onSessionStarted(appkey, realTime);
  };
  // Example with a timeout of 30: last touch at 1000 and a start touch at 1031 gives 31 ≥ 30, so a
  // new session begins; at 1029 the id is kept. A begin here also moves nextMidnight ahead, so the
  // midnight test below cannot begin a second session in the same touch.
  if (isStart && now - s.lastActiveTime >= STAWXOConfig::getInstance().sessionTimeoutSecs()) begin();
  // This test is true on the first touch of a process, since nextMidnight starts at 0.
  if (now >= s.nextMidnight) begin();
  s.lastActiveTime = now;
  // Covers newSessionId returning 0, because 0 means no session.
  if (s.currentSessionId == 0) {
    stawxoLog("session == 0");
    begin();
  }
  return s.currentSessionId;
}

void STAWXO::onSessionStarted(const STAWXOText& appkey, bool realTime) {
  auto& s = session();
  // Runs under the session lock taken by touchSession. With strategy 3, a new session also sends
  // every stored event, but only when the instance already exists.
  if (s.currentSessionId != 0 && STAWXOConfig::getInstance().reportStrategy() == kStrategyAppLaunch) {
    if (isStartedQuietly()) STAWXOStore::getInstance().sendCachedEvents(-1);
  }
  auto event = std::make_shared<STAWXOSessionEnv>();
  event->sid = s.currentSessionId;
  event->appkey = appkey;
  event->isRealTime = realTime;
  // The session event goes through submitEvent, so before start it waits in the pending list like
  // any other event.
  submitEvent(event);
  reportQQOnce(true, appkey, false);
}

// ---- Pipeline

void STAWXO::submitEvent(std::shared_ptr<STAWXOEvent> event) {
  auto& s = session();
  std::lock_guard lock(s.mu);
  if (isSTAWXOStarted()) {
    // Moving the list out and then clearing it leaves s.pending empty, since a moved-from vector
    // has no guaranteed contents. Pending events are dispatched first, ahead of this one, in
    // submission order.
    auto pending = std::move(s.pending);
    s.pending.clear();
    for (auto& e : pending) dispatchEvent(std::move(e));
    dispatchEvent(std::move(event));
    return;
  }
  // Before start, the 129th and every later event is dropped with an error log.
  if (s.pending.size() < kSTAWXOMaxPendingEvents)
    s.pending.push_back(std::move(event));
  else
    stawxoLog("[ERROR]Too many cached sending events befor STAWXO started.");
}

void STAWXO::dispatchEvent(std::shared_ptr<STAWXOEvent> event) {
  if (!event) {
    stawxoDebugLog("[WARN]NULL event to report.");
    return;
  }
  auto& s = session();
  std::lock_guard lock(s.mu);
  int32_t limit = STAWXOConfig::getInstance().maxSessionStatReportCount();
  // A limit of 0 or below (default -1) means no limit. Example with a limit of 3: the fourth event
  // of a session returns here silently until newSessionId resets the count.
  if (limit > 0 && s.sessionReportCount >= static_cast<uint32_t>(limit)) return;
  ++s.sessionReportCount;
  // Only the strategy work runs on the serial task queue, one event at a time in dispatch order.
  getInstance().getTaskQueue().async([event = std::move(event)] { reportByStrategy(event); });
}

void STAWXO::reportByStrategy(const std::shared_ptr<STAWXOEvent>& event) {
  auto& config = STAWXOConfig::getInstance();
  if (!config.statEnable()) return;
  if (config.debugEnable()) stawxoDebugLog(base::format("Report event :%@", event->toJsonString(false)));
  int32_t strategy = event->isRealTime ? kStrategyInstant : config.reportStrategy();
  auto reach = STAWXOReachability::reachabilityForInternetConnection();
  bool wifi = reach->isReachableViaWiFi();
  // Example: with strategy 2 and no network the event is stored; with 7 and no Wi-Fi it is
  // dropped; with 2, smartReporting and Wi-Fi it is sent at once as 1.
  if (strategy != kStrategyWifiNoCache && !reach->isReachable()) {
    stawxoDebugLog("Store event since no active network.");
    storeOnly(event);
    return;
  }
  if (strategy == kStrategyWifiNoCache && !wifi) {
    stawxoDebugLog("Disard event since no active wifi network.");
    return;
  }
  if (strategy != kStrategyWifiNoCache && config.smartReporting() && wifi) strategy = kStrategyInstant;
  auto& store = STAWXOStore::getInstance();
  switch (strategy) {
    case kStrategyInstant:
      sendInstantly(event, -1);
      break;
    case kStrategyBatch:
      // checkBatch runs as the store's callback for this event.
      store.storeEvent(event, [] { checkBatch(); });
      break;
    case kStrategyAppLaunch:
    case kStrategyStoreOnly:
      storeOnly(event);
      break;
    case kStrategyWifiOnly:
      if (wifi)
        sendInstantly(event, -1);
      else
        storeOnly(event);
      break;
    case kStrategyPeriod:
      storeOnly(event);
      checkPeriod();
      break;
    case kStrategyWifiNoCache:
      // Strategy 7 never stores: the send result is ignored, so a failed send loses the event.
      STAWXODispatcher::getInstance().sendEvent(event, [](bool) {});
      break;
    default:
      stawxoDebugLog(base::format("Not supported report strategy:%d", strategy));
      break;
  }
}

void STAWXO::sendInstantly(const std::shared_ptr<STAWXOEvent>& event, int32_t count) {
  auto& store = STAWXOStore::getInstance();
  // Sending directly here would let this event overtake the events already stored.
  if (store.storedEventCount() > 0) {
    // Behind the stored ones, in store order.
    store.storeEvent(event, [] { STAWXOStore::getInstance().sendCachedEvents(-1); });
    return;
  }
  // On success the stored events are sent with count, which is -1 from every caller in this file.
  // On failure the event is stored for a later send.
  STAWXODispatcher::getInstance().sendEvent(event, [event, count](bool ok) {
    if (ok)
      STAWXOStore::getInstance().sendCachedEvents(count);
    else
      storeOnly(event);
  });
}

void STAWXO::checkBatch() {
  auto& store = STAWXOStore::getInstance();
  uint32_t batch = STAWXOConfig::getInstance().minBatchReportCount();
  // Example with minBatchReportCount 30: 29 stored events only log the count; 30 or more asks the
  // store to send 30.
  if (store.storedEventCount() < batch)
    stawxoDebugLog(base::format("Stored event count:%d", store.storedEventCount()));
  else
    store.sendCachedEvents(static_cast<int32_t>(batch));
}

void STAWXO::checkPeriod() {
  auto defaults = base::UserDefaults::standardUserDefaults();
  auto now = static_cast<int64_t>(nowSeconds());
  int64_t last = defaults->integerForKey(kSTAWXODataSentTimestampKey);
  // The first call ever only records the time and sends nothing. The timestamp persists in user
  // defaults across launches.
  if (last == 0) {
    defaults->setObject(base::Value(now), kSTAWXODataSentTimestampKey);
    (void)defaults->synchronize();
    return;
  }
  // Converts minutes to seconds in 64 bits. With the default 1440 minutes, a send happens once
  // 86400 seconds have passed, and the recorded time is then reset to now.
  if (now - last < static_cast<int64_t>(STAWXOConfig::getInstance().sendPeriodMinutes()) * 60) return;
  STAWXOStore::getInstance().sendCachedEvents(-1);
  defaults->setObject(base::Value(now), kSTAWXODataSentTimestampKey);
  (void)defaults->synchronize();
}

// ---- Bridge

namespace {
// The appkey prefix the analytics service knows the WeChat kit's apps by.
constexpr const char* kWXAppkeyPrefix = "wxsta";
}  // namespace

namespace {
// Kept when dropped: callers hold plain references.
constinit base::SharedInstance<STAWX> gBridge;
}  // namespace

STAWX& STAWX::getInstance() {
  // Logs on every call, not only the one that creates the instance.
  STAWX& instance = *gBridge.get([] { return base::keptWhenDropped(new STAWX); });
  stawxoDebugLog(base::format("instance obj :%@", "STAWX"));
  return instance;
}

STAWXOText STAWX::ConvertWXappkey(const STAWXOText& appId) {
  // A none id gives a none appkey. Otherwise the prefix is prepended unchanged, so app id 123
  // gives wxsta123.
  if (!appId) {
    stawxoLog("[WARN]appkey is nil");
    return std::nullopt;
  }
  std::string appkey = std::string(kWXAppkeyPrefix) + *appId;
  stawxoDebugLog(base::format("WXappkey:%@", appkey));
  return appkey;
}

void STAWX::startWithAppkey(const STAWXOText& appId) {
  auto& bridge = getInstance();
  STAWXOText appkey = ConvertWXappkey(appId);
  {
    std::lock_guard lock(bridge.mu_);
    // The appkey is recorded even when it is none, so appkey() reflects the latest start call.
    // STAWXO::startWithAppkey then rejects a none appkey.
    bridge.appkey_ = appkey;
  }
  stawxoDebugLog(base::format("STAWX appkey :%@", appkey.value_or("(null)")));
  STAWXO::startWithAppkey(appkey);
}

void STAWX::onBackground() {
  STAWXOText appkey = getInstance().appkey();
  stawxoDebugLog(base::format("onBackground appkey :%@", appkey.value_or("(null)")));
  // Sent with realTime true, so it is reported as strategy 1 whatever the configured strategy. It
  // uses the appkey recorded by the last start.
  STAWXO::trackCustomKeyValueEvent("onBackground_WX", nullptr, appkey, true);
}

STAWXOText STAWX::appkey() const {
  std::lock_guard lock(mu_);
  return appkey_;
}
