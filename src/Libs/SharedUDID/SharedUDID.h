#pragma once
// SharedUDID: the shared device identifier under its own names (user-defaults key "SharedUDID",
// pasteboard type and error domain "org.SharedUDID", slots "org.SharedUDID.slot.0" … "99").
// See SharedUDIDEngine.h for the protocol. Class methods only; one process-wide cache.

#include <memory>
#include <string>

#include "platform/base/error.h"
#include "src/Libs/SharedUDID/SharedUDIDEngine.h"

class SharedUDID {
 public:
  static const SharedUDIDNames& names();
  static std::string value();
  static std::string valueWithError(base::ErrorPtr* error);
  static void setOptOut(bool optOut);
  static std::string _generateFreshSharedUDID() { return SharedUDIDEngine::generateFreshSharedUDID(); }
  static std::shared_ptr<SharedUDIDEngine> engine();
};
