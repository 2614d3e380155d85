/*
 * Wraps one prepared statement as a forward-only row cursor: next() steps it (retrying while the
 * database is busy or locked), and the typed getters read the current row by index, or by name
 * through a lower-cased name table built on first use. A set is created holding its statement
 * marked in use and a weak link to its connection; close(), which the destructor also runs, resets
 * the statement, frees it for reuse and tells the connection once. Out-of-range or -1 indexes read
 * as zero or none, so a missing column never reaches SQLite.
 */
#include "src/WeiboSDK/storage/WBSDKSQLResultSet.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/ascii.h"
#include "src/WeiboSDK/storage/WBSDKSQLDatabase.h"
#include "src/WeiboSDK/storage/WBSDKSQLLog.h"
#include "src/WeiboSDK/storage/WBSDKSQLStatement.h"

std::shared_ptr<WBSDKSQLResultSet> WBSDKSQLResultSet::resultSetWithStatement(
    std::shared_ptr<WBSDKSQLStatement> statement, std::weak_ptr<WBSDKSQLDatabase> parent) {
  return std::make_shared<WBSDKSQLResultSet>(std::move(statement), std::move(parent));
}

WBSDKSQLResultSet::WBSDKSQLResultSet(std::shared_ptr<WBSDKSQLStatement> statement,
                                     std::weak_ptr<WBSDKSQLDatabase> parent)
    : statement_(std::move(statement)), parent_(std::move(parent)) {
  // Marking the statement in use keeps a cached copy from being handed to a second query while
  // this set steps it.
  if (statement_) statement_->setInUse(true);
}

WBSDKSQLResultSet::~WBSDKSQLResultSet() {
  close();
}

void WBSDKSQLResultSet::close() {
  // Zero makes valueUsable reject every index, so getters on a closed set return zero or none.
  rowColumns_ = 0;
  if (statement_) {
    // The reset lets a cached statement be stepped again from its first row.
    statement_->reset();
    statement_->setInUse(false);
    statement_.reset();
  }
  if (auto parent = parent_.lock()) parent->resultSetDidClose(this);
  // Clearing the link makes close() idempotent: the destructor after an explicit close() no longer
  // notifies the connection.
  parent_.reset();
}

bool WBSDKSQLResultSet::next() {
  if (!statement_ || !statement_->statement()) return false;
  sqlite3_stmt* statement = statement_->statement();
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    // Another connection holds the database: retry within the connection's limit.
    auto parent = parent_.lock();
    // A limit of 0 means retry without end.
    int limit = parent ? parent->busyRetryTimeout : 0;
    int waits = 0;
    do {
      // A locked statement is reset before it is stepped again.
      if (rc == SQLITE_LOCKED) {
        int reset = sqlite3_reset(statement);
        if (reset != SQLITE_LOCKED) wbsdkDebugLog("Unexpected result from sqlite3_reset (%d) rs", reset);
      }
      // Post-increment: with a limit of 3 the checks see 0, 1, 2, 3 and then 4, so up to four
      // retries follow the first step before the set gives up and closes.
      if (limit != 0 && waits++ > limit) {
        wbsdkDebugLog(
            "%s:%d Database busy (%@)", "next", __LINE__,
            parent && parent->databasePath() ? base::Value(*parent->databasePath()) : base::Value());
        wbsdkDebugLog("Database busy");
        close();
        return false;
      }
      ::usleep(20);
      rc = sqlite3_step(statement);
    } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  }
  if (rc == SQLITE_ROW) {
    // Remembered so valueUsable knows the columns of the row now ready.
    rowColumns_ = sqlite3_column_count(statement);
    return true;
  }
  if (rc != SQLITE_DONE) {
    sqlite3* db = sqlite3_db_handle(statement);
    if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE)
      wbsdkDebugLog("Error calling sqlite3_step (%d: %s) rs", rc, sqlite3_errmsg(db));
    else
      wbsdkDebugLog("Unknown error calling sqlite3_step (%d: %s) rs", rc, sqlite3_errmsg(db));
  }
  // The end of the rows and any error both close the set, so a further next() returns false at
  // once.
  close();
  return false;
}

bool WBSDKSQLResultSet::hasAnotherRow() const {
  auto parent = parent_.lock();
  // True only while the connection's last recorded code is SQLITE_ROW.
  return parent && parent->lastErrorCode() == SQLITE_ROW;
}

int WBSDKSQLResultSet::columnCount() const {
  return statement_ && statement_->statement() ? sqlite3_column_count(statement_->statement()) : 0;
}

void WBSDKSQLResultSet::setupColumnNames() {
  int count = columnCount();
  columnNames_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string lower = base::asciiLower(sqlite3_column_name(statement_->statement(), i));
    // A name that comes again (a join's twin columns) names its first column.
    if (std::none_of(columnNames_.begin(), columnNames_.end(),
                     [&](const auto& n) { return n.lower == lower; }))
      columnNames_.push_back(ColumnName{std::move(lower), i});
  }
  columnNamesSetup_ = true;
}

int WBSDKSQLResultSet::columnIndexForName(std::string_view name) {
  if (!columnNamesSetup_) setupColumnNames();
  // Asked for column after column of every row, mostly in the same order: the scan of the few
  // (distinct) names starts after the last one found, compares lengths first and allocates nothing.
  const size_t count = columnNames_.size();
  // nextName_ can equal count after the last name was found; the scan then wraps to the start.
  size_t at = nextName_ < count ? nextName_ : 0;
  // Each name is checked at most once; for names a, b, c, after b is found the next lookup tries c
  // first.
  for (size_t k = 0; k < count; ++k, at = at + 1 < count ? at + 1 : 0) {
    const ColumnName& column = columnNames_[at];
    if (column.lower.size() != name.size() ||
        !std::equal(column.lower.begin(), column.lower.end(), name.begin(),
                    [](char a, char b) { return a == base::asciiLower(b); }))
      continue;
    nextName_ = at + 1;
    return column.index;
  }
  wbsdkDebugLog("Warning: I could not find the column named '%@'.", name);
  return -1;
}

std::optional<std::string> WBSDKSQLResultSet::columnNameForIndex(int index) const {
  if (!indexUsable(index)) return std::nullopt;
  const char* name = sqlite3_column_name(statement_->statement(), index);
  return name ? std::optional<std::string>(name) : std::nullopt;
}

bool WBSDKSQLResultSet::indexUsable(int index) const {
  return index >= 0 && index < columnCount();
}

bool WBSDKSQLResultSet::valueUsable(int index) const {
  // Before the first next() rowColumns_ is -1 and the statement's column count is used instead.
  return index >= 0 && index < (rowColumns_ >= 0 ? rowColumns_ : columnCount());
}

int WBSDKSQLResultSet::intForColumnIndex(int index) const {
  return valueUsable(index) ? sqlite3_column_int(statement_->statement(), index) : 0;
}

int64_t WBSDKSQLResultSet::longLongIntForColumnIndex(int index) const {
  return valueUsable(index) ? sqlite3_column_int64(statement_->statement(), index) : 0;
}

double WBSDKSQLResultSet::doubleForColumnIndex(int index) const {
  return valueUsable(index) ? sqlite3_column_double(statement_->statement(), index) : 0;
}

bool WBSDKSQLResultSet::columnIndexIsNull(int index) const {
  return !valueUsable(index) || sqlite3_column_type(statement_->statement(), index) == SQLITE_NULL;
}

std::optional<std::string> WBSDKSQLResultSet::stringForColumnIndex(int index) const {
  if (!valueUsable(index)) return std::nullopt;
  // NULL reads as no text: one call into the connection instead of a type check first.
  sqlite3_stmt* statement = statement_->statement();
  const unsigned char* text = sqlite3_column_text(statement, index);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(statement, index)));
}

std::optional<double> WBSDKSQLResultSet::dateForColumnIndex(int index) const {
  if (!valueUsable(index)) return std::nullopt;
  // Only a zero can be a NULL: the type is asked for then alone.
  const double seconds = sqlite3_column_double(statement_->statement(), index);
  // SQLite reads NULL as 0.0, so the type is needed only to tell a stored 0 from NULL.
  if (seconds == 0 && sqlite3_column_type(statement_->statement(), index) == SQLITE_NULL) return std::nullopt;
  return seconds;
}

std::optional<base::Data> WBSDKSQLResultSet::dataForColumnIndex(int index) const {
  // columnIsNull also rejects an unusable index, so both none cases go through one check.
  if (columnIndexIsNull(index)) return std::nullopt;
  sqlite3_stmt* statement = statement_->statement();
  const void* bytes = sqlite3_column_blob(statement, index);
  size_t size = static_cast<size_t>(sqlite3_column_bytes(statement, index));
  return base::Data(bytes, size);
}

std::optional<std::string_view> WBSDKSQLResultSet::dataNoCopyForColumnIndex(int index) const {
  if (columnIndexIsNull(index)) return std::nullopt;
  sqlite3_stmt* statement = statement_->statement();
  const void* bytes = sqlite3_column_blob(statement, index);
  const size_t size = static_cast<size_t>(sqlite3_column_bytes(statement, index));
  // A zero size gives an empty view without using the pointer, which SQLite returns as null for an
  // empty blob.
  return size ? std::string_view(static_cast<const char*>(bytes), size) : std::string_view();
}

const char* WBSDKSQLResultSet::UTF8StringForColumnIndex(int index) const {
  if (columnIndexIsNull(index)) return nullptr;
  return reinterpret_cast<const char*>(sqlite3_column_text(statement_->statement(), index));
}

void WBSDKSQLResultSet::kvcMagic(base::Dictionary& object) const {
  sqlite3_stmt* statement = statement_ ? statement_->statement() : nullptr;
  // sqlite3_data_count is 0 for a null statement or when no row is ready, so the loop then does
  // nothing.
  const int count = sqlite3_data_count(statement);
  for (int i = 0; i < count; ++i) {
    // Only text columns are copied; numbers, blobs and NULL are left out.
    if (sqlite3_column_type(statement, i) != SQLITE_TEXT) continue;
    if (auto text = stringForColumnIndex(i))
      object.setObject(base::Value(*text), base::Value(*columnNameForIndex(i)));
  }
}

base::Value WBSDKSQLResultSet::objectForColumnIndex(int index) const {
  if (columnIndexIsNull(index)) return base::Value::null();
  switch (sqlite3_column_type(statement_->statement(), index)) {
    // SQLITE_TEXT falls to the default and is read as a string.
    case SQLITE_INTEGER:
      return base::Value(static_cast<int64_t>(longLongIntForColumnIndex(index)));
    case SQLITE_FLOAT:
      return base::Value(doubleForColumnIndex(index));
    case SQLITE_BLOB:
      return base::Value(*dataForColumnIndex(index));
    default: {
      auto text = stringForColumnIndex(index);
      return text ? base::Value(*text) : base::Value::null();
    }
  }
}

std::shared_ptr<base::Dictionary> WBSDKSQLResultSet::resultDict() {
  int count = sqlite3_data_count(statement_ ? statement_->statement() : nullptr);
  // No ready row (before next(), after the end, or closed) yields null rather than an empty
  // dictionary.
  if (count <= 0) {
    wbsdkDebugLog("Warning: There seem to be no columns in this set.");
    return nullptr;
  }
  auto dict = base::Dictionary::create();
  for (int i = 0; i < count; ++i)
    dict->setObject(objectForColumnIndex(i), base::asciiLower(*columnNameForIndex(i)));
  return dict;
}

std::shared_ptr<base::Dictionary> WBSDKSQLResultSet::resultDictionary() {
  int count = sqlite3_data_count(statement_ ? statement_->statement() : nullptr);
  if (count <= 0) {
    wbsdkDebugLog("Warning: There seem to be no columns in this set.");
    return nullptr;
  }
  auto dict = base::Dictionary::create();
  for (int i = 0; i < count; ++i) dict->setObject(objectForColumnIndex(i), *columnNameForIndex(i));
  return dict;
}

std::shared_ptr<base::Dictionary> WBSDKSQLResultSet::stringResultDict() {
  int count = sqlite3_data_count(statement_ ? statement_->statement() : nullptr);
  if (count <= 0) {
    wbsdkDebugLog("Warning: There seem to be no columns in this set.");
    return nullptr;
  }
  auto dict = base::Dictionary::create();
  for (int i = 0; i < count; ++i)
    if (auto text = stringForColumnIndex(i)) dict->setObject(*text, base::asciiLower(*columnNameForIndex(i)));
  return dict;
}
