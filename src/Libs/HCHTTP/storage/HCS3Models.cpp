/*
 * Builds the plain bucket and object records that listings fill in. An object record can turn into
 * a GET, a PUT-from-file or a DELETE request on its own bucket and key. Both records print
 * themselves for logs, and a missing date prints as an empty value.
 */
#include "platform/base/format.h"
#include "src/Libs/HCHTTP/storage/HCS3Bucket.h"
#include "src/Libs/HCHTTP/storage/HCS3BucketObject.h"
#include "src/Libs/HCHTTP/storage/HCS3ObjectRequest.h"

namespace {

// An absent date becomes an empty base::Value, so the "%@" slot still gets an argument.
base::Value dateValue(const std::optional<base::Date>& date) {
  return date ? date->value() : base::Value();
}

}  // namespace

// Only the owner is filled here; the name and creation date are left for the caller to set as the
// reply is read.
HCS3Bucket HCS3Bucket::bucketWithOwnerID(std::string ownerID, std::string ownerName) {
  HCS3Bucket b;
  b.ownerID = std::move(ownerID);
  b.ownerName = std::move(ownerName);
  return b;
}

std::string HCS3Bucket::description() const {
  return base::format("Name: %@ creationDate: %@ ownerID: %@ ownerName: %@", name, dateValue(creationDate),
                      ownerID, ownerName);
}

HCS3BucketObject HCS3BucketObject::objectWithBucket(std::string bucket) {
  HCS3BucketObject o;
  o.bucket = std::move(bucket);
  return o;
}

std::shared_ptr<HCS3ObjectRequest> HCS3BucketObject::GETRequest() const {
  return HCS3ObjectRequest::requestWithBucket(bucket, key);
}

std::shared_ptr<HCS3ObjectRequest> HCS3BucketObject::PUTRequestWithFile(const std::string& path) const {
  return HCS3ObjectRequest::PUTRequestForFile(path, bucket, key);
}

std::shared_ptr<HCS3ObjectRequest> HCS3BucketObject::DELETERequest() const {
  return HCS3ObjectRequest::DELETERequestWithBucket(bucket, key);
}

std::string HCS3BucketObject::description() const {
  // The size is cast to unsigned long long so it matches "%llu" whatever its declared type.
  return base::format("Key: %@ lastModified: %@ ETag: %@ size: %llu ownerID: %@ ownerName: %@", key,
                      dateValue(lastModified), ETag, static_cast<unsigned long long>(size), ownerID,
                      ownerName);
}
