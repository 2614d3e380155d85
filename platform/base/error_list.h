#pragma once
// Error codes written once per domain.
//
// A domain's codes are one list: a macro that calls its argument once per code with the enumerator,
// its number and its text, each entry under a comment (in /* */, inside the macro) that says when the
// code is reported. The header that owns the domain makes its enum with LW_ERROR_ENUMERATOR and its
// table of base::ErrorCodeInfo with LW_ERROR_INFO from that one list (see platform/net/errors.h).
//
// The enum and the table (from which the domain's to_string() and its texts come) are both made from
// the list, so a code's name, number and text cannot disagree, nor a name be another code's.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

struct ErrorCodeInfo {
  long code;
  const char* name;  // the enumerator's spelling
  const char* text;  // what the code means, as a sentence
};

// The entry of `code`; null when the table has none.
constexpr const ErrorCodeInfo* findErrorCode(std::span<const ErrorCodeInfo> table, long code) {
  for (const auto& e : table)
    if (e.code == code) return &e;
  return nullptr;
}

// The code named `name`; none when the table has no such name.
constexpr std::optional<long> errorCodeNamed(std::span<const ErrorCodeInfo> table, std::string_view name) {
  for (const auto& e : table)
    if (name == e.name) return e.code;
  return std::nullopt;
}

// The name of `code`, or "<typeName>(<code>)" for a number outside the table.
std::string errorCodeName(std::span<const ErrorCodeInfo> table, long code, std::string_view typeName);

}  // namespace base

#define LW_ERROR_ENUMERATOR(name, value, text) name = value,
#define LW_ERROR_INFO(name, value, text) ::base::ErrorCodeInfo{name, #name, text},
