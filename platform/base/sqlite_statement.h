#pragma once
// base::sqlite: an SQLite 3 connection and its prepared statements, each owned by one object that
// closes or finalizes it when it goes.
//
//   auto db = BASE_TRY(sqlite::Database::open(path));
//   auto insert = BASE_TRY(db.prepare("insert into events(content, ts) values(?, ?)"));
//   BASE_TRY(insert.bind(1, content));
//   BASE_TRY(insert.bind(2, ts));
//   BASE_TRY(insert.step());   // StepResult::Done
//   insert.reset();            // ready for the next values
//
// Values reach SQL only as bound parameters: a text is bound with its length, so quotes and NUL
// bytes in it stay data. Failures are base::Errors of kSQLiteErrorDomain whose code is SQLite's
// result code (SQLITE_CONSTRAINT, SQLITE_CORRUPT, ...) and whose description is SQLite's message.
//
// A statement belongs to its connection: finalize (destroy) it before the connection closes. Neither
// class is thread-safe; a connection opened Serialized may be shared by threads that each use their
// own statements.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error_or.h"

struct sqlite3;
struct sqlite3_stmt;

namespace base::sqlite {

inline constexpr const char* kSQLiteErrorDomain = "SQLiteErrorDomain";

enum class StepResult { Row, Done };

// Whether the transaction a block of statements began on `db` still stands: none when it does, else
// an error (code SQLITE_ABORT). SQLite ends a whole transaction by itself on some errors (a full disk,
// an I/O error, no memory, an interrupt), and a statement run after that commits on its own. A block
// that began a transaction asks this before each further statement and, once it answers an error,
// runs none of the rest and fails: what the block writes is stored whole or not at all.
ErrorPtr blockTransactionEnded(sqlite3* db);

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares `sql` on a connection opened elsewhere (one no Database here owns); the error's code is
  // SQLite's result code (SQLITE_BUSY and SQLITE_LOCKED included, for callers that retry).
  static ErrorOr<Statement> prepare(sqlite3* db, std::string_view sql);

  // Whether a statement is held (a moved-from or default one holds none).
  explicit operator bool() const { return stmt_ != nullptr; }

  // Parameters count from 1.
  ErrorOr<void> bind(int index, int64_t value);
  ErrorOr<void> bind(int index, std::string_view text);
  ErrorOr<void> bind(int index, std::nullptr_t);  // NULL

  // Row: a result row is ready for the column getters; Done: the statement has run to its end.
  ErrorOr<StepResult> step();
  // Back to before the first step, with every parameter unbound.
  void reset();
  // Finalizes now and holds none after; SQLite's answer (the last step's error when it failed),
  // SQLITE_OK when none was held.
  int finalize();

  int columnCount() const;
  bool columnIsNull(int column) const;
  int64_t columnInt64(int column) const;
  // The column as text (its bytes as stored, NULs included); none for NULL.
  std::optional<std::string> columnText(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ErrorPtr errorFor(int rc) const;

  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  enum class Threading {
    Default,     // as SQLite was built
    Serialized,  // one connection used by several threads
    Single,      // used by one thread at a time (no connection mutex)
  };

  // Opens the database at `path` for reading and writing, making the file when there is none
  // (":memory:" for one that lasts as long as the connection).
  static ErrorOr<Database> open(const std::string& path, Threading threading = Threading::Default);

  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  explicit operator bool() const { return db_ != nullptr; }
  // Closes now; an error when statements of this connection are still alive (the connection then
  // closes once they are finalized).
  ErrorOr<void> close();

  ErrorOr<Statement> prepare(std::string_view sql);
  // Runs SQL text of one or more statements without parameters (schemas, BEGIN, COMMIT).
  ErrorOr<void> exec(const std::string& sql);

  void setBusyTimeout(int milliseconds);
  int64_t lastInsertRowId() const;
  // Rows changed by the last insert, update or delete.
  int changes() const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  ErrorPtr errorFor(int rc) const;

  sqlite3* db_ = nullptr;
};

}  // namespace base::sqlite
