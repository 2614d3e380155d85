#pragma once
// HCS3ObjectRequest: reads, writes, copies, deletes or inspects one object of an S3 bucket. The URL
// is "<scheme>://<bucket>.<host><key path>[?<sub-resource>]", built when the request runs.
// See HCS3Request for signing, errors and threads.

#include <memory>
#include <optional>
#include <string>

#include "src/Libs/HCHTTP/storage/HCS3Request.h"

class HCS3ObjectRequest : public HCS3Request {
 public:
  HCS3ObjectRequest(Passkey, std::optional<base::URL> url);

  // GET of the object (with a sub-resource such as "acl" or "torrent").
  static std::shared_ptr<HCS3ObjectRequest> requestWithBucket(std::string bucket, std::string key);
  static std::shared_ptr<HCS3ObjectRequest> requestWithBucket(std::string bucket, std::string key,
                                                              std::string subResource);
  // PUT of the bytes.
  static std::shared_ptr<HCS3ObjectRequest> PUTRequestForData(std::string_view data, std::string bucket,
                                                              std::string key);
  // PUT of a file, streamed from disk; the content type is the file's.
  static std::shared_ptr<HCS3ObjectRequest> PUTRequestForFile(const std::string& path, std::string bucket,
                                                              std::string key);
  static std::shared_ptr<HCS3ObjectRequest> DELETERequestWithBucket(std::string bucket, std::string key);
  // PUT of the target (bucket, key) as a copy of the source (sent as "x-amz-copy-source").
  static std::shared_ptr<HCS3ObjectRequest> COPYRequestFromBucket(std::string sourceBucket,
                                                                  std::string sourceKey, std::string bucket,
                                                                  std::string key);
  static std::shared_ptr<HCS3ObjectRequest> HEADRequestWithBucket(std::string bucket, std::string key);

  const std::optional<std::string>& bucket() const { return bucket_; }
  void setBucket(std::optional<std::string> v) { bucket_ = std::move(v); }
  const std::optional<std::string>& key() const { return key_; }
  void setKey(std::optional<std::string> v) { key_ = std::move(v); }
  const std::optional<std::string>& sourceBucket() const { return sourceBucket_; }
  void setSourceBucket(std::optional<std::string> v) { sourceBucket_ = std::move(v); }
  const std::optional<std::string>& sourceKey() const { return sourceKey_; }
  void setSourceKey(std::optional<std::string> v) { sourceKey_ = std::move(v); }
  const std::optional<std::string>& subResource() const { return subResource_; }
  void setSubResource(std::optional<std::string> v) { subResource_ = std::move(v); }
  const std::optional<std::string>& storageClass() const { return storageClass_; }
  void setStorageClass(std::optional<std::string> v) { storageClass_ = std::move(v); }
  // The set type; else, with a body file, that file's type; else "application/octet-stream".
  std::string mimeType() const;
  void setMimeType(std::optional<std::string> v) { mimeType_ = std::move(v); }

  std::map<std::string, std::string> S3Headers() const override;
  std::string canonicalizedResource() const override;
  std::string stringToSignForHeaders(const std::string& canonicalizedAmzHeaders,
                                     const std::string& canonicalizedResource) override;
  std::shared_ptr<HCHTTPRequest> copy() const override;
  std::shared_ptr<HCHTTPRequest> HEADRequest() const override;

 protected:
  void buildURL() override;
  std::shared_ptr<HCHTTPRequest> requestOfSameClass(std::optional<base::URL> url) const override;

 private:
  static std::shared_ptr<HCS3ObjectRequest> make(std::string method, std::string bucket, std::string key);
  void copyObjectFieldsTo(HCS3ObjectRequest& other) const;

  std::optional<std::string> bucket_, key_, sourceBucket_, sourceKey_, mimeType_, subResource_, storageClass_;
};
