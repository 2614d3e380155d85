#pragma once
// The analytics module's plain records: the analytics user (one row of the store's user table),
// the device environment collected at start-up, and the argument of the interface-monitor report.
// Values; copied between threads.

#include <cstdint>
#include <optional>
#include <string>

struct STAWXOUser {
  std::string uid;
  // 0 a user first seen today, 1 a returning user; plus 2 on the day the app version changed.
  int32_t userType = 0;
  std::string appVer;
  uint32_t tagTime = 0;  // seconds since 1970
  bool operator==(const STAWXOUser&) const = default;
};

struct STAWXOEnv {
  std::optional<std::string> platform, os_version, language, resolution, deviceid, mccmnc, timezone,
      app_version, sdk_version, devicename, modulename;
  std::optional<std::string> ifa, ifv;  // UUID texts
  bool jailbroken = false;
  std::optional<std::string> wf;
};

struct STAWXOAppMonitorStat {
  std::optional<std::string> interface;
  uint32_t requestPackageSize = 0;
  uint32_t responsePackageSize = 0;
  uint64_t consumedMilliseconds = 0;
  int32_t returnCode = 0;
  int32_t resultType = 0;
  uint32_t sampling = 0;
};
