/*
 * Makes the requests on a single S3 object. Every factory goes through make(), which sets the
 * method, bucket and key and leaves the URL empty. When the request runs, buildURL() forms
 * "<scheme>://<bucket>.<host><path>", and canonicalizedResource() gives the matching
 * "/<bucket><path>" that is signed. S3Headers() adds the copy source and storage class to the
 * base's headers, and stringToSignForHeaders() puts the content type into the signature of
 * uploads. copy() and HEADRequest() carry the object fields over to the request made by the base.
 */
#include "src/Libs/HCHTTP/storage/HCS3ObjectRequest.h"

#include "platform/base/format.h"

HCS3ObjectRequest::HCS3ObjectRequest(Passkey key, std::optional<base::URL> url)
    : HCS3Request(key, std::move(url)) {}

std::shared_ptr<HCS3ObjectRequest> HCS3ObjectRequest::make(std::string method, std::string bucket,
                                                           std::string key) {
  // No URL yet: it is built from the fields when the request runs, so setters called after the
  // factory still count.
  auto r = std::make_shared<HCS3ObjectRequest>(Passkey{}, std::nullopt);
  r->setRequestMethod(std::move(method));
  r->bucket_ = std::move(bucket);
  r->key_ = std::move(key);
  return r;
}

std::shared_ptr<HCS3ObjectRequest> HCS3ObjectRequest::requestWithBucket(std::string bucket, std::string key) {
  return make("GET", std::move(bucket), std::move(key));
}

std::shared_ptr<HCS3ObjectRequest> HCS3ObjectRequest::requestWithBucket(std::string bucket, std::string key,
                                                                        std::string subResource) {
  auto r = make("GET", std::move(bucket), std::move(key));
  // The sub-resource follows "?" in both the built URL and the signed resource.
  r->subResource_ = std::move(subResource);
  return r;
}

std::shared_ptr<HCS3ObjectRequest> HCS3ObjectRequest::PUTRequestForData(std::string_view data,
                                                                        std::string bucket, std::string key) {
  auto r = make("PUT", std::move(bucket), std::move(key));
  r->appendPostData(data);
  return r;
}

std::shared_ptr<HCS3ObjectRequest> HCS3ObjectRequest::PUTRequestForFile(const std::string& path,
                                                                        std::string bucket, std::string key) {
  auto r = make("PUT", std::move(bucket), std::move(key));
  // The body is read from the file as it is sent, not held in memory; the file's type is looked up
  // now and may be absent, in which case mimeType() falls back.
  r->setShouldStreamPostDataFromDisk(true);
  r->setPostBodyFilePath(path);
  r->mimeType_ = mimeTypeForFileAtPath(path);
  return r;
}

std::shared_ptr<HCS3ObjectRequest> HCS3ObjectRequest::DELETERequestWithBucket(std::string bucket,
                                                                              std::string key) {
  return make("DELETE", std::move(bucket), std::move(key));
}

std::shared_ptr<HCS3ObjectRequest> HCS3ObjectRequest::COPYRequestFromBucket(std::string sourceBucket,
                                                                            std::string sourceKey,
                                                                            std::string bucket,
                                                                            std::string key) {
  // A copy is a PUT with no body; the set sourceKey_ is what makes S3Headers() add
  // "x-amz-copy-source" and keeps stringToSignForHeaders() off the upload branch.
  auto r = make("PUT", std::move(bucket), std::move(key));
  r->sourceBucket_ = std::move(sourceBucket);
  r->sourceKey_ = std::move(sourceKey);
  return r;
}

std::shared_ptr<HCS3ObjectRequest> HCS3ObjectRequest::HEADRequestWithBucket(std::string bucket,
                                                                            std::string key) {
  return make("HEAD", std::move(bucket), std::move(key));
}

std::string HCS3ObjectRequest::mimeType() const {
  // Order: an explicit type, then the body file's type, then "application/octet-stream". For
  // example, a PUTRequestForData upload with no type set signs and sends
  // "application/octet-stream".
  if (mimeType_) return *mimeType_;
  if (std::string file = postBodyFilePath(); !file.empty()) {
    if (auto type = mimeTypeForFileAtPath(file)) return *type;
  }
  return "application/octet-stream";
}

void HCS3ObjectRequest::buildURL() {
  std::string text = base::format("%@://%@.%@%@", requestScheme(), bucket_.value_or(""), S3Host(),
                                  stringByURLEncodingForS3Path(key_));
  if (subResource_) text = base::format("%@?%@", text, *subResource_);
  // If the text does not parse, makeURL() records the failure and the URL stays empty.
  if (auto u = makeURL(text)) setURL(u);
}

std::map<std::string, std::string> HCS3ObjectRequest::S3Headers() const {
  auto headers = HCS3Request::S3Headers();
  if (sourceKey_) {
    // The source path comes from the same encoder, so it starts with "/". Bucket "a" and key "b/c"
    // give "a/b/c".
    headers["x-amz-copy-source"] =
        base::format("%@%@", sourceBucket_.value_or(""), stringByURLEncodingForS3Path(sourceKey_));
  }
  if (storageClass_) headers["x-amz-storage-class"] = *storageClass_;
  return headers;
}

std::string HCS3ObjectRequest::canonicalizedResource() const {
  std::string path = stringByURLEncodingForS3Path(key_);
  // An empty sub-resource is left out of the signed resource.
  if (subResource_ && !subResource_->empty()) {
    return base::format("/%@%@?%@", bucket_.value_or(""), path, *subResource_);
  }
  return base::format("/%@%@", bucket_.value_or(""), path);
}

std::string HCS3ObjectRequest::stringToSignForHeaders(const std::string& canonicalizedAmzHeaders,
                                                      const std::string& canonicalizedResource) {
  // Only uploads (a PUT without a copy source) sign a content type. The same value is added as the
  // Content-Type header here, so the header sent and the string signed agree. Other methods and
  // copies use the base form with an empty type line.
  if (requestMethod() == "PUT" && !sourceKey_) {
    std::string type = mimeType();
    addRequestHeader("Content-Type", type);
    // The empty line after "PUT" is the MD5 slot, which is never filled.
    return base::format("PUT\n\n%@\n%@\n%@%@", type, dateString(), canonicalizedAmzHeaders,
                        canonicalizedResource);
  }
  return HCS3Request::stringToSignForHeaders(canonicalizedAmzHeaders, canonicalizedResource);
}

std::shared_ptr<HCHTTPRequest> HCS3ObjectRequest::requestOfSameClass(std::optional<base::URL> url) const {
  return std::make_shared<HCS3ObjectRequest>(Passkey{}, std::move(url));
}

void HCS3ObjectRequest::copyObjectFieldsTo(HCS3ObjectRequest& other) const {
  other.bucket_ = bucket_;
  other.key_ = key_;
  other.sourceBucket_ = sourceBucket_;
  other.sourceKey_ = sourceKey_;
  other.mimeType_ = mimeType_;
  other.subResource_ = subResource_;
  other.storageClass_ = storageClass_;
}

std::shared_ptr<HCHTTPRequest> HCS3ObjectRequest::copy() const {
  auto r = HCS3Request::copy();
  // requestOfSameClass() of this class makes an HCS3ObjectRequest, which this cast relies on.
  copyObjectFieldsTo(static_cast<HCS3ObjectRequest&>(*r));
  return r;
}

std::shared_ptr<HCHTTPRequest> HCS3ObjectRequest::HEADRequest() const {
  // The HEAD request takes only the bucket and key, plus the keys the base copies. The
  // sub-resource, copy source, content type and storage class stay unset, so it inspects the
  // object itself.
  auto r = HCS3Request::HEADRequest();
  auto& o = static_cast<HCS3ObjectRequest&>(*r);
  o.bucket_ = bucket_;
  o.key_ = key_;
  return r;
}
