#pragma once
// HCS3ServiceRequest: lists the account's buckets (GET of "<scheme>://<host>"). The reply fills
// buckets(), ownerID() and ownerName() before the end is reported. See HCS3Request for signing,
// errors and threads.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Libs/HCHTTP/storage/HCS3Bucket.h"
#include "src/Libs/HCHTTP/storage/HCS3Request.h"

class HCS3ServiceRequest : public HCS3Request {
 public:
  HCS3ServiceRequest(Passkey, std::optional<base::URL> url);

  static std::shared_ptr<HCS3ServiceRequest> serviceRequest();

  // The listing's results (read once the request has finished).
  const std::vector<HCS3Bucket>& buckets() const { return buckets_; }
  const std::string& ownerID() const { return ownerID_; }
  const std::string& ownerName() const { return ownerName_; }

 protected:
  void buildURL() override;
  std::shared_ptr<HCHTTPRequest> requestOfSameClass(std::optional<base::URL> url) const override;
  void didStartElement(const std::string& name) override;
  void didEndElement(const std::string& name) override;

 private:
  std::vector<HCS3Bucket> buckets_;
  std::string ownerID_, ownerName_;
  std::optional<HCS3Bucket> currentBucket_;
};
