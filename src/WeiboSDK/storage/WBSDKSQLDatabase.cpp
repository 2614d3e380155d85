/*
 * Wraps one SQLite connection, opened at a path or in memory, and runs updates and queries on it.
 * Each execute passes the same steps: guard() and refusedOutsideBlock() check the connection, then
 * a cached or newly prepared statement is bound from an array or a dictionary. An update is
 * stepped with busy retries; a query is handed to a result set that holds only a weak pointer back
 * to the database. State shared between calls: inUse_ rejects a second execute while one is
 * running, cachedStatements_ is keyed by SQL text, openResultSets_ tracks live result sets, and
 * open functions keep their blocks alive. The connection must be opened before use and is owned by
 * the first sequence that touches it.
 */
#include "src/WeiboSDK/storage/WBSDKSQLDatabase.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstdlib>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/sqlite_statement.h"
#include "src/WeiboSDK/storage/WBSDKSQLLog.h"
#include "src/WeiboSDK/storage/WBSDKSQLStatement.h"

namespace {

// The sleep between busy retries. With busyRetryTimeout at 100, one operation gives up after 101
// sleeps, about 2 ms plus scheduling delay.
constexpr useconds_t kBusyWaitMicroseconds = 20;

// A missing path is logged as an empty value rather than as a string.
base::Value pathValue(const std::optional<std::string>& path) {
  return path ? base::Value(*path) : base::Value();
}

// SQLITE_LOCKED is retried like SQLITE_BUSY wherever this is used.
bool isBusy(int rc) {
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// The save points' names count process-wide (not locked: a name only has to differ from the names
// still open on its own connection).
std::atomic<long> gSavePointCounter{0};

}  // namespace

// Objects must live in a shared_ptr, because queries pass weak_from_this() to their result sets
// and an object created any other way would hand them an empty weak pointer.
std::shared_ptr<WBSDKSQLDatabase> WBSDKSQLDatabase::databaseWithPath(std::optional<std::string> path) {
  return std::make_shared<WBSDKSQLDatabase>(std::move(path));
}

WBSDKSQLDatabase::WBSDKSQLDatabase(std::optional<std::string> path) : databasePath_(std::move(path)) {
  // The connections are used from several threads, one at a time.
  if (!sqlite3_threadsafe()) std::abort();
  // Whoever uses the connection first owns it; a hand-over detaches it again.
  LW_DETACH_FROM_SEQUENCE(sequence_);
}

WBSDKSQLDatabase::~WBSDKSQLDatabase() {
  // The last owner may let it go from any thread.
  closeConnection();
}

void WBSDKSQLDatabase::detachFromSequence() {
  LW_DETACH_FROM_SEQUENCE(sequence_);
}

bool WBSDKSQLDatabase::open() {
  return openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

bool WBSDKSQLDatabase::openWithFlags(int flags) {
  LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
  // An open connection is reported as success without reopening, and the flags of this call are
  // ignored.
  if (db_) return true;
  // With no path the database is in memory, and its contents are gone once the connection closes.
  std::string path = databasePath_.value_or(":memory:");
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    wbsdkDebugLog("error opening!: %d", rc);
    // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed before being
    // cleared.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

bool WBSDKSQLDatabase::close() {
  LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
  return closeConnection();
}

// Cached statements and open result sets are finalized first, because sqlite3_close reports busy
// while statements on the connection remain.
bool WBSDKSQLDatabase::closeConnection() {
  clearCachedStatements();
  closeOpenResultSets();
  if (!db_) return true;
  int waits = 0;
  bool triedFinalizingOpenStatements = false;
  int rc;
  do {
    rc = sqlite3_close(db_);
    // Any result other than busy ends the loop; a non-OK result is only logged below, and the
    // connection still counts as closed.
    if (!isBusy(rc)) break;
    if (!busyWait(waits)) {
      wbsdkDebugLog("%s:%d", __func__, __LINE__);
      wbsdkDebugLog("Database busy, unable to close");
      // db_ is left set on giving up, so the connection stays usable and closing can be tried
      // again.
      return false;
    }
    // After the first busy result, every statement the connection still owns is finalized once,
    // including any that neither the cache nor a result set tracks, and the close is then retried.
    if (!triedFinalizingOpenStatements) {
      triedFinalizingOpenStatements = true;
      while (sqlite3_stmt* leaked = sqlite3_next_stmt(db_, nullptr)) {
        wbsdkDebugLog("Closing leaked statement");
        sqlite3_finalize(leaked);
      }
    }
  } while (true);
  if (rc != SQLITE_OK) wbsdkDebugLog("error closing!: %d", rc);
  db_ = nullptr;
  return true;
}

bool WBSDKSQLDatabase::busyWait(int& waits) const {
  // A timeout of 0 retries forever. Otherwise the comparison uses the count before it is
  // incremented: with a timeout of 2, waits 0, 1 and 2 sleep and wait 3 fails.
  if (busyRetryTimeout != 0 && waits++ > busyRetryTimeout) return false;
  ::usleep(kBusyWaitMicroseconds);
  return true;
}

// Holds the connection's own SQLite mutex for the lifetime of the lock. With no open connection
// the mutex is null, and SQLite treats entering and leaving a null mutex as doing nothing.
WBSDKSQLDatabase::ConnectionLock::ConnectionLock(const WBSDKSQLDatabase& db)
    : mutex_(db.db_ ? sqlite3_db_mutex(db.db_) : nullptr) {
  sqlite3_mutex_enter(mutex_);
}

WBSDKSQLDatabase::ConnectionLock::~ConnectionLock() {
  sqlite3_mutex_leave(mutex_);
}

// Every execute needs an open connection and no other execute running on it (inUse_). With
// crashOnErrors set, either failure aborts the process instead of returning false.
bool WBSDKSQLDatabase::guard() {
  LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
  if (!db_) {
    wbsdkDebugLog("The WBSDKSQLDatabase %@ is not open.", base::format("%p", this));
    if (crashOnErrors) std::abort();
    return false;
  }
  if (inUse_) {
    warnInUse();
    if (crashOnErrors) std::abort();
    return false;
  }
  return true;
}

// Applies only while a block scope is open. If the platform helper returns an error for the
// block's transaction, the statement is refused, and the error's code and message are copied into
// this class's error domain.
bool WBSDKSQLDatabase::refusedOutsideBlock(std::string_view sql, base::ErrorPtr* error) {
  if (openBlocks_ == 0) return false;
  base::ErrorPtr ended = base::sqlite::blockTransactionEnded(db_);
  if (!ended) return false;
  wbsdkDebugLog("DB Error: %d \"%@\"", static_cast<int>(ended->code()), ended->localizedDescription());
  wbsdkDebugLog("DB Query: %@", sql);
  if (error)
    *error = base::Error::make(kWBSDKSQLDatabaseErrorDomain, ended->code(), ended->localizedDescription());
  return true;
}

void WBSDKSQLDatabase::warnInUse() const {
  wbsdkDebugLog("The WBSDKSQLDatabase %@ is currently in use.", base::format("%p", this));
}

namespace {

// How a format's conversion reads its argument.
enum class Conversion {
  Object,
  Character,
  Int,
  UnsignedInt,
  Short,
  UnsignedShort,
  Int64,
  UInt64,
  Double,
  Float
};

// The conversion at `at` (just after the "%"): its kind and length; none for one the table lacks.
std::optional<std::pair<Conversion, size_t>> conversionAt(std::string_view format, size_t at) {
  // The first entry that matches as a prefix wins, so order matters. "%lld" matches "lld" (length
  // 3), "%ld" fails on "lld" and reaches "ld", and "%x" matches nothing.
  static constexpr std::pair<std::string_view, Conversion> kTable[] = {
      {"@", Conversion::Object},      {"c", Conversion::Character},
      {"s", Conversion::Object},      {"d", Conversion::Int},
      {"D", Conversion::Int},         {"i", Conversion::Int},
      {"u", Conversion::UnsignedInt}, {"U", Conversion::UnsignedInt},
      {"hi", Conversion::Short},      {"hu", Conversion::UnsignedShort},
      {"qi", Conversion::Int64},      {"lld", Conversion::Int64},
      {"qu", Conversion::UInt64},     {"llu", Conversion::UInt64},
      {"f", Conversion::Double},      {"g", Conversion::Float},
      {"ld", Conversion::Int64},      {"lu", Conversion::UInt64},
  };
  // substr clamps at the end of the string, so a tail shorter than an entry simply fails to match.
  for (const auto& [text, kind] : kTable)
    if (format.substr(at, text.size()) == text) return std::pair{kind, text.size()};
  return std::nullopt;
}

// Numbers are narrowed to the width the conversion names, and anything that is not a number passes
// through unchanged. Example: %d with 4294967297 (2^32 + 1) wraps to 1, and %hu with 65537 becomes
// 1.
base::Value converted(const base::Value& v, Conversion kind) {
  if (!v.isNumber() && kind != Conversion::Character) return v;
  switch (kind) {
    case Conversion::Object:
      return v;
    case Conversion::Character:
      // A number under %c becomes a one-character string from its low byte; for example, 65 gives
      // "A".
      return v.isNumber() ? base::Value(std::string(1, static_cast<char>(v.longLongValue()))) : v;
    case Conversion::Int:
      return base::Value(static_cast<int32_t>(v.longLongValue()));
    case Conversion::UnsignedInt:
      return base::Value(static_cast<uint32_t>(v.unsignedLongLongValue()));
    case Conversion::Short:
      return base::Value(static_cast<int16_t>(v.longLongValue()));
    case Conversion::UnsignedShort:
      return base::Value(static_cast<uint16_t>(v.unsignedLongLongValue()));
    case Conversion::Int64:
      return base::Value(static_cast<int64_t>(v.longLongValue()));
    case Conversion::UInt64:
      return base::Value(static_cast<uint64_t>(v.unsignedLongLongValue()));
    case Conversion::Double:
      return base::Value(v.doubleValue());
    case Conversion::Float:
      // %g rounds through single precision before widening, so 0.1 is bound as 0.100000001490116….
      return base::Value(static_cast<double>(static_cast<float>(v.doubleValue())));
  }
  return v;
}

}  // namespace

// Turns a printf-style format into SQL with "?" placeholders and collects the arguments,
// converted, into *values in order. Example: "update t set a=%d, b=%@ -- 5%%" with {7, "x"} gives
// "update t set a=?, b=? -- 5%" and values {7, "x"}.
std::optional<std::string> WBSDKSQLDatabase::extractSQL(std::string_view format, const Args& arguments,
                                                        Args* values) {
  std::string sql;
  values->clear();
  for (size_t at = 0; at < format.size(); ++at) {
    // A '%' at the very end is copied literally.
    if (format[at] != '%' || at + 1 >= format.size()) {
      sql += format[at];
      continue;
    }
    if (format[at + 1] == '%') {
      sql += '%';
      ++at;
      continue;
    }
    auto conversion = conversionAt(format, at + 1);
    // An unknown conversion copies the '%', and its letters are then copied as ordinary text; no
    // argument is used, so "%x" stays "%x".
    if (!conversion) {
      sql += '%';
      continue;
    }
    // values->size() doubles as the index of the next argument to use.
    if (values->size() >= arguments.size()) {
      wbsdkDebugLog("Error: the format %@ has more conversions than arguments", format);
      return std::nullopt;
    }
    values->push_back(converted(arguments[values->size()], conversion->first));
    sql += '?';
    // Skips the conversion's letters; together with the loop's ++at, the scan resumes just past
    // it.
    at += conversion->second;
  }
  // A count mismatch in either direction returns nullopt and leaves *values partly filled.
  if (values->size() != arguments.size()) {
    wbsdkDebugLog("Error: the format %@ has fewer conversions than arguments", format);
    return std::nullopt;
  }
  return sql;
}

// The block's raw pointer goes to SQLite as user data with no destructor, so openFunctions_ keeps
// each block alive as long as this object. Registering the same name again keeps both blocks
// alive.
bool WBSDKSQLDatabase::makeFunctionNamed(const std::string& name, int maximumArguments, FunctionBlock block) {
  LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
  if (!db_ || !block) return false;
  auto held = std::make_shared<FunctionBlock>(std::move(block));
  const int rc = sqlite3_create_function(
      db_, name.c_str(), maximumArguments, SQLITE_UTF8, held.get(),
      [](sqlite3_context* context, int argc, sqlite3_value** argv) {
        (*static_cast<FunctionBlock*>(sqlite3_user_data(context)))(context, argc, argv);
      },
      nullptr, nullptr);
  if (rc != SQLITE_OK) return false;
  // The block is kept only after registration succeeds; after a failure it is freed when `held`
  // goes.
  openFunctions_.push_back(std::move(held));
  return true;
}

// Reads only the first row, as a string dictionary. The result is nullptr when the query fails or
// returns no rows, and the result set is closed on every path.
std::shared_ptr<base::Dictionary> WBSDKSQLDatabase::stringDictForQueryWithArgumentsInArray(
    std::string_view sql, const Args& args) {
  auto rs = executeQueryWithArgumentsInArray(sql, args);
  if (!rs || !rs->next()) {
    if (rs) rs->close();
    return nullptr;
  }
  auto dict = rs->stringResultDict();
  rs->close();
  return dict;
}

// Busy results are retried through busyWait, and on giving up *busy is set. Other failures are
// logged only when logsErrors is set, so crashOnErrors aborts here only with logging on. The
// message comes from the connection's last error.
std::shared_ptr<WBSDKSQLStatement> WBSDKSQLDatabase::prepare(std::string_view sql, const char* method,
                                                             base::ErrorPtr* error, bool* busy) {
  int waits = 0;
  while (true) {
    auto prepared = base::sqlite::Statement::prepare(db_, sql);
    if (prepared) return std::make_shared<WBSDKSQLStatement>(prepared.releaseValue(), std::string(sql));
    const int rc = static_cast<int>(prepared.error()->code());
    if (isBusy(rc)) {
      if (busyWait(waits)) continue;
      wbsdkDebugLog("%s:%d Database busy (%@)", method, __LINE__, pathValue(databasePath_));
      wbsdkDebugLog("Database busy");
      if (busy) *busy = true;
      return nullptr;
    }
    if (logsErrors) {
      wbsdkDebugLog("DB Error: %d \"%@\"", lastErrorCode(), lastErrorMessage());
      wbsdkDebugLog("DB Query: %@", sql);
      wbsdkDebugLog("DB Path: %@", pathValue(databasePath_));
      if (crashOnErrors) std::abort();
    }
    if (error) *error = errorWithMessage(lastErrorMessage());
    return nullptr;
  }
}

// Dates bind as their double value and booleans as 0 or 1. Unsigned values are bound as signed
// 64-bit, so 2^63 reads back as -9223372036854775808. SQLITE_TRANSIENT makes SQLite copy the
// bytes, so the temporaries here may go once the call returns.
void WBSDKSQLDatabase::bindObject(const base::Value& value, int column, sqlite3_stmt* statement) {
  using K = base::Value::Kind;
  switch (value.kind()) {
    case K::None:
    case K::Null:
      sqlite3_bind_null(statement, column);
      return;
    case K::Data: {
      base::Data data = value.data();
      // An empty blob is still a blob, not NULL.
      sqlite3_bind_blob64(statement, column, data.empty() ? "" : static_cast<const void*>(data.bytes()),
                          data.size(), SQLITE_TRANSIENT);
      return;
    }
    case K::Date:
      sqlite3_bind_double(statement, column, value.dateValue());
      return;
    case K::Bool:
      sqlite3_bind_int(statement, column, value.boolValue() ? 1 : 0);
      return;
    case K::Int:
      sqlite3_bind_int64(statement, column, value.longLongValue());
      return;
    case K::UInt:
      sqlite3_bind_int64(statement, column, static_cast<sqlite3_int64>(value.unsignedLongLongValue()));
      return;
    case K::Double:
      sqlite3_bind_double(statement, column, value.doubleValue());
      return;
    case K::String: {
      std::string_view text = value.stringView();
      sqlite3_bind_text64(statement, column, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      return;
    }
    // Any other kind is bound as its description text.
    default: {
      std::string text = value.description();
      sqlite3_bind_text64(statement, column, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      return;
    }
  }
}

// Succeeds when the number bound equals the statement's parameter count. A dictionary key becomes
// ":key"; a key with no matching parameter is logged but still counted, so the check compares only
// how many keys there are.
bool WBSDKSQLDatabase::bind(sqlite3_stmt* statement, std::string_view sql, const Args* array,
                            const base::Dictionary* dict, const char* kind) {
  int queryCount = sqlite3_bind_parameter_count(statement);
  int bound = 0;
  if (dict) {
    dict->forEach([&](const base::Value& key, const base::Value& value) {
      std::string name = ":" + key.description();
      int index = sqlite3_bind_parameter_index(statement, name.c_str());
      if (index > 0)
        bindObject(value, index, statement);
      else
        wbsdkDebugLog("Could not find index for %@", key);
      ++bound;
    });
  } else {
    size_t available = array ? array->size() : 0;
    // Binds at most min(parameters, values), using 1-based indices after the increment. Example: 3
    // parameters and 2 values binds 2, and 2 ≠ 3 fails.
    while (bound < queryCount && static_cast<size_t>(bound) < available) {
      const base::Value& value = (*array)[static_cast<size_t>(bound)];
      if (traceExecution) wbsdkDebugLog("obj: %@", value);
      ++bound;
      bindObject(value, bound, statement);
    }
    // More values than parameters is a mismatch too.
    if (static_cast<size_t>(bound) < available) bound = static_cast<int>(available);
  }
  if (bound == queryCount) return true;
  // `kind` only chooses the wording of the log line.
  if (std::string_view(kind) == "executeUpdate")
    wbsdkDebugLog("Error: the bind count is not correct for the # of variables (%@) (executeUpdate)", sql);
  else
    wbsdkDebugLog("Error: the bind count is not correct for the # of variables (executeQuery)");
  return false;
}

bool WBSDKSQLDatabase::executeUpdateWithArgumentsInArray(std::string_view sql, const Args& args) {
  return executeUpdateError(sql, nullptr, &args, nullptr);
}

bool WBSDKSQLDatabase::executeUpdateWithParameterDictionary(std::string_view sql,
                                                            const base::Dictionary& params) {
  return executeUpdateError(sql, nullptr, nullptr, &params);
}

bool WBSDKSQLDatabase::executeUpdateError(std::string_view sql, base::ErrorPtr* error, const Args* array,
                                          const base::Dictionary* dict) {
  if (!guard() || refusedOutsideBlock(sql, error)) return false;
  // The Clear guard resets inUse_ on every return path below, including the early ones.
  inUse_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{inUse_};
  if (traceExecution) wbsdkDebugLog("%@ executeUpdate: %@", base::format("%p", this), sql);

  std::string query(sql);
  std::shared_ptr<WBSDKSQLStatement> prepared = shouldCache_ ? cachedStatementForQuery(query) : nullptr;
  // A result set still steps the cached one: this run gets a statement of its own.
  const bool caches = shouldCache_ && !(prepared && prepared->inUse());
  if (!caches) prepared = nullptr;
  const bool wasCached = prepared != nullptr;
  if (wasCached) {
    // A cached statement is rewound before reuse; binding below overwrites its parameters.
    prepared->reset();
  } else {
    prepared = prepare(sql, "executeUpdate", error, nullptr);
    if (!prepared) return false;
  }
  sqlite3_stmt* statement = prepared->statement();
  // An uncached statement is finalized when `prepared` goes.
  if (!bind(statement, sql, array, dict, "executeUpdate")) {
    // Rewinding on a bind failure leaves the cached statement ready for the next call.
    if (wasCached) prepared->reset();
    return false;
  }

  int waits = 0;
  int rc;
  // After SQLITE_LOCKED the statement must be reset before it can be stepped again; SQLITE_BUSY is
  // retried directly. Giving up leaves rc busy, so the call returns false.
  while (true) {
    rc = sqlite3_step(statement);
    if (!isBusy(rc)) break;
    if (rc == SQLITE_LOCKED) {
      int reset = sqlite3_reset(statement);
      if (reset != SQLITE_LOCKED) wbsdkDebugLog("Unexpected result from sqlite3_reset (%d) eu", reset);
    }
    if (!busyWait(waits)) {
      wbsdkDebugLog("%s:%d Database busy (%@)", "executeUpdate", __LINE__, pathValue(databasePath_));
      wbsdkDebugLog("Database busy");
      break;
    }
  }
  // The step's outcome is only logged here; the return value below is decided by rc alone.
  if (rc == SQLITE_ROW) {
    // A query run as an update: a programming error, reported without stopping the process.
    wbsdkDebugLog("A executeUpdate is being called with a query string '%@'", sql);
  } else if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE) {
    wbsdkDebugLog(rc == SQLITE_ERROR ? "Error calling sqlite3_step (%d: %s) SQLITE_ERROR"
                                     : "Error calling sqlite3_step (%d: %s) SQLITE_MISUSE",
                  rc, sqlite3_errmsg(db_));
    wbsdkDebugLog("DB Query: %@", sql);
  } else if (rc != SQLITE_DONE && !isBusy(rc)) {
    wbsdkDebugLog("Unknown error calling sqlite3_step (%d: %s) eu", rc, sqlite3_errmsg(db_));
    wbsdkDebugLog("DB Query: %@", sql);
  }
  int closed;
  // A newly prepared statement enters the cache only after it has run; its use count then rises
  // and it is reset to idle. Example: the first "delete from t" is prepared and cached, and the
  // second finds it and reuses it. An uncached statement is finalized instead.
  if (caches) {
    if (!wasCached) setCachedStatement(prepared, query);
    prepared->setUseCount(prepared->useCount() + 1);
    closed = prepared->reset();
  } else {
    closed = prepared->close();
  }
  // A reset or finalize repeats the step's error code, so only a different code is logged.
  if (closed != SQLITE_OK && closed != rc) {
    wbsdkDebugLog("Unknown error finalizing or resetting statement (%d: %s)", closed, sqlite3_errmsg(db_));
    wbsdkDebugLog("DB Query: %@", sql);
  }
  // SQLITE_ROW counts as failure, so running a query string as an update returns false.
  return rc == SQLITE_DONE || rc == SQLITE_OK;
}

std::shared_ptr<WBSDKSQLResultSet> WBSDKSQLDatabase::executeQueryWithArgumentsInArray(std::string_view sql,
                                                                                      const Args& args) {
  return executeQueryWithArgumentsInArrayOrDictionary(sql, &args, nullptr);
}

std::shared_ptr<WBSDKSQLResultSet> WBSDKSQLDatabase::executeQueryWithParameterDictionary(
    std::string_view sql, const base::Dictionary& params) {
  return executeQueryWithArgumentsInArrayOrDictionary(sql, nullptr, &params);
}

std::shared_ptr<WBSDKSQLResultSet> WBSDKSQLDatabase::executeQueryWithArgumentsInArrayOrDictionary(
    std::string_view sql, const Args* array, const base::Dictionary* dict) {
  if (!guard() || refusedOutsideBlock(sql, nullptr)) return nullptr;
  inUse_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{inUse_};
  if (traceExecution) wbsdkDebugLog("%@ executeQuery: %@", base::format("%p", this), sql);

  std::string query(sql);
  std::shared_ptr<WBSDKSQLStatement> statement = shouldCache_ ? cachedStatementForQuery(query) : nullptr;
  // A result set still steps the cached one: this one gets a statement of its own, not cached.
  const bool caches = shouldCache_ && !(statement && statement->inUse());
  if (!caches) statement = nullptr;
  if (statement) {
    statement->reset();
  } else {
    statement = prepare(sql, "executeQuery", nullptr, nullptr);
    if (!statement) return nullptr;
  }
  if (!bind(statement->statement(), sql, array, dict, "executeQuery")) {
    // Any statement is rewound on a bind failure, cached or not, and no result set is made.
    statement->reset();
    return nullptr;
  }
  if (caches) setCachedStatement(statement, query);
  // The result set gets a weak pointer, so it does not keep the database alive. inUse_ is cleared
  // when this returns, even though the result set keeps stepping; from then on the statement's own
  // in-use state decides whether the cache may reuse it.
  auto rs = WBSDKSQLResultSet::resultSetWithStatement(statement, weak_from_this());
  rs->setQuery(query);
  // Registered so closing the database can close the result set; resultSetDidClose removes it
  // again.
  openResultSets_.insert(rs.get());
  statement->setUseCount(statement->useCount() + 1);
  return rs;
}

bool WBSDKSQLDatabase::beginTransaction() {
  // An exclusive transaction takes its locks when it begins; a deferred one takes them at its
  // first read or write.
  return executeUpdate("begin exclusive transaction");
}

bool WBSDKSQLDatabase::beginDeferredTransaction() {
  return executeUpdate("begin deferred transaction");
}

bool WBSDKSQLDatabase::commit() {
  return executeUpdate("commit transaction");
}

bool WBSDKSQLDatabase::rollback() {
  return executeUpdate("rollback transaction");
}

bool WBSDKSQLDatabase::inTransaction() const {
  // Autocommit is off whenever any transaction is open, whether it was begun here, by a save point
  // or by raw SQL.
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

bool WBSDKSQLDatabase::runInTransaction(bool deferred, const std::function<void(bool& rollback)>& block) {
  // Inside an open transaction a nested one is a save point of it: its rollback undoes only its own
  // work, and its end neither commits nor rolls back the outer one.
  if (inTransaction()) {
    bool rolledBack = false;
    base::ErrorPtr error = inSavePoint([&](bool& rollback) {
      block(rollback);
      rolledBack = rollback;
    });
    return !error && !rolledBack;
  }
  // If the begin fails, the block still runs, outside any transaction and without a scope, and the
  // call returns false without committing or rolling back.
  const bool began = deferred ? beginDeferredTransaction() : beginTransaction();
  bool shouldRollback = false;
  try {
    std::optional<BlockScope> scope;
    // The scope is held only while the block runs, and only for a transaction this call began.
    if (began) scope.emplace(*this);
    block(shouldRollback);
  } catch (...) {
    // When the block throws, a transaction this call began is rolled back, and the exception is
    // then rethrown.
    if (began && inTransaction()) rollback();
    throw;
  }
  // Only what this call began is ended here.
  if (!began) return false;
  if (shouldRollback) {
    if (inTransaction()) rollback();
    return false;
  }
  // A failed commit is followed by a rollback, so no transaction is left open on return.
  if (commit()) return true;
  if (inTransaction()) rollback();
  return false;
}

namespace {
// A save-point name as an SQL string literal (quotes doubled), so a name never ends the literal.
std::string quotedName(const std::string& name) {
  // Example: "o'k" becomes "o''k", which stays inside the quotes of '%@'.
  std::string out;
  for (char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}
}  // namespace

bool WBSDKSQLDatabase::startSavePointWithName(const std::string& name, base::ErrorPtr* error) {
  // The assert is active only in debug builds.
  assert(!name.empty() && "Invalid parameter not satisfying: name");
  bool ok = executeUpdate(base::format("savepoint '%@';", quotedName(name)));
  if (!ok && error) *error = lastError();
  return ok;
}

bool WBSDKSQLDatabase::releaseSavePointWithName(const std::string& name, base::ErrorPtr* error) {
  assert(!name.empty() && "Invalid parameter not satisfying: name");
  bool ok = executeUpdate(base::format("release savepoint '%@';", quotedName(name)));
  if (!ok && error) *error = lastError();
  return ok;
}

bool WBSDKSQLDatabase::rollbackToSavePointWithName(const std::string& name, base::ErrorPtr* error) {
  assert(!name.empty() && "Invalid parameter not satisfying: name");
  bool ok = executeUpdate(base::format("rollback transaction to savepoint '%@';", quotedName(name)));
  if (!ok && error) *error = lastError();
  return ok;
}

bool WBSDKSQLDatabase::endSavePointWithName(const std::string& name, bool rollback, base::ErrorPtr* error) {
  base::ErrorPtr first;
  // The rollback happens first, then the release. When both fail, the rollback's error is the one
  // reported.
  bool ok = !rollback || rollbackToSavePointWithName(name, &first);
  // Rolled back or not, the save point (and the transaction it opened) ends here.
  base::ErrorPtr released;
  // The release is written before `&& ok` so it runs even when the rollback failed; the other
  // order would short-circuit and skip it.
  ok = releaseSavePointWithName(name, &released) && ok;
  if (error) *error = first ? first : released;
  return ok;
}

base::ErrorPtr WBSDKSQLDatabase::inSavePoint(const std::function<void(bool& rollback)>& block) {
  // fetch_add returns the value before the increment, so the names run "dbSavePoint0",
  // "dbSavePoint1", and so on.
  return inSavePointNamed(base::format("dbSavePoint%ld", gSavePointCounter.fetch_add(1)), block);
}

base::ErrorPtr WBSDKSQLDatabase::inSavePointNamed(const std::string& name,
                                                  const std::function<void(bool& rollback)>& block) {
  base::ErrorPtr error;
  // Outside a transaction the save point begins one, and releasing it commits.
  const bool opensTransaction = !inTransaction();
  if (!startSavePointWithName(name, &error)) return error;
  bool shouldRollback = false;
  {
    // The save point's own end runs within the scope: once the transaction has ended under the
    // block, its release is refused too and the call fails.
    BlockScope scope(*this);
    try {
      block(shouldRollback);
    } catch (...) {
      // When the block throws, the save point is rolled back and released, and a transaction it
      // opened is rolled back before the exception is rethrown.
      endSavePointWithName(name, true);
      if (opensTransaction && inTransaction()) rollback();
      throw;
    }
    endSavePointWithName(name, shouldRollback, &error);
  }
  // If the transaction is still open after the release, the release did not end it, and the
  // transaction this call opened is rolled back so none stays open.
  if (opensTransaction && inTransaction()) rollback();
  return error;
}

std::string WBSDKSQLDatabase::lastErrorMessage() const {
  // A closed connection gives an empty message, and lastErrorCode gives SQLITE_OK.
  return db_ ? sqlite3_errmsg(db_) : "";
}

int WBSDKSQLDatabase::lastErrorCode() const {
  return db_ ? sqlite3_errcode(db_) : SQLITE_OK;
}

bool WBSDKSQLDatabase::hadError() const {
  int code = lastErrorCode();
  // Codes from 1 to 99 count as errors; SQLITE_ROW (100) and SQLITE_DONE (101) do not.
  return code > SQLITE_OK && code < SQLITE_ROW;
}

base::ErrorPtr WBSDKSQLDatabase::errorWithMessage(const std::string& message) const {
  return base::Error::make(kWBSDKSQLDatabaseErrorDomain, lastErrorCode(), message);
}

base::ErrorPtr WBSDKSQLDatabase::lastError() const {
  return errorWithMessage(lastErrorMessage());
}

int64_t WBSDKSQLDatabase::lastInsertRowId() {
  LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
  // A closed connection and a statement in progress both give 0.
  if (inUse_) {
    wbsdkDebugLog("The WBSDKSQLDatabase %@ is currently in use.", base::format("%p", this));
    return 0;
  }
  return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int WBSDKSQLDatabase::changes() {
  LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
  if (inUse_) {
    wbsdkDebugLog("The WBSDKSQLDatabase %@ is currently in use.", base::format("%p", this));
    return 0;
  }
  return db_ ? sqlite3_changes(db_) : 0;
}

void WBSDKSQLDatabase::setShouldCacheStatements(bool value) {
  LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
  shouldCache_ = value;
  // Turning caching off finalizes the cached statements at once; turning it on caches nothing
  // until the next execute.
  if (!value) clearCachedStatements();
}

std::shared_ptr<WBSDKSQLStatement> WBSDKSQLDatabase::cachedStatementForQuery(const std::string& query) const {
  auto it = cachedStatements_.find(query);
  return it == cachedStatements_.end() ? nullptr : it->second;
}

void WBSDKSQLDatabase::setCachedStatement(const std::shared_ptr<WBSDKSQLStatement>& statement,
                                          const std::string& query) {
  // The cache key and the statement's own query text are set together, so they always match.
  statement->setQuery(query);
  cachedStatements_[query] = statement;
}

void WBSDKSQLDatabase::clearCachedStatements() {
  for (auto& [query, statement] : cachedStatements_) statement->close();
  cachedStatements_.clear();
}

void WBSDKSQLDatabase::closeOpenResultSets() {
  // Closing a result set reaches resultSetDidClose, which erases from openResultSets_. Moving the
  // set out first means the loop runs over a copy that nothing else changes.
  auto sets = std::move(openResultSets_);
  openResultSets_.clear();
  for (WBSDKSQLResultSet* rs : sets) rs->close();
}

void WBSDKSQLDatabase::resultSetDidClose(WBSDKSQLResultSet* resultSet) {
  openResultSets_.erase(resultSet);
}

bool WBSDKSQLDatabase::goodConnection() {
  if (!db_) return false;
  // The connection counts as good when this trivial query prepares and binds; no rows are read.
  auto rs = executeQuery("select name from sqlite_master where type='table'");
  if (!rs) return false;
  rs->close();
  return true;
}

bool WBSDKSQLDatabase::databaseExists() {
  // Only checks that a handle is open, not that a file exists.
  if (db_) return true;
  wbsdkDebugLog("The WBSDKSQLDatabase %@ is not open.", base::format("%p", this));
  return false;
}

std::string WBSDKSQLDatabase::sqliteLibVersion() {
  return base::format("%s", sqlite3_libversion());
}

bool WBSDKSQLDatabase::isSQLiteThreadSafe() {
  return sqlite3_threadsafe() != 0;
}

bool WBSDKSQLDatabase::tableExists(const std::string& tableName) {
  // The table name is compared ASCII-case-insensitively and passed as a bound parameter, not
  // spliced into the SQL.
  auto rs = executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?",
                         base::asciiLower(tableName));
  if (!rs) return false;
  bool found = rs->next();
  rs->close();
  return found;
}

std::shared_ptr<WBSDKSQLResultSet> WBSDKSQLDatabase::getSchema() {
  return executeQuery(
      "SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION ALL SELECT * FROM "
      "sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE 'sqlite_%' ORDER BY tbl_name, type DESC, "
      "name");
}

std::shared_ptr<WBSDKSQLResultSet> WBSDKSQLDatabase::getTableSchema(const std::string& tableName) {
  // Quotes in the table name are doubled, so "o'k" is sent as table_info('o''k').
  return executeQuery(base::format("PRAGMA table_info('%@')", quotedName(tableName)));
}

bool WBSDKSQLDatabase::columnExists(const std::string& tableName, const std::string& columnName) {
  auto rs = getTableSchema(tableName);
  if (!rs) return false;
  std::string wanted = base::asciiLower(columnName);
  bool found = false;
  while (rs->next()) {
    // A row with no name compares as "", so an empty columnName can match it.
    if (base::asciiLower(rs->stringForColumn("name").value_or("")) == wanted) {
      found = true;
      break;
    }
  }
  rs->close();
  return found;
}

// Only prepares the SQL, and the statement is finalized without ever being run; busy results are
// retried. A closed connection returns false without setting *error, and other failures report the
// SQLite code in NSCocoaErrorDomain.
bool WBSDKSQLDatabase::validateSQL(std::string_view sql, base::ErrorPtr* error) {
  LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
  if (!db_) return false;
  int waits = 0;
  while (true) {
    // Prepared, then finalized at once when `prepared` goes.
    auto prepared = base::sqlite::Statement::prepare(db_, sql);
    if (prepared) return true;
    const int rc = static_cast<int>(prepared.error()->code());
    if (isBusy(rc) && busyWait(waits)) continue;
    if (error) *error = base::Error::make("NSCocoaErrorDomain", rc, lastErrorMessage());
    return false;
  }
}
