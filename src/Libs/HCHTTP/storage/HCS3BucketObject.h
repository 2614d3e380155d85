#pragma once
// HCS3BucketObject: one object of an S3 bucket listing (HCS3BucketRequest). A plain value (copies
// carry all seven fields); it makes the requests that read, write and delete the object it names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/date.h"

class HCS3ObjectRequest;

struct HCS3BucketObject {
  std::string bucket, key;
  std::optional<base::Date> lastModified;
  std::string ETag;
  uint64_t size = 0;
  std::string ownerID, ownerName;

  static HCS3BucketObject objectWithBucket(std::string bucket);
  std::shared_ptr<HCS3ObjectRequest> GETRequest() const;
  std::shared_ptr<HCS3ObjectRequest> PUTRequestWithFile(const std::string& path) const;
  std::shared_ptr<HCS3ObjectRequest> DELETERequest() const;
  // "Key: %@ lastModified: %@ ETag: %@ size: %llu ownerID: %@ ownerName: %@".
  std::string description() const;
};
