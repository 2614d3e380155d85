// XML property lists from outside (the settings file, a user-defaults file): reading answers nil or
// a value, never crashes, and a value read writes back in both forms and reads again. The same
// bytes also go through the settings loader and user defaults, as a file on disk.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/base/files.h"
#include "platform/base/plist.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"

using fuzz::check;

namespace {

const std::string& scratchFile() {
  static const std::string path = [] {
    std::string folder = fuzz::scratchFolder("lw-fuzz-plist");
    return folder + "/file.plist";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto v = base::plist::readXML(bytes)) {
    auto xml = base::plist::writeXML(*v);
    check(xml.hasValue());
    check(base::plist::readXML(xml->view()).hasValue());
    auto binary = base::plist::writeBinary(*v);
    check(binary.hasValue());
    check(base::plist::readBinary(binary->view()).hasValue());
  } else {
    check(v.error() != nullptr);
  }
  // The readers of files: whatever the bytes, an answer and no crash.
  check(base::files::writeAtomically(scratchFile(), bytes).hasValue());
  auto settings = base::Settings::load(scratchFile());
  check(settings ? *settings != nullptr : settings.error() != nullptr);
  base::UserDefaults defaults(scratchFile());
  (void)defaults.dictionaryRepresentation();
  return 0;
}
