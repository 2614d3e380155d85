#pragma once
// What the statistics database needs of a storable record: the record writes itself
// (WBSDKDBObjectAccessDelgate), and its class knows its table and the SQL of its reads and deletions
// (WBSDKDBObjectClass). Every value reaches SQL as a bound parameter; only the class's own table
// name is written into the texts. Called on the database's queue, inside its transaction.

#include <memory>
#include <string>
#include <vector>

class WBSDKSQLDatabase;
class WBSDKSQLResultSet;

class WBSDKDBObjectAccessDelgate {
 public:
  virtual ~WBSDKDBObjectAccessDelgate() = default;
  virtual bool insertToDataBase(WBSDKSQLDatabase& db) const = 0;
  // The record's key in its table.
  virtual std::string uniqueID() const = 0;
};

class WBSDKDBObjectClass {
 public:
  virtual ~WBSDKDBObjectClass() = default;
  // The registry key of the class's store.
  virtual std::string className() const = 0;
  virtual std::string tableName() const = 0;
  virtual void createTableIfNeeded(WBSDKSQLDatabase& db) const = 0;
  // The records with from <= time < to (seconds since 1970), in no set order.
  virtual std::shared_ptr<WBSDKSQLResultSet> selectDB(WBSDKSQLDatabase& db, double from, double to) const = 0;
  // The records with from <= time <= to.
  virtual void deleteInDB(WBSDKSQLDatabase& db, double from, double to) const = 0;
  // The records of these keys.
  virtual void deleteInDBUniqueIDs(WBSDKSQLDatabase& db, const std::vector<std::string>& uniqueIDs) const = 0;
  virtual std::shared_ptr<WBSDKDBObjectAccessDelgate> objectFromRS(WBSDKSQLResultSet& rs) const = 0;
  // Steps the set to its end, appending one record per row (by objectFromRS unless a class reads
  // its rows its own way, e.g. with the columns found once for the set).
  virtual void objectsFromRS(WBSDKSQLResultSet& rs,
                             std::vector<std::shared_ptr<WBSDKDBObjectAccessDelgate>>& records) const;
};
