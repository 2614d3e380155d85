#include "src/QQApi/QQApiErrors.h"

const char* to_string(QQApiErrorCode code) {
  const auto* e = base::findErrorCode(kQQApiErrorCodes, code);
  return e ? e->name : "?";
}

base::ErrorPtr qqApiError(QQApiErrorCode code, std::string description) {
  if (description.empty()) {
    if (const auto* e = base::findErrorCode(kQQApiErrorCodes, code)) description = e->text;
  }
  return base::Error::make(kQQApiErrorDomain, code, std::move(description));
}
