/*
 * Holds the process-wide phone facts as plain fields behind mu_: each getter copies its member out
 * under the lock through LW_GETTER, and each setter moves a value in. setDefaultsLocked() fills
 * every field and is called from the constructor and, with mu_ held, from reset(). reset() then
 * also resets the installed apps, pasteboards and address book outside the lock.
 * setReachabilityFlags() is the one setter that does more than store: a changed value is posted as
 * a notification on the main run loop.
 */
#include "platform/device/environment.h"

#include <cstdlib>

#include "platform/base/collections.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/device/address_book.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"

namespace device {

Environment& Environment::shared() {
  static Environment& instance = *new Environment;
  return instance;
}

Environment::Environment() {
  // The instance is not reachable by other threads until this constructor returns, so the defaults
  // are set without taking mu_.
  setDefaultsLocked();
}

// Every field is written here, so reset() leaves nothing of an earlier test's settings. Callers
// other than the constructor must hold mu_.
void Environment::setDefaultsLocked() {
  model_ = "iPhone6,1";
  name_ = "iPhone";
  systemName_ = "iPhone OS";
  systemVersion_ = "8.1";
  mcc_ = "460";
  vendorId_ = "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7";
  multitasking_ = true;
  screen_ = ScreenInfo{};
  wifi_ = WifiNetwork{"Hotspot", "a0:b1:c2:d3:e4:f5"};
  // Assigned directly, so reset() posts no reachability notification even when the flags change.
  flags_ = kReachabilityReachable | kReachabilityIsDirect;
  // The Link entry is what macAddress("en0") finds; lo0 has no Link entry, so macAddress("lo0") is
  // empty.
  addresses_ = {
      {"lo0", InterfaceAddress::Family::IPv4, "127.0.0.1", "255.0.0.0"},
      {"en0", InterfaceAddress::Family::Link, "02:00:00:00:00:01", ""},
      {"en0", InterfaceAddress::Family::IPv4, "192.168.1.20", "255.255.255.0"},
  };
  // 512 << 20 = 536,870,912 bytes.
  freeMemory_ = uint64_t{512} << 20;
  // An engaged ProxySettings with Mode::None, not nullopt: proxySettings() reports no proxy rather
  // than no proxy information.
  proxy_ = ProxySettings{};
}

// mu_ covers only this object's fields and is released before the other shared objects reset, so
// this lock is never held while theirs are taken.
void Environment::reset() {
  {
    std::lock_guard lock(mu_);
    setDefaultsLocked();
  }
  InstalledApps::shared().reset();
  Pasteboard::resetAll();
  AddressBook::shared().reset();
}

#define LW_GETTER(type, fn, member) \
  type Environment::fn() const {    \
    std::lock_guard lock(mu_);      \
    return member;                  \
  }
LW_GETTER(std::string, model, model_)
LW_GETTER(std::string, name, name_)
LW_GETTER(std::string, systemName, systemName_)
LW_GETTER(std::string, systemVersion, systemVersion_)
LW_GETTER(ScreenInfo, screen, screen_)
LW_GETTER(std::optional<WifiNetwork>, wifi, wifi_)
LW_GETTER(uint32_t, reachabilityFlags, flags_)
LW_GETTER(std::vector<InterfaceAddress>, interfaceAddresses, addresses_)
LW_GETTER(std::optional<uint64_t>, freeMemory, freeMemory_)
LW_GETTER(std::string, mobileCountryCode, mcc_)
LW_GETTER(bool, isMultitaskingSupported, multitasking_)
LW_GETTER(std::string, identifierForVendor, vendorId_)
LW_GETTER(std::optional<ProxySettings>, proxySettings, proxy_)
#undef LW_GETTER

void Environment::setModel(std::string model) {
  std::lock_guard lock(mu_);
  model_ = std::move(model);
}

void Environment::setName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

void Environment::setSystem(std::string name, std::string version) {
  std::lock_guard lock(mu_);
  systemName_ = std::move(name);
  systemVersion_ = std::move(version);
}

// strtol reads the leading digits and stops at the first other character: "8.1" gives 8 and
// "10.3.1" gives 10. An empty or non-numeric version gives 0. The copy from systemVersion() means
// mu_ is held only while copying.
int Environment::systemMajorVersion() const {
  std::string v = systemVersion();
  return static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
}

void Environment::setScreen(ScreenInfo screen) {
  // A screen without area or scale would make every layout and bitmap degenerate.
  if (!(screen.width > 0) || !(screen.height > 0) || !(screen.scale > 0)) return;
  std::lock_guard lock(mu_);
  screen_ = screen;
}

void Environment::setWifi(std::optional<WifiNetwork> wifi) {
  std::lock_guard lock(mu_);
  wifi_ = std::move(wifi);
}

void Environment::setReachabilityFlags(uint32_t flags) {
  {
    std::lock_guard lock(mu_);
    // Unchanged flags return before anything is queued, so setting the same value twice posts
    // once.
    if (flags_ == flags) return;
    flags_ = flags;
  }
  // Queued after mu_ is released, with the flags captured by value. The notification therefore
  // carries this call's value even if another change follows before it runs.
  base::RunLoop::main()->perform([flags] {
    auto info = base::Dictionary::create({{base::Value("flags"), base::Value(flags)}});
    base::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, base::Value(), info);
  });
}

void Environment::setInterfaceAddresses(std::vector<InterfaceAddress> addresses) {
  std::lock_guard lock(mu_);
  addresses_ = std::move(addresses);
}

// The first Link entry with that name wins; IPv4 and IPv6 entries of the same interface are
// skipped.
std::string Environment::macAddress(const std::string& interfaceName) const {
  std::lock_guard lock(mu_);
  for (const auto& a : addresses_)
    if (a.name == interfaceName && a.family == InterfaceAddress::Family::Link) return a.address;
  return {};
}

void Environment::setFreeMemory(std::optional<uint64_t> bytes) {
  std::lock_guard lock(mu_);
  freeMemory_ = bytes;
}

void Environment::setProxySettings(std::optional<ProxySettings> settings) {
  std::lock_guard lock(mu_);
  proxy_ = std::move(settings);
}

void Environment::setMobileCountryCode(std::string mcc) {
  std::lock_guard lock(mu_);
  mcc_ = std::move(mcc);
}

void Environment::setIdentifierForVendor(std::string identifier) {
  std::lock_guard lock(mu_);
  vendorId_ = std::move(identifier);
}

void Environment::setMultitaskingSupported(bool supported) {
  std::lock_guard lock(mu_);
  multitasking_ = supported;
}

}  // namespace device
