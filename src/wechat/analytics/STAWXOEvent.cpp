/*
 * Turns analytics events into JSON text. toJsonString writes the keys every event shares into one
 * dictionary: time, session, sequence number, device and configuration identifiers, type and key.
 * It then calls the event's own encode to add its keys and hands the dictionary to
 * STAWXOHelper::getJson. Values from the STAWXOConfig and STAWXOHelper singletons are read at
 * encoding time. The session-start and error events share one set of environment keys.
 */
#include "src/wechat/analytics/STAWXOEvent.h"

#include <atomic>

#include "platform/base/clock.h"
#include "src/wechat/analytics/STAWXOConfig.h"
#include "src/wechat/analytics/STAWXODataConfig.h"
#include "src/wechat/analytics/STAWXOHelper.h"
#include "src/wechat/analytics/STAWXOReachability.h"

namespace {

// Sequence counter shared by all events, starting at 1; counted encodings advance it and take the
// new value, so the first counted event after start or reset gets idx 2.
std::atomic<uint64_t> eventCounter{1};

// The dictionary's setObject takes the value first and the key second.
void put(base::Dictionary& d, const char* key, const base::Value& v) {
  d.setObject(v, base::Value(key));
}
// Adds the key only when the optional holds a value; an empty string is still written.
void putIf(base::Dictionary& d, const char* key, const std::optional<std::string>& v) {
  if (v) put(d, key, *v);
}

// "WIFI", "CellNetwork", or nothing.
void putConnection(base::Dictionary& d) {
  // Wi-Fi is checked first, so a device reachable both ways reports "WIFI"; with neither, "cn" is
  // left out rather than written empty.
  auto reach = STAWXOReachability::reachabilityForInternetConnection();
  if (reach->isReachableViaWiFi())
    put(d, "cn", "WIFI");
  else if (reach->isReachableViaWWAN())
    put(d, "cn", "CellNetwork");
}

// The environment keys shared by the session-start and error events.
void putEnvironment(base::Dictionary& d, const STAWXOEnv& env) {
  putIf(d, "pl", env.platform);
  putIf(d, "tz", env.timezone);
  putIf(d, "ov", env.os_version);
  putIf(d, "av", env.app_version);
  put(d, "os", 2);
  putIf(d, "sv", env.sdk_version);
  putIf(d, "lg", env.language);
  putIf(d, "sr", env.resolution);
  putIf(d, "op", env.mccmnc);
  putIf(d, "md", env.devicename);
  putIf(d, "mf", env.modulename);
}

}  // namespace

// The timestamp is fixed at construction, base::now() narrowed to 32 bits; the other shared keys
// are read when toJsonString runs.
STAWXOEvent::STAWXOEvent() : ts(static_cast<uint32_t>(base::now())) {}

void STAWXOEvent::resetCounterForTesting() {
  eventCounter.store(1);
}

uint64_t STAWXOEvent::currentCounter() {
  return eventCounter.load();
}

std::string STAWXOEvent::toJsonString(bool count) const {
  auto& config = STAWXOConfig::getInstance();
  auto& helper = STAWXOHelper::getInstance();
  const STAWXOEnv& env = helper.getEnv();
  // A non-empty appkey on the event wins; an unset or empty one falls back to the configured key,
  // and if that is unset too, "ky" is left out.
  std::optional<std::string> key = appkey && !appkey->empty() ? appkey : config.appkey();
  // With count, fetch_add returns the old value and one is added, so idx equals the counter after
  // the increment (1 becomes 2, idx 2); without count, idx repeats the current value.
  uint64_t idx = count ? eventCounter.fetch_add(1) + 1 : eventCounter.load();

  auto d = base::Dictionary::create();
  put(*d, "ts", static_cast<int64_t>(ts));
  put(*d, "si", static_cast<int64_t>(sid));
  put(*d, "idx", static_cast<int64_t>(idx));
  // Session-start events skip these top-level keys; their encode puts the versions and channel
  // inside the nested "ev" dictionary and writes "ut" itself.
  if (getType() != kSTAWXOEventSessionEnv) {
    putIf(*d, "sv", env.sdk_version);
    if (auto user = helper.getUser()) put(*d, "ut", user->userType);
    putIf(*d, "ch", config.channel());
    putIf(*d, "av", env.app_version);
  }
  std::string mac = STAWXOHelper::getMacAddress();
  if (!mac.empty()) put(*d, "mc", mac);
  putIf(*d, "cui", config.customerUserID());
  putIf(*d, "cav", config.customerAppVersion());
  putIf(*d, "ui", env.deviceid);
  putIf(*d, "ifa", config.ifa());
  // "mid" is always present, with the text "none" when no push token is configured.
  put(*d, "mid", config.pushDeviceToken().value_or("none"));
  putIf(*d, "ifv", env.ifv);
  put(*d, "et", getType());
  putIf(*d, "ky", key);
  // The event's own keys are added last, after all the shared ones.
  encode(*d);
  return STAWXOHelper::getJson(base::Value::fromDictionary(d));
}

void STAWXOPageView::encode(base::Dictionary& d) const {
  putIf(d, "pi", page);
  put(d, "du", static_cast<int64_t>(duration));
  std::optional<std::string> rf = refer;
  // Two unset optionals also compare equal, so an event with neither page nor refer writes rf "-".
  if (page == refer) rf = "-";
  putIf(d, "rf", rf);
}

void STAWXOSessionEnv::encode(base::Dictionary& d) const {
  auto& helper = STAWXOHelper::getInstance();
  const STAWXOEnv& env = helper.getEnv();
  auto ev = base::Dictionary::create();
  putEnvironment(*ev, env);
  put(*ev, "wf", helper.fetchSSIDInfo());
  putIf(*ev, "ch", STAWXOConfig::getInstance().channel());
  putConnection(*ev);
  // The environment goes in as a nested dictionary, unlike the error event, which embeds its
  // environment as JSON text.
  put(d, "ev", base::Value::fromDictionary(ev));
  if (auto user = helper.getUser()) put(d, "ut", user->userType);
  // Jailbreak is reported only when true, as 1; otherwise "jb" is absent.
  if (env.jailbroken) put(d, "jb", 1);
  if (auto holder = STAWXODataConfigHolder::getInstance()) holder->encode(d);
}

void STAWXOErrorEvent::encode(base::Dictionary& d) const {
  auto& helper = STAWXOHelper::getInstance();
  auto& config = STAWXOConfig::getInstance();
  const STAWXOEnv& env = helper.getEnv();
  if (error) {
    // The first 100 lines.
    std::string text;
    size_t start = 0;
    // Keeps at most 100 lines: "a\nb" gives "a", then "a\nb", then stops at the missing newline. A
    // trailing newline survives as an empty last line, and anything after the 100th line is
    // dropped.
    for (int line = 0; line < 100; ++line) {
      size_t end = error->find('\n', start);
      if (line) text += '\n';
      text += error->substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    put(d, "er", text);
  }
  put(d, "ea", attr);
  if (auto user = helper.getUser()) put(d, "ut", user->userType);
  auto kv = base::Dictionary::create();
  putEnvironment(*kv, env);
  putIf(*kv, "ch", config.channel());
  putConnection(*kv);
  putIf(*kv, "cui", config.customerUserID());
  putIf(*kv, "ui", env.deviceid);
  putIf(*kv, "qq", config.account());
  putIf(*kv, "qq", config.qq());
  putIf(*kv, "pcn", processName);
  if (availableMemory) put(*kv, "fram", base::Value(*availableMemory).longLongValue());
  if (freeDiskSpace) put(*kv, "from", base::Value(*freeDiskSpace).longLongValue());
  // The environment is serialized and stored as a JSON string under "errkv", not as a nested
  // dictionary.
  put(d, "errkv", STAWXOHelper::getJson(base::Value::fromDictionary(kv)));
}

void STAWXOCustomEvent::encode(base::Dictionary& d) const {
  putIf(d, "ei", eventID);
  if (args) put(d, "ar", base::Value::fromArray(args));
  if (kvs) put(d, "kv", base::Value::fromDictionary(kvs));
  // A zero duration is left out instead of written as 0.
  if (duration != 0) put(d, "du", static_cast<int64_t>(duration));
}

void STAWXOAdditionEvent::encode(base::Dictionary& d) const {
  putIf(d, "qq", STAWXOConfig::getInstance().qq());
}

void STAWXOAccountEvent::encode(base::Dictionary& d) const {
  auto& config = STAWXOConfig::getInstance();
  auto account = config.account();
  auto acc = base::Dictionary::create();
  putIf(*acc, "a", account);
  put(*acc, "t", static_cast<int>(config.accountType()));
  putIf(*acc, "e", config.accountExt());
  put(d, "acc", base::Value::fromDictionary(acc));
  // The account appears twice: as "a" inside "acc" and as "qq" at the top level.
  putIf(d, "qq", account);
}

void STAWXOMonitorStatEvent::encode(base::Dictionary& d) const {
  // Without a stat or its interface name nothing is added, so the event carries only the shared
  // keys.
  if (!stat || !stat->interface) return;
  put(d, "na", *stat->interface);
  put(d, "rq", static_cast<int64_t>(stat->requestPackageSize));
  put(d, "rp", static_cast<int64_t>(stat->responsePackageSize));
  put(d, "tm", static_cast<int32_t>(stat->consumedMilliseconds));
  put(d, "rc", stat->returnCode);
  // A sampling of 0 is reported as 1.
  put(d, "sp", static_cast<int64_t>(stat->sampling == 0 ? 1 : stat->sampling));
  put(d, "rt", stat->resultType);
  putIf(d, "op", STAWXOHelper::getInstance().getEnv().mccmnc);
  putConnection(d);
}

void STAWXOGameUserEvent::encode(base::Dictionary& d) const {
  putIf(d, "gid", uid);
  putIf(d, "wod", world);
  putIf(d, "lev", level);
}

void STAWXOTestSpeedEvent::encode(base::Dictionary& d) const {
  putIf(d, "sp", sp);
  putIf(d, "op", op);
  putIf(d, "cn", cn);
}
