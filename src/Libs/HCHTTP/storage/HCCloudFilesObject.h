#pragma once
// HCCloudFilesObject: one stored object, from a listing or from a GET or HEAD. A plain value.
// lastModified is the listing's date, or the date of the reply's "Last-Modified" header.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/base/date.h"

struct HCCloudFilesObject {
  std::string name;  // the object path
  std::string hash;  // the server's checksum
  uint64_t bytes = 0;
  std::string contentType;
  std::optional<base::Date> lastModified;
  std::string data;                             // the body (GET)
  std::map<std::string, std::string> metadata;  // metadata name -> value

  static HCCloudFilesObject object() { return {}; }
};
