#pragma once
// HCCloudFilesContainer: one container of a Cloud Files listing (storage or CDN). A plain value.

#include <cstdint>
#include <string>

struct HCCloudFilesContainer {
  std::string name;
  uint64_t count = 0;  // objects in it
  uint64_t bytes = 0;  // bytes used
  bool cdnEnabled = false;
  uint64_t ttl = 0;  // CDN cache time in seconds
  std::string cdnURL;
  bool logRetention = false;
  std::string referrerACL, useragentACL;

  static HCCloudFilesContainer container() { return {}; }
};
