// A slot of the shared device identifier, written by another app: the engine's reader takes the
// pasteboard's archive bounded and by a whitelist. What it answers is a dictionary within the
// entry bound, holding only strings, numbers, dates and data, and it writes back and reads again
// as the same number of entries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "platform/base/value.h"
#include "platform/device/pasteboard.h"
#include "src/Libs/SharedUDID/SharedUDIDEngine.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SharedUDIDEngine engine({"SharedUDID", "org.SharedUDID", "org.SharedUDID.slot."});
  auto slot = device::Pasteboard::withName(engine.names().slotName(7));
  check(slot != nullptr);
  slot->setData(base::Data(data, size), engine.names().pasteboardType);
  auto dict = engine.getDictFromPasteboard(*slot);
  check(dict != nullptr);
  check(dict->count() <= SharedUDIDEngine::kMaxSlotEntries);
  dict->forEach([](const base::Value& key, const base::Value& value) {
    check(key.isString());
    check(value.isString() || value.isNumber() || value.isDate() || value.isData());
  });
  if (dict->count() > 0 && engine.setDictForPasteboard(*dict, *slot))
    check(engine.getDictFromPasteboard(*slot)->count() == dict->count());
  return 0;
}
