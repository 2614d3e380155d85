// The tracking calls of STAWXO: each checks the module's switches and its arguments, builds one
// event stamped with the session id and submits it. Timed events keep their begin times in two
// guarded tables and emit one event with the duration when they end.
#include <map>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/shared_instance.h"
#include "src/Analytics/STAWXO.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXOEvent.h"
#include "src/Analytics/STAWXOHelper.h"

namespace {

// Holds begin times by key under one mutex per table; the page table is keyed by page text, and
// the event table by the keys that timingKeyWithArgs and timingKeyWithProps build.
struct TimingTable {
  std::mutex mu;
  std::map<std::string, uint32_t> entries;
};

// What the timed events and the QQ report keep in a process.
struct Tracking {
  TimingTable page;
  TimingTable event;
  std::mutex qqMutex;
  // Set by the first reportQQOnce call that passes gateS, under qqMutex, and never cleared here;
  // later calls without force stop at it.
  bool qqReported = false;
};

// Kept when dropped: a tracker on another thread may still hold a table.
constinit base::SharedInstance<Tracking> gTracking;

// Creates the process's Tracking on first use through gTracking's factory and returns the same
// instance after that, so both tables and the flag are shared by every caller.
Tracking& tracking() {
  return *gTracking.get([] { return base::keptWhenDropped(new Tracking); });
}
TimingTable& pageTiming() {
  return tracking().page;
}
TimingTable& eventTiming() {
  return tracking().event;
}

// base::now() narrowed to 32 bits; every begin time and duration here uses this value.
uint32_t nowSeconds() {
  return static_cast<uint32_t>(base::now());
}

// Elapsed time since begin, at least 1: with begin 100 and now 100 the difference 0 becomes 1, as
// does any negative difference. The subtraction is done in 64 bits, so a begin later than now
// cannot wrap around.
uint32_t durationSince(uint32_t begin) {
  int64_t d = static_cast<int64_t>(nowSeconds()) - begin;
  return d > 0 ? static_cast<uint32_t>(d) : 1;
}

// Every event built here gets its session id, app key and real-time flag from this helper; callers
// fill in the other fields before submitEvent.
template <class E>
std::shared_ptr<E> makeEvent(uint32_t sid, const STAWXOText& appkey, bool realTime) {
  auto e = std::make_shared<E>();
  e->sid = sid;
  e->appkey = appkey;
  e->isRealTime = realTime;
  return e;
}

bool gateS() {
  return STAWXOConfig::getInstance().statEnable();
}
// The helper's switch is checked first, so gateS's config read happens only when that switch
// passes.
bool gateES() {
  return STAWXOHelper::getInstance().checkSTAWXOEnable() && gateS();
}

// A none or empty text is refused with a log line, and the tracking call then returns without any
// event.
bool checkPage(const STAWXOText& page) {
  if (page && !page->empty()) return true;
  stawxoDebugLog("[ERROR]Failed to trace nil/empty page.");
  return false;
}
bool checkEventId(const STAWXOText& id) {
  if (id && !id->empty()) return true;
  stawxoDebugLog("[ERROR]Failed to trace nil/empty event_id.");
  return false;
}

enum class BeginResult { Stored, Duplicate, Full };

BeginResult beginTiming(TimingTable& table, const std::string& key) {
  std::lock_guard lock(table.mu);
  // Duplicate is checked before the size limit, so a repeated key in a full table reports
  // Duplicate, and with a limit of 0 every new key is Full; an existing begin time is never
  // overwritten.
  if (table.entries.count(key)) return BeginResult::Duplicate;
  if (table.entries.size() >= STAWXOConfig::getInstance().maxParallelTimingEvents()) return BeginResult::Full;
  table.entries[key] = nowSeconds();
  return BeginResult::Stored;
}

// The begin time, removed from the table; none without an entry.
std::optional<uint32_t> endTiming(TimingTable& table, const std::string& key) {
  std::lock_guard lock(table.mu);
  auto it = table.entries.find(key);
  if (it == table.entries.end()) return std::nullopt;
  uint32_t begin = it->second;
  // Erasing the entry means a second end for the same key finds nothing.
  table.entries.erase(it);
  return begin;
}

// Starts the timing of a custom event under `key`; a duplicate key or a full table is logged.
void beginEventTiming(const std::string& key, const std::string& eventId) {
  // Failures are only logged: after Full the matching end finds no entry, and after Duplicate the
  // end closes the timing of the first begin.
  switch (beginTiming(eventTiming(), key)) {
    case BeginResult::Duplicate:
      stawxoDebugLog(base::format("[ERROR]Duplicate key %@ for event_id:%@", key, eventId));
      break;
    case BeginResult::Full:
      stawxoDebugLog("[ERROR]Too many parallel events in memory.");
      break;
    case BeginResult::Stored:
      break;
  }
}

// Ends the timing of a custom event: its begin time, or nothing (logged) when none was started.
std::optional<uint32_t> endEventTiming(const std::string& key, const std::string& eventId) {
  auto begin = endTiming(eventTiming(), key);
  if (!begin) stawxoDebugLog(base::format("[ERROR]NULL key %@ for event_id:%@", key, eventId));
  return begin;
}

}  // namespace

// The key is the id, "[" and each argument's description with no separator, e.g. id "buy" with no
// args gives "buy["; a none array and an empty one give the same key, and begin and end must pass
// equal arguments to meet.
std::string STAWXO::timingKeyWithArgs(const std::string& eventId, const base::Array* args) {
  std::string key = eventId + "[";
  if (args)
    for (size_t i = 0; i < args->count(); ++i) key += args->objectAtIndex(i).description();
  return key;
}

std::string STAWXO::timingKeyWithProps(const std::string& eventId, const base::Dictionary* props) {
  // The "{" keeps these keys apart from the "[" argument keys of the same id; pairs are appended
  // in the order enumerate visits them.
  std::string key = eventId + "{";
  if (props)
    props->enumerate([&](const base::Value& k, const base::Value& v) {
      key += k.description() + v.description();
      return true;
    });
  return key;
}

// The flag is set before the config's qq() check, so a non-forced call made while qq() is unset
// still uses up the single report; reportQQ passes force to send again.
void STAWXO::reportQQOnce(bool force, const STAWXOText& appkey, bool realTime) {
  if (!gateS()) return;
  {
    Tracking& t = tracking();
    std::lock_guard lock(t.qqMutex);
    if (!force && t.qqReported) return;
    t.qqReported = true;
  }
  if (!STAWXOConfig::getInstance().qq()) return;
  // Stamps the current session id without touching the session.
  submitEvent(makeEvent<STAWXOAdditionEvent>(currentSessionId(), appkey, realTime));
}

void STAWXO::trackPageViewBegin(const STAWXOText& page, const STAWXOText& appkey) {
  if (!gateES() || !checkPage(page)) return;
  auto& self = getInstance();
  {
    std::lock_guard lock(self.pageMu_);
    // currentPage_ is set before the begin runs, and stays set even if the begin then logs a
    // duplicate or a full table.
    self.currentPage_ = page;
  }
  trackDirectPageViewBegin(page, appkey);
}

void STAWXO::trackPageViewEnd(const STAWXOText& page, const STAWXOText& appkey, bool realTime) {
  if (!gateES() || !checkPage(page)) return;
  trackDirectPageViewEnd(page, appkey, realTime);
  auto& self = getInstance();
  std::lock_guard lock(self.pageMu_);
  // currentPage_ is cleared after the end whether or not a begin time was found.
  self.currentPage_.reset();
}

void STAWXO::trackDirectPageViewBegin(const STAWXOText& page, const STAWXOText& appkey) {
  if (!gateS() || !checkPage(page)) return;
  stawxoDebugLog(base::format("Trace begin page:%@", *page));
  // The once-only report runs before the timing, so even a refused begin can trigger it.
  reportQQOnce(false, appkey, false);
  switch (beginTiming(pageTiming(), *page)) {
    case BeginResult::Duplicate:
      stawxoDebugLog(base::format("[ERROR]Duplicate entry page %@", *page));
      return;
    case BeginResult::Full:
      stawxoDebugLog("[ERROR]Too many parallel page events in memory.");
      return;
    case BeginResult::Stored:
      stawxoDebugLog(base::format("set timedPageDis success,%@", *page));
      break;
  }
  // The session is touched only after a begin time has been stored.
  touchSession(true, appkey, false);
}

void STAWXO::trackDirectPageViewEnd(const STAWXOText& page, const STAWXOText& appkey, bool realTime) {
  if (!gateS() || !checkPage(page)) return;
  auto begin = endTiming(pageTiming(), *page);
  if (!begin) {
    stawxoDebugLog(base::format("[ERROR]NULL entry for page:%@", *page));
    return;
  }
  auto& self = getInstance();
  // The session id stamped on the event is the one touchSession returns.
  auto event = makeEvent<STAWXOPageView>(touchSession(false, appkey, false), appkey, realTime);
  event->page = page;
  event->duration = durationSince(*begin);
  {
    // refer is the page whose end was tracked before this one, and this page becomes the refer of
    // the next: ending A and then B gives B the refer A. lastPage_ shares pageMu_ with
    // currentPage_.
    std::lock_guard lock(self.pageMu_);
    event->refer = self.lastPage_;
    self.lastPage_ = page;
  }
  submitEvent(event);
}

void STAWXO::trackException(const base::Exception* exception, const STAWXOText& appkey, bool realTime,
                            const std::vector<std::string>& callStackSymbols) {
  if (!gateES()) return;
  if (!exception) {
    stawxoDebugLog("[ERROR]Failed to trace nil exception.");
    return;
  }
  auto symbols = base::Array::create();
  // Each symbol becomes a base::Value, so the whole list formats as one array value after the
  // reason.
  for (const auto& s : callStackSymbols) symbols->addObject(base::Value(s));
  // A freshly generated value instead of the current session id.
  auto event = makeEvent<STAWXOErrorEvent>(newSessionId(), appkey, realTime);
  event->error = base::format("%@\n%@", exception->reason(), base::Value::fromArray(symbols));
  // attr 1 marks an event built from an exception; trackError sets 0.
  event->attr = 1;
  submitEvent(event);
}

void STAWXO::trackError(const STAWXOText& error, const STAWXOText& appkey, bool realTime) {
  if (!gateES()) return;
  if (!error || error->empty()) {
    stawxoDebugLog("[ERROR]Failed to trace nil/empty error.");
    return;
  }
  auto event = makeEvent<STAWXOErrorEvent>(touchSession(false, appkey, false), appkey, realTime);
  event->error = error;
  event->attr = 0;
  submitEvent(event);
}

void STAWXO::trackCustomEvent(const STAWXOText& eventId, std::shared_ptr<base::Array> args,
                              const STAWXOText& appkey, bool realTime) {
  if (!gateES()) return;
  // Only none is refused here, so an empty id passes, while the key-value and timed variants go
  // through checkEventId.
  if (!eventId) {
    stawxoDebugLog("[ERROR]Failed to trace nil event_id.");
    return;
  }
  // The once-only report is made without an app key here.
  reportQQOnce(false, std::nullopt, false);
  auto event = makeEvent<STAWXOCustomEvent>(touchSession(false, appkey, false), appkey, realTime);
  event->eventID = eventId;
  event->args = std::move(args);
  submitEvent(event);
}

void STAWXO::trackCustomEventBegin(const STAWXOText& eventId, std::shared_ptr<base::Array> args,
                                   const STAWXOText& appkey) {
  if (!gateES() || !checkEventId(eventId)) return;
  reportQQOnce(false, appkey, false);
  // A begin only records the time; no event is submitted until the matching end.
  beginEventTiming(timingKeyWithArgs(*eventId, args.get()), *eventId);
}

void STAWXO::trackCustomEventEnd(const STAWXOText& eventId, std::shared_ptr<base::Array> args,
                                 const STAWXOText& appkey, bool realTime) {
  if (!gateES() || !checkEventId(eventId)) return;
  auto begin = endEventTiming(timingKeyWithArgs(*eventId, args.get()), *eventId);
  // Without a begin time, which endEventTiming has already logged, nothing is submitted.
  if (!begin) return;
  auto event = makeEvent<STAWXOCustomEvent>(touchSession(false, appkey, false), appkey, realTime);
  event->eventID = eventId;
  event->args = std::move(args);
  event->duration = durationSince(*begin);
  submitEvent(event);
}

void STAWXO::trackCustomKeyValueEvent(const STAWXOText& eventId, std::shared_ptr<base::Dictionary> props,
                                      const STAWXOText& appkey, bool realTime) {
  if (!gateES() || !checkEventId(eventId)) return;
  reportQQOnce(false, std::nullopt, false);
  auto event = makeEvent<STAWXOCustomEvent>(touchSession(false, appkey, false), appkey, realTime);
  event->eventID = eventId;
  event->kvs = std::move(props);
  submitEvent(event);
}

void STAWXO::trackCustomKeyValueEventBegin(const STAWXOText& eventId, std::shared_ptr<base::Dictionary> props,
                                           const STAWXOText& appkey) {
  if (!gateES() || !checkEventId(eventId)) return;
  reportQQOnce(false, appkey, false);
  // The end must build its key from an equal dictionary for this timing to be found.
  beginEventTiming(timingKeyWithProps(*eventId, props.get()), *eventId);
}

void STAWXO::trackCustomKeyValueEventEnd(const STAWXOText& eventId, std::shared_ptr<base::Dictionary> props,
                                         const STAWXOText& appkey, bool realTime) {
  if (!gateES() || !checkEventId(eventId)) return;
  auto begin = endEventTiming(timingKeyWithProps(*eventId, props.get()), *eventId);
  if (!begin) return;
  auto event = makeEvent<STAWXOCustomEvent>(touchSession(false, appkey, false), appkey, realTime);
  event->eventID = eventId;
  event->kvs = std::move(props);
  event->duration = durationSince(*begin);
  submitEvent(event);
}

void STAWXO::reportQQ(const STAWXOText& qq, const STAWXOText& appkey, bool realTime) {
  if (!gateES()) return;
  // The qq text is stored before the forced report, which still sends only if the config's qq()
  // check then passes.
  STAWXOConfig::getInstance().setQq(qq);
  touchSession(false, appkey, false);
  reportQQOnce(true, appkey, realTime);
}

void STAWXO::reportAccount(const STAWXOText& account, int8_t type, const STAWXOText& ext,
                           const STAWXOText& appkey, bool realTime) {
  if (!gateES()) return;
  auto& config = STAWXOConfig::getInstance();
  config.setAccount(account);
  config.setAccountType(type);
  config.setAccountExt(ext);
  touchSession(false, appkey, false);
  // The account event is sent only when the stored account is set.
  if (gateS() && config.account())
    submitEvent(makeEvent<STAWXOAccountEvent>(currentSessionId(), appkey, realTime));
}

void STAWXO::reportAppMonitorStat(const std::optional<STAWXOAppMonitorStat>& stat, const STAWXOText& appkey,
                                  bool realTime) {
  if (!gateES()) return;
  // A stat is refused when it is absent or when its interface is none.
  if (!stat || !stat->interface) {
    stawxoDebugLog(
        "[ERROR]Invalid arguments for reportAppMonitorStat:NULL stat object or null interface name in stat "
        "object.");
    return;
  }
  auto event = makeEvent<STAWXOMonitorStatEvent>(touchSession(false, appkey, false), appkey, realTime);
  event->stat = stat;
  submitEvent(event);
}

void STAWXO::trackGameUser(const STAWXOText& uid, const STAWXOText& world, const STAWXOText& level,
                           const STAWXOText& appkey, bool realTime) {
  if (!gateES()) return;
  // Only uid is required; world and level may be none.
  if (!uid) {
    stawxoDebugLog("[ERROR]Invalid arguments for trackGameUser: null uid.");
    return;
  }
  auto event = makeEvent<STAWXOGameUserEvent>(touchSession(false, appkey, false), appkey, realTime);
  event->uid = uid;
  event->world = world;
  event->level = level;
  submitEvent(event);
}
