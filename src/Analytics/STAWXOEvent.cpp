/*
 * Serializes analytics events into the JSON text the dispatcher sends. toJsonString writes the
 * common keys and then calls the subclass's encode for its own keys, all through STAWXOEventJson.
 * That writer appends members to one growing text; when a key is written again, it splices the new
 * value over the old one in place. Each serialization can take the next number from a process-wide
 * counter that starts at 1. Apart from ts, the environment, connection, configuration and holder
 * data are read from their singletons at serialization time.
 */
#include "src/Analytics/STAWXOEvent.h"

#include <atomic>
#include <charconv>

#include "platform/base/clock.h"
#include "platform/base/shared_instance.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXODataConfig.h"
#include "src/Analytics/STAWXOHelper.h"
#include "src/Analytics/STAWXOReachability.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

// The events' numbers, from 1 in each process.
constinit base::SharedInstance<std::atomic<uint64_t>> gEventCounter;

// Created with value 1 on first use; currentCounter reads it without advancing it.
std::shared_ptr<std::atomic<uint64_t>> eventCounter() {
  return gEventCounter.get([] { return std::make_shared<std::atomic<uint64_t>>(1); });
}

// These overloads let the same helpers write into either a plain dictionary or the event writer;
// putIf skips an absent value.
void put(base::Dictionary& d, const char* key, const base::Value& v) {
  d.setObject(v, base::Value(key));
}
void putIf(base::Dictionary& d, const char* key, const std::optional<std::string>& v) {
  if (v) put(d, key, *v);
}
void put(STAWXOEventJson& json, const char* key, const base::Value& v) {
  json.put(key, v);
}
void putIf(STAWXOEventJson& json, const char* key, const std::optional<std::string>& v) {
  json.putIf(key, v);
}

// "WIFI", "CellNetwork", or nothing.
template <class Target>
void putConnection(Target& d) {
  // WiFi is checked first, so a device reachable both ways reports "WIFI"; with neither, cn is
  // left out.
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

// ts is taken at construction, cut to whole seconds in 32 bits.
STAWXOEvent::STAWXOEvent() : ts(static_cast<uint32_t>(base::now())) {}

uint64_t STAWXOEvent::currentCounter() {
  return eventCounter()->load();
}

// ---- STAWXOEventJson

void STAWXOEventJson::put(std::string_view key, const base::Value& value) {
  // A repeated key keeps its place: the new value text replaces the old span and every later
  // member shifts by the size difference. Example: "ab" spanning 10 to 14 replaced by 7 shrinks 4
  // characters to 1, so later members move back by 3.
  for (Member& m : members_) {
    if (m.key != key) continue;
    std::string text;
    writeValue(text, value);
    out_.replace(m.from, m.to - m.from, text);
    const size_t oldLength = m.to - m.from;
    for (Member& later : members_) {
      if (later.from <= m.from) continue;
      later.from = later.from + text.size() - oldLength;
      later.to = later.to + text.size() - oldLength;
    }
    m.to = m.from + text.size();
    return;
  }
  // A comma goes before every member but the first.
  if (!members_.empty()) out_ += ',';
  writeString(out_, key);
  out_ += ':';
  // from is taken after the colon, so a member's span covers only its value.
  Member m{std::string(key), out_.size(), 0};
  writeValue(out_, value);
  m.to = out_.size();
  members_.push_back(std::move(m));
}

void STAWXOEventJson::putAll(const base::Dictionary& pairs) {
  pairs.enumerate([&](const base::Value& key, const base::Value& value) {
    // Each key goes through put, so a key already written is overwritten in place.
    put(key.stringView(), value);
    return true;
  });
}

std::string STAWXOEventJson::finish() {
  // Any value that failed to serialize turns the whole event into an empty string, which sendEvent
  // then drops.
  if (failed_) return {};
  out_ += '}';
  return std::move(out_);
}

void STAWXOEventJson::writeString(std::string& out, std::string_view text) {
  bool plain = true;
  // Printable ASCII with no quote or backslash is copied between quotes as is.
  for (unsigned char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  // Escapes and the check of multi-byte characters, as the codec writes any string.
  auto written =
      JSONCodecSerializing::JSONStringWithOptions(base::Value(std::string(text)), 0, true, nullptr);
  if (!written) failed_ = true;
  out += written.value_or(std::string());
}

void STAWXOEventJson::writeValue(std::string& out, const base::Value& value) {
  // 24 characters hold any 64-bit integer in decimal, sign included.
  char digits[24];
  switch (value.kind()) {
    case base::Value::Kind::Int: {
      auto end = std::to_chars(digits, digits + sizeof digits, value.longLongValue()).ptr;
      out.append(digits, end);
      return;
    }
    case base::Value::Kind::UInt: {
      auto end = std::to_chars(digits, digits + sizeof digits, value.unsignedLongLongValue()).ptr;
      out.append(digits, end);
      return;
    }
    case base::Value::Kind::Bool:
      out += value.boolValue() ? "true" : "false";
      return;
    case base::Value::Kind::String:
      writeString(out, value.stringView());
      return;
    case base::Value::Kind::Array:
    case base::Value::Kind::Dictionary: {
      auto written = JSONCodecSerializing::JSONString(value);
      if (!written) failed_ = true;
      out += written.value_or(std::string());
      return;
    }
    default: {
      // Any other value as the codec writes it inside an array, without the brackets.
      auto written = JSONCodecSerializing::JSONString(base::Value::fromArray(base::Array::create({value})));
      if (!written || written->size() < 2) {
        failed_ = true;
        return;
      }
      out.append(*written, 1, written->size() - 2);
    }
  }
}

// ---- STAWXOEvent

std::string STAWXOEvent::toJsonString(bool count) const {
  auto& config = STAWXOConfig::getInstance();
  auto& helper = STAWXOHelper::getInstance();
  const STAWXOEnv& env = helper.getEnv();
  // The event's own non-empty appkey wins over the configured one.
  std::optional<std::string> key = appkey && !appkey->empty() ? appkey : config.appkey();
  auto counter = eventCounter();
  // With count set, the counter advances and idx is the new value: counter 5 gives idx 6 and
  // leaves the counter at 6. Without it, idx repeats the current value.
  uint64_t idx = count ? counter->fetch_add(1) + 1 : counter->load();

  STAWXOEventJson json;
  put(json, "ts", static_cast<int64_t>(ts));
  put(json, "si", static_cast<int64_t>(sid));
  put(json, "idx", static_cast<int64_t>(idx));
  // Session-start events skip these keys; sv, av and ch go into their "ev" object instead.
  if (getType() != kSTAWXOEventSessionEnv) {
    putIf(json, "sv", env.sdk_version);
    if (auto user = helper.getUser()) put(json, "ut", user->userType);
    putIf(json, "ch", config.channel());
    putIf(json, "av", env.app_version);
  }
  std::string mac = STAWXOHelper::getMacAddress();
  if (!mac.empty()) put(json, "mc", mac);
  putIf(json, "cui", config.customerUserID());
  putIf(json, "cav", config.customerAppVersion());
  putIf(json, "ui", env.deviceid);
  putIf(json, "ifa", config.ifa());
  // mid is always present, "none" when there is no push token.
  put(json, "mid", config.pushDeviceToken().value_or("none"));
  putIf(json, "ifv", env.ifv);
  put(json, "et", getType());
  putIf(json, "ky", key);
  // Subclass keys come last; one that matches a common key replaces it in place, as "ut" does for
  // error events.
  encode(json);
  return json.finish();
}

void STAWXOPageView::encode(STAWXOEventJson& d) const {
  putIf(d, "pi", page);
  put(d, "du", static_cast<int64_t>(duration));
  std::optional<std::string> rf = refer;
  // A page that refers to itself reports "-"; two absent values also compare equal and give "-".
  if (page == refer) rf = "-";
  putIf(d, "rf", rf);
}

void STAWXOSessionEnv::encode(STAWXOEventJson& d) const {
  auto& helper = STAWXOHelper::getInstance();
  const STAWXOEnv& env = helper.getEnv();
  auto ev = base::Dictionary::create();
  putEnvironment(*ev, env);
  put(*ev, "wf", helper.fetchSSIDInfo());
  putIf(*ev, "ch", STAWXOConfig::getInstance().channel());
  putConnection(*ev);
  put(d, "ev", base::Value::fromDictionary(ev));
  if (auto user = helper.getUser()) put(d, "ut", user->userType);
  if (env.jailbroken) put(d, "jb", 1);
  // Held configuration versions are merged as a top-level "cfg" key; without a holder there is no
  // "cfg".
  if (auto holder = STAWXODataConfigHolder::getInstance()) {
    auto configs = base::Dictionary::create();
    holder->encode(*configs);
    d.putAll(*configs);
  }
}

void STAWXOErrorEvent::encode(STAWXOEventJson& d) const {
  auto& helper = STAWXOHelper::getInstance();
  auto& config = STAWXOConfig::getInstance();
  const STAWXOEnv& env = helper.getEnv();
  if (error) {
    // The first 100 lines.
    std::string text;
    size_t start = 0;
    // At most the first 100 lines are kept, joined with '\n'.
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
  // errkv is the environment dictionary as a JSON string, not a nested object.
  put(d, "errkv", STAWXOHelper::getJson(base::Value::fromDictionary(kv)));
}

void STAWXOCustomEvent::encode(STAWXOEventJson& d) const {
  putIf(d, "ei", eventID);
  if (args) put(d, "ar", base::Value::fromArray(args));
  if (kvs) put(d, "kv", base::Value::fromDictionary(kvs));
  // du is written only when nonzero.
  if (duration != 0) put(d, "du", static_cast<int64_t>(duration));
}

void STAWXOAdditionEvent::encode(STAWXOEventJson& d) const {
  putIf(d, "qq", STAWXOConfig::getInstance().qq());
}

void STAWXOAccountEvent::encode(STAWXOEventJson& d) const {
  auto& config = STAWXOConfig::getInstance();
  auto account = config.account();
  auto acc = base::Dictionary::create();
  putIf(*acc, "a", account);
  put(*acc, "t", static_cast<int>(config.accountType()));
  putIf(*acc, "e", config.accountExt());
  put(d, "acc", base::Value::fromDictionary(acc));
  putIf(d, "qq", account);
}

void STAWXOMonitorStatEvent::encode(STAWXOEventJson& d) const {
  // Nothing is added without a stat that names its interface.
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

void STAWXOGameUserEvent::encode(STAWXOEventJson& d) const {
  putIf(d, "gid", uid);
  putIf(d, "wod", world);
  putIf(d, "lev", level);
}

void STAWXOTestSpeedEvent::encode(STAWXOEventJson& d) const {
  putIf(d, "sp", sp);
  putIf(d, "op", op);
  putIf(d, "cn", cn);
}
