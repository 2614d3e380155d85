#pragma once
// The keychain stand-in: generic-password items, each a secret (bytes) with attributes, kept in
// one file outside the app's sandbox so that deleting the app's data (a reinstall) keeps them, as
// the phone's keychain does.
//
// Items. An item is identified by (service, account, access group, synchronizable); adding a second
// item with the same four gives errSecDuplicateItem. An item added without an access group is in
// the default group (stored as none); a query without one matches every group. Synchronizable only
// marks items here (nothing leaves the device); as on the phone, a query that does not ask for it
// matches only items that are not synchronizable, and Synchronizable::Any matches both.
//
// Storage. The folder is $LW_KEYCHAIN, else $XDG_DATA_HOME/lw-keychain (an absolute one), else
// <home>/.local/share/lw-keychain (never a shared temporary folder); it is made with mode 0700 and must be a
// real folder owned by this user (anything else gives errSecNotAvailable, so nobody can plant one in /tmp for
// us). It holds "keychain.db", the encrypted items, and "device.key", a 32-byte AES-256-GCM key made from
// random bytes on first use; both have mode 0600. Writes go to a temporary file that is renamed over
// the old one, so a crash leaves the old or the new store, never half of one.
//
// The encryption protects against casual reading (a backup, a grep, a screenshot of a hex dump):
// anyone who can read both files, as any local process of the same user can, can decrypt the
// items. It is not protection against a local attacker.
//
// Damage. A damaged store (bad magic, failed authentication, missing or damaged device key,
// malformed content, or content whose items would cost more memory than a store of its size may: the
// file may name one item from every entry of its list) is reported in the log and makes queries, updates and
// deletes answer errSecDecode; it is never overwritten silently. The next add first renames it to
// "keychain.db.corrupt" (and a damaged key to "device.key.corrupt"), replacing any earlier copy,
// then starts a new store. A store or key file that cannot be read at all (permissions, not a
// regular file) is not damage: every operation answers errSecNotAvailable with a log line and
// leaves the files untouched.
//
// Threads. Every operation may be called from any thread; a mutex serialises them in the process
// and an advisory lock on "keychain.lock" serialises read-modify-write cycles between processes.
// Each operation reads the file anew, so two stores over one folder (or a re-created one) see
// each other's changes.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error_list.h"

namespace security {

using OSStatus = int32_t;

// The platform's status codes that the store answers or that its callers report.
#define LW_KEYCHAIN_STATUSES(X)                                                            \
  /* The operation succeeded. */                                                           \
  X(errSecSuccess, 0, "No error.")                                                         \
  /* The operation is not implemented. */                                                  \
  X(errSecUnimplemented, -4, "The function or operation is not implemented.")              \
  /* A parameter is missing or invalid (a text that is not UTF-8, empty changes). */       \
  X(errSecParam, -50, "One or more parameters are not valid.")                             \
  /* The store would grow past its bound. */                                               \
  X(errSecAllocate, -108, "The store cannot hold more.")                                   \
  /* The store's folder or file is unusable (not ours, not a regular file, unreadable). */ \
  X(errSecNotAvailable, -25291, "No keychain is available.")                               \
  /* The caller may not use the item. */                                                   \
  X(errSecAuthFailed, -25293, "The user name or passphrase is not correct.")               \
  /* An item with the same identity exists already. */                                     \
  X(errSecDuplicateItem, -25299, "The item already exists in the keychain.")               \
  /* No item matches the query. */                                                         \
  X(errSecItemNotFound, -25300, "The item could not be found in the keychain.")            \
  /* The item may not be used now (its accessibility forbids it). */                       \
  X(errSecInteractionNotAllowed, -25308, "User interaction is not allowed.")               \
  /* The store is damaged: it does not decrypt or decode. */                               \
  X(errSecDecode, -26275, "The keychain data could not be decoded.")
enum KeychainStatus : OSStatus { LW_KEYCHAIN_STATUSES(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(KeychainStatus, kKeychainStatusCodes, LW_KEYCHAIN_STATUSES)

// A generic-password item. All texts must be valid UTF-8 (else errSecParam).
struct KeychainItem {
  std::string service;
  std::string account;
  std::optional<std::string> label;
  std::optional<std::string> accessGroup;
  bool synchronizable = false;
  // The accessibility constant's text, when the caller set one; kept, not enforced.
  std::optional<std::string> accessible;
  std::string data;
  // Seconds since 1970; set by the store (ignored on add).
  double creationDate = 0;
  double modificationDate = 0;
};

enum class Synchronizable { No, Yes, Any };

// Which items an operation applies to; an absent member matches anything.
struct KeychainQuery {
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<std::string> accessGroup;
  Synchronizable synchronizable = Synchronizable::No;
};

// The attributes an update sets; absent members stay as they are.
struct KeychainChanges {
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<std::string> label;
  std::optional<std::string> accessGroup;
  std::optional<bool> synchronizable;
  std::optional<std::string> accessible;
  std::optional<std::string> data;
  bool empty() const {
    return !service && !account && !label && !accessGroup && !synchronizable && !accessible && !data;
  }
};

class KeychainStore {
 public:
  // A store over `folder` (made on first write). Tests make their own over a test folder.
  explicit KeychainStore(std::filesystem::path folder);
  KeychainStore(const KeychainStore&) = delete;
  KeychainStore& operator=(const KeychainStore&) = delete;

  // The process-wide store over the folder named above (the environment is read on first use).
  static KeychainStore& shared();
  // Points the shared store at another folder; tests call it before they use code that reaches
  // the store through shared(). An empty path goes back to the folder from the environment.
  static void setSharedFolderForTesting(const std::filesystem::path& folder);
  // The folder the environment names (see above).
  static std::filesystem::path defaultFolder();

  std::filesystem::path folder() const;

  // errSecSuccess, errSecDuplicateItem, errSecParam (invalid text), errSecAllocate (the store would
  // exceed 64 MiB), errSecNotAvailable (folder or file unusable). Never errSecDecode: a damaged
  // store is set aside (see above).
  OSStatus add(const KeychainItem& item);
  // Sets `changes` on every matching item. errSecItemNotFound when none matches, errSecParam when
  // `changes` is empty, errSecDuplicateItem when an item would take another's identity (nothing
  // is changed then), errSecDecode on a damaged store.
  OSStatus update(const KeychainQuery& query, const KeychainChanges& changes);
  // Copies at most `limit` matching items (attributes and data) into *items, oldest first.
  // errSecItemNotFound (and no items) when none matches, errSecDecode on a damaged store.
  OSStatus copyMatching(const KeychainQuery& query, std::vector<KeychainItem>* items,
                        size_t limit = static_cast<size_t>(-1));
  // Deletes every matching item; errSecItemNotFound when none matches.
  OSStatus remove(const KeychainQuery& query);

  // Whether a damaged store was set aside in this folder: an item not found now may have been lost
  // with it rather than never stored.
  bool holdsDamagedStoreSetAside() const;

  // File names in the folder.
  static constexpr const char* kStoreFileName = "keychain.db";
  static constexpr const char* kKeyFileName = "device.key";
  // The suffix a damaged file is set aside with.
  static constexpr const char* kSetAsideSuffix = ".corrupt";

 private:
  void setFolder(std::filesystem::path folder);

  mutable std::mutex mutex_;
  std::filesystem::path folder_;
};

}  // namespace security
