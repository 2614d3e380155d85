#pragma once
// DeviceFacts: what the app's utilities read of the device (its model and system version, screen,
// Wi-Fi name, network interfaces and hardware address) and the one thing they ask of it (open a
// URL). A small seam over the device environment: the process has one, which tests and the phone
// runner replace with setCurrent().
//
// The default answers from the device environment (device::Environment::shared()) and opens URLs
// through the installed apps (device::InstalledApps::shared()). Its interfaces count as up; the
// loopback is the one named "lo0" or "lo". current() and setCurrent() may be called from any
// thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct InterfaceAddress {
  std::string name;       // "en0"
  bool up = false;        // IFF_UP
  bool loopback = false;  // IFF_LOOPBACK
  bool ipv6 = false;      // else IPv4
  std::string address;    // the numeric text ("192.168.1.2", "fe80::1")
};

class DeviceFacts {
 public:
  virtual ~DeviceFacts() = default;

  virtual std::string model();
  virtual std::string systemVersion();
  virtual float screenWidth();
  virtual float screenHeight();
  // The name of the Wi-Fi network the device is on; none without one.
  virtual std::optional<std::string> currentSSID();
  // The device's interface addresses in the system's order.
  virtual std::vector<InterfaceAddress> interfaceAddresses();
  // The six-byte hardware address of the named interface; none when there is no such interface.
  // `printed` receives the diagnostic line when the lookup fails the way the system reports it.
  virtual std::optional<std::string> hardwareAddress(std::string_view interface, std::string* printed);
  // Hands the URL to whatever opens it (a browser, another app, the dialler); false when nothing
  // takes it.
  virtual bool openURL(std::string_view url);

  static std::shared_ptr<DeviceFacts> current();
  // Null goes back to the default.
  static void setCurrent(std::shared_ptr<DeviceFacts> facts);
};
