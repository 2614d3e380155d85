#pragma once
// The Weibo kit's device identifier.
//
// WBSDKSharedUDID is the shared device identifier engine (src/Libs/SharedUDID) under the kit's names:
// user-defaults key "WBSDKSharedUDID", pasteboard type and error domain "org.WBSDKSharedUDID", slots
// "org.WBSDKSharedUDID.slot.0" ... "99". Its behaviour, opt-out included, is the engine's.
//
// WBSDKKeychainUtils is the kit's small generic-password store over the platform keychain (domain
// "WBSDKKeychainUtilsErrorDomain": -2000 for a missing argument, -1999 for an item whose password
// cannot be read, else the keychain's status).
//
// WBSDKHelpers::weibosdk_openUniqueIdentifier is the identifier the kit sends: the keychain item
// (account "kWBSDKKeyChainUDID", service "kWBSDKKeyChainAuthService"), else WBSDKSharedUDID's value,
// which is then stored there; worked out once per process.
//
// Main thread (the engine and the keychain are thread-safe; the process cache is not shared).

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/error_list.h"
#include "src/Libs/SharedUDID/SharedUDIDEngine.h"

class WBSDKSharedUDID {
 public:
  static const SharedUDIDNames& names();
  static std::string value();
  static std::string valueWithError(base::ErrorPtr* error);
  static void setOptOut(bool optOut);
  static std::string _generateFreshSharedUDID() { return SharedUDIDEngine::generateFreshSharedUDID(); }
  static std::shared_ptr<SharedUDIDEngine> engine();
};

inline constexpr const char* kWBSDKKeychainUtilsErrorDomain = "WBSDKKeychainUtilsErrorDomain";
#define LW_WBSDK_KEYCHAIN_ERRORS(X)                                          \
  /* A required argument is missing. */                                      \
  X(kWBSDKKeychainMissingArgument, -2000, "A required argument is missing.") \
  /* The item's attributes exist but its password cannot be read. */         \
  X(kWBSDKKeychainUnreadablePassword, -1999, "The item's password cannot be read.")
enum WBSDKKeychainErrorCode : long { LW_WBSDK_KEYCHAIN_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(WBSDKKeychainErrorCode, kWBSDKKeychainErrorCodes, LW_WBSDK_KEYCHAIN_ERRORS)
LW_ERROR_DOMAIN(kWBSDKKeychainErrorCodes, kWBSDKKeychainUtilsErrorDomain)

class WBSDKKeychainUtils {
 public:
  using Text = std::optional<std::string>;
  // The password, or none: without an error when no item exists.
  static Text getPasswordForUsername(const Text& username, const Text& serviceName, base::ErrorPtr* error);
  // Stores it (an equal stored password, or any with updateExisting false, is left alone).
  static bool storeUsername(const Text& username, const Text& password, const Text& serviceName,
                            bool updateExisting, base::ErrorPtr* error);
  static bool deleteItemForUsername(const Text& username, const Text& serviceName, base::ErrorPtr* error);
};

inline constexpr const char* kWBSDKKeyChainUDIDAccount = "kWBSDKKeyChainUDID";
inline constexpr const char* kWBSDKKeyChainAuthService = "kWBSDKKeyChainAuthService";

namespace WBSDKHelpers {

// Worked out once per process (base::resetSharedInstances forgets it, as a new process would).
std::string weibosdk_openUniqueIdentifier();

}  // namespace WBSDKHelpers
