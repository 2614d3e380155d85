#pragma once
// WBSDKSQLDatabase: one SQLite 3 connection of the kit, with its statements run through a small
// object layer: updates and queries with values bound by their type, transactions and save points,
// an optional statement cache, busy retry, and the last error.
//
//   auto db = WBSDKSQLDatabase::databaseWithPath(path);
//   db->open();
//   db->executeUpdate("insert into t (a, b) values (?, ?)", "text", 42);
//   for (auto rs = db->executeQuery("select a from t where b > ?", 1); rs && rs->next();)
//   rs->stringForColumn("a");
//
// Binding by value type (parameters count from 1): nil and null → NULL; data → blob; date → double
// seconds since 1970; bool → 1 or 0; signed integers → 64-bit; unsigned → the same 64 bits; float and
// double → double; a string → text; anything else → the text of its description. Texts and blobs
// are bound as copies, so a value may go before its statement runs. Values reach SQL only as bound
// parameters.
//
// Nothing throws: a failure answers false or null and writes a log line (in debug mode); the SQLite
// code and message stay readable through lastErrorCode / lastErrorMessage / lastError until the
// next statement. A busy or locked database is retried every 20 microseconds, without limit while
// busyRetryTimeout is 0, else up to that many waits.
//
// Threads: one connection serves one statement at a time; a second execute that starts while one
// runs is refused ("currently in use"). The flag is no lock: a connection belongs to the thread or
// serial queue that first uses it, and debug builds stop a use from anywhere else. Whoever hands it
// to another thread or queue detaches it first (detachFromSequence: WBSDKSQLDatabaseQueue,
// WBSDKSQLDatabasePool and the statistics database do). SQLite itself must be a thread-safe build.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/error.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/value.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_mutex;
struct sqlite3_stmt;
struct sqlite3_value;
class WBSDKSQLResultSet;
class WBSDKSQLStatement;

inline constexpr const char* kWBSDKSQLDatabaseErrorDomain = "WBSDKSQLDatabase";

class WBSDKSQLDatabase : public std::enable_shared_from_this<WBSDKSQLDatabase> {
 public:
  using Args = std::vector<base::Value>;

  // No path: an in-memory database.
  static std::shared_ptr<WBSDKSQLDatabase> databaseWithPath(std::optional<std::string> path);
  explicit WBSDKSQLDatabase(std::optional<std::string> path);
  ~WBSDKSQLDatabase();
  WBSDKSQLDatabase(const WBSDKSQLDatabase&) = delete;
  WBSDKSQLDatabase& operator=(const WBSDKSQLDatabase&) = delete;

  const std::optional<std::string>& databasePath() const { return databasePath_; }
  sqlite3* sqliteHandle() const { return db_; }

  // True at once when open; else opens the path (creating the file), logging "error opening!: %d".
  bool open();
  bool openWithFlags(int flags);
  // Clears the cache and open result sets, then closes (retrying while busy); true when closed.
  bool close();
  bool isOpen() const { return db_ != nullptr; }
  // Hands the connection over: the next thread or serial queue that uses it owns it.
  void detachFromSequence();

  // ---- Updates
  template <class... A>
  bool executeUpdate(std::string_view sql, const A&... args) {
    return executeUpdateWithArgumentsInArray(sql, Args{base::Value(args)...});
  }
  bool executeUpdateWithArgumentsInArray(std::string_view sql, const Args& args);
  // Binds each key's value to the parameter named ":" + key.
  bool executeUpdateWithParameterDictionary(std::string_view sql, const base::Dictionary& params);
  // The form every update goes through: an error slot (filled on a preparation failure), and the
  // values from an array or by name from a dictionary (neither: no values).
  bool executeUpdateError(std::string_view sql, base::ErrorPtr* error, const Args* array,
                          const base::Dictionary* dict);

  // ---- Queries: a result set, nothing stepped yet; null on failure.
  template <class... A>
  std::shared_ptr<WBSDKSQLResultSet> executeQuery(std::string_view sql, const A&... args) {
    return executeQueryWithArgumentsInArray(sql, Args{base::Value(args)...});
  }
  std::shared_ptr<WBSDKSQLResultSet> executeQueryWithArgumentsInArray(std::string_view sql, const Args& args);
  std::shared_ptr<WBSDKSQLResultSet> executeQueryWithParameterDictionary(std::string_view sql,
                                                                         const base::Dictionary& params);
  std::shared_ptr<WBSDKSQLResultSet> executeQueryWithArgumentsInArrayOrDictionary(
      std::string_view sql, const Args* array, const base::Dictionary* dict);

  // ---- printf-style forms: each conversion of the format becomes a "?" bound to its argument, read
  // as the conversion says (extractSQL); the format's text itself never carries a value.
  template <class... A>
  bool executeUpdateWithFormat(std::string_view format, const A&... args) {
    Args values;
    auto sql = extractSQL(format, Args{base::Value(args)...}, &values);
    return sql && executeUpdateWithArgumentsInArray(*sql, values);
  }
  template <class... A>
  std::shared_ptr<WBSDKSQLResultSet> executeQueryWithFormat(std::string_view format, const A&... args) {
    Args values;
    auto sql = extractSQL(format, Args{base::Value(args)...}, &values);
    return sql ? executeQueryWithArgumentsInArray(*sql, values) : nullptr;
  }
  // The statement text of a format and the values to bind. Conversions: %@ a value as it is, %c a
  // one-character text (a number gives its character), %s text, %d %D %i int, %u %U unsigned int,
  // %hi short, %hu unsigned short, %qi %lld long long, %qu %llu unsigned long long, %f double,
  // %g float, %ld long, %lu unsigned long; "%%" is one percent sign; any other "%" stays as it is.
  // None (and a log line) when the conversions and the arguments differ in number.
  static std::optional<std::string> extractSQL(std::string_view format, const Args& arguments, Args* values);

  // ---- Transactions and save points
  bool beginTransaction();          // "begin exclusive transaction"
  bool beginDeferredTransaction();  // "begin deferred transaction"
  bool commit();
  bool rollback();
  // Whether a transaction is open, as SQLite itself tells (its autocommit flag is off): a commit that
  // fails on a full disk, say, may have rolled the transaction back already, or left it open.
  bool inTransaction() const;
  // Begins a transaction (exclusive, or deferred) and runs `block` in it, then commits, or rolls back
  // when the block sets its flag. Within a transaction already open (a nested call) the block runs in
  // a save point of it instead, released or rolled back to, so the outer one is never ended here;
  // true then when the save point was released. The block runs even when the begin fails; the call
  // then ends nothing and answers false. A block that throws is rolled back and its exception goes
  // on to the caller. A commit that fails and leaves the transaction open is rolled back, so no
  // transaction begun here outlives the call. True when committed.
  bool runInTransaction(bool deferred, const std::function<void(bool& rollback)>& block);
  // Marks, for its scope, a block that runs in a transaction (or a save point) begun for it. While
  // one is open, a statement runs only while that transaction stands: once SQLite has ended it under
  // the block (a full disk, an I/O error), every further statement, the block's commit or release
  // included, is refused with SQLITE_ABORT, so nothing of the block is stored and the call that ran
  // it fails. runInTransaction and the save points open one; so does any other road that runs a
  // block in a transaction it began. Made after the begin succeeded, on the connection's sequence.
  class BlockScope {
   public:
    explicit BlockScope(WBSDKSQLDatabase& db) : db_(db) { ++db_.openBlocks_; }
    ~BlockScope() { --db_.openBlocks_; }
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;

   private:
    WBSDKSQLDatabase& db_;
  };
  bool startSavePointWithName(const std::string& name, base::ErrorPtr* error = nullptr);
  bool releaseSavePointWithName(const std::string& name, base::ErrorPtr* error = nullptr);
  bool rollbackToSavePointWithName(const std::string& name, base::ErrorPtr* error = nullptr);
  // Ends a save point a block ran in: rolls back to it when asked, then releases it, so no
  // transaction stays open on the connection either way. The first failure goes to *error.
  bool endSavePointWithName(const std::string& name, bool rollback, base::ErrorPtr* error = nullptr);
  // Runs `block` inside save point "dbSavePoint<n>"; rolls back to it when the block sets its flag,
  // and releases it either way.
  // The error of the failed step, or null.
  base::ErrorPtr inSavePoint(const std::function<void(bool& rollback)>& block);
  // The same under the given name. A block that throws is rolled back to the save point, which is
  // released, and its exception goes on to the caller. A save point that opened the transaction and
  // cannot be released (a full disk) leaves no transaction open either.
  base::ErrorPtr inSavePointNamed(const std::string& name, const std::function<void(bool& rollback)>& block);

  // ---- Errors and results of the last statement
  std::string lastErrorMessage() const;
  int lastErrorCode() const;
  bool hadError() const;
  base::ErrorPtr lastError() const;
  base::ErrorPtr errorWithMessage(const std::string& message) const;
  int64_t lastInsertRowId();
  int changes();

  // ---- Flags
  bool logsErrors = false;
  bool crashOnErrors = false;
  bool traceExecution = false;
  bool checkedOut = false;  // callers' bookkeeping only
  // Waits of 20 microseconds allowed on a busy or locked database; 0: no limit.
  int32_t busyRetryTimeout = 0;
  bool isExecutingStatement() const { return inUse_; }

  // Holds the connection's own SQLite lock for a scope (nothing on a connection opened without
  // one), so that a run of calls into the connection, such as reading a result set's rows column by
  // column, takes that lock once instead of at every call. On the connection's thread or queue only,
  // never around a wait for another thread, and never around closing the connection.
  class ConnectionLock {
   public:
    explicit ConnectionLock(const WBSDKSQLDatabase& db);
    ~ConnectionLock();
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

   private:
    sqlite3_mutex* mutex_;
  };

  // ---- Statement cache
  bool shouldCacheStatements() const { return shouldCache_; }
  void setShouldCacheStatements(bool value);
  std::shared_ptr<WBSDKSQLStatement> cachedStatementForQuery(const std::string& query) const;
  void setCachedStatement(const std::shared_ptr<WBSDKSQLStatement>& statement, const std::string& query);
  void clearCachedStatements();

  // ---- Result sets
  bool hasOpenResultSets() const { return !openResultSets_.empty(); }
  void closeOpenResultSets();
  void resultSetDidClose(WBSDKSQLResultSet* resultSet);

  // ---- Others
  bool goodConnection();
  bool databaseExists();
  static std::string sqliteLibVersion();
  static bool isSQLiteThreadSafe();
  bool setKey(std::string_view) { return false; }  // no encryption
  bool rekey(std::string_view) { return false; }
  // Logs that a statement is running on the connection ("currently in use").
  void warnInUse() const;
  // Registers a UTF-8 SQL function of up to `maximumArguments` arguments (-1: any number) whose
  // calls run the block with SQLite's context and argument values; the connection holds the block
  // until it is released. False when the connection is not open or SQLite refuses.
  using FunctionBlock = std::function<void(sqlite3_context* context, int argc, sqlite3_value** argv)>;
  bool makeFunctionNamed(const std::string& name, int maximumArguments, FunctionBlock block);

  // ---- Additions: run a query, step once, answer column 0 of that row, close.
  template <class... A>
  std::optional<std::string> stringForQuery(std::string_view sql, const A&... args);
  template <class... A>
  int intForQuery(std::string_view sql, const A&... args);
  template <class... A>
  int64_t longForQuery(std::string_view sql, const A&... args);
  template <class... A>
  bool boolForQuery(std::string_view sql, const A&... args) {
    return longForQuery(sql, args...) != 0;
  }
  template <class... A>
  double doubleForQuery(std::string_view sql, const A&... args);
  template <class... A>
  std::optional<base::Data> dataForQuery(std::string_view sql, const A&... args);
  template <class... A>
  std::optional<double> dateForQuery(std::string_view sql, const A&... args);
  // The first row as texts by lower-cased column name (NULL columns left out); null without a row.
  template <class... A>
  std::shared_ptr<base::Dictionary> stringDictForQuery(std::string_view sql, const A&... args) {
    return stringDictForQueryWithArgumentsInArray(sql, Args{base::Value(args)...});
  }
  std::shared_ptr<base::Dictionary> stringDictForQueryWithArgumentsInArray(std::string_view sql,
                                                                           const Args& args);
  bool tableExists(const std::string& tableName);
  // "PRAGMA table_info('<name>')": the names are bound nowhere, so only the caller's own table names.
  std::shared_ptr<WBSDKSQLResultSet> getTableSchema(const std::string& tableName);
  std::shared_ptr<WBSDKSQLResultSet> getSchema();
  bool columnExists(const std::string& tableName, const std::string& columnName);
  // Prepares and finalizes only.
  bool validateSQL(std::string_view sql, base::ErrorPtr* error);

 private:
  friend class WBSDKSQLResultSet;
  bool guard();
  bool closeConnection();
  // Prepares with busy retry; null (and logs) on failure. `method` names the caller in the busy line.
  std::shared_ptr<WBSDKSQLStatement> prepare(std::string_view sql, const char* method, base::ErrorPtr* error,
                                             bool* busy);
  bool bind(sqlite3_stmt* statement, std::string_view sql, const Args* array, const base::Dictionary* dict,
            const char* kind);
  void bindObject(const base::Value& value, int column, sqlite3_stmt* statement);
  // Sleeps one busy wait; false once the limit is passed.
  bool busyWait(int& waits) const;
  template <class F>
  auto firstColumn(std::string_view sql, const Args& args, F&& read)
      -> decltype(read(std::declval<WBSDKSQLResultSet&>()));

  std::optional<std::string> databasePath_;
  sqlite3* db_ = nullptr;
  bool inUse_ = false;
  // Blocks (BlockScope) open on this connection; a statement is refused while one is and its
  // transaction has ended.
  int openBlocks_ = 0;
  bool refusedOutsideBlock(std::string_view sql, base::ErrorPtr* error);
  bool shouldCache_ = false;
  std::map<std::string, std::shared_ptr<WBSDKSQLStatement>> cachedStatements_;
  std::set<WBSDKSQLResultSet*> openResultSets_;  // not owned: each result set removes itself
  std::vector<std::shared_ptr<FunctionBlock>> openFunctions_;
  LW_SEQUENCE_CHECKER(sequence_);
};

#include "src/WeiboSDK/storage/WBSDKSQLResultSet.h"

template <class F>
auto WBSDKSQLDatabase::firstColumn(std::string_view sql, const Args& args, F&& read)
    -> decltype(read(std::declval<WBSDKSQLResultSet&>())) {
  auto rs = executeQueryWithArgumentsInArray(sql, args);
  if (!rs || !rs->next()) {
    if (rs) rs->close();
    return {};
  }
  auto value = read(*rs);
  rs->close();
  return value;
}

template <class... A>
std::optional<std::string> WBSDKSQLDatabase::stringForQuery(std::string_view sql, const A&... args) {
  return firstColumn(sql, Args{base::Value(args)...},
                     [](WBSDKSQLResultSet& rs) { return rs.stringForColumnIndex(0); });
}
template <class... A>
int WBSDKSQLDatabase::intForQuery(std::string_view sql, const A&... args) {
  return firstColumn(sql, Args{base::Value(args)...},
                     [](WBSDKSQLResultSet& rs) { return rs.intForColumnIndex(0); });
}
template <class... A>
int64_t WBSDKSQLDatabase::longForQuery(std::string_view sql, const A&... args) {
  return firstColumn(sql, Args{base::Value(args)...},
                     [](WBSDKSQLResultSet& rs) { return rs.longLongIntForColumnIndex(0); });
}
template <class... A>
double WBSDKSQLDatabase::doubleForQuery(std::string_view sql, const A&... args) {
  return firstColumn(sql, Args{base::Value(args)...},
                     [](WBSDKSQLResultSet& rs) { return rs.doubleForColumnIndex(0); });
}
template <class... A>
std::optional<base::Data> WBSDKSQLDatabase::dataForQuery(std::string_view sql, const A&... args) {
  return firstColumn(sql, Args{base::Value(args)...},
                     [](WBSDKSQLResultSet& rs) { return rs.dataForColumnIndex(0); });
}
template <class... A>
std::optional<double> WBSDKSQLDatabase::dateForQuery(std::string_view sql, const A&... args) {
  return firstColumn(sql, Args{base::Value(args)...},
                     [](WBSDKSQLResultSet& rs) { return rs.dateForColumnIndex(0); });
}
