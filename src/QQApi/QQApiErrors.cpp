/*
 * Makes kit errors; an empty description takes the code's text.
 */
#include "src/QQApi/QQApiErrors.h"

base::ErrorPtr qqApiError(QQApiErrorCode code, std::string description) {
  if (description.empty()) description = errorCodeText(code);
  return base::Error::make(kQQApiErrorDomain, code, std::move(description));
}
