// Property lists and keyed archives: the platform's readers of another app's pasteboard items and of
// files left on the device.

#include "platform/base/collections.h"
#include "platform/base/plist.h"
#include "platform/base/value.h"
#include "tests/all/outside_readers.h"

namespace {

// Binary property list: one short text named by every member of a long array.
std::string sharedTextList(size_t size) {
  auto list = base::Array::create();
  for (size_t i = 0; i < size / 2; ++i) list->addObject(base::Value("shared text"));
  return plist::writeBinary(base::Value(list))->str();
}

const bool registered = outside_readers::add({
    {"BinaryPlist_SharedText", 64 * 1024, sharedTextList,
     [](const std::string& bytes) { (void)plist::read(bytes); }},
});

}  // namespace
