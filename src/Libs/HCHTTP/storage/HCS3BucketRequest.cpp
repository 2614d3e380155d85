/*
 * Builds S3 bucket requests (list, PUT, DELETE) and parses a bucket listing into objects, common
 * prefixes and the truncation flag. The factories set only the method and the bucket. The URL is
 * made later by buildURL() from the bucket, the optional sub-resource and the listing options.
 * canonicalizedResource() gives a resource string that covers only the bucket and the
 * sub-resource. The XML callbacks add to the base's element tracking: a Contents element opens an
 * object that its child elements fill, and each override hands on to HCS3Request.
 */
#include "src/Libs/HCHTTP/storage/HCS3BucketRequest.h"

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/transfer/HCQueryValue.h"
#include "src/Libs/HCHTTP/transfer/HCReplyCount.h"

HCS3BucketRequest::HCS3BucketRequest(Passkey key, std::optional<base::URL> url)
    : HCS3Request(key, std::move(url)) {}

std::shared_ptr<HCS3BucketRequest> HCS3BucketRequest::make(std::string method, std::string bucket) {
  // No URL yet; buildURL() makes it from the fields set here and by the caller.
  auto r = std::make_shared<HCS3BucketRequest>(Passkey{}, std::nullopt);
  r->setRequestMethod(std::move(method));
  r->bucket_ = std::move(bucket);
  return r;
}

std::shared_ptr<HCS3BucketRequest> HCS3BucketRequest::requestWithBucket(std::string bucket) {
  return make("GET", std::move(bucket));
}

std::shared_ptr<HCS3BucketRequest> HCS3BucketRequest::requestWithBucket(std::string bucket,
                                                                        std::string subResource) {
  auto r = make("GET", std::move(bucket));
  r->subResource_ = std::move(subResource);
  return r;
}

std::shared_ptr<HCS3BucketRequest> HCS3BucketRequest::PUTRequestWithBucket(std::string bucket) {
  return make("PUT", std::move(bucket));
}

std::shared_ptr<HCS3BucketRequest> HCS3BucketRequest::DELETERequestWithBucket(std::string bucket) {
  return make("DELETE", std::move(bucket));
}

void HCS3BucketRequest::buildURL() {
  // The bucket is a host label: bucket "pics" gives "<scheme>://pics.<S3Host>", and sub-resource
  // "sub" adds "/?sub".
  std::string text =
      subResource_
          ? base::format("%@://%@.%@/?%@", requestScheme(), bucket_.value_or(""), S3Host(), *subResource_)
          : base::format("%@://%@.%@", requestScheme(), bucket_.value_or(""), S3Host());
  std::vector<std::string> options;
  if (prefix_) options.push_back(base::format("prefix=%@", hchttp::escapeQueryValue(*prefix_)));
  if (marker_) options.push_back(base::format("marker=%@", hchttp::escapeQueryValue(*marker_)));
  if (delimiter_) options.push_back(base::format("delimiter=%@", hchttp::escapeQueryValue(*delimiter_)));
  // Only a positive count adds max-keys.
  if (maxResultCount_ > 0) options.push_back(base::format("max-keys=%hi", maxResultCount_));
  if (!options.empty()) {
    std::string query;
    for (const auto& option : options) query += (query.empty() ? "" : "&") + option;
    // With a sub-resource the URL already has a "?", so options join with "&"; e.g. prefix "docs"
    // and max 50 give "...?prefix=docs&max-keys=50" without one and
    // "/?sub&prefix=docs&max-keys=50" with one.
    text = subResource_ ? base::format("%@&%@", text, query) : base::format("%@?%@", text, query);
  }
  // A text that makeURL rejects leaves the request's URL as it was.
  if (auto u = makeURL(text)) setURL(u);
}

std::string HCS3BucketRequest::canonicalizedResource() const {
  // Listing options are not part of it; e.g. bucket "pics" gives "/pics/", or "/pics/?sub" with
  // sub-resource "sub".
  if (subResource_) return base::format("/%@/?%@", bucket_.value_or(""), *subResource_);
  return base::format("/%@/", bucket_.value_or(""));
}

std::shared_ptr<HCHTTPRequest> HCS3BucketRequest::requestOfSameClass(std::optional<base::URL> url) const {
  return std::make_shared<HCS3BucketRequest>(Passkey{}, std::move(url));
}

std::shared_ptr<HCHTTPRequest> HCS3BucketRequest::copy() const {
  auto r = HCS3Request::copy();
  // The cast assumes the base copy is an HCS3BucketRequest; the bucket and listing fields are then
  // copied onto it.
  auto& b = static_cast<HCS3BucketRequest&>(*r);
  b.bucket_ = bucket_;
  b.subResource_ = subResource_;
  b.prefix_ = prefix_;
  b.marker_ = marker_;
  b.maxResultCount_ = maxResultCount_;
  b.delimiter_ = delimiter_;
  return r;
}

void HCS3BucketRequest::didStartElement(const std::string& name) {
  // Each Contents element starts an object tagged with the bucket name, replacing any open one.
  if (name == "Contents") currentObject_ = HCS3BucketObject::objectWithBucket(bucket_.value_or(""));
  HCS3Request::didStartElement(name);
}

void HCS3BucketRequest::didEndElement(const std::string& name) {
  // Text and stack are read before the base call at the end pops the element, so the top of the
  // stack is still this element and its parent sits one below.
  const std::string& text = currentXMLElementContent();
  const auto& stack = currentXMLElementStack();
  if (name == "Contents" && currentObject_) {
    objects_.push_back(std::move(*currentObject_));
    currentObject_.reset();
  } else if (name == "Key" && currentObject_) {
    currentObject_->key = text;
  } else if (name == "ETag" && currentObject_) {
    currentObject_->ETag = text;
  } else if (name == "LastModified" && currentObject_) {
    currentObject_->lastModified = dateFromResponseString(text);
  } else if (name == "Size" && currentObject_) {
    currentObject_->size = hchttp::replyCount(text);
  } else if (name == "ID" && currentObject_) {
    currentObject_->ownerID = text;
  } else if (name == "DisplayName" && currentObject_) {
    currentObject_->ownerName = text;
  } else if (name == "Prefix" && stack.size() >= 2 && stack[stack.size() - 2] == "CommonPrefixes") {
    commonPrefixes_.push_back(text);
  } else if (name == "IsTruncated") {
    // Any text other than exactly "true" counts as not truncated.
    isTruncated_ = text == "true";
  }
  // The base pops the element stack (and reads error documents).
  HCS3Request::didEndElement(name);
}
