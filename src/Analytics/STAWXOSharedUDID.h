#pragma once
// STAWXOSharedUDID: the analytics module's own copy of the shared device identifier, under the same
// names as SharedUDID (so it reads and writes the same defaults and pasteboard slots and yields the
// same identifier), with a process-wide cache of its own.
//
// STAWXOKeyChain: one archived value per service name in the keychain (generic password, service and
// account both the name, accessible after first unlock). Fire-and-forget saves and deletes; a load
// gives nil for a missing item or data that does not unarchive.

#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "src/Libs/SharedUDID/SharedUDIDEngine.h"

class STAWXOSharedUDID {
 public:
  static std::string value();
  static std::string valueWithError(base::ErrorPtr* error);
  static void setOptOut(bool optOut);
  static std::string _generateFreshSharedUDID() { return SharedUDIDEngine::generateFreshSharedUDID(); }
  static std::shared_ptr<SharedUDIDEngine> engine();
};

class STAWXOKeyChain {
 public:
  static constexpr const char* kAccessibleAfterFirstUnlock = "kSecAttrAccessibleAfterFirstUnlock";
  static void save(const std::string& service, const base::Value& object);
  static base::Value load(const std::string& service);
  static void deleteItem(const std::string& service);
};
