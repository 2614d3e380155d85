#pragma once
// HCCloudFilesObjectRequest: a container's facts and objects (list), and one object's read, write,
// metadata update and delete, under the storage URL. Container names and object paths are escaped
// for the URL ("/" kept in paths). See HCCloudFilesRequest for authentication, threads and locking.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/xml_parser.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesObject.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesRequest.h"

class HCCloudFilesObjectRequest : public HCCloudFilesRequest, private base::XMLParserDelegate {
 public:
  using Metadata = std::map<std::string, std::string>;
  using HCCloudFilesRequest::HCCloudFilesRequest;

  // "<storage URL>/<container>", with a query, or with "/<object path>".
  static std::shared_ptr<HCCloudFilesObjectRequest> storageRequestWithMethod(
      std::string method, const std::string& containerName);
  static std::shared_ptr<HCCloudFilesObjectRequest> storageRequestWithMethodContainerNameQueryString(
      std::string method, const std::string& containerName, const std::string& queryString);
  static std::shared_ptr<HCCloudFilesObjectRequest> storageRequestWithMethodContainerNameObjectPath(
      std::string method, const std::string& containerName, const std::string& objectPath);

  // HEAD of the container: containerObjectCount(), containerBytesUsed().
  static std::shared_ptr<HCCloudFilesObjectRequest> containerInfoRequest(const std::string& containerName);
  // GET of the container's listing: objects(). The query is queryStringWithContainer's.
  static std::shared_ptr<HCCloudFilesObjectRequest> listRequestWithContainer(
      const std::string& containerName);
  static std::shared_ptr<HCCloudFilesObjectRequest> listRequestWithContainer(
      const std::string& containerName, unsigned limit, const std::optional<std::string>& marker,
      const std::optional<std::string>& prefix, const std::optional<std::string>& path);
  // "?format=xml", then "&limit=" (not 0), "&marker=", "&prefix=", "&path=" (each when given).
  static std::string queryStringWithContainer(const std::string& containerName, unsigned limit,
                                              const std::optional<std::string>& marker,
                                              const std::optional<std::string>& prefix,
                                              const std::optional<std::string>& path);
  // HEAD or GET of an object: object().
  static std::shared_ptr<HCCloudFilesObjectRequest> objectInfoRequest(const std::string& containerName,
                                                                      const std::string& objectPath);
  static std::shared_ptr<HCCloudFilesObjectRequest> getObjectRequestWithContainer(
      const std::string& containerName, const std::string& objectPath);
  // PUT of the bytes (or of a file, streamed from disk) with "Content-Type", one "X-Object-Meta-<name>"
  // per metadata entry and, when given, "ETag" (the server checks the body against it).
  static std::shared_ptr<HCCloudFilesObjectRequest> putObjectRequestWithContainer(
      const std::string& containerName, const std::string& objectPath, const std::string& contentType,
      std::string_view objectData, const Metadata& metadata, const std::optional<std::string>& etag);
  static std::shared_ptr<HCCloudFilesObjectRequest> putObjectRequestWithContainerObjectPathContentTypeFile(
      const std::string& containerName, const std::string& objectPath, const std::string& contentType,
      const std::string& file, const Metadata& metadata, const std::optional<std::string>& etag);
  static std::shared_ptr<HCCloudFilesObjectRequest> putObjectRequestWithContainer(
      const std::string& containerName, const HCCloudFilesObject& object);
  // POST of new metadata.
  static std::shared_ptr<HCCloudFilesObjectRequest> postObjectRequestWithContainer(
      const std::string& containerName, const std::string& objectPath, const Metadata& metadata);
  static std::shared_ptr<HCCloudFilesObjectRequest> postObjectRequestWithContainer(
      const std::string& containerName, const HCCloudFilesObject& object);
  static std::shared_ptr<HCCloudFilesObjectRequest> deleteObjectRequestWithContainer(
      const std::string& containerName, const std::string& objectPath);

  const std::string& accountName() const { return accountName_; }
  void setAccountName(std::string v) { accountName_ = std::move(v); }
  const std::string& containerName() const { return containerName_; }
  void setContainerName(std::string v) { containerName_ = std::move(v); }

  uint64_t containerObjectCount() const { return headerCount("X-Container-Object-Count"); }
  uint64_t containerBytesUsed() const { return headerCount("X-Container-Bytes-Used"); }
  // The object of a GET or HEAD reply, made anew on each call.
  HCCloudFilesObject object() const;
  // The listing's objects, parsed from the reply on the first call.
  std::vector<HCCloudFilesObject> objects();

 private:
  static std::shared_ptr<HCCloudFilesObjectRequest> putRequest(const std::string& containerName,
                                                               const std::string& objectPath,
                                                               const std::string& contentType,
                                                               const Metadata& metadata,
                                                               const std::optional<std::string>& etag);
  void didStartElement(const std::string& name) override;
  void didEndElement(const std::string& name) override;
  void foundCharacters(std::string_view text) override;

  std::string accountName_, containerName_;
  // The path of the storage URL the request was made under ("/v1/AUTH_test").
  std::string storagePath_;
  std::string currentElement_, currentContent_;
  std::optional<HCCloudFilesObject> currentObject_;
  std::optional<std::vector<HCCloudFilesObject>> objects_;
};
