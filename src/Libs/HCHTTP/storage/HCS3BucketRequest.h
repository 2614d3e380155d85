#pragma once
// HCS3BucketRequest: lists (GET), creates (PUT) or deletes (DELETE) an S3 bucket. The URL is
// "<scheme>://<bucket>.<host>" ("/?<sub-resource>" with one), plus the listing options that are set:
// "prefix", "marker", "delimiter" (escaped as query values, "&", "=", "+", "#" and "%" included) and
// "max-keys" (when above 0). The query is not signed: the signature covers "/<bucket>/" (with the
// sub-resource) only.
// A listing's reply fills objects(), commonPrefixes() and isTruncated() before the end is reported.
// See HCS3Request for signing, errors and threads.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Libs/HCHTTP/storage/HCS3BucketObject.h"
#include "src/Libs/HCHTTP/storage/HCS3Request.h"

class HCS3BucketRequest : public HCS3Request {
 public:
  HCS3BucketRequest(Passkey, std::optional<base::URL> url);

  static std::shared_ptr<HCS3BucketRequest> requestWithBucket(std::string bucket);
  static std::shared_ptr<HCS3BucketRequest> requestWithBucket(std::string bucket, std::string subResource);
  static std::shared_ptr<HCS3BucketRequest> PUTRequestWithBucket(std::string bucket);
  static std::shared_ptr<HCS3BucketRequest> DELETERequestWithBucket(std::string bucket);

  const std::optional<std::string>& bucket() const { return bucket_; }
  void setBucket(std::optional<std::string> v) { bucket_ = std::move(v); }
  const std::optional<std::string>& subResource() const { return subResource_; }
  void setSubResource(std::optional<std::string> v) { subResource_ = std::move(v); }
  const std::optional<std::string>& prefix() const { return prefix_; }
  void setPrefix(std::optional<std::string> v) { prefix_ = std::move(v); }
  const std::optional<std::string>& marker() const { return marker_; }
  void setMarker(std::optional<std::string> v) { marker_ = std::move(v); }
  const std::optional<std::string>& delimiter() const { return delimiter_; }
  void setDelimiter(std::optional<std::string> v) { delimiter_ = std::move(v); }
  // The most keys a listing answers; 0 (the default) sends none. Sent as a 16-bit number.
  int maxResultCount() const { return maxResultCount_; }
  void setMaxResultCount(int v) { maxResultCount_ = v; }

  // The listing's results (read once the request has finished).
  const std::vector<HCS3BucketObject>& objects() const { return objects_; }
  const std::vector<std::string>& commonPrefixes() const { return commonPrefixes_; }
  bool isTruncated() const { return isTruncated_; }

  std::string canonicalizedResource() const override;
  std::shared_ptr<HCHTTPRequest> copy() const override;

 protected:
  void buildURL() override;
  std::shared_ptr<HCHTTPRequest> requestOfSameClass(std::optional<base::URL> url) const override;
  void didStartElement(const std::string& name) override;
  void didEndElement(const std::string& name) override;

 private:
  static std::shared_ptr<HCS3BucketRequest> make(std::string method, std::string bucket);

  std::optional<std::string> bucket_, subResource_, prefix_, marker_, delimiter_;
  int maxResultCount_ = 0;
  std::vector<HCS3BucketObject> objects_;
  std::vector<std::string> commonPrefixes_;
  std::optional<HCS3BucketObject> currentObject_;
  bool isTruncated_ = false;
};
