#pragma once
// The errors of the QQ messaging kit's internals, in the domain "QQApiErrorDomain". The public calls
// keep the kit's integer answers (0 done, -1 no pasteboard); these say why inside.

#include <string>

#include "platform/base/error.h"
#include "platform/base/error_list.h"

inline constexpr const char* kQQApiErrorDomain = "QQApiErrorDomain";

#define LW_QQAPI_ERRORS(X)                                                                   \
  /* Nothing was stored under the pasteboard's type. */                                      \
  X(kQQApiNoData, 1, "The pasteboard holds no data of the kit.")                             \
  /* The bytes are larger than the kit reads from another app. */                            \
  X(kQQApiArchiveTooLarge, 2, "The archive is larger than the kit reads.")                   \
  /* No keyed archive, one naming a class the kit does not read, or one nesting too deep. */ \
  X(kQQApiArchiveUnreadable, 3, "The archive cannot be read.")                               \
  /* The archive reads, but its root is not what the caller asked for. */                    \
  X(kQQApiArchiveWrongKind, 4, "The archive holds something else.")                          \
  /* The value holds something that cannot be archived. */                                   \
  X(kQQApiArchiveFailed, 5, "The value cannot be archived.")
enum QQApiErrorCode : long { LW_QQAPI_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(QQApiErrorCode, kQQApiErrorCodes, LW_QQAPI_ERRORS)
LW_ERROR_DOMAIN(kQQApiErrorCodes, kQQApiErrorDomain)
// An error of the domain; the code's text when no description is given.
base::ErrorPtr qqApiError(QQApiErrorCode code, std::string description = {});
