/*
 * Collects containers from a listing's XML as the parser reports element starts, text and element
 * ends. Each "container" start opens a new value, child ends fill its fields, and the container's
 * end moves it into the result list.
 */
#include "src/Libs/HCHTTP/storage/HCCloudFilesContainerXMLParserDelegate.h"

#include "src/Libs/HCHTTP/storage/HCCloudFilesRequest.h"

std::vector<HCCloudFilesContainer> HCCloudFilesContainerXMLParserDelegate::containersIn(
    std::string_view body) {
  // Parsing runs only while no container has been collected. A body without containers leaves the
  // list unset, so a later call parses again.
  if (!containerObjects_) base::XMLParser(body, *this).parse();
  return containerObjects_.value_or(std::vector<HCCloudFilesContainer>{});
}

void HCCloudFilesContainerXMLParserDelegate::didStartElement(const std::string& name) {
  currentElement_ = name;
  // Text is gathered from the element's start, because the parser may deliver it in several
  // pieces.
  currentContent_.clear();
  if (name == "container") currentObject_ = HCCloudFilesContainer::container();
}

void HCCloudFilesContainerXMLParserDelegate::foundCharacters(std::string_view text) {
  currentContent_.append(text);
}

void HCCloudFilesContainerXMLParserDelegate::didEndElement(const std::string& name) {
  // Elements outside a container, for example the root's, change nothing.
  if (!currentObject_) return;
  HCCloudFilesContainer& c = *currentObject_;
  const std::string& text = currentContent_;
  if (name == "name") {
    c.name = text;
  } else if (name == "count") {
    c.count = HCCloudFilesRequest::countFromString(text);
  } else if (name == "bytes") {
    c.bytes = HCCloudFilesRequest::countFromString(text);
  } else if (name == "cdn_enabled") {
    // Only the exact text "True" counts, so "true" gives false.
    c.cdnEnabled = text == "True";
  } else if (name == "ttl") {
    c.ttl = HCCloudFilesRequest::countFromString(text);
  } else if (name == "cdn_url") {
    c.cdnURL = text;
  } else if (name == "log_retention") {
    c.logRetention = text == "True";
  } else if (name == "referrer_acl") {
    c.referrerACL = text;
  } else if (name == "useragent_acl") {
    c.useragentACL = text;
  } else if (name == "container") {
    if (!containerObjects_) containerObjects_.emplace();
    // Resetting afterwards makes fields that appear after a container's end do nothing.
    containerObjects_->push_back(std::move(c));
    currentObject_.reset();
  }
}
