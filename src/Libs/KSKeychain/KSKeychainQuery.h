#pragma once
// KSKeychainQuery: one generic-password keychain item, named by service and account, that can be
// saved, fetched, listed and deleted. KSKeychain (KSKeychain.h) makes one per call.
//
// The items live in the process's keychain store (security::KeychainStore::shared()), which keeps
// them outside the app's data so that they survive a reinstall.
//
// Errors are base::Errors of the domain kKSKeychainErrorDomain whose code is the store's status
// (security::errSec...) or KSKeychainErrorBadArguments, and whose localized description is the
// code's name ("errSecItemNotFound", "KSKeychainErrorBadArguments", ...).
//
// A query is a plain value used by one thread at a time; the store serialises the operations.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "platform/base/error_list.h"
#include "platform/base/value.h"
#include "platform/security/keychain_store.h"

inline constexpr const char* kKSKeychainErrorDomain = "com.lingwifi.kskeychain";

// The wrapper's own code; the other codes of the domain are the store's (security::KeychainStatus).
#define KS_KEYCHAIN_ERRORS(X)                                     \
  /* The service, the account or the password data is missing. */ \
  X(KSKeychainErrorBadArguments, -1001, "The service, account or password is missing.")
enum KSKeychainError : long { KS_KEYCHAIN_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(KSKeychainError, kKSKeychainErrorCodes, KS_KEYCHAIN_ERRORS)
LW_ERROR_DOMAIN(kKSKeychainErrorCodes, kKSKeychainErrorDomain)
// The store's statuses, reported in the same domain.
inline constexpr const auto& kKSKeychainStatusCodes = security::kKeychainStatusCodes;
LW_ERROR_DOMAIN(kKSKeychainStatusCodes, kKSKeychainErrorDomain)

// Keys of the attribute dictionaries that fetchAll() answers.
inline constexpr const char* kKSKeychainServiceKey = "service";
inline constexpr const char* kKSKeychainAccountKey = "account";
inline constexpr const char* kKSKeychainLabelKey = "label";
inline constexpr const char* kKSKeychainAccessGroupKey = "accessGroup";
inline constexpr const char* kKSKeychainSynchronizableKey = "synchronizable";
inline constexpr const char* kKSKeychainCreatedAtKey = "creationDate";         // a date
inline constexpr const char* kKSKeychainLastModifiedKey = "modificationDate";  // a date

enum KSKeychainQuerySynchronizationMode : unsigned {
  KSKeychainQuerySynchronizationModeAny = 0,
  KSKeychainQuerySynchronizationModeNo = 1,
  KSKeychainQuerySynchronizationModeYes = 2,
};

class KSKeychainQuery {
 public:
  const std::optional<std::string>& account() const { return account_; }
  void setAccount(std::optional<std::string> v) { account_ = std::move(v); }
  const std::optional<std::string>& service() const { return service_; }
  void setService(std::optional<std::string> v) { service_ = std::move(v); }
  const std::optional<std::string>& label() const { return label_; }
  void setLabel(std::optional<std::string> v) { label_ = std::move(v); }
  const std::optional<std::string>& accessGroup() const { return accessGroup_; }
  void setAccessGroup(std::optional<std::string> v) { accessGroup_ = std::move(v); }
  const std::optional<base::Data>& passwordData() const { return passwordData_; }
  void setPasswordData(std::optional<base::Data> v) { passwordData_ = std::move(v); }
  KSKeychainQuerySynchronizationMode synchronizationMode() const { return synchronizationMode_; }
  void setSynchronizationMode(KSKeychainQuerySynchronizationMode m) { synchronizationMode_ = m; }

  // The data read as UTF-8 text; none when there is no data or it is empty. Setting none clears
  // the data.
  std::optional<std::string> password() const;
  void setPassword(const std::optional<std::string>& password);
  // The data read as a keyed archive; nil when there is no data, it is empty or not an archive.
  // Setting archives the value (nil, or a value that cannot be archived, clears the data).
  base::Value passwordObject() const;
  void setPasswordObject(const base::Value& object);

  // Stores the item (service, account and password data required) with its label and KSKeychain's
  // accessibility type when set. An existing item is replaced in one write (its data, and its label
  // and accessibility where set), so a failed save leaves it as it was; otherwise the item is added.
  bool save(base::ErrorPtr* error = nullptr);
  // Deletes the item (service and account required).
  bool deleteItem(base::ErrorPtr* error = nullptr);
  // Reads the item's data into passwordData (service and account required). On failure the data
  // is cleared and the answer is false, with or without an error argument.
  bool fetch(base::ErrorPtr* error = nullptr);
  // The attribute dictionaries (keys above) of every item matching the service and account that
  // are set; null on failure (errSecItemNotFound when nothing matches).
  std::shared_ptr<base::Array> fetchAll(base::ErrorPtr* error = nullptr);

  // The store query the operations use: service, account and access group when set, and the
  // synchronizable choice of synchronizationMode when synchronization is available.
  security::KeychainQuery query() const;

  // Always available here: the store keeps the attribute.
  static bool isSynchronizationAvailable() { return true; }
  // Null for 0; otherwise an error with the code's name as its description.
  static base::ErrorPtr errorWithCode(long code);

 private:
  std::optional<std::string> account_;
  std::optional<std::string> service_;
  std::optional<std::string> label_;
  std::optional<std::string> accessGroup_;
  std::optional<base::Data> passwordData_;
  KSKeychainQuerySynchronizationMode synchronizationMode_ = KSKeychainQuerySynchronizationModeAny;
};
