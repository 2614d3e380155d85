#pragma once
// HCCloudFilesContainerXMLParserDelegate: builds the container list of a Cloud Files listing
// ("<container><name>..</name><count>..</count>...</container>") as an XML parser delegate.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/xml_parser.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesContainer.h"

class HCCloudFilesContainerXMLParserDelegate : public base::XMLParserDelegate {
 public:
  // None until the first container is complete.
  const std::optional<std::vector<HCCloudFilesContainer>>& containerObjects() const {
    return containerObjects_;
  }
  // Parses `body` while no container has been read yet, then answers the containers (empty without).
  std::vector<HCCloudFilesContainer> containersIn(std::string_view body);

  void didStartElement(const std::string& name) override;
  void didEndElement(const std::string& name) override;
  void foundCharacters(std::string_view text) override;

 private:
  std::optional<std::vector<HCCloudFilesContainer>> containerObjects_;
  std::string currentElement_, currentContent_;
  std::optional<HCCloudFilesContainer> currentObject_;
};
