#pragma once
// device::Environment: the facts a phone gives an app about itself and its surroundings (model and
// system, screen, Wi-Fi network, reachability, interface addresses, free memory), set by tests and the
// phone runner and read by the app and the platform layer.
//
// There is one environment per process (shared()). Every accessor and setter may be called from any
// thread; values are copied in and out under a lock. reset() puts back the defaults of a fresh phone
// (an "iPhone6,1" with a 320 x 568 point screen of scale 2, on Wi-Fi, reachable).
//
// Reachability changes are announced with the notification kReachabilityChangedNotification on the
// default notification center, posted on the main run loop (so observers run on the main thread the
// next time it runs), object nil, user info {"flags": the new flags}.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

inline constexpr const char* kReachabilityChangedNotification = "DeviceReachabilityChanged";

// The flags of a reachability answer, with the platform's bit values.
enum ReachabilityFlags : uint32_t {
  kReachabilityTransientConnection = 1u << 0,
  kReachabilityReachable = 1u << 1,
  kReachabilityConnectionRequired = 1u << 2,
  kReachabilityConnectionOnTraffic = 1u << 3,
  kReachabilityInterventionRequired = 1u << 4,
  kReachabilityConnectionOnDemand = 1u << 5,
  kReachabilityIsLocalAddress = 1u << 16,
  kReachabilityIsDirect = 1u << 17,
  kReachabilityIsWWAN = 1u << 18,
};

// The Wi-Fi network the phone is joined to.
struct WifiNetwork {
  std::string ssid;   // "Hotspot-1"
  std::string bssid;  // "a0:b1:c2:d3:e4:f5"
  bool operator==(const WifiNetwork&) const = default;
};

// One address of one network interface, as the interface-address listing gives it.
struct InterfaceAddress {
  enum class Family { IPv4, IPv6, Link };
  std::string name;  // "en0"
  Family family = Family::IPv4;
  std::string address;  // "192.168.1.20", "fe80::1", or for Link the MAC "a0:b1:c2:d3:e4:f5"
  std::string netmask;  // may be empty
  bool operator==(const InterfaceAddress&) const = default;
};

// The phone's proxy settings for its network: none, a manual proxy (host and port), or an automatic
// configuration script (a PAC URL: file, http or https).
struct ProxySettings {
  enum class Mode { None, Manual, Automatic };
  Mode mode = Mode::None;
  std::string host;                  // Manual
  int port = 0;                      // Manual
  std::string autoConfigurationURL;  // Automatic
  bool operator==(const ProxySettings&) const = default;
};

struct ScreenInfo {
  double width = 320;   // points
  double height = 568;  // points
  double scale = 2;     // pixels per point
};

class Environment {
 public:
  static Environment& shared();

  // Back to the defaults of a fresh phone; also forgets installed apps, pasteboards and contacts.
  void reset();

  std::string model() const;          // "iPhone6,1"
  std::string name() const;           // "iPhone"
  std::string systemName() const;     // "iPhone OS"
  std::string systemVersion() const;  // "8.1"
  void setModel(std::string model);
  void setName(std::string name);
  void setSystem(std::string name, std::string version);
  // The integer major version of systemVersion ("8.1" gives 8).
  int systemMajorVersion() const;

  ScreenInfo screen() const;
  void setScreen(ScreenInfo screen);

  // The joined Wi-Fi network, none when the phone is on no Wi-Fi network.
  std::optional<WifiNetwork> wifi() const;
  void setWifi(std::optional<WifiNetwork> wifi);

  uint32_t reachabilityFlags() const;
  // Stores the flags; when they differ from the old ones, announces the change (see above).
  void setReachabilityFlags(uint32_t flags);

  std::vector<InterfaceAddress> interfaceAddresses() const;
  void setInterfaceAddresses(std::vector<InterfaceAddress> addresses);
  // The MAC of the named interface (its Link address), empty when it has none.
  std::string macAddress(const std::string& interfaceName) const;

  // Free memory in bytes and the page size; none for free memory when the statistics "cannot be read".
  std::optional<uint64_t> freeMemory() const;
  void setFreeMemory(std::optional<uint64_t> bytes);
  uint64_t pageSize() const { return 16384; }

  // The proxy settings (default: none). Unset (nullopt): the system gives no proxy information, which
  // the HTTP client reports as an error.
  std::optional<ProxySettings> proxySettings() const;
  void setProxySettings(std::optional<ProxySettings> settings);

  // The SIM carrier's mobile country code ("460"), empty without a SIM.
  std::string mobileCountryCode() const;
  void setMobileCountryCode(std::string mcc);

  // The identifier the device gives the apps of one vendor (a UUID text); a fixed one by default.
  std::string identifierForVendor() const;
  void setIdentifierForVendor(std::string identifier);

  // Whether the device runs apps side by side in the background (default: yes).
  bool isMultitaskingSupported() const;
  void setMultitaskingSupported(bool supported);

 private:
  Environment();
  void setDefaultsLocked();

  mutable std::mutex mu_;
  std::string model_, name_, systemName_, systemVersion_, mcc_, vendorId_;
  ScreenInfo screen_;
  std::optional<WifiNetwork> wifi_;
  uint32_t flags_ = 0;
  std::vector<InterfaceAddress> addresses_;
  std::optional<uint64_t> freeMemory_;
  std::optional<ProxySettings> proxy_;
  bool multitasking_ = true;
};

}  // namespace device
