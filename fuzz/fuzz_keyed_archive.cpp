// Keyed archives from outside (other apps' pasteboards) must never crash the reader.
#include <cstddef>
#include <cstdint>

#include "platform/base/keyed_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::Value v = base::KeyedUnarchiver::unarchiveObjectWithData(base::Data(data, size));
  if (!v.isNil()) base::KeyedArchiver::archivedDataWithRootObject(v);
  return 0;
}
