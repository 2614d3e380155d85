/*
 * Shared services for the analytics code: the report cipher and gzip routines, device facts, the
 * analytics user and a compact JSON writer. One instance is made lazily through a shared holder,
 * and its constructor builds the environment once. getUser loads the user from the store on demand
 * and then keeps it in memory under userMu_. The device token lives on the company pasteboard, so
 * getMid and saveMid keep no state of their own, and the static routines touch no instance state.
 */
#include "src/Analytics/STAWXOHelper.h"

#include <zlib.h>

#include <ctime>
#include <memory>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/date.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/inflation_bound.h"
#include "platform/base/sandbox.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "platform/base/uuid.h"
#include "platform/device/environment.h"
#include "platform/security/digest.h"
#include "platform/security/rc4.h"
#include "platform/security/uuid.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXOPasteboard.h"
#include "src/Analytics/STAWXOSettingKeys.h"
#include "src/Analytics/STAWXOSharedUDID.h"
#include "src/Analytics/STAWXOStore.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

constexpr const char* kMidKey = "xgDeviceToken";
// The least time between attempts to load the user after a failed load.
constexpr double kUserRetrySeconds = 60;

// Kept when dropped: other threads of a finished run may still hold a reference.
constinit base::SharedInstance<STAWXOHelper> gShared;

// A text from the main bundle's info dictionary; none when there is no bundle or the value is not
// a string.
std::optional<std::string> bundleString(const char* key) {
  auto bundle = base::Bundle::mainBundle();
  if (!bundle) return std::nullopt;
  base::Value v = bundle->objectForInfoDictionaryKey(key);
  if (!v.isString()) return std::nullopt;
  return v.str();
}

}  // namespace

STAWXOHelper& STAWXOHelper::getInstance() {
  return *gShared.get([] { return base::keptWhenDropped(new STAWXOHelper()); });
}

void STAWXOHelper::resetForTesting() {
  gShared.reset();
}

STAWXOHelper::STAWXOHelper() : env_(buildEnvironment()) {}

bool STAWXOHelper::ChiperRC4(std::string& data, std::string_view key) {
  return security::rc4InPlace(data, key);
}

std::optional<std::string> STAWXOHelper::reportKey() {
  auto settings = base::Settings::shared();
  auto key = settings ? settings->string(kSTAWXOReportKeySetting) : std::nullopt;
  // An empty configured key counts as not configured.
  if (key && key->empty()) return std::nullopt;
  return key;
}

int STAWXOHelper::GZip(const std::string& data, std::string* out) {
  if (data.empty() || !out) return -1;
  z_stream zs{};
  // Window bits 31 ask zlib for a gzip wrapper rather than a zlib one.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
  std::string buffer(8192, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  size_t produced = 0;
  int status;
  do {
    // Output grows in 8192-byte steps, and deflate is called again while it returns Z_OK or has
    // filled the buffer. For example, a 10000-byte result fills 8192 bytes on the first call; the
    // buffer then grows to 16384 and the second call ends the stream.
    if (produced >= buffer.size()) buffer.resize(buffer.size() + 8192);
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data() + produced);
    zs.avail_out = static_cast<uInt>(buffer.size() - produced);
    status = deflate(&zs, Z_FINISH);
    produced = zs.total_out;
  } while (status == Z_OK || (status == Z_BUF_ERROR && zs.avail_out == 0));
  deflateEnd(&zs);
  // Anything short of a finished stream, even after partial output, returns -1 and leaves *out
  // untouched.
  if (status != Z_STREAM_END) return -1;
  buffer.resize(produced);
  *out = std::move(buffer);
  return 0;
}

int STAWXOHelper::GUnzip(const std::string& data, std::string* out, size_t limit) {
  if (data.empty() || !out) return -1;
  const auto maxOutput = static_cast<size_t>(base::inflatedBytesAllowed(data.size(), limit));
  z_stream zs{};
  // Window bits 47 let zlib detect either a zlib or a gzip header.
  if (inflateInit2(&zs, 47) != Z_OK) {
    stawxoDebugLog("Failed to init gunzip.");
    return -1;
  }
  // The buffer starts at 1.5 times the input, at least 64 bytes and never above the cap, so 1000
  // input bytes start at 1500.
  std::string buffer(std::min(std::max<size_t>(data.size() + data.size() / 2, 64), maxOutput), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    // A full buffer doubles, capped at maxOutput; a buffer that is full at the cap abandons the
    // stream as Z_MEM_ERROR.
    if (zs.total_out >= buffer.size()) {
      if (buffer.size() >= maxOutput) {
        status = Z_MEM_ERROR;
        break;
      }
      buffer.resize(std::min(maxOutput, buffer.size() * 2));
    }
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data() + zs.total_out);
    zs.avail_out = static_cast<uInt>(buffer.size() - zs.total_out);
    // Any status other than Z_OK ends the loop, so input that runs out before the stream's end
    // (Z_BUF_ERROR) fails below.
    status = inflate(&zs, Z_SYNC_FLUSH);
  }
  size_t produced = zs.total_out;
  // inflateEnd is checked before the status; either failure returns -1 and leaves *out untouched.
  if (inflateEnd(&zs) != Z_OK) {
    stawxoDebugLog("Gunzip inflateEnd failed.");
    return -1;
  }
  if (status != Z_STREAM_END) {
    stawxoDebugLog(base::format("Gunzip failed with status == %d", status));
    return -1;
  }
  buffer.resize(produced);
  *out = std::move(buffer);
  return 0;
}

std::string STAWXOHelper::getMacAddress() {
  std::string mac = device::Environment::shared().macAddress("en0");
  std::string error;
  if (mac.empty()) {
    error = "if_nametoindex failure";
  } else {
    std::string out;
    int pairs = 0;
    // Each pair of hex digits becomes one upper-case byte; colons are skipped and a non-hex digit
    // stops the scan, so "a4:5e:60:0d:1f:2b" becomes "A4:5E:60:0D:1F:2B".
    for (size_t i = 0; i < mac.size(); ++i) {
      if (mac[i] == ':') continue;
      if (i + 1 >= mac.size() || base::hexValue(mac[i]) < 0 || base::hexValue(mac[i + 1]) < 0) break;
      if (pairs++) out += ':';
      base::appendHexByte(out, static_cast<uint8_t>(base::hexValue(mac[i]) * 16 + base::hexValue(mac[i + 1])),
                          base::HexCase::Upper);
      ++i;
    }
    // Only exactly six bytes count as an address; otherwise the error text itself is returned.
    if (pairs == 6) return out;
    error = "sysctl msgBuffer failure";
  }
  stawxoDebugLog(base::format("Error: %@", error));
  return error;
}

bool STAWXOHelper::isWiFiAvailable() {
  for (const auto& a : device::Environment::shared().interfaceAddresses())
    if (a.name == "en0" && a.family == device::InterfaceAddress::Family::IPv4) return true;
  return false;
}

STAWXOEnv STAWXOHelper::buildEnvironment() {
  auto& device = device::Environment::shared();
  STAWXOEnv env;
  env.platform = device.systemName();
  // Versions are compared numerically, so "10.0" counts as at least "6.0".
  if (base::compareNumeric(device.systemVersion(), "6.0") >= 0) {
    // The vendor identifier: stable for the apps of one vendor on one device.
    std::string digest = security::md5(STAWXOPasteboard::getCompanyDomain() + "|" + device.macAddress("en0"));
    base::UuidBytes bytes{};
    std::copy(digest.begin(), digest.begin() + 16, bytes.begin());
    env.ifv = base::uuidString(bytes);
  }
  env.devicename = device.model();
  env.modulename = device.name();
  env.os_version = device.systemVersion();
  // Looked up on the phone's file system as the app sees it (its sandbox root).
  for (const char* path : {"/bin/bash", "/Applications/Cydia.app", "/private/var/lib/apt"}) {
    if (base::files::exists(base::sandbox::homePath() + path)) {
      env.jailbroken = true;
      break;
    }
  }
  env.timezone = base::TimeZone::local().name();
  auto screen = device.screen();
  // Pixel size without decimals: a 375x667 screen at scale 2 gives "750x1334".
  env.resolution = base::format("%.fx%.f", screen.width * screen.scale, screen.height * screen.scale);
  env.deviceid = STAWXOSharedUDID::value();
  if (auto languages = base::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages");
      languages && languages->count() > 0 && languages->objectAtIndex(0).isString())
    env.language = languages->objectAtIndex(0).str();
  env.mccmnc = "";
  env.app_version = bundleString("CFBundleShortVersionString");
  // The short version comes first, then the build version, then "unknown", so app_version is
  // always set.
  if (!env.app_version) env.app_version = bundleString("CFBundleVersion");
  if (!env.app_version) env.app_version = "unknown";
  env.sdk_version = kSTAWXOSdkVersion;
  return env;
}

std::optional<STAWXOUser> STAWXOHelper::getUser() {
  bool load;
  {
    std::lock_guard lock(userMu_);
    // A load is tried when there is no user and either no load has failed yet or the last failure
    // is at least kUserRetrySeconds old; with no user and no load due, the call returns none at
    // once.
    load = !user_ && (lastFailedLoad_ < 0 || base::now() - lastFailedLoad_ >= kUserRetrySeconds);
    if (!user_ && !load) return std::nullopt;
  }
  if (load) {
    // Not under userMu_: the store's queue may itself be waiting for the user.
    auto loaded = STAWXOStore::getInstance().loadUser();
    std::lock_guard lock(userMu_);
    // If another thread installed a user meanwhile, its value wins and the failure time is left
    // alone.
    if (!user_) {
      user_ = loaded;
      lastFailedLoad_ = loaded ? -1 : base::now();
    }
    if (!user_) return std::nullopt;
  }
  std::optional<STAWXOUser> changed;
  STAWXOUser result;
  {
    std::lock_guard lock(userMu_);
    STAWXOUser& user = *user_;
    auto now = static_cast<uint32_t>(base::now());
    int32_t oldType = user.userType;
    time_t nowT = now, tagT = user.tagTime;
    struct tm nowTm {
    }, tagTm{};
    localtime_r(&nowT, &nowTm);
    localtime_r(&tagT, &tagTm);
    // Only the day of the year is compared, not the year.
    if (now > user.tagTime && nowTm.tm_yday != tagTm.tm_yday) user.userType = 1;
    // A changed app version adds bit 2 to whatever the day check left, so a user tagged on an
    // earlier day whose version changed ends with type 1 | 2 = 3.
    if (env_.app_version && user.appVer != *env_.app_version) {
      user.userType |= 2;
      user.appVer = *env_.app_version;
    }
    // Only a change of type moves tagTime and writes the user back, and that write happens after
    // the lock is released.
    if (user.userType != oldType) {
      user.tagTime = now;
      changed = user;
    }
    result = user;
  }
  if (changed) STAWXOStore::getInstance().storeUser(*changed);
  return result;
}

std::string STAWXOHelper::fetchSSIDInfo() const {
  std::string ss = "Not Found", bs = "Not Found";
  if (auto wifi = device::Environment::shared().wifi()) {
    if (!wifi->ssid.empty()) ss = wifi->ssid;
    if (!wifi->bssid.empty()) bs = wifi->bssid;
  }
  // Both values go through getJson, so the result is "" if they cannot be written.
  return getJson(base::Value::fromDictionary(base::Dictionary::create({{"ss", ss}, {"bs", bs}})));
}

bool STAWXOHelper::checkSTAWXOEnable() const {
  bool enabled = STAWXOEnableFlag();
  if (!enabled) stawxoDebugLog("STAWXO is not enabled , because of the online config");
  return enabled;
}

std::string STAWXOHelper::getMid() const {
  std::string mid = STAWXOPasteboard::get(kMidKey);
  return mid.empty() ? "0" : mid;
}

void STAWXOHelper::saveMid(const std::string& mid) const {
  STAWXOPasteboard::set(kMidKey, mid);
}

std::string STAWXOHelper::getJson(const base::Value& object) {
  // Only a dictionary or an array is written; any other value is logged and gives "".
  if (!object.isDictionary() && !object.isArray()) {
    stawxoLog("error json format");
    return {};
  }
  return JSONCodecSerializing::JSONString(object).value_or(std::string());
}
