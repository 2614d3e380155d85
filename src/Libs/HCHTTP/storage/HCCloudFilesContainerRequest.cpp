/*
 * Builds Cloud Files storage requests under the storage URL for account facts and for listing,
 * creating and deleting containers. The overloads all reduce to one builder, and the XML listing
 * is parsed by a delegate that is kept once made.
 */
#include "src/Libs/HCHTTP/storage/HCCloudFilesContainerRequest.h"

#include "platform/base/format.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesListQuery.h"

std::shared_ptr<HCCloudFilesContainerRequest> HCCloudFilesContainerRequest::storageRequestWithMethod(
    std::string method, const std::optional<std::string>& containerName, const std::string& queryString) {
  // With a container, the URL gets "/", the escaped name and then the query. Without one, the
  // query follows the storage URL directly.
  std::string text = containerName
                         ? base::format("%@/%@%@", storageURL(), escapeName(*containerName), queryString)
                         : base::format("%@%@", storageURL(), queryString);
  return makeRequest<HCCloudFilesContainerRequest>(std::move(method), text);
}

std::shared_ptr<HCCloudFilesContainerRequest> HCCloudFilesContainerRequest::storageRequestWithMethod(
    std::string method, const std::string& queryString) {
  return storageRequestWithMethod(std::move(method), std::nullopt, queryString);
}

std::shared_ptr<HCCloudFilesContainerRequest> HCCloudFilesContainerRequest::storageRequestWithMethod(
    std::string method) {
  return storageRequestWithMethod(std::move(method), std::nullopt, "");
}

std::shared_ptr<HCCloudFilesContainerRequest> HCCloudFilesContainerRequest::accountInfoRequest() {
  return storageRequestWithMethod("HEAD");
}

std::shared_ptr<HCCloudFilesContainerRequest> HCCloudFilesContainerRequest::listRequest() {
  // Limit 0 and no marker: the listing without paging options.
  return listRequestWithLimit(0, std::nullopt);
}

std::shared_ptr<HCCloudFilesContainerRequest> HCCloudFilesContainerRequest::listRequestWithLimit(
    unsigned limit, const std::optional<std::string>& marker) {
  return storageRequestWithMethod("GET", hchttp::cloudFilesListQuery(limit, {{"marker", marker}}));
}

std::shared_ptr<HCCloudFilesContainerRequest> HCCloudFilesContainerRequest::createContainerRequest(
    const std::string& containerName) {
  // No query: the request addresses the container itself.
  return storageRequestWithMethod("PUT", containerName, "");
}

std::shared_ptr<HCCloudFilesContainerRequest> HCCloudFilesContainerRequest::deleteContainerRequest(
    const std::string& containerName) {
  return storageRequestWithMethod("DELETE", containerName, "");
}

std::vector<HCCloudFilesContainer> HCCloudFilesContainerRequest::containers() {
  // Made on first call and reused, so a listing is parsed once. An absent body is treated as
  // empty.
  if (!xmlParserDelegate_) xmlParserDelegate_ = std::make_shared<HCCloudFilesContainerXMLParserDelegate>();
  return xmlParserDelegate_->containersIn(responseData().value_or(""));
}
