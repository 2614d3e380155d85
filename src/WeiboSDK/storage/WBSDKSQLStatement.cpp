#include "src/WeiboSDK/storage/WBSDKSQLStatement.h"

#include <sqlite3.h>

#include "platform/base/format.h"

WBSDKSQLStatement::WBSDKSQLStatement(base::sqlite::Statement statement, std::string query)
    : statement_(std::move(statement)), query_(std::move(query)) {}

WBSDKSQLStatement::~WBSDKSQLStatement() = default;

int WBSDKSQLStatement::close() {
  return statement_.finalize();
}

int WBSDKSQLStatement::reset() {
  // Only back to the start: the values stay bound (the connection binds every parameter anew).
  return statement_ ? sqlite3_reset(statement_.handle()) : SQLITE_OK;
}

std::string WBSDKSQLStatement::description() const {
  return base::format("%@ %ld hit(s) for query %@", base::format("<WBSDKSQLStatement: %p>", this), useCount_,
                      query_);
}
