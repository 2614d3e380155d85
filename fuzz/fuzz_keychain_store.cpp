// The keychain store file as it may be found on disk. The first byte chooses what the rest is:
//  - even: the decrypted content (a binary property list of items), sealed with the device key
//    as a store write does, so the reader gets past the decryption to the item decoder;
//  - odd: the raw store file (magic, nonce, sealed bytes, tag) next to a good device key.
// Every operation must answer one of its documented codes, and a store found damaged must be set
// aside by an add, after which the store works again.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "platform/security/keychain_file.h"
#include "platform/security/keychain_store.h"

using fuzz::check;

namespace {

using namespace security;

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    return std::filesystem::path(fuzz::scratchFolder("lw-fuzz-keychain")) / "keychain";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  KeychainStore store(folder());
  std::filesystem::remove(folder() / "keychain.db.corrupt");
  KeychainItem seed;
  seed.service = "s";
  seed.account = "a";
  seed.data = "d";
  OSStatus made = store.add(seed);  // makes the folder and the device key on first use
  check(made == errSecSuccess || made == errSecDuplicateItem || made == errSecDecode);
  if (data[0] % 2 == 0) {
    detail::StoreFile file(folder());
    check(file.open(true) == errSecSuccess);
    check(file.write(body) == errSecSuccess);
  } else {
    std::ofstream(folder() / KeychainStore::kStoreFileName, std::ios::binary | std::ios::trunc) << body;
  }

  std::vector<KeychainItem> items;
  KeychainQuery any;
  any.synchronizable = Synchronizable::Any;
  OSStatus read = store.copyMatching(any, &items);
  check(read == errSecSuccess || read == errSecItemNotFound || read == errSecDecode);
  KeychainChanges changes;
  changes.data = "x";
  OSStatus updated = store.update(KeychainQuery{}, changes);
  check(updated == errSecSuccess || updated == errSecItemNotFound || updated == errSecDecode ||
        updated == errSecDuplicateItem);
  OSStatus added = store.add(seed);
  check(added == errSecSuccess || added == errSecDuplicateItem);
  if (read == errSecDecode) check(std::filesystem::exists(folder() / "keychain.db.corrupt"));
  KeychainQuery service;
  service.service = "s";
  check(store.copyMatching(service, &items) != errSecDecode);
  return 0;
}
