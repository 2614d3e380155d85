/*
 * Builds Cloud Files requests for a container or one object, and reads their replies back into
 * HCCloudFilesObject values. Every factory ends in one of two builders that join the storage URL,
 * the escaped container name and either a query or an escaped object path. Those builders also
 * record the container name and storage path that the reply reader needs later. object() rebuilds
 * one object from the request URL and the reply headers. objects() feeds the listing body to this
 * request's own XML delegate callbacks, which fill objects_ one <object> element at a time.
 */
#include "src/Libs/HCHTTP/storage/HCCloudFilesObjectRequest.h"

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesListQuery.h"

namespace {

// Reply headers with this exact prefix carry user metadata; object() strips it to get the metadata
// name.
constexpr std::string_view kMetaPrefix = "X-Object-Meta-";

// The path of a storage URL ("/v1/AUTH_test"); empty for a text that is no URL.
std::string storagePathOf(const std::string& storageURL) {
  // A storage URL that fails to parse gives an empty path, so object() then relies on finding the
  // container segment alone.
  auto u = base::URL::parse(storageURL);
  return u ? u->path() : std::string();
}

}  // namespace

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::storageRequestWithMethod(
    std::string method, const std::string& containerName) {
  return storageRequestWithMethodContainerNameQueryString(std::move(method), containerName, "");
}

std::shared_ptr<HCCloudFilesObjectRequest>
HCCloudFilesObjectRequest::storageRequestWithMethodContainerNameQueryString(std::string method,
                                                                            const std::string& containerName,
                                                                            const std::string& queryString) {
  // The storage URL is read once, so the request URL and storagePath_ come from the same value
  // even if authentication changes it meanwhile.
  const std::string storage = storageURL();
  auto r = makeRequest<HCCloudFilesObjectRequest>(
      std::move(method), base::format("%@/%@%@", storage, escapeName(containerName), queryString));
  r->containerName_ = containerName;
  r->storagePath_ = storagePathOf(storage);
  return r;
}

std::shared_ptr<HCCloudFilesObjectRequest>
HCCloudFilesObjectRequest::storageRequestWithMethodContainerNameObjectPath(std::string method,
                                                                           const std::string& containerName,
                                                                           const std::string& objectPath) {
  const std::string storage = storageURL();
  auto r = makeRequest<HCCloudFilesObjectRequest>(
      std::move(method),
      base::format("%@/%@/%@", storage, escapeName(containerName), escapePath(objectPath)));
  r->containerName_ = containerName;
  r->storagePath_ = storagePathOf(storage);
  return r;
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::containerInfoRequest(
    const std::string& containerName) {
  return storageRequestWithMethod("HEAD", containerName);
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::listRequestWithContainer(
    const std::string& containerName) {
  // Limit 0 and no options add nothing, so the query is just "?format=xml".
  return listRequestWithContainer(containerName, 0, std::nullopt, std::nullopt, std::nullopt);
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::listRequestWithContainer(
    const std::string& containerName, unsigned limit, const std::optional<std::string>& marker,
    const std::optional<std::string>& prefix, const std::optional<std::string>& path) {
  return storageRequestWithMethodContainerNameQueryString(
      "GET", containerName, queryStringWithContainer(containerName, limit, marker, prefix, path));
}

std::string HCCloudFilesObjectRequest::queryStringWithContainer(const std::string& /*containerName*/,
                                                                unsigned limit,
                                                                const std::optional<std::string>& marker,
                                                                const std::optional<std::string>& prefix,
                                                                const std::optional<std::string>& path) {
  // The options go in this order, so e.g. limit 10 and only prefix "img/" give
  // "?format=xml&limit=10&prefix=" followed by the escaped "img/".
  return hchttp::cloudFilesListQuery(limit, {{"marker", marker}, {"prefix", prefix}, {"path", path}});
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::objectInfoRequest(
    const std::string& containerName, const std::string& objectPath) {
  return storageRequestWithMethodContainerNameObjectPath("HEAD", containerName, objectPath);
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::getObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath) {
  return storageRequestWithMethodContainerNameObjectPath("GET", containerName, objectPath);
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::putRequest(
    const std::string& containerName, const std::string& objectPath, const std::string& contentType,
    const Metadata& metadata, const std::optional<std::string>& etag) {
  // Shared by both PUT builders; only the source of the body differs afterwards.
  auto r = storageRequestWithMethodContainerNameObjectPath("PUT", containerName, objectPath);
  r->addRequestHeader("Content-Type", contentType);
  // Each entry becomes its own header, e.g. {"color": "red"} gives "X-Object-Meta-color: red".
  for (const auto& [name, value] : metadata)
    r->addRequestHeader(base::format("X-Object-Meta-%@", name), value);
  if (etag) r->addRequestHeader("ETag", *etag);
  return r;
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::putObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath, const std::string& contentType,
    std::string_view objectData, const Metadata& metadata, const std::optional<std::string>& etag) {
  auto r = putRequest(containerName, objectPath, contentType, metadata, etag);
  // The bytes become the request body here, unlike the file variant below.
  r->appendPostData(objectData);
  return r;
}

std::shared_ptr<HCCloudFilesObjectRequest>
HCCloudFilesObjectRequest::putObjectRequestWithContainerObjectPathContentTypeFile(
    const std::string& containerName, const std::string& objectPath, const std::string& contentType,
    const std::string& file, const Metadata& metadata, const std::optional<std::string>& etag) {
  auto r = putRequest(containerName, objectPath, contentType, metadata, etag);
  r->setShouldStreamPostDataFromDisk(true);
  // Only the path is recorded; nothing is read from the file in this method.
  r->setPostBodyFilePath(file);
  return r;
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::putObjectRequestWithContainer(
    const std::string& containerName, const HCCloudFilesObject& object) {
  // No ETag is sent here; the object's hash, bytes and lastModified play no part in the request.
  return putObjectRequestWithContainer(containerName, object.name, object.contentType, object.data,
                                       object.metadata, std::nullopt);
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::postObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath, const Metadata& metadata) {
  // A POST carries only the metadata headers: no Content-Type and no body are added.
  auto r = storageRequestWithMethodContainerNameObjectPath("POST", containerName, objectPath);
  for (const auto& [name, value] : metadata)
    r->addRequestHeader(base::format("X-Object-Meta-%@", name), value);
  return r;
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::postObjectRequestWithContainer(
    const std::string& containerName, const HCCloudFilesObject& object) {
  return postObjectRequestWithContainer(containerName, object.name, object.metadata);
}

std::shared_ptr<HCCloudFilesObjectRequest> HCCloudFilesObjectRequest::deleteObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath) {
  return storageRequestWithMethodContainerNameObjectPath("DELETE", containerName, objectPath);
}

HCCloudFilesObject HCCloudFilesObjectRequest::object() const {
  HCCloudFilesObject o = HCCloudFilesObject::object();
  // A request without a URL leaves the name empty.
  if (auto u = url()) {
    // The name is the path after the storage URL's path and the container's segment, unescaped. The
    // storage path is matched first: a container may be named like one of its segments ("v1").
    std::string path = u->path();
    // Example: path "/v1/AUTH_test/photos/a/b.jpg", storagePath_ "/v1/AUTH_test" and container
    // "photos" give marker "/photos/" and name "a/b.jpg".
    std::string marker = "/" + containerName_ + "/";
    if (base::hasPrefix(path, storagePath_ + marker)) {
      o.name = path.substr(storagePath_.size() + marker.size());
    } else if (auto at = path.find(marker); at != std::string::npos) {
      o.name = path.substr(at + marker.size());
    }
  }
  HCHeaderMap headers = responseHeaders();
  o.hash = headers.get("ETag").value_or("");
  o.bytes = headerCount("Content-Length");
  o.contentType = headers.get("Content-Type").value_or("");
  o.lastModified = dateFromRFC1123String(headers.get("Last-Modified"));
  for (const auto& [name, value] : headers) {
    // The name must be longer than the prefix, so a bare "X-Object-Meta-" header adds no empty
    // key; the comparison is case-sensitive, e.g. "X-Object-Meta-Color: red" gives
    // metadata["Color"] = "red".
    if (name.size() > kMetaPrefix.size() && name.compare(0, kMetaPrefix.size(), kMetaPrefix) == 0) {
      o.metadata[name.substr(kMetaPrefix.size())] = value;
    }
  }
  // A reply without a body, such as a HEAD reply, leaves data empty.
  o.data = responseData().value_or("");
  return o;
}

std::vector<HCCloudFilesObject> HCCloudFilesObjectRequest::objects() {
  // objects_ is set before parsing, so the callbacks always have a vector to append to, and a
  // later call never parses again, even when the listing held no objects.
  if (!objects_) {
    objects_.emplace();
    std::string body = responseData().value_or("");
    // While it runs, the parser calls back into didStartElement, foundCharacters and didEndElement
    // on this same request.
    base::XMLParser(body, *this).parse();
  }
  // Returns a copy; the cached vector stays for later calls.
  return *objects_;
}

void HCCloudFilesObjectRequest::didStartElement(const std::string& name) {
  currentElement_ = name;
  // Each start clears the text, so at a leaf's end it holds only that leaf's characters.
  currentContent_.clear();
  // Each <object> starts a fresh value with every field at its default.
  if (name == "object") currentObject_ = HCCloudFilesObject::object();
}

void HCCloudFilesObjectRequest::foundCharacters(std::string_view text) {
  // Pieces are appended, so text delivered over several calls stays whole.
  currentContent_.append(text);
}

void HCCloudFilesObjectRequest::didEndElement(const std::string& name) {
  // Elements outside an <object>, such as the listing's root, are ignored.
  if (!currentObject_) return;
  HCCloudFilesObject& o = *currentObject_;
  if (name == "name") {
    o.name = currentContent_;
  } else if (name == "hash") {
    o.hash = currentContent_;
  } else if (name == "bytes") {
    o.bytes = countFromString(currentContent_);
  } else if (name == "content_type") {
    o.contentType = currentContent_;
  } else if (name == "last_modified") {
    // Text in any other form sets lastModified to none.
    o.lastModified = dateFromString(currentContent_);
  } else if (name == "object") {
    // The finished object is moved into the list and the optional is cleared, so fields after
    // </object> are ignored until the next <object>.
    objects_->push_back(std::move(o));
    currentObject_.reset();
  }
}
