// Files left on the device that another party may have written or replaced: the user defaults, the
// settings file, the keychain store and the pasteboards' files.

#include <filesystem>
#include <memory>

#include "platform/base/files.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/device/pasteboard_store.h"
#include "platform/security/keychain_file.h"
#include "platform/security/keychain_store.h"
#include "tests/all/crafted_lists.h"
#include "tests/all/outside_readers.h"
#include "tests/support/temp_dir.h"

namespace {

using outside_readers::asciiObject;
using outside_readers::binaryList;
using outside_readers::collectionObject;
using outside_readers::dataObject;
using outside_readers::repeatingArray;

void writeFile(const std::string& path, const std::string& bytes) {
  if (!base::files::writeAtomically(path, bytes)) std::abort();
}

// Defaults: a dictionary naming one key and one value many times (binary), and a long array of
// small dictionaries (XML).
std::string defaultsOfOneKey(size_t size) {
  std::vector<size_t> refs(size / 2, 1);
  refs.insert(refs.end(), size / 2, 2);
  return binaryList({collectionObject(0xD, size / 2, refs), asciiObject("key"), "\x09"});
}

std::string defaultsOfSmallDictionaries(size_t size) {
  std::string xml = "<plist><dict><key>a</key><array>";
  for (size_t i = 0; i < size / 24; ++i) xml += "<dict><key/><dict/></dict>";
  return xml + "</array></dict></plist>";
}

outside_readers::Reader::Read readDefaults(const std::string& bytes) {
  auto dir = std::make_shared<testsupport::TempDir>("lw-readers");
  writeFile(*dir / "defaults.plist", bytes);
  return [dir] {
    base::UserDefaults defaults(*dir / "defaults.plist");
    (void)defaults.objectForKey("a");
  };
}

outside_readers::Reader::Read readSettings(const std::string& bytes) {
  auto dir = std::make_shared<testsupport::TempDir>("lw-readers");
  writeFile(*dir / "settings.plist", bytes);
  return [dir] { (void)base::Settings::load(*dir / "settings.plist"); };
}

// Keychain store: one item with a long secret, named by every member of the list of items.
std::string keychainOfOneItem(size_t size) {
  return binaryList(
      {collectionObject(0xD, 2, {1, 2, 3, 4}), asciiObject("version"), asciiObject("items"), "\x10\x01",
       repeatingArray(size, 5), collectionObject(0xD, 6, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}),
       asciiObject("service"), asciiObject("account"), asciiObject("synchronizable"), asciiObject("data"),
       asciiObject("created"), asciiObject("modified"), asciiObject("s"), asciiObject("a"), "\x08",
       dataObject(std::string(8192, 'k')), std::string("\x33\0\0\0\0\0\0\0\0", 9)});
}

outside_readers::Reader::Read readKeychain(const std::string& bytes) {
  auto dir = std::make_shared<testsupport::TempDir>("lw-readers");
  {
    security::detail::StoreFile file(dir->path());
    if (file.open(true) != security::errSecSuccess || file.write(bytes) != security::errSecSuccess)
      std::abort();
  }
  return [dir] {
    security::KeychainStore store(dir->path());
    std::vector<security::KeychainItem> items;
    security::KeychainQuery any;
    any.synchronizable = security::Synchronizable::Any;
    (void)store.copyMatching(any, &items);
  };
}

// A pasteboard's file: one item of a long type name, named by every member of the list of items.
std::string pasteboardOfOneItem(size_t size) {
  return binaryList({collectionObject(0xD, 2, {1, 2, 3, 4}), asciiObject("name"), asciiObject("items"),
                     asciiObject("board"), repeatingArray(size, 5), collectionObject(0xD, 1, {6, 7}),
                     asciiObject(std::string(4096, 't')), "\x09"});
}

const bool registered = outside_readers::add({
    {"Defaults_BinaryOfOneKey", 256 * 1024, defaultsOfOneKey, readDefaults},
    {"Defaults_XMLOfSmallDictionaries", 256 * 1024, defaultsOfSmallDictionaries, readDefaults},
    {"Settings_BinaryOfOneKey", 256 * 1024, defaultsOfOneKey, readSettings},
    {"Settings_XMLOfSmallDictionaries", 256 * 1024, defaultsOfSmallDictionaries, readSettings},
    {"Keychain_OneItemNamedManyTimes", 16 * 1024, keychainOfOneItem, readKeychain},
    {"PasteboardFile_OneItemNamedManyTimes", 16 * 1024, pasteboardOfOneItem,
     [](const std::string& bytes) { (void)device::PasteboardStore::decode(bytes, "board"); }},
});

}  // namespace
