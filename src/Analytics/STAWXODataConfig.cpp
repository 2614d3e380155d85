/*
 * Decodes, versions, applies and stores the configuration items the server sends, and keeps the
 * process-wide holder that owns them. A reply reaches updateOnlineConfig, which picks items "1"
 * and "2" out of "cfg". updateConfig decodes each item and drops it unless its version beats the
 * held one; it then has setConfig apply it and the store keep it. applyConfig parses the item's
 * JSON content and records the item under mu_. For item 1 it pushes report strategy, hibernation
 * and kill settings into other singletons; item 2's parsed dictionary becomes the app property
 * table. initSingleton replays stored items when it creates the holder, and encode reports the
 * held versions.
 */
#include "src/Analytics/STAWXODataConfig.h"

#include <cmath>
#include <limits>

#include "platform/base/exception.h"
#include "platform/base/format.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "src/Analytics/STAWXO.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXOHelper.h"
#include "src/Analytics/STAWXOStore.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

// initSingleton fills this slot through get; getInstance only peeks at it, so it stays null until
// then and again after resetForTesting.
constinit base::SharedInstance<STAWXODataConfigHolder> gShared;

// Kind names for the log texts; every kind not listed, numbers and booleans among them, reads as
// "NSNumber".
std::string kindName(const base::Value& v) {
  using K = base::Value::Kind;
  switch (v.kind()) {
    case K::String:
      return "NSString";
    case K::Array:
      return "NSArray";
    case K::Dictionary:
      return "NSDictionary";
    case K::None:
      return "nil";
    case K::Null:
      return "NSNull";
    default:
      return "NSNumber";
  }
}

// An item's version: a whole number of the unsigned 32-bit range, none for any other.
std::optional<uint32_t> versionOf(const base::Value& v) {
  constexpr auto kMax = std::numeric_limits<uint32_t>::max();
  switch (v.kind()) {
    case base::Value::Kind::Double: {
      const double d = v.doubleValue();
      // NaN fails both comparisons and is rejected; 2.0 passes, 2.5 fails because floor gives 2 <
      // 2.5, and 4294967296.0 exceeds kMax.
      if (!(d >= 0 && d <= static_cast<double>(kMax)) || std::floor(d) < d) return std::nullopt;
      return static_cast<uint32_t>(d);
    }
    // Unsigned values are read unsigned, so ones above the signed 64-bit range are compared
    // without going through longLongValue.
    case base::Value::Kind::UInt: {
      const unsigned long long n = v.unsignedLongLongValue();
      if (n > kMax) return std::nullopt;
      return static_cast<uint32_t>(n);
    }
    // Signed and other kinds go through longLongValue; any negative number is rejected here.
    default: {
      const long long n = v.longLongValue();
      if (n < 0 || n > static_cast<long long>(kMax)) return std::nullopt;
      return static_cast<uint32_t>(n);
    }
  }
}

}  // namespace

// All three keys must be present and of the right kind or the result is false; the fields are
// written only after every check passes, so a failed decode leaves them as they were.
bool STAWXODataConfig::decode(const base::Dictionary* item) {
  if (!item) return false;
  const base::Value* c = item->objectForKey("c");
  const base::Value* v = item->objectForKey("v");
  const base::Value* m = item->objectForKey("m");
  if (!c || !v || !m) return false;
  if (!c->isDictionary()) {
    stawxoDebugLog(base::format("Not NSDictionary for decoded config content:%@", kindName(*c)));
    return false;
  }
  if (!v->isNumber()) {
    stawxoDebugLog(base::format("Not NSDictionary for decoded config version:%@", kindName(*v)));
    return false;
  }
  if (!m->isString()) {
    stawxoDebugLog(base::format("Not NSDictionary for decoded config md5:%@", kindName(*m)));
    return false;
  }
  // A version outside 0 to 2^32 - 1 (or with a fraction) is none: -1 taken as 4294967295 would stay
  // the newest and block every later item.
  auto number = versionOf(*v);
  if (!number) {
    stawxoDebugLog(base::format("Version out of range for decoded config:%@", v->description()));
    return false;
  }
  md5 = m->str();
  // content is the settings object turned back into JSON text; applyConfig parses it again.
  content = STAWXOHelper::getJson(*c);
  version = *number;
  return true;
}

void STAWXODataConfig::encodeWithNoContent(base::Dictionary& dict) const {
  // Only the version goes out, widened to 64 bits; content, md5 and type are left out.
  dict.setObject(base::Value(static_cast<uint64_t>(version)), base::Value("v"));
}

std::shared_ptr<STAWXODataConfigHolder> STAWXODataConfigHolder::initSingleton(
    const std::function<void()>& done) {
  // made tells whether this call built the holder: only that call loads the stored items and runs
  // done, while later callers get the existing holder and their done is not called.
  bool made = false;
  auto holder = gShared.get([&] {
    made = true;
    return std::make_shared<STAWXODataConfigHolder>();
  });
  if (!made) return holder;
  // Each stored item goes through setConfig, so it is parsed and applied like a fresh reply, but
  // without updateConfig's version check.
  STAWXOStore::getInstance().loadConfig([&](const STAWXODataConfig& config) { holder->setConfig(config); });
  if (done) done();
  return holder;
}

std::shared_ptr<STAWXODataConfigHolder> STAWXODataConfigHolder::getInstance() {
  return gShared.peek();
}

void STAWXODataConfigHolder::resetForTesting() {
  gShared.reset();
}

void STAWXODataConfigHolder::updateOnlineConfig(const base::Value& reply) {
  const base::Dictionary* d = reply.dictionary();
  // A reply carrying "mid" is skipped whole; only dictionary items count, and "1" is applied
  // before "2".
  if (!d || d->objectForKey("mid")) return;
  const base::Value* cfg = d->objectForKey("cfg");
  if (!cfg || !cfg->isDictionary()) return;
  if (const base::Value* sdk = cfg->dictionary()->objectForKey("1"); sdk && sdk->isDictionary())
    updateConfig(sdk->dictionary(), 1);
  if (const base::Value* app = cfg->dictionary()->objectForKey("2"); app && app->isDictionary())
    updateConfig(app->dictionary(), 2);
}

void STAWXODataConfigHolder::updateConfig(const base::Dictionary* item, uint32_t type) {
  stawxoDebugLog("Start update configuration from STAWXO's reponse content");
  STAWXODataConfig config;
  if (!config.decode(item)) {
    stawxoDebugLog(base::format("[ERROR]Failed to decode config for %@",
                                item ? item->description() : std::string("(null)")));
    return;
  }
  config.type = type;
  // No held item counts as version 0, so a remote version 0 is never taken and equal versions are
  // dropped too. Example: held 3, remote 3 gives the warning and a return; remote 4 is applied and
  // stored.
  uint32_t local = 0;
  if (auto held = getConfig(type)) local = held->version;
  if (local >= config.version) {
    stawxoDebugLog(base::format("[WARN]Local has version:%d for config:%d, while remote has version:%d",
                                local, type, config.version));
    return;
  }
  // storeConfig runs whatever the application's outcome, since setConfig catches the exception and
  // applyConfig's parse failures only return.
  setConfig(config);
  STAWXOStore::getInstance().storeConfig(config);
}

void STAWXODataConfigHolder::setConfig(const STAWXODataConfig& config) {
  stawxoDebugLog("start set config");
  // Only base::Exception is caught; applyConfig throws it for a setting of the wrong kind.
  try {
    applyConfig(config);
  } catch (const base::Exception& e) {
    // What was applied before the failing setting stays.
    stawxoDebugLog(base::format("Caught %@%@", e.name(), e.reason()));
    STAWXO::trackException(&e);
  }
}

void STAWXODataConfigHolder::applyConfig(const STAWXODataConfig& config) {
  base::ErrorPtr error;
  base::Value parsed = JSONCodecDeserializing::mutableObjectFromJSONStringWithParseOptions(
      config.content, JCParseOptionStrict, &error);
  // A text that does not parse leaves the held item unchanged, because the item is recorded only
  // after these checks.
  if (parsed.isNil()) {
    std::string text =
        base::format("Decode response config JSON error :%@", error ? error->description() : "");
    stawxoDebugLog(text);
    STAWXO::trackError(text);
    return;
  }
  if (!parsed.isDictionary()) {
    std::string text =
        base::format("Not NSDictionary for decoded response config object:%@", kindName(parsed));
    stawxoDebugLog(text);
    STAWXO::trackError(text);
    return;
  }
  const base::Dictionary& settings = *parsed.dictionary();
  auto wrongKind = [](const char* key, const base::Value& value, const char* expected) {
    return base::Exception("NSInvalidArgumentException",
                           base::format("%@ is a %@, not a %@", key, kindName(value), expected));
  };
  // Item 1 is recorded before its settings are applied, so a later throw still leaves it held. A
  // type other than 1 or 2 is parsed and then ignored.
  if (config.type == 1) {
    stawxoDebugLog(base::format("sdk cfg start %@", config.content));
    {
      std::lock_guard lock(mu_);
      sdkCfg_ = config;
    }
    auto& stawxoConfig = STAWXOConfig::getInstance();
    // rs is applied only when it is a positive number; zero, negatives and other kinds leave the
    // strategy as it was.
    if (const base::Value* rs = settings.objectForKey("rs"); rs && rs->isNumber() && rs->longLongValue() > 0)
      stawxoConfig.setReportStrategy(rs->intValue());
    if (const base::Value* h = settings.objectForKey("__HIBERNATE__")) {
      if (!h->isString()) throw wrongKind("__HIBERNATE__", *h, "NSString");
      // Statistics are turned off when base::compareNumeric puts the given version at or above
      // kSTAWXOSdkVersion.
      if (base::compareNumeric(h->str(), kSTAWXOSdkVersion) >= 0) stawxoConfig.setStatEnable(false);
    }
    if (const base::Value* kill = settings.objectForKey("__STAWXO_KILL__")) {
      if (!kill->isDictionary()) throw wrongKind("__STAWXO_KILL__", *kill, "NSDictionary");
      auto& helper = STAWXOHelper::getInstance();
      const STAWXOEnv& env = helper.getEnv();
      // matches needs the local value present and the kill entry a string equal to it; one match
      // among sv, md and av is enough to disable the module.
      auto matches = [&](const char* key, const std::optional<std::string>& mine) {
        const base::Value* v = kill->dictionary()->objectForKey(key);
        return mine && v && v->isString() && v->str() == *mine;
      };
      if (matches("sv", env.sdk_version) || matches("md", env.modulename) || matches("av", env.app_version))
        helper.setSTAWXOEnableFlag(false);
    }
  } else if (config.type == 2) {
    // The app item and its parsed dictionary are swapped in under one lock, so getAppProperty
    // never pairs properties with a different appCfg_.
    std::lock_guard lock(mu_);
    appCfg_ = config;
    appProperties_ = parsed.dictionaryPtr();
  }
}

// Returns a copy, so callers use it without holding mu_; any other type gives none.
std::optional<STAWXODataConfig> STAWXODataConfigHolder::getConfig(uint32_t type) const {
  std::lock_guard lock(mu_);
  if (type == 1) return sdkCfg_;
  if (type == 2) return appCfg_;
  return std::nullopt;
}

base::Value STAWXODataConfigHolder::getAppProperty(const std::string& key) const {
  std::lock_guard lock(mu_);
  // No app item yet, or a missing key, gives an empty Value; a found value is returned as a copy.
  if (!appProperties_) return {};
  const base::Value* v = appProperties_->objectForKey(key);
  return v ? *v : base::Value();
}

void STAWXODataConfigHolder::encode(base::Dictionary& dict) const {
  // Both "1" and "2" are always written, as empty dictionaries when nothing is held. Example: only
  // SDK version 5 held gives "cfg": {"1": {"v": 5}, "2": {}}.
  auto first = base::Dictionary::create();
  auto second = base::Dictionary::create();
  {
    std::lock_guard lock(mu_);
    if (sdkCfg_) sdkCfg_->encodeWithNoContent(*first);
    if (appCfg_) appCfg_->encodeWithNoContent(*second);
  }
  auto outer = base::Dictionary::create(
      {{"1", base::Value::fromDictionary(first)}, {"2", base::Value::fromDictionary(second)}});
  dict.setObject(base::Value::fromDictionary(outer), base::Value("cfg"));
}
