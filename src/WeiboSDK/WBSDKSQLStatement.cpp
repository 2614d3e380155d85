/*
 * Owns one prepared SQLite statement together with its query text, and finalizes it on
 * destruction.
 */
#include "src/WeiboSDK/WBSDKSQLStatement.h"

#include <sqlite3.h>

#include "platform/base/format.h"

WBSDKSQLStatement::WBSDKSQLStatement(sqlite3_stmt* statement, std::string query)
    : statement_(statement), query_(std::move(query)) {}

WBSDKSQLStatement::~WBSDKSQLStatement() {
  close();
}

int WBSDKSQLStatement::close() {
  if (!statement_) return SQLITE_OK;
  int rc = sqlite3_finalize(statement_);
  // Clearing the pointer makes a later close or the destructor return SQLITE_OK without finalizing
  // twice.
  statement_ = nullptr;
  return rc;
}

int WBSDKSQLStatement::reset() {
  return statement_ ? sqlite3_reset(statement_) : SQLITE_OK;
}

std::string WBSDKSQLStatement::description() const {
  return base::format("%@ %ld hit(s) for query %@", base::format("<WBSDKSQLStatement: %p>", this), useCount_,
                      query_);
}
