#pragma once
// MacAddress: the hardware address of the device's "en0" interface as 12 upper-case hex digits,
// or none (printing the system's complaint to standard output) when there is no such interface.
// Any thread.

#include <optional>
#include <string>

class MacAddress {
 public:
  // The class and the object operation answer the same.
  static std::optional<std::string> macaddress();
};
