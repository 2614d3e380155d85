/*
 * The default DeviceFacts forwards each question to the device environment or the installed-apps
 * service and reshapes the answers. It also holds the process-wide slot that current() reads and
 * setCurrent() replaces.
 */
#include "src/ZqUtils/DeviceFacts.h"

#include <cstdio>
#include <mutex>

#include "platform/base/shared_instance.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"

namespace {

// The device's facts: platform state, which a restart of the app keeps.
constinit base::SharedInstance<DeviceFacts> gCurrent{base::SharedScope::kPlatform};

}  // namespace

std::string DeviceFacts::model() {
  return device::Environment::shared().model();
}

std::string DeviceFacts::systemVersion() {
  return device::Environment::shared().systemVersion();
}

float DeviceFacts::screenWidth() {
  return static_cast<float>(device::Environment::shared().screen().width);
}

float DeviceFacts::screenHeight() {
  return static_cast<float>(device::Environment::shared().screen().height);
}

std::optional<std::string> DeviceFacts::currentSSID() {
  auto wifi = device::Environment::shared().wifi();
  if (!wifi) return std::nullopt;
  return wifi->ssid;
}

std::vector<InterfaceAddress> DeviceFacts::interfaceAddresses() {
  std::vector<InterfaceAddress> result;
  for (const auto& a : device::Environment::shared().interfaceAddresses()) {
    // Link-family entries are dropped. Every kept entry is marked up, loopback is decided by the
    // name alone, and the family decides IPv6 versus IPv4.
    if (a.family == device::InterfaceAddress::Family::Link) continue;
    result.push_back(InterfaceAddress{a.name, true, a.name == "lo0" || a.name == "lo",
                                      a.family == device::InterfaceAddress::Family::IPv6, a.address});
  }
  return result;
}

std::optional<std::string> DeviceFacts::hardwareAddress(std::string_view interface, std::string* printed) {
  std::string mac = device::Environment::shared().macAddress(std::string(interface));
  unsigned b[6];
  char tail;
  // All six "%2x" groups must match and nothing may follow. A trailing character is caught by "%c"
  // and makes the count 7, and fewer groups give less than 6. So "aa:bb:cc:dd:ee:ff" passes, while
  // "aa:bb:cc:dd:ee:ff:00" is refused.
  if (mac.empty() || std::sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                                 &b[5], &tail) != 6) {
    if (printed) *printed = "Error: if_nametoindex error/n";
    return std::nullopt;
  }
  std::string bytes;
  // Each group is at most two hex digits, so every value fits in one byte.
  for (unsigned v : b) bytes.push_back(static_cast<char>(v));
  return bytes;
}

bool DeviceFacts::openURL(std::string_view url) {
  return device::InstalledApps::shared().openURL(std::string(url));
}

std::shared_ptr<DeviceFacts> DeviceFacts::current() {
  return gCurrent.get();
}

void DeviceFacts::setCurrent(std::shared_ptr<DeviceFacts> facts) {
  gCurrent.set(std::move(facts));
}
