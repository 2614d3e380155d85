#include "src/Libs/SharedUDID/SharedUDID.h"

const SharedUDIDNames& SharedUDID::names() {
  static const SharedUDIDNames n{"SharedUDID", "org.SharedUDID", "org.SharedUDID.slot."};
  return n;
}

SharedUDIDEngine& SharedUDID::engine() {
  static SharedUDIDEngine& e = *new SharedUDIDEngine(names());
  return e;
}

std::string SharedUDID::value() {
  return engine().value();
}

std::string SharedUDID::valueWithError(base::ErrorPtr* error) {
  return engine().valueWithError(error);
}

void SharedUDID::setOptOut(bool optOut) {
  engine().setOptOut(optOut);
}
