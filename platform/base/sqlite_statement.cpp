/*
 * Wraps SQLite's C API in two move-only owners: Database holds a connection and Statement a
 * prepared statement. Each releases its handle in its destructor and hands it over on a move,
 * leaving the source holding null. Every failing call becomes an Error through makeError, which
 * uses the connection's message when one is at hand. A statement is made by a prepare, then bound,
 * stepped, read and reset in that order.
 */
#include "platform/base/sqlite_statement.h"

#include <sqlite3.h>

#include <utility>

namespace base::sqlite {
namespace {

// A null message, as when no connection is known, falls back to sqlite3_errstr, the fixed text of
// the result code, so every error carries a description.
ErrorPtr makeError(int rc, const char* message) {
  return Error::make(kSQLiteErrorDomain, rc, message ? message : sqlite3_errstr(rc));
}

}  // namespace

ErrorPtr blockTransactionEnded(sqlite3* db) {
  // sqlite3_get_autocommit answers 0 only while a transaction is open. A null db counts as ended,
  // so the block runs nothing on it.
  if (db && sqlite3_get_autocommit(db) == 0) return nullptr;
  return makeError(SQLITE_ABORT,
                   "the transaction of this block has already ended; its statements are not run");
}

// ---- Statement

Statement::~Statement() {
  // sqlite3_finalize does nothing on a null handle, so a moved-from or default statement is
  // destroyed without effect.
  sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The held statement is finalized before the other's is taken over. The self-check keeps a
    // self-move from finalizing the handle it would then keep.
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

ErrorOr<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql need not end in NUL. Only its first statement is compiled; the
  // rest of the text is ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // Finalizing covers a partly made statement. Text holding no statement (empty, or only a
    // comment) succeeds with a null stmt, so the returned Statement tests false.
    sqlite3_finalize(stmt);
    return makeError(rc, db ? sqlite3_errmsg(db) : nullptr);
  }
  return Statement(stmt);
}

int Statement::finalize() {
  // exchange clears stmt_ first, so the object holds none afterwards whatever SQLite answers.
  return sqlite3_finalize(std::exchange(stmt_, nullptr));
}

ErrorPtr Statement::errorFor(int rc) const {
  sqlite3* db = stmt_ ? sqlite3_db_handle(stmt_) : nullptr;
  return makeError(rc, db ? sqlite3_errmsg(db) : nullptr);
}

ErrorOr<void> Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return errorFor(rc);
  return {};
}

ErrorOr<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's text may go at once.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return errorFor(rc);
  return {};
}

ErrorOr<void> Statement::bind(int index, std::nullptr_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return errorFor(rc);
  return {};
}

ErrorOr<StepResult> Statement::step() {
  int rc = sqlite3_step(stmt_);
  // Only ROW and DONE are results; every other code, SQLITE_BUSY included, becomes an error.
  if (rc == SQLITE_ROW) return StepResult::Row;
  if (rc == SQLITE_DONE) return StepResult::Done;
  return errorFor(rc);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the bound values; clearing sets every parameter to NULL, so a later
  // run cannot reuse an old value unseen.
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
  return sqlite3_column_count(stmt_);
}

bool Statement::columnIsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t Statement::columnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::string> Statement::columnText(int column) const {
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // A NULL column gives a null pointer, read as no value.
  if (!text) return std::nullopt;
  // column_bytes is called after column_text, so it counts the UTF-8 bytes just produced, and
  // embedded NULs are kept.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

// ---- Database

ErrorOr<Database> Database::open(const std::string& path, Threading threading) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (threading == Threading::Serialized) flags |= SQLITE_OPEN_FULLMUTEX;
  if (threading == Threading::Single) flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message is read before closing: sqlite3_open_v2 usually returns a handle even when it
    // fails, and closing frees that message.
    ErrorPtr error = makeError(rc, db ? sqlite3_errmsg(db) : nullptr);
    sqlite3_close(db);
    return error;
  }
  return Database(db);
}

Database::~Database() {
  // close_v2 waits for statements still alive and closes once they are finalized, so destruction
  // cannot fail.
  sqlite3_close_v2(db_);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

ErrorPtr Database::errorFor(int rc) const {
  return makeError(rc, db_ ? sqlite3_errmsg(db_) : nullptr);
}

ErrorOr<void> Database::close() {
  if (!db_) return {};
  // sqlite3_close refuses with SQLITE_BUSY while statements remain. The error is captured, then
  // close_v2 takes over the handle, and db_ is cleared either way.
  int rc = sqlite3_close(db_);
  if (rc == SQLITE_OK) {
    db_ = nullptr;
    return {};
  }
  ErrorPtr error = errorFor(rc);
  sqlite3_close_v2(std::exchange(db_, nullptr));
  return error;
}

ErrorOr<Statement> Database::prepare(std::string_view sql) {
  return Statement::prepare(db_, sql);
}

ErrorOr<void> Database::exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // SQLite allocates exec's message, which sqlite3_free releases once the error is made.
  ErrorPtr error = makeError(rc, message ? message : (db_ ? sqlite3_errmsg(db_) : nullptr));
  sqlite3_free(message);
  return error;
}

void Database::setBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(db_, milliseconds);
}

int64_t Database::lastInsertRowId() const {
  return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
  return sqlite3_changes(db_);
}

}  // namespace base::sqlite
