// XML replies of the storage services (S3 listings and error documents, Cloud Files listings): the
// event parser answers success or an error, never crashes; its element events nest (every end
// closes the last open start, and a document read whole leaves nothing open); the container
// listing reader takes whatever it gets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/base/xml_parser.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesContainerXMLParserDelegate.h"

using fuzz::check;

namespace {

class Nesting : public base::XMLParserDelegate {
 public:
  void didStartElement(const std::string& name) override { open.push_back(name); }
  void didEndElement(const std::string& name) override {
    check(!open.empty() && open.back() == name);
    open.pop_back();
  }
  void foundCharacters(std::string_view text) override { check(!text.empty()); }
  std::vector<std::string> open;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Nesting nesting;
  base::XMLParser parser(bytes, nesting);
  bool ok = parser.parse();
  check(ok ? !parser.parserError() && nesting.open.empty() : parser.parserError() != nullptr);
  HCCloudFilesContainerXMLParserDelegate containers;
  (void)containers.containersIn(bytes);
  return 0;
}
