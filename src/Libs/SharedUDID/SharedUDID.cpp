/*
 * Class-method front for one process-wide SharedUDIDEngine built from these names; every call is
 * forwarded to that engine.
 */
#include "src/Libs/SharedUDID/SharedUDID.h"

#include "platform/base/shared_instance.h"

const SharedUDIDNames& SharedUDID::names() {
  // Allocated once and never destroyed, so the reference stays valid through static destruction.
  static const auto& n = *new const SharedUDIDNames{"SharedUDID", "org.SharedUDID", "org.SharedUDID.slot."};
  return n;
}

namespace {
// Process-wide with its cached answer, which a new process computes again.
constinit base::SharedInstance<SharedUDIDEngine> gEngine;
}  // namespace

std::shared_ptr<SharedUDIDEngine> SharedUDID::engine() {
  // Made on first use.
  return gEngine.get([] { return std::make_shared<SharedUDIDEngine>(names()); });
}

std::string SharedUDID::value() {
  return engine()->value();
}

std::string SharedUDID::valueWithError(base::ErrorPtr* error) {
  return engine()->valueWithError(error);
}

void SharedUDID::setOptOut(bool optOut) {
  engine()->setOptOut(optOut);
}
