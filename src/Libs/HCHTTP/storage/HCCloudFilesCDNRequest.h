#pragma once
// HCCloudFilesCDNRequest: the CDN settings of containers, under the CDN management URL: list the
// CDN-enabled containers, read one's settings, enable one (PUT) or change its settings (POST).
// See HCCloudFilesRequest for authentication, threads and locking.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Libs/HCHTTP/storage/HCCloudFilesContainerXMLParserDelegate.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesRequest.h"

class HCCloudFilesCDNRequest : public HCCloudFilesRequest {
 public:
  using HCCloudFilesRequest::HCCloudFilesRequest;

  // "<CDN management URL><query>" and "<CDN management URL>/<container>".
  static std::shared_ptr<HCCloudFilesCDNRequest> cdnRequestWithMethodQuery(std::string method,
                                                                           const std::string& query);
  static std::shared_ptr<HCCloudFilesCDNRequest> cdnRequestWithMethodContainerName(
      std::string method, const std::string& containerName);

  // HEAD of the container: cdnEnabled(), cdnURI(), cdnSSLURI(), cdnTTL().
  static std::shared_ptr<HCCloudFilesCDNRequest> containerInfoRequest(const std::string& containerName);
  // GET "?format=xml" (with "&limit=" when not 0, "&marker=" when given and "&enabled_only=true"):
  // containers().
  static std::shared_ptr<HCCloudFilesCDNRequest> listRequest();
  static std::shared_ptr<HCCloudFilesCDNRequest> listRequestWithLimit(
      unsigned limit, const std::optional<std::string>& marker, bool enabledOnly);
  // PUT (enable), with "X-Ttl" when a TTL is given.
  static std::shared_ptr<HCCloudFilesCDNRequest> putRequestWithContainer(const std::string& containerName);
  static std::shared_ptr<HCCloudFilesCDNRequest> putRequestWithContainer(const std::string& containerName,
                                                                         unsigned ttl);
  // POST; with settings: "X-Ttl" when the TTL is not 0 and "X-CDN-Enabled" "True" or "False".
  static std::shared_ptr<HCCloudFilesCDNRequest> postRequestWithContainer(const std::string& containerName);
  static std::shared_ptr<HCCloudFilesCDNRequest> postRequestWithContainer(const std::string& containerName,
                                                                          bool cdnEnabled, unsigned ttl);

  const std::string& accountName() const { return accountName_; }
  void setAccountName(std::string v) { accountName_ = std::move(v); }
  const std::string& containerName() const { return containerName_; }
  void setContainerName(std::string v) { containerName_ = std::move(v); }

  bool cdnEnabled() const;
  std::string cdnURI() const { return headerText("X-CDN-URI", "X-Cdn-Uri"); }
  std::string cdnSSLURI() const { return headerText("X-CDN-SSL-URI", "X-Cdn-Ssl-Uri"); }
  uint64_t cdnTTL() const { return headerCount("X-TTL", "X-Ttl"); }
  // The listing's containers, parsed from the reply on the first call.
  std::vector<HCCloudFilesContainer> containers();

 private:
  std::string accountName_, containerName_;
  std::shared_ptr<HCCloudFilesContainerXMLParserDelegate> xmlParserDelegate_;
};
