/*
 * Records app starts and ends, page views and events as statistics records, and uploads the last
 * day's records on a repeating timer. Record calls queue their work on the serial io_queue. Open
 * page views wait in recordsDict until endLogPageView gives them a duration and stores them; all
 * other records go straight to the object store. The timer calls upload(), which checks the 90 s
 * gap and the uploading_ flag, reads the store, and hands the records to the swappable uploader.
 * An accepted upload deletes exactly the sent IDs and stamps the success time. start() must run
 * before any record call, since those calls use store_.
 */
#include "src/WeiboSDK/storage/WBSDKStatisticsRecordManager.h"

#include <cmath>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSDKUtil.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"
#include "src/WeiboSDK/storage/WBSDKDBManager.h"
#include "src/WeiboSDK/storage/WBSDKDBObjectStore.h"

namespace {

// The platform's distant past (year 1) in seconds since 1970.
constexpr double kDistantPast = -62135769600.0;

// An absent identifier, named (a temporary made from std::nullopt trips GCC's uninitialised-use
// warning at -O1).
const std::optional<std::string> kAbsent;

// Every setting accessor goes through this and reads the shared defaults again on each call; no
// value is cached in the manager.
std::shared_ptr<base::UserDefaults> defaults() {
  return base::UserDefaults::standardUserDefaults();
}

// An absent optional becomes a nil Value, which setSafe then drops and the %@ formats print as
// nil.
base::Value textOrNil(const std::optional<std::string>& text) {
  return text ? base::Value(*text) : base::Value();
}

template <class... Args>
void statisticsLog(const char* fmt, const Args&... args) {
  // The debug-log default is read on every call, so turning it on or off applies from the next
  // message.
  if (WBSDKStatisticsRecordManager::enableDebugLog()) base::logf(base::LogLevel::Info, fmt, args...);
}

// Stores the pair unless the value is absent or an empty string.
void setSafe(base::Dictionary& dict, const char* key, const base::Value& value) {
  // Example: an absent pageID (nil) and an empty extend string are both skipped, so the JSON has
  // no such key; a zero number is still stored.
  if (value.isNil() || (value.isString() && value.stringView().empty())) return;
  dict.setObject(value, key);
}

}  // namespace

// ---- Instance

// Dropped as in a killed process: stopped, its queue run out, what waits in memory lost.
constinit base::SharedInstance<WBSDKStatisticsRecordManager> WBSDKStatisticsRecordManager::shared_{
    [](WBSDKStatisticsRecordManager& old) {
      // The order matters: stopping first invalidates the timer and drops the observers so no new
      // work is queued, and only then are the manager's queue and the database queue drained.
      old.stop();
      old.waitUntilIdle();
      WBSDKDBManager::sharedManager()->waitUntilIdle();
    }};

std::shared_ptr<WBSDKStatisticsRecordManager> WBSDKStatisticsRecordManager::sharedManager() {
  auto manager = shared_.get([] {
    // Built with new because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<WBSDKStatisticsRecordManager> made(new WBSDKStatisticsRecordManager());
    return made;
  });
  // Started outside the instance's lock: the start's work may ask for the instance.
  static std::mutex startMutex;
  {
    std::lock_guard lock(startMutex);
    // store_ doubles as the started flag because start() sets it. The mutex keeps two first
    // callers from both registering observers and timers.
    if (!manager->store_) manager->start();
  }
  // The instance is made and started even while statistics are disabled; the setting only decides
  // whether callers get it back.
  return defaults()->boolForKey(kWBSDKStatisticsEnabledKey) ? manager : nullptr;
}

std::shared_ptr<WBSDKStatisticsRecordManager> WBSDKStatisticsRecordManager::existingManager() {
  return shared_.peek();
}

void WBSDKStatisticsRecordManager::resetForTesting() {
  shared_.reset();
}

// Starts with the HTTP uploader; setUploader can swap it under mutex_.
WBSDKStatisticsRecordManager::WBSDKStatisticsRecordManager() : uploader_(httpUploader()) {}

WBSDKStatisticsRecordManager::~WBSDKStatisticsRecordManager() {
  // The observer and timer blocks hold only weak pointers, so after this they find no manager and
  // do nothing.
  stop();
}

void WBSDKStatisticsRecordManager::start() {
  // A weak capture keeps the registrations from holding the manager alive.
  std::weak_ptr<WBSDKStatisticsRecordManager> weak = weak_from_this();
  auto& center = base::NotificationCenter::defaultCenter();
  // Each registration's returned token is kept in observers_, which stop() clears.
  auto add = [&](const char* name, void (WBSDKStatisticsRecordManager::*method)()) {
    observers_.push_back(
        center.addObserverForName(name, base::Value(), [weak, method](const base::Notification&) {
          if (auto self = weak.lock()) ((*self).*method)();
        }));
  };
  // Going to the background adds an AppEnd record and coming to the foreground adds an AppStart
  // record; a frequency change rebuilds the timer with the new interval.
  add(ui::kApplicationDidEnterBackgroundNotification, &WBSDKStatisticsRecordManager::endApp);
  add(ui::kApplicationWillEnterForegroundNotification, &WBSDKStatisticsRecordManager::startApp);
  add(kWBSDKStatisticsFrequencyDidChangeNotification, &WBSDKStatisticsRecordManager::resetTimer);

  store_ = WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass());
  // Records older than a day are never sent: they go now.
  store_->deleteObjectsFromTime(kDistantPast, base::now() - kWBSDKStatisticsWindow);
  // The first timer is made here, so the first upload comes one interval after start, not at once.
  resetTimer();
}

void WBSDKStatisticsRecordManager::stop() {
  // mutex_ guards uploadTimer against a resetTimer running at the same time on another thread.
  std::lock_guard lock(mutex_);
  if (uploadTimer) uploadTimer->invalidate();
  uploadTimer.reset();
  observers_.clear();
}

void WBSDKStatisticsRecordManager::waitUntilIdle() {
  // An empty sync block returns only after every block queued before it on the serial queue has
  // run.
  io_queue.sync([] {});
}

size_t WBSDKStatisticsRecordManager::openPageCount() {
  size_t count = 0;
  // recordsDict is read on io_queue because only that queue touches it.
  io_queue.sync([&] { count = recordsDict.size(); });
  return count;
}

// ---- Records

std::string WBSDKStatisticsRecordManager::keyForRecordWithEventID(const std::optional<std::string>& eventID,
                                                                  const std::optional<std::string>& pageID,
                                                                  int32_t recordType) {
  // Example: pageID "home", eventID "tap" and type 3 give "home_tap_3". Page views pass no event,
  // so their key depends only on the page.
  return base::format("%@_%@_%d", textOrNil(pageID), textOrNil(eventID), recordType);
}

void WBSDKStatisticsRecordManager::beginLogPageView(const std::string& pageID) {
  io_queue.async([self = shared_from_this(), pageID] {
    auto record =
        WBSDKStatisticsRecord::recordWithEventID(kAbsent, pageID, nullptr, WBSDKStatisticsRecordTypePageView);
    // Beginning the same page again before it ends replaces the open record, so its start time
    // restarts.
    self->recordsDict[keyForRecordWithEventID(kAbsent, pageID, WBSDKStatisticsRecordTypePageView)] = record;
    statisticsLog("Begin PageView:'%@' atTime:'%@'", pageID, base::Value::date(base::now()));
  });
}

void WBSDKStatisticsRecordManager::endLogPageView(const std::string& pageID) {
  io_queue.async([self = shared_from_this(), pageID] {
    double now = base::now();
    std::string key = keyForRecordWithEventID(kAbsent, pageID, WBSDKStatisticsRecordTypePageView);
    double duration = 0;
    // An end with no matching begin stores nothing and logs a duration of 0.
    if (auto it = self->recordsDict.find(key); it != self->recordsDict.end()) {
      // Example: a page begun at 1000.0 and ended at 1012.5 gets a duration of 12.5 s; only ended
      // page views reach the store.
      duration = now - it->second->time;
      it->second->duration = duration;
      self->store_->addObject(it->second);
      self->recordsDict.erase(it);
    }
    statisticsLog("End PageView:'%@', atTime:'%@', Duration:'%f'", pageID, base::Value::date(now), duration);
  });
}

void WBSDKStatisticsRecordManager::event(const std::optional<std::string>& eventID,
                                         const std::optional<std::string>& pageID,
                                         const std::shared_ptr<base::Dictionary>& userInfo) {
  io_queue.async([self = shared_from_this(), eventID, pageID, userInfo] {
    // Unlike page views, events are stored at once; pageID only tags the record.
    auto record =
        WBSDKStatisticsRecord::recordWithEventID(eventID, pageID, userInfo, WBSDKStatisticsRecordTypeEvent);
    self->store_->addObject(record);
    statisticsLog("Event:'%@', inPageView:'%@', atTime:'%@', withUserInfo:'%@'", textOrNil(eventID),
                  textOrNil(pageID), base::Value::date(record->time),
                  userInfo ? base::Value(userInfo) : base::Value());
  });
}

void WBSDKStatisticsRecordManager::addRecord(int32_t type) {
  io_queue.async([self = shared_from_this(), type] {
    // App starts and ends carry no page, event or user info.
    auto record = WBSDKStatisticsRecord::recordWithEventID(kAbsent, kAbsent, nullptr, type);
    self->store_->addObject(record);
    statisticsLog(type == WBSDKStatisticsRecordTypeAppStart ? "AppStart atTime:'%@'" : "AppEnd atTime:'%@'",
                  base::Value::date(record->time));
  });
}

void WBSDKStatisticsRecordManager::startApp() {
  addRecord(WBSDKStatisticsRecordTypeAppStart);
}

void WBSDKStatisticsRecordManager::endApp() {
  addRecord(WBSDKStatisticsRecordTypeAppEnd);
}

// ---- Settings

bool WBSDKStatisticsRecordManager::enableDebugLog() {
  return defaults()->boolForKey(kWBSDKStatisticsDebugLogEnabledKey);
}

std::string WBSDKStatisticsRecordManager::channelID() {
  auto channel = defaults()->stringForKey(kWBSDKStatisticsChannelIDKey);
  // Falls back to "AppStore" when the default is absent or empty.
  return channel && !channel->empty() ? *channel : "AppStore";
}

std::string WBSDKStatisticsRecordManager::versionString() {
  auto version = defaults()->stringForKey(kWBSDKStatisticsVersionStringKey);
  // An empty stored version counts as unset. Then the bundle's short version string is used, or an
  // empty string when that is not a string.
  if (version && !version->empty()) return *version;
  const base::Value& bundleVersion =
      base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString");
  return bundleVersion.isString() ? bundleVersion.str() : "";
}

double WBSDKStatisticsRecordManager::uploadFrequency() {
  double stored = defaults()->doubleForKey(kWBSDKStatisticsFrequencyKey);
  // Example: a stored 30 is below 90 and gives 600; 3600 is kept.
  return stored < kWBSDKStatisticsMinFrequency || stored > kWBSDKStatisticsMaxFrequency
             ? kWBSDKStatisticsDefaultFrequency
             : stored;
}

double WBSDKStatisticsRecordManager::lastUploadSuccessTimestamp() {
  return defaults()->doubleForKey(kWBSDKStatisticsLastUploadSuccessTimestampKey);
}

void WBSDKStatisticsRecordManager::setLastUploadSuccessTimestamp(double timestamp) {
  // Written through at once, so the stamp that later canUpload calls compare against is stored
  // right away.
  defaults()->setObject(timestamp, kWBSDKStatisticsLastUploadSuccessTimestampKey);
  (void)defaults()->synchronize();
}

// ---- Upload

bool WBSDKStatisticsRecordManager::canUpload(double time) {
  // The test is strictly greater. Example: with the last success at 1000, an upload at 1090 is
  // refused and one at 1090.1 is allowed.
  if (time - lastUploadSuccessTimestamp() > kWBSDKStatisticsUploadGap) return true;
  base::log(base::LogLevel::Info,
            "Cannot do the upload process, the time from last uploadTime is not above 90 seconds!");
  return false;
}

void WBSDKStatisticsRecordManager::resetTimer() {
  std::weak_ptr<WBSDKStatisticsRecordManager> weak = weak_from_this();
  // The timer is built outside the lock; its weak capture keeps it from holding the manager.
  auto timer = base::Timer::create(uploadFrequency(), true, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->uploadTimerFired();
  });
  {
    std::lock_guard lock(mutex_);
    // The old timer is invalidated before it is replaced, so two timers never fire side by side.
    if (uploadTimer) uploadTimer->invalidate();
    uploadTimer = timer;
  }
  // Added to the main run loop in common modes, so it fires on the main thread whichever thread
  // called resetTimer.
  base::RunLoop::main()->addTimer(timer, base::kCommonModes);
}

void WBSDKStatisticsRecordManager::setUploader(Uploader uploader) {
  std::lock_guard lock(mutex_);
  uploader_ = std::move(uploader);
}

namespace {

// On the main thread: the kit's statistics request for `records`.
void sendOverHttp(const WBSDKStatisticsRecordManager::Records& records,
                  WBSDKStatisticsRecordManager::ResultBlock result) {
  auto settings = base::Settings::shared();
  // A missing settings object or an empty URL fails the upload at once, which leaves the records
  // in the store.
  std::string url = settings ? settings->string(kWeiboOpenApiURLSetting).value_or("") : "";
  if (url.empty()) {
    statisticsLog("WBSDKStatistics: no Open API URL is configured");
    result(false);
    return;
  }
  // Example: a base "x" becomes "x/" followed by the upload path; a base already ending in '/'
  // gets no second slash.
  if (url.back() != '/') url += '/';
  url += kWBSDKStatisticsUploadPath;
  // Whole seconds. The same value goes into both the document's time and its sign, so the two
  // agree.
  const long timestamp = static_cast<long>(base::now());
  WBSDKStatisticsAppFacts facts;
  facts.aid = WeiboSDK::getWeiboAid();
  facts.appKey = WBSDKKitState::registeredAppKey();
  if (std::string id = base::Bundle::mainBundle()->bundleIdentifier(); !id.empty()) facts.bundleID = id;
  facts.keyHash = WBSDKKitState::hashKey();
  facts.channel = WBSDKStatisticsRecordManager::channelID();
  facts.version = WBSDKStatisticsRecordManager::versionString();
  auto document = WBSDKStatisticsRecordManager::uploadFormatWithRecords(records, timestamp, facts);
  // A document that fails to serialize or compress is reported as a refusal at once.
  auto body = document ? WBSDKGZIP::wbsdk_gzippedData(*document) : std::nullopt;
  if (!body) {
    result(false);
    return;
  }
  auto params = base::Dictionary::create();
  // The app key goes in as the "source" parameter only when it is present and not empty.
  if (facts.appKey && !facts.appKey->empty())
    params->setObject(base::Value(*facts.appKey), base::Value("source"));
  WBHttpRequest::createWithBody(
      url, "POST", params, std::string(body->view()),
      {{"Accept-Encoding", "gzip"}, {"Content-Encoding", "gzip"}}, kWBSDKStatisticsUploadTimeout,
      &base::OperationQueue::mainQueue(),
      [result = std::move(result)](WBHttpRequest&, const base::Value& reply, const base::ErrorPtr& error) {
        // Runs on the main queue; a transport error or a reply without an OK result reports false,
        // which keeps the records.
        const bool accepted = WBSDKStatisticsRecordManager::uploadAccepted(reply, error);
        statisticsLog("WBSDKStatistics: the upload was %@", accepted ? "accepted" : "refused");
        result(accepted);
      });
}

}  // namespace

WBSDKStatisticsRecordManager::Uploader WBSDKStatisticsRecordManager::httpUploader() {
  return [](const Records& records, ResultBlock result) {
    // Moves to the main thread, where sendOverHttp reads settings and starts the request. The
    // records vector is captured by value.
    base::dispatchMain(
        [records, result = std::move(result)]() mutable { sendOverHttp(records, std::move(result)); });
  };
}

bool WBSDKStatisticsRecordManager::isAcceptingReply(const base::Value& reply) {
  // Example: {"result":"OK"} accepts; {"result":"ok"}, a non-string result or a reply that is not
  // an object refuses.
  if (!reply.isDictionary()) return false;
  const base::Value* answer = reply.dictionary()->objectForKey("result");
  return answer && answer->isString() && answer->str() == "OK";
}

void WBSDKStatisticsRecordManager::postLogsToServerWithRecords(const Records& records, ResultBlock result) {
  Uploader uploader;
  {
    std::lock_guard lock(mutex_);
    // The uploader is copied under the lock and called outside it. A setUploader during an upload
    // then waits only for the copy, and an uploader that answers at once does not deadlock.
    uploader = uploader_;
  }
  if (!uploader) {
    result(false);
    return;
  }
  uploader(records, std::move(result));
}

void WBSDKStatisticsRecordManager::upload() {
  double now = base::now();
  // The gap check comes before the flag, so a refused run never marks an upload as in flight.
  if (!canUpload(now)) return;
  bool idle = false;
  // Only the caller that flips the flag from false to true goes on. Each later exit must set it
  // back to false, or no upload would run again.
  if (!uploading_.compare_exchange_strong(idle, true)) {
    statisticsLog("An upload is still in flight; this run ends.");
    return;
  }
  std::weak_ptr<WBSDKStatisticsRecordManager> weak = weak_from_this();
  // Reads the records whose time falls in the last 86400 s up to the moment the run began.
  store_->objectsFromTime(
      now - kWBSDKStatisticsWindow, now, [weak, now](std::vector<WBSDKDBObjectStore::Object> found) {
        auto self = weak.lock();
        if (!self) return;
        Records records;
        for (auto& object : found) records.push_back(std::static_pointer_cast<WBSDKStatisticsRecord>(object));
        self->io_queue.async([weak, now, records = std::move(records)] {
          auto self = weak.lock();
          if (!self) return;
          // An empty window clears the flag and sends nothing, so no request is made.
          if (records.empty()) {
            self->uploading_ = false;
            return;
          }
          std::vector<std::string> sent;
          // The unique IDs are taken before sending, so the later delete removes exactly these
          // records whatever the store gains meanwhile.
          for (const auto& record : records) sent.push_back(record->uniqueID());
          self->postLogsToServerWithRecords(records, [weak, now, sent = std::move(sent)](bool accepted) {
            // The uploader may answer on any thread. Finishing on the main thread keeps the
            // timestamp write, the delete and the flag reset together.
            base::dispatchMain([weak, now, sent, accepted] {
              auto self = weak.lock();
              if (!self) return;
              if (accepted) {
                // Stamped with the time the upload began, not the time the reply came.
                setLastUploadSuccessTimestamp(now);
                // Only what was sent: a record that arrived meanwhile waits for the next upload.
                self->store_->deleteObjectsWithUniqueIDs(sent);
              }
              // Cleared on both outcomes; a refusal leaves the records for the next timer run.
              self->uploading_ = false;
            });
          });
        });
      });
}

// ---- Formats

std::string WBSDKStatisticsRecordManager::uploadSign(const std::optional<std::string>& aid,
                                                     const std::string& appKey, const std::string& salt,
                                                     long timestamp) {
  // An empty aid counts as absent. The signed text then drops from aid + appKey + salt + time to
  // appKey + salt + time.
  bool withAid = aid && !aid->empty();
  std::string source = withAid ? base::format("%@%@%@%ld", *aid, appKey, salt, timestamp)
                               : base::format("%@%@%ld", appKey, salt, timestamp);
  // tail is the digest from index 26 on. The signature adds the last character of a second digest
  // of tail followed by tail's first four characters; with a 32-character digest that is 6 + 1 = 7
  // characters.
  std::string tail = WBSDKUtil::md5(source).substr(26);
  std::string second = WBSDKUtil::md5(tail + tail.substr(0, 4));
  return tail + second.back();
}

std::string WBSDKStatisticsRecordManager::uploadFormatForRecordUserInfo(
    const std::shared_ptr<base::Dictionary>& userInfo) {
  std::string text;
  if (!userInfo) return text;
  bool first = true;
  userInfo->forEach([&](const base::Value& key, const base::Value& value) {
    // Example: {a:1, b:x} gives "a:1|b:x"; only the first pair has no leading '|'.
    text += base::format(first ? "%@:%@" : "|%@:%@", key, value);
    first = false;
  });
  return text;
}

std::optional<std::string> WBSDKStatisticsRecordManager::uploadFormatForRecord(
    const WBSDKStatisticsRecord& record) {
  auto object = base::Dictionary::create();
  // setSafe drops absent IDs and an empty extend, so a record without user info has no extend key.
  setSafe(*object, "type", record.recordType);
  // The time is cut to whole seconds: 12.9 becomes 12.
  setSafe(*object, "time", static_cast<int64_t>(record.time));
  setSafe(*object, "page_id", textOrNil(record.pageID));
  setSafe(*object, "event_id", textOrNil(record.eventID));
  setSafe(*object, "extend", uploadFormatForRecordUserInfo(record.userInfo));
  // Only page views carry a duration, also cut to whole seconds.
  if (record.recordType == WBSDKStatisticsRecordTypePageView)
    setSafe(*object, "duration", static_cast<int64_t>(record.duration));
  // Each record becomes its own JSON string, so the document's content is an array of strings, not
  // of objects.
  return JSONCodecSerializing::JSONString(base::Value(object));
}

std::optional<std::string> WBSDKStatisticsRecordManager::uploadFormatWithRecords(
    const Records& records, long timestamp, const WBSDKStatisticsAppFacts& facts) {
  auto settings = base::Settings::shared();
  auto configured = settings ? settings->string(kWeiboStatisticsSaltSetting) : std::nullopt;
  // Falls back to the built-in default salt when settings or the key are missing.
  const std::string salt = configured.value_or(kWeiboStatisticsSaltDefault);
  auto content = base::Array::create();
  for (const auto& record : records)
    if (auto text = uploadFormatForRecord(*record)) content->addObject(*text);
  auto document = base::Dictionary::create();
  setSafe(*document, "aid", textOrNil(facts.aid));
  setSafe(*document, "time", static_cast<int64_t>(timestamp));
  setSafe(*document, "appkey", textOrNil(facts.appKey));
  setSafe(*document, "platform", "iOS");
  setSafe(*document, "packagename", textOrNil(facts.bundleID));
  setSafe(*document, "key_hash", facts.keyHash);
  setSafe(*document, "channel", facts.channel);
  setSafe(*document, "version", facts.version);
  setSafe(*document, "content", base::Value(content));
  setSafe(*document, "length", static_cast<int64_t>(content->count()));
  // An absent app key is signed as an empty string.
  setSafe(*document, "sign", uploadSign(facts.aid, facts.appKey.value_or(""), salt, timestamp));
  return JSONCodecSerializing::JSONString(base::Value(document));
}
