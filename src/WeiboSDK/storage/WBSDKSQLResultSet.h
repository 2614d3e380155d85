#pragma once
// WBSDKSQLResultSet: the rows of one query, stepped with next(), with typed getters by 0-based
// column index or by column name (names match in any case). The set owns its statement and is
// tied to its connection, which is not owned: close it (or let it go, which closes it) before the
// connection goes. Same thread rules as its connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/value.h"

class WBSDKSQLDatabase;
class WBSDKSQLStatement;

class WBSDKSQLResultSet {
 public:
  static std::shared_ptr<WBSDKSQLResultSet> resultSetWithStatement(
      std::shared_ptr<WBSDKSQLStatement> statement, std::weak_ptr<WBSDKSQLDatabase> parent);
  WBSDKSQLResultSet(std::shared_ptr<WBSDKSQLStatement> statement, std::weak_ptr<WBSDKSQLDatabase> parent);
  ~WBSDKSQLResultSet();
  WBSDKSQLResultSet(const WBSDKSQLResultSet&) = delete;
  WBSDKSQLResultSet& operator=(const WBSDKSQLResultSet&) = delete;

  // True with a row ready; false at the end or on an error (both close the set).
  bool next();
  void close();
  bool hasAnotherRow() const;

  const std::string& query() const { return query_; }
  void setQuery(std::string query) { query_ = std::move(query); }
  std::shared_ptr<WBSDKSQLDatabase> parentDB() const { return parent_.lock(); }
  const std::shared_ptr<WBSDKSQLStatement>& statement() const { return statement_; }

  int columnCount() const;
  // -1 (and a warning) for a name not in the row.
  int columnIndexForName(std::string_view name);
  std::optional<std::string> columnNameForIndex(int index) const;

  int intForColumnIndex(int index) const;
  int intForColumn(std::string_view name) { return intForColumnIndex(columnIndexForName(name)); }
  long longForColumnIndex(int index) const { return static_cast<long>(longLongIntForColumnIndex(index)); }
  long longForColumn(std::string_view name) { return longForColumnIndex(columnIndexForName(name)); }
  int64_t longLongIntForColumnIndex(int index) const;
  int64_t longLongIntForColumn(std::string_view name) {
    return longLongIntForColumnIndex(columnIndexForName(name));
  }
  uint64_t unsignedLongLongIntForColumnIndex(int index) const {
    return static_cast<uint64_t>(longLongIntForColumnIndex(index));
  }
  uint64_t unsignedLongLongIntForColumn(std::string_view name) {
    return unsignedLongLongIntForColumnIndex(columnIndexForName(name));
  }
  bool boolForColumnIndex(int index) const { return intForColumnIndex(index) != 0; }
  bool boolForColumn(std::string_view name) { return boolForColumnIndex(columnIndexForName(name)); }
  double doubleForColumnIndex(int index) const;
  double doubleForColumn(std::string_view name) { return doubleForColumnIndex(columnIndexForName(name)); }
  // None for NULL or a negative index.
  std::optional<std::string> stringForColumnIndex(int index) const;
  std::optional<std::string> stringForColumn(std::string_view name) {
    return stringForColumnIndex(columnIndexForName(name));
  }
  // Seconds since 1970; none for NULL or a negative index.
  std::optional<double> dateForColumnIndex(int index) const;
  std::optional<double> dateForColumn(std::string_view name) {
    return dateForColumnIndex(columnIndexForName(name));
  }
  std::optional<base::Data> dataForColumnIndex(int index) const;
  std::optional<base::Data> dataForColumn(std::string_view name) {
    return dataForColumnIndex(columnIndexForName(name));
  }
  // The blob in place, not copied: valid until the next step or the close. None as for the copy.
  std::optional<std::string_view> dataNoCopyForColumnIndex(int index) const;
  std::optional<std::string_view> dataNoCopyForColumn(std::string_view name) {
    return dataNoCopyForColumnIndex(columnIndexForName(name));
  }
  // The text's UTF-8 bytes in place (valid as above); null for NULL or a negative index.
  const char* UTF8StringForColumnIndex(int index) const;
  const char* UTF8StringForColumnName(std::string_view name) {
    return UTF8StringForColumnIndex(columnIndexForName(name));
  }
  bool columnIndexIsNull(int index) const;
  bool columnIsNull(std::string_view name) { return columnIndexIsNull(columnIndexForName(name)); }
  // By the stored type: integer → 64-bit number, float → double, blob → data, else text; null for NULL.
  base::Value objectForColumnIndex(int index) const;
  base::Value objectForColumnName(std::string_view name) {
    return objectForColumnIndex(columnIndexForName(name));
  }

  // The row: lower-cased names → objects; names as given → objects; lower-cased names → texts
  // (NULL left out). Null (and a warning) when the row has no data.
  std::shared_ptr<base::Dictionary> resultDict();
  std::shared_ptr<base::Dictionary> resultDictionary();
  std::shared_ptr<base::Dictionary> stringResultDict();
  // Sets each column whose value is text (not NULL) on `object` under the column's name.
  void kvcMagic(base::Dictionary& object) const;

 private:
  void setupColumnNames();
  // A column of the statement; valueUsable: the same, counted once per row while a row is ready.
  bool indexUsable(int index) const;
  bool valueUsable(int index) const;

  std::shared_ptr<WBSDKSQLStatement> statement_;
  std::weak_ptr<WBSDKSQLDatabase> parent_;
  std::string query_;
  // The columns' names lower-cased, in column order (the first of two equal names wins).
  struct ColumnName {
    std::string lower;
    int index;
  };
  std::vector<ColumnName> columnNames_;
  size_t nextName_ = 0;  // where the next name lookup starts
  int rowColumns_ = -1;  // the statement's columns at the current row; -1 before the first, 0 once closed
  bool columnNamesSetup_ = false;
};
