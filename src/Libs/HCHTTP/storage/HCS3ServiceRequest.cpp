/*
 * Lists the account's buckets. No bucket is involved, so buildURL() gives "<scheme>://<host>" and
 * the base class signs "/". While the reply is parsed, the owner ID and display name are kept from
 * "ID" and "DisplayName". Each "Bucket" start makes a record carrying the owner read so far, its
 * "Name" and "CreationDate" fill it, and its end appends it to buckets_.
 */
#include "src/Libs/HCHTTP/storage/HCS3ServiceRequest.h"

#include "platform/base/format.h"

HCS3ServiceRequest::HCS3ServiceRequest(Passkey key, std::optional<base::URL> url)
    : HCS3Request(key, std::move(url)) {}

std::shared_ptr<HCS3ServiceRequest> HCS3ServiceRequest::serviceRequest() {
  return std::make_shared<HCS3ServiceRequest>(Passkey{}, std::nullopt);
}

void HCS3ServiceRequest::buildURL() {
  if (auto u = makeURL(base::format("%@://%@", requestScheme(), S3Host()))) setURL(u);
}

std::shared_ptr<HCHTTPRequest> HCS3ServiceRequest::requestOfSameClass(std::optional<base::URL> url) const {
  return std::make_shared<HCS3ServiceRequest>(Passkey{}, std::move(url));
}

void HCS3ServiceRequest::didStartElement(const std::string& name) {
  // A bucket takes the owner values read before it starts; those read later do not reach it.
  if (name == "Bucket") currentBucket_ = HCS3Bucket::bucketWithOwnerID(ownerID_, ownerName_);
  HCS3Request::didStartElement(name);
}

void HCS3ServiceRequest::didEndElement(const std::string& name) {
  const std::string& text = currentXMLElementContent();
  // A "Name" or "CreationDate" outside a bucket is ignored, because currentBucket_ is empty there.
  if (name == "Bucket" && currentBucket_) {
    buckets_.push_back(std::move(*currentBucket_));
    currentBucket_.reset();
  } else if (name == "Name" && currentBucket_) {
    currentBucket_->name = text;
  } else if (name == "CreationDate" && currentBucket_) {
    // Text that does not match the reply date format leaves the date empty.
    currentBucket_->creationDate = dateFromResponseString(text);
  } else if (name == "ID") {
    ownerID_ = text;
  } else if (name == "DisplayName") {
    ownerName_ = text;
  }
  // Called last for every element so the base pops the element stack.
  HCS3Request::didEndElement(name);
}
