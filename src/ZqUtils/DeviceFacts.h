#pragma once
// DeviceFacts: what the app's utilities read of the device (its model and system version, screen,
// Wi-Fi name, network interfaces and hardware address) and the one thing they ask of it (open a
// URL). A small seam over the device environment: the process has one, which tests and the phone
// runner replace with setCurrent().
//
// The default answers from this Linux host for interfaces and hardware addresses, and fixed
// values for the rest: model "Linux", system version "0", screen 320 x 480 points, no Wi-Fi name,
// and opening a URL fails. current() and setCurrent() may be called from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct InterfaceAddress {
  std::string name;     // "en0"
  bool up = false;      // IFF_UP
  bool loopback = false;  // IFF_LOOPBACK
  bool ipv6 = false;    // else IPv4
  std::string address;  // the numeric text ("192.168.1.2", "fe80::1")
};

class DeviceFacts {
 public:
  virtual ~DeviceFacts() = default;

  virtual std::string model() { return "Linux"; }
  virtual std::string systemVersion() { return "0"; }
  virtual float screenWidth() { return 320; }
  virtual float screenHeight() { return 480; }
  // The name of the Wi-Fi network the device is on; none without one.
  virtual std::optional<std::string> currentSSID() { return std::nullopt; }
  // The device's interface addresses in the system's order.
  virtual std::vector<InterfaceAddress> interfaceAddresses();
  // The six-byte hardware address of the named interface; none when there is no such interface.
  // `printed` receives the diagnostic line when the lookup fails the way the system reports it.
  virtual std::optional<std::string> hardwareAddress(std::string_view interface, std::string* printed);
  // Hands the URL to whatever opens it (a browser, another app, the dialler); false when nothing
  // takes it.
  virtual bool openURL(std::string_view) { return false; }

  static std::shared_ptr<DeviceFacts> current();
  // Null goes back to the default.
  static void setCurrent(std::shared_ptr<DeviceFacts> facts);
};
