// Binary property lists from outside: reading must answer an error or a value, and a value read must
// write back and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto v = base::plist::readBinary(bytes);
  if (!v) return 0;
  auto again = base::plist::writeBinary(*v);
  if (!again) std::abort();
  if (!base::plist::readBinary(again->view())) std::abort();
  (void)base::plist::writeXML(*v);
  return 0;
}
