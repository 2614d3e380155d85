#pragma once
// Error codes written once per domain.
//
// A domain's codes are one list: a macro that calls its argument once per code with the enumerator,
// its number and its text, each entry under a comment (in /* */, inside the macro) that says when the
// code is reported. The header that owns the domain makes everything else from that one list:
//
//   #define LW_PAC_ERRORS(X)   (each line but the last ending in a backslash)
//     /* The helper could not be started. */
//     X(kPACHelperUnavailable, 1, "The proxy script helper is unavailable.")
//     ...
//   enum PACError : long { LW_PAC_ERRORS(LW_ERROR_ENUMERATOR) };   (or `enum class`)
//   LW_ERROR_CODES(PACError, kPACErrorCodes, LW_PAC_ERRORS)
//   LW_ERROR_DOMAIN(kPACErrorCodes, kPACErrorDomain)               (when its errors have a domain)
//
// LW_ERROR_CODES, written in the enum's namespace, makes the table of base::ErrorCodeInfo and, found
// by argument-dependent lookup:
//   errorCodeTable(E)  the table;
//   to_string(E)       the enumerator's spelling, "<E>(<n>)" for a number outside the list;
//   errorCodeText(E)   the code's text ("" outside the list);
//   PrintTo(E, os)     GoogleTest prints the name instead of the number.
// LW_ERROR_DOMAIN files the table under the domain string, so that a base::Error of the domain prints
// its code by name (error.h's PrintTo). One domain may file several tables.
//
// The enum and the table are both made from the list, so a code's name, number and text cannot
// disagree, nor a name be another code's. Every number is written out: callers, stored files and
// peers rely on them.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The text of `code`; "" for a number outside the table.
constexpr const char* errorCodeText(std::span<const ErrorCodeInfo> table, long code) {
  const ErrorCodeInfo* e = findErrorCode(table, code);
  return e ? e->text : "";
}

// Writes errorCodeName(table, code, typeName) to *os (the body of the generated PrintTo).
void printErrorCode(std::span<const ErrorCodeInfo> table, long code, std::string_view typeName,
                    std::ostream* os);

// Files `table` under `domain` (LW_ERROR_DOMAIN does this while the program starts); always true.
bool registerErrorDomain(const char* domain, std::span<const ErrorCodeInfo> table);
// The tables filed under `domain`, in filing order (each once); empty for a domain nobody filed.
std::vector<std::span<const ErrorCodeInfo>> errorDomainTables(std::string_view domain);
// The names `code` has in the tables of `domain`, joined with " or " (several tables of one domain
// may share a number); "" when none has it.
std::string errorCodeNameInDomain(std::string_view domain, long code);

}  // namespace base

#define LW_ERROR_ENUMERATOR(name, value, text) name = value,
#define LW_ERROR_INFO(name, value, text) ::base::ErrorCodeInfo{value, #name, text},

// The table `kTable` of the list `LIST` and the functions above for the code type `Enum`.
#define LW_ERROR_CODES(Enum, kTable, LIST)                                 \
  inline constexpr ::base::ErrorCodeInfo kTable[] = {LIST(LW_ERROR_INFO)}; \
  constexpr std::span<const ::base::ErrorCodeInfo> errorCodeTable(Enum) {  \
    return kTable;                                                         \
  }                                                                        \
  inline std::string to_string(Enum code) {                                \
    return ::base::errorCodeName(kTable, static_cast<long>(code), #Enum);  \
  }                                                                        \
  constexpr const char* errorCodeText(Enum code) {                         \
    return ::base::errorCodeText(kTable, static_cast<long>(code));         \
  }                                                                        \
  inline void PrintTo(Enum code, std::ostream* os) {                       \
    ::base::printErrorCode(kTable, static_cast<long>(code), #Enum, os);    \
  }

// Files the table `kTable` under the domain string `domain`.
#define LW_ERROR_DOMAIN(kTable, domain) \
  [[maybe_unused]] inline const bool kTable##Filed = ::base::registerErrorDomain(domain, kTable);
