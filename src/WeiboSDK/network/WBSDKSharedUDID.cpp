/*
 * Binds the shared identifier engine to the kit's names, implements the keychain password store,
 * and works out the identifier the kit sends. WBSDKSharedUDID forwards each call to one
 * process-wide engine, built on first use from names(). weibosdk_openUniqueIdentifier reads the
 * keychain item through WBSDKKeychainUtils, falls back to the engine's value, writes the result
 * back and caches it for the process.
 */
#include "src/WeiboSDK/network/WBSDKSharedUDID.h"

#include <vector>

#include "platform/base/shared_instance.h"
#include "platform/security/keychain_store.h"

const SharedUDIDNames& WBSDKSharedUDID::names() {
  // The names are allocated once and never destroyed, so the returned reference stays valid even
  // during static destruction.
  static const auto& n =
      *new const SharedUDIDNames{"WBSDKSharedUDID", "org.WBSDKSharedUDID", "org.WBSDKSharedUDID.slot."};
  return n;
}

namespace {
// Process-wide with its cached answer, which a new process computes again.
constinit base::SharedInstance<SharedUDIDEngine> gEngine;
}  // namespace

std::shared_ptr<SharedUDIDEngine> WBSDKSharedUDID::engine() {
  // The first call builds the engine with the kit's names. Every later call gets the same engine.
  return gEngine.get([] { return std::make_shared<SharedUDIDEngine>(names()); });
}

std::string WBSDKSharedUDID::value() {
  return engine()->value();
}

std::string WBSDKSharedUDID::valueWithError(base::ErrorPtr* error) {
  return engine()->valueWithError(error);
}

void WBSDKSharedUDID::setOptOut(bool optOut) {
  engine()->setOptOut(optOut);
}

namespace {

base::ErrorPtr keychainError(long code) {
  // Only the kit's two codes carry a message text. Keychain statuses get just the domain and the
  // code.
  if (code == kWBSDKKeychainMissingArgument || code == kWBSDKKeychainUnreadablePassword)
    return base::Error::make(kWBSDKKeychainUtilsErrorDomain, code,
                             errorCodeText(static_cast<WBSDKKeychainErrorCode>(code)));
  return base::Error::make(kWBSDKKeychainUtilsErrorDomain, code);
}

// Always returns false, so callers can write "return failWith(...)" or "status == success ||
// failWith(...)".
bool failWith(base::ErrorPtr* error, long code) {
  if (error) *error = keychainError(code);
  return false;
}

}  // namespace

WBSDKKeychainUtils::Text WBSDKKeychainUtils::getPasswordForUsername(const Text& username,
                                                                    const Text& serviceName,
                                                                    base::ErrorPtr* error) {
  // The error is cleared first, so a caller sees none on success and when no item exists.
  if (error) *error = nullptr;
  if (!username || !serviceName) {
    failWith(error, kWBSDKKeychainMissingArgument);
    return std::nullopt;
  }
  std::vector<security::KeychainItem> items;
  security::OSStatus status =
      security::KeychainStore::shared().copyMatching({*serviceName, *username, std::nullopt}, &items, 1);
  // A missing item is not an error: the result is none and the error stays cleared.
  if (status == security::errSecItemNotFound) return std::nullopt;
  if (status != security::errSecSuccess) {
    failWith(error, status);
    return std::nullopt;
  }
  // Success with no item copied is reported as an unreadable password.
  if (items.empty()) {
    failWith(error, kWBSDKKeychainUnreadablePassword);
    return std::nullopt;
  }
  return items.front().data;
}

bool WBSDKKeychainUtils::storeUsername(const Text& username, const Text& password, const Text& serviceName,
                                       bool updateExisting, base::ErrorPtr* error) {
  if (error) *error = nullptr;
  if (!username || !password || !serviceName) return failWith(error, kWBSDKKeychainMissingArgument);
  base::ErrorPtr readError;
  Text existing = getPasswordForUsername(username, serviceName, &readError);
  // An item whose password cannot be read is deleted first. In that case existing is none, so the
  // add branch below recreates the item.
  if (readError && readError->code() == kWBSDKKeychainUnreadablePassword) {
    if (!deleteItemForUsername(username, serviceName, error)) return false;
  } else if (readError) {
    if (error) *error = readError;
    return false;
  }
  auto& store = security::KeychainStore::shared();
  security::OSStatus status = security::errSecSuccess;
  if (existing) {
    // An equal stored password, or any stored password when updateExisting is false, returns true
    // without writing.
    if (*existing == *password || !updateExisting) return true;
    security::KeychainChanges changes;
    changes.data = *password;
    status = store.update({*serviceName, *username, std::nullopt}, changes);
  } else {
    security::KeychainItem item;
    item.service = *serviceName;
    item.account = *username;
    // New items take the service name as their label.
    item.label = *serviceName;
    item.data = *password;
    status = store.add(item);
  }
  // The update status and the add status both end up here, and any status other than success
  // becomes the error.
  return status == security::errSecSuccess || failWith(error, status);
}

bool WBSDKKeychainUtils::deleteItemForUsername(const Text& username, const Text& serviceName,
                                               base::ErrorPtr* error) {
  if (error) *error = nullptr;
  if (!username || !serviceName) return failWith(error, kWBSDKKeychainMissingArgument);
  security::OSStatus status =
      security::KeychainStore::shared().remove({*serviceName, *username, std::nullopt});
  return status == security::errSecSuccess || failWith(error, status);
}

namespace WBSDKHelpers {
namespace {

// Read (or made and stored) once per process.
constinit base::SharedInstance<const std::string> gIdentifier;

}  // namespace

std::string weibosdk_openUniqueIdentifier() {
  return *gIdentifier.get([] {
    // With null error pointers, a failed read falls back to the engine's value and a failed store
    // is ignored. The identifier is still returned and cached.
    auto stored = WBSDKKeychainUtils::getPasswordForUsername(kWBSDKKeyChainUDIDAccount,
                                                             kWBSDKKeyChainAuthService, nullptr);
    std::string identifier = stored ? *stored : WBSDKSharedUDID::value();
    (void)WBSDKKeychainUtils::storeUsername(kWBSDKKeyChainUDIDAccount, identifier, kWBSDKKeyChainAuthService,
                                            true, nullptr);
    return std::make_shared<const std::string>(std::move(identifier));
  });
}

}  // namespace WBSDKHelpers
