// A persistent pasteboard's file as another app of the phone may have left it: whatever the bytes,
// decoding answers the items of that pasteboard or none, and what it answers can be kept again.

#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "platform/base/plist.h"
#include "platform/device/pasteboard_store.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto items = device::PasteboardStore::decode(bytes, "slot");
  if (!items) return 0;
  // A decoded file came from a property list, so its values are property-list values again.
  for (const auto& item : *items)
    for (const auto& [type, value] : item) check(base::plist::isPropertyList(value));
  return 0;
}
