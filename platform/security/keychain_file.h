#pragma once
// Private to the keychain store: the folder, the device key, the lock and the encrypted store
// file (see keychain_store.h for the layout and what the encryption is worth).
//
// A StoreFile lives for one store operation on one thread: it holds the cross-process lock from
// open() until it is destroyed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/security/keychain_store.h"

namespace security::detail {

// Largest store file read or written; a bigger one is treated as damaged.
inline constexpr size_t kMaxStoreBytes = 64u << 20;

class StoreFile {
 public:
  explicit StoreFile(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }
  ~StoreFile();
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // Checks (with `forWriting`, makes) the folder and takes the lock: shared for reading, exclusive
  // for writing. errSecNotAvailable when the folder is unusable. Without `forWriting`, a missing
  // folder is fine: there is nothing to read.
  OSStatus open(bool forWriting);
  // The decrypted content: none (and errSecSuccess) when there is no store yet; errSecDecode (and
  // an error line in the log) when the store is damaged; errSecNotAvailable (and a log line) when
  // the store or its key file cannot be read at all (permissions, not a regular file), which says
  // nothing about their contents: such files are left untouched.
  OSStatus read(std::optional<std::string>* content);
  // Renames a damaged store (and a damaged device key) to "<name>.corrupt".
  void setAsideDamaged();
  // Encrypts and atomically replaces the store, making the device key first when there is none.
  OSStatus write(std::string_view content);

 private:
  enum class KeyState { Good, Missing, Damaged, Unreadable };
  KeyState loadKey();
  void setAside(const char* name);
  std::filesystem::path path(const char* name) const { return folder_ / name; }

  std::filesystem::path folder_;
  int lockFd_ = -1;
  std::string key_;
  std::string keyError_;  // why the key file could not be read
};

}  // namespace security::detail
