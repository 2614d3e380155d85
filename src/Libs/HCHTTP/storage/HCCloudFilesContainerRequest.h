#pragma once
// HCCloudFilesContainerRequest: account facts and the account's containers (list, create, delete)
// under the storage URL. See HCCloudFilesRequest for authentication, threads and locking.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Libs/HCHTTP/storage/HCCloudFilesContainerXMLParserDelegate.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesRequest.h"

class HCCloudFilesContainerRequest : public HCCloudFilesRequest {
 public:
  using HCCloudFilesRequest::HCCloudFilesRequest;

  // "<storage URL>/<container><query>"; without a container "<storage URL><query>".
  static std::shared_ptr<HCCloudFilesContainerRequest> storageRequestWithMethod(
      std::string method, const std::optional<std::string>& containerName, const std::string& queryString);
  static std::shared_ptr<HCCloudFilesContainerRequest> storageRequestWithMethod(
      std::string method, const std::string& queryString);
  static std::shared_ptr<HCCloudFilesContainerRequest> storageRequestWithMethod(std::string method);

  // HEAD of the account: containerCount(), bytesUsed().
  static std::shared_ptr<HCCloudFilesContainerRequest> accountInfoRequest();
  // GET "?format=xml" (with "&limit=" when not 0 and "&marker=" when given): containers().
  static std::shared_ptr<HCCloudFilesContainerRequest> listRequest();
  static std::shared_ptr<HCCloudFilesContainerRequest> listRequestWithLimit(
      unsigned limit, const std::optional<std::string>& marker);
  static std::shared_ptr<HCCloudFilesContainerRequest> createContainerRequest(
      const std::string& containerName);
  static std::shared_ptr<HCCloudFilesContainerRequest> deleteContainerRequest(
      const std::string& containerName);

  uint64_t containerCount() const { return headerCount("X-Account-Container-Count"); }
  uint64_t bytesUsed() const { return headerCount("X-Account-Bytes-Used"); }
  // The listing's containers, parsed from the reply on the first call.
  std::vector<HCCloudFilesContainer> containers();

 private:
  std::shared_ptr<HCCloudFilesContainerXMLParserDelegate> xmlParserDelegate_;
};
