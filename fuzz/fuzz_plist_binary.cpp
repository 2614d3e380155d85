// Binary property lists from outside: reading must answer nil or a value, and a value read must
// write back and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  base::Value v = base::plist::readBinary(bytes);
  if (v.isNil()) return 0;
  auto again = base::plist::writeBinary(v);
  if (!again) std::abort();
  if (base::plist::readBinary(again->view()).isNil()) std::abort();
  (void)base::plist::writeXML(v);
  return 0;
}
