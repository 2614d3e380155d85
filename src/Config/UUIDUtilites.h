#pragma once
// UUIDUtilites: the device's UUID, kept in the keychain (service "com.tamsel", account "uuid") so
// that it outlives a reinstall of the app: 32 upper-case hex digits without hyphens.
//
// Once read or made, the UUID is kept for the life of the process, so the device id cannot change
// from one request to the next even when the keychain fails to store a new one.
// Any thread.

#include <string>

class UUIDUtilites {
 public:
  static std::string UUID();
  // Test hook: forgets the UUID kept in memory, as a restart would.
  static void resetForTesting();
};
