#pragma once
// KSKeychain: one-call access to generic-password items by service and account. Each call makes
// a fresh KSKeychainQuery; the forms without an error argument report failure only through their
// result. The app keeps its device UUID and its users' secrets here.
//
// The accessibility type is process-wide (none by default, and then no accessibility attribute is
// stored; a restart of the app, base::resetSharedInstances, forgets it); it may be read and set from
// any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/Libs/KSKeychain/KSKeychainQuery.h"

class KSKeychain {
 public:
  // The item's text; none when there is no such item, it is empty or the keychain fails.
  static std::optional<std::string> passwordForService(std::string_view service, std::string_view account,
                                                       base::ErrorPtr* error = nullptr);
  // Stores or replaces the item.
  static bool setPassword(std::string_view password, std::string_view service, std::string_view account,
                          base::ErrorPtr* error = nullptr);
  static bool deletePasswordForService(std::string_view service, std::string_view account,
                                       base::ErrorPtr* error = nullptr);
  // Attribute dictionaries of the service's items / of every item; null when there are none.
  static std::shared_ptr<base::Array> accountsForService(std::string_view service);
  static std::shared_ptr<base::Array> allAccounts();

  static std::optional<std::string> accessibilityType();
  static void setAccessibilityType(std::optional<std::string> type);
};
