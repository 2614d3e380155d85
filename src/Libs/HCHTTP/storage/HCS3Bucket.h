#pragma once
// HCS3Bucket: one bucket of an S3 service listing (HCS3ServiceRequest). A plain value.

#include <optional>
#include <string>

#include "platform/base/date.h"

struct HCS3Bucket {
  std::string name;
  std::optional<base::Date> creationDate;
  std::string ownerID, ownerName;

  static HCS3Bucket bucketWithOwnerID(std::string ownerID, std::string ownerName);
  // "Name: %@ creationDate: %@ ownerID: %@ ownerName: %@".
  std::string description() const;
};
