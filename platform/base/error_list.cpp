/*
 * Keeps a process-wide list of error-code tables filed under domain strings, and turns codes into
 * names. registerErrorDomain appends a table under the mutex; errorDomainTables copies the
 * matching spans out under it, so errorCodeNameInDomain searches them without holding the lock.
 * Only spans are stored, so each filed table must stay alive while it can be looked up.
 */
#include "platform/base/error_list.h"

#include <algorithm>
#include <mutex>
#include <ostream>

namespace base {

namespace {

struct FiledTable {
  std::string domain;
  std::span<const ErrorCodeInfo> table;
};

// Filed while the program starts (header-level initialisers), read by printing tests later.
struct Filing {
  std::mutex mu;
  std::vector<FiledTable> tables;
};

Filing& filing() {
  static Filing* f = new Filing;  // never destroyed: initialisers of any order may file
  return *f;
}

}  // namespace

std::string errorCodeName(std::span<const ErrorCodeInfo> table, long code, std::string_view typeName) {
  if (const auto* e = findErrorCode(table, code)) return e->name;
  // A number outside the table, e.g. 7 with typeName "PACError", gives "PACError(7)".
  return std::string(typeName) + "(" + std::to_string(code) + ")";
}

void printErrorCode(std::span<const ErrorCodeInfo> table, long code, std::string_view typeName,
                    std::ostream* os) {
  *os << errorCodeName(table, code, typeName);
}

bool registerErrorDomain(const char* domain, std::span<const ErrorCodeInfo> table) {
  Filing& f = filing();
  std::lock_guard lock(f.mu);
  // A table counts as already filed only when both the domain text and the table's address match,
  // so two separate tables with equal contents are both kept.
  bool filed = std::any_of(f.tables.begin(), f.tables.end(), [&](const FiledTable& t) {
    return t.domain == domain && t.table.data() == table.data();
  });
  if (!filed) f.tables.push_back({domain, table});
  return true;
}

std::vector<std::span<const ErrorCodeInfo>> errorDomainTables(std::string_view domain) {
  Filing& f = filing();
  std::lock_guard lock(f.mu);
  std::vector<std::span<const ErrorCodeInfo>> out;
  for (const auto& t : f.tables)
    if (t.domain == domain) out.push_back(t.table);
  return out;
}

std::string errorCodeNameInDomain(std::string_view domain, long code) {
  std::string names;
  // Tables are searched in filing order: code 3 named kA in the first table and kB in the second
  // gives "kA or kB".
  for (const auto& table : errorDomainTables(domain)) {
    if (const auto* e = findErrorCode(table, code)) {
      if (!names.empty()) names += " or ";
      names += e->name;
    }
  }
  return names;
}

}  // namespace base
