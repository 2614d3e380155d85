/*
 * Builds Cloud Files CDN requests whose URLs start at the CDN management URL, adds the TTL and
 * enabled headers for settings, and reads the reply. Results come from response headers, or from
 * the XML listing through a parser delegate that is made on first use and then kept.
 */
#include "src/Libs/HCHTTP/storage/HCCloudFilesCDNRequest.h"

#include "platform/base/format.h"
#include "platform/base/number_text.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesListQuery.h"

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::cdnRequestWithMethodQuery(
    std::string method, const std::string& query) {
  // The query is appended as given with no separator, so it must bring its own leading characters.
  return makeRequest<HCCloudFilesCDNRequest>(std::move(method),
                                             base::format("%@%@", cdnManagementURL(), query));
}

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::cdnRequestWithMethodContainerName(
    std::string method, const std::string& containerName) {
  // The URL gets the escaped name, while `containerName_` keeps the name as given.
  auto r = makeRequest<HCCloudFilesCDNRequest>(
      std::move(method), base::format("%@/%@", cdnManagementURL(), escapeName(containerName)));
  r->containerName_ = containerName;
  return r;
}

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::containerInfoRequest(
    const std::string& containerName) {
  return cdnRequestWithMethodContainerName("HEAD", containerName);
}

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::listRequest() {
  // Limit 0 and no parameters: the listing without paging options.
  return cdnRequestWithMethodQuery("GET", hchttp::cloudFilesListQuery(0, {}));
}

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::listRequestWithLimit(
    unsigned limit, const std::optional<std::string>& marker, bool enabledOnly) {
  std::optional<std::string> onlyEnabled;
  // Left empty unless asked for, so the parameter goes in as absent rather than as "false".
  if (enabledOnly) onlyEnabled = "true";
  return cdnRequestWithMethodQuery(
      "GET", hchttp::cloudFilesListQuery(limit, {{"marker", marker}, {"enabled_only", onlyEnabled}}));
}

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::putRequestWithContainer(
    const std::string& containerName) {
  return cdnRequestWithMethodContainerName("PUT", containerName);
}

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::putRequestWithContainer(
    const std::string& containerName, unsigned ttl) {
  auto r = cdnRequestWithMethodContainerName("PUT", containerName);
  // The TTL goes as a decimal number, for example 86400 → "86400". Unlike POST, 0 is sent too.
  r->addRequestHeader("X-Ttl", base::format("%u", ttl));
  return r;
}

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::postRequestWithContainer(
    const std::string& containerName) {
  return cdnRequestWithMethodContainerName("POST", containerName);
}

std::shared_ptr<HCCloudFilesCDNRequest> HCCloudFilesCDNRequest::postRequestWithContainer(
    const std::string& containerName, bool cdnEnabled, unsigned ttl) {
  auto r = cdnRequestWithMethodContainerName("POST", containerName);
  // A TTL of 0 leaves the header out, while the enabled flag is always sent.
  if (ttl != 0) r->addRequestHeader("X-Ttl", base::format("%u", ttl));
  r->addRequestHeader("X-CDN-Enabled", cdnEnabled ? "True" : "False");
  return r;
}

bool HCCloudFilesCDNRequest::cdnEnabled() const {
  // Both spellings of the header name are passed, and the value's leading text is read as a
  // boolean.
  return base::parseLeadingBool(headerText("X-CDN-Enabled", "X-Cdn-Enabled"));
}

std::vector<HCCloudFilesContainer> HCCloudFilesCDNRequest::containers() {
  // The delegate parses only on its first successful call. Later calls return that first result
  // even if the response changes, and a missing body is parsed as empty.
  if (!xmlParserDelegate_) xmlParserDelegate_ = std::make_shared<HCCloudFilesContainerXMLParserDelegate>();
  return xmlParserDelegate_->containersIn(responseData().value_or(""));
}
