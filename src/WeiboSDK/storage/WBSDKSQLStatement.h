#pragma once
// WBSDKSQLStatement: one prepared SQLite statement, owned: finalized by close() or when the object
// goes. A connection with statement caching keeps one per exact query text and resets it for reuse.
// Used on its connection's thread or queue only.

#include <string>

#include "platform/base/sqlite_statement.h"

struct sqlite3_stmt;

class WBSDKSQLStatement {
 public:
  WBSDKSQLStatement(base::sqlite::Statement statement, std::string query);
  ~WBSDKSQLStatement();
  WBSDKSQLStatement(const WBSDKSQLStatement&) = delete;
  WBSDKSQLStatement& operator=(const WBSDKSQLStatement&) = delete;

  // Finalizes the handle (once) and forgets it; SQLite's answer, 0 when there was none.
  int close();
  // Back to before the first step; SQLite's answer.
  int reset();

  sqlite3_stmt* statement() const { return statement_.handle(); }
  const std::string& query() const { return query_; }
  void setQuery(std::string query) { query_ = std::move(query); }
  long useCount() const { return useCount_; }
  void setUseCount(long count) { useCount_ = count; }
  // Whether an open result set is stepping it: a cached statement in use is not handed out again.
  bool inUse() const { return inUse_; }
  void setInUse(bool value) { inUse_ = value; }
  // "<WBSDKSQLStatement: 0x…> N hit(s) for query …"
  std::string description() const;

 private:
  base::sqlite::Statement statement_;
  std::string query_;
  long useCount_ = 0;
  bool inUse_ = false;
};
