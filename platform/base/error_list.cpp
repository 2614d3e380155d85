#include "platform/base/error_list.h"

namespace base {

std::string errorCodeName(std::span<const ErrorCodeInfo> table, long code, std::string_view typeName) {
  if (const auto* e = findErrorCode(table, code)) return e->name;
  return std::string(typeName) + "(" + std::to_string(code) + ")";
}

}  // namespace base
