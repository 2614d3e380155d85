// The hotspot world's reader of multipart/form-data bodies, as its hosts take them from any client.
// Nothing may crash; a body that reads has at most kMaxMultipartParts parts, each part's bytes stand in
// the body right after a blank line and right before "\r\n--<boundary>"; and parts written out again
// in the plain form read back to the same parts. Input: the Content-Type value up to the first line
// feed, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "tools/hotspot/multipart.h"

using fuzz::check;

namespace {

// Whether a header parameter value can be written back quoted and read as it is.
bool plainParam(std::string_view v) {
  return v.find_first_of("\"\r\n") == std::string_view::npos;
}

bool plainValue(std::string_view v) {
  return v.find_first_of("\r\n") == std::string_view::npos &&
         (v.empty() || (v.front() != ' ' && v.front() != '\t' && v.back() != ' ' && v.back() != '\t'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view contentType = input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const auto boundary = hotspot::multipartBoundary(contentType);
  if (boundary) check(!boundary->empty());
  // The body under the boundary named, and under the first line taken as the boundary itself.
  const std::string named = boundary.value_or("");
  for (const std::string_view b : {std::string_view(named), contentType}) {
    const auto parts = hotspot::parseMultipart(body, b);
    if (!parts) continue;
    check(!b.empty() && parts->size() <= hotspot::kMaxMultipartParts);
    const std::string delimiter = "\r\n--" + std::string(b);
    bool plain = b.find_first_of("\r\n") == std::string_view::npos;
    for (const hotspot::MultipartPart& part : *parts) {
      const size_t at = body.find(part.body);
      check(at != std::string_view::npos);
      plain = plain && plainParam(part.name) && (!part.filename || plainParam(*part.filename)) &&
              plainValue(part.contentType) && part.body.find(delimiter) == std::string::npos &&
              part.body.find("--" + std::string(b)) == std::string::npos;
    }
    if (!plain) continue;
    std::string again;
    for (const hotspot::MultipartPart& part : *parts) {
      again += "--" + std::string(b) + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
      if (part.filename) again += "; filename=\"" + *part.filename + "\"";
      again += "\r\n";
      if (!part.contentType.empty()) again += "Content-Type: " + part.contentType + "\r\n";
      again += "\r\n" + part.body + "\r\n";
    }
    again += "--" + std::string(b) + "--\r\n";
    const auto back = hotspot::parseMultipart(again, b);
    check(back && back->size() == parts->size());
    for (size_t i = 0; i < parts->size(); ++i) {
      check((*back)[i].name == (*parts)[i].name && (*back)[i].filename == (*parts)[i].filename);
      check((*back)[i].contentType == (*parts)[i].contentType && (*back)[i].body == (*parts)[i].body);
    }
  }
  return 0;
}
