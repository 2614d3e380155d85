// Property lists and keyed archives: the platform's readers of another app's pasteboard items and of
// files left on the device.

#include "platform/base/collections.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/plist.h"
#include "platform/base/value.h"
#include "tests/all/crafted_lists.h"
#include "tests/all/outside_readers.h"

namespace {

using outside_readers::asciiObject;
using outside_readers::binaryList;
using outside_readers::collectionObject;

// Binary property list: one short text named by every member of a long array.
std::string sharedTextList(size_t size) {
  auto list = base::Array::create();
  for (size_t i = 0; i < size / 2; ++i) list->addObject(base::Value("shared text"));
  return base::plist::writeBinary(base::Value(list))->str();
}

// Binary property list: one data of 16 KB named by every member of a long array.
std::string sharedDataList(size_t size) {
  const base::Value data(base::Data(std::string(16 * 1024, 'd')));
  auto list = base::Array::create();
  for (size_t i = 0; i < size / 2; ++i) list->addObject(data);
  return base::plist::writeBinary(base::Value(list))->str();
}

// Binary and XML property lists: a dictionary naming one key many times.
std::string binaryDictionaryOfOneKey(size_t size) {
  std::vector<size_t> refs(size / 2, 1);
  refs.insert(refs.end(), size / 2, 2);
  return binaryList({collectionObject(0xD, size / 2, refs), asciiObject("key"), "\x10\x07"});
}

std::string xmlDictionaryOfOneKey(size_t size) {
  std::string xml = "<plist><dict>";
  for (size_t i = 0; i < size / 19; ++i) xml += "<key>k</key><true/>";
  return xml + "</dict></plist>";
}

// Keyed archive: one array record of 2000 members held by many slots.
std::string archiveOfOneArrayRecord(size_t size) {
  const base::Value record(base::Array::create(std::vector<base::Value>(2000, base::Value(7)), false));
  auto roots = base::Array::create();
  for (size_t i = 0; i < size / 4; ++i) roots->addObject(record);
  return base::KeyedArchiver::archivedDataWithRootObject(base::Value(roots))->str();
}

const bool registered = outside_readers::add({
    {"BinaryPlist_SharedText", 64 * 1024, sharedTextList,
     [](const std::string& bytes) { (void)base::plist::read(bytes); }},
    {"BinaryPlist_SharedData", 64 * 1024, sharedDataList,
     [](const std::string& bytes) { (void)base::plist::read(bytes); }},
    {"BinaryPlist_DictionaryOfOneKey", 256 * 1024, binaryDictionaryOfOneKey,
     [](const std::string& bytes) { (void)base::plist::read(bytes); }},
    {"XMLPlist_DictionaryOfOneKey", 256 * 1024, xmlDictionaryOfOneKey,
     [](const std::string& bytes) { (void)base::plist::read(bytes); }, true},
    {"KeyedArchive_OneArrayRecordManySlots", 64 * 1024, archiveOfOneArrayRecord,
     [](const std::string& bytes) {
       (void)base::KeyedUnarchiver::unarchiveObjectWithData(base::Data(bytes));
     }},
});

}  // namespace
