/*
 * Builds statistics records, stores them in their table and reads them back. The SQL texts are
 * formatted with the table name; RecordClass is the table's class side, creating the table,
 * selecting and deleting by time range or by key, and turning result-set rows into records. A
 * record's key is either derived from its fields or, after loading from a row, the key it was
 * stored under. Absent identifiers are written as empty text and userInfo as JSON, and loading
 * reverses this.
 */
#include "src/WeiboSDK/storage/WBSDKStatisticsRecord.h"

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/storage/WBSDKSQLResultSet.h"

namespace {

// uniqueID is UNIQUE, so inserting a record whose key is already stored fails and insertToDataBase
// returns false.
constexpr const char* kCreateTable =
    "CREATE TABLE if not exists %@ (uniqueID TEXT NOT NULL UNIQUE, type INTEGER NOT NULL, time DATE NOT "
    "NULL, "
    "aid TEXT, duration LONG, pageID TEXT, eventID TEXT, extendPara TEXT);";
constexpr const char* kInsert =
    "INSERT INTO %@ (uniqueID, type, time,aid, duration, pageID,eventID, extendPara) VALUES (?, ?, ? ,? ,? "
    ",? ,? ,?)";
// The range includes `from` and excludes `to`.
constexpr const char* kSelectRange = "select * from %@ where (time>=?) and (time<?)";
// Both ends are included here, unlike the select above.
constexpr const char* kDeleteRange = "delete from %@ where (time>=?) and (time<=?)";
constexpr const char* kDeleteUniqueID = "delete from %@ where uniqueID=?";

base::Value textOrNil(const std::optional<std::string>& text) {
  return text ? base::Value(*text) : base::Value();
}

class RecordClass : public WBSDKDBObjectClass {
 public:
  std::string className() const override { return "WBSDKStatisticsRecord"; }
  std::string tableName() const override { return WBSDKStatisticsRecord::tableName(); }
  void createTableIfNeeded(WBSDKSQLDatabase& db) const override {
    db.executeUpdate(base::format(kCreateTable, tableName()));
  }
  std::shared_ptr<WBSDKSQLResultSet> selectDB(WBSDKSQLDatabase& db, double from, double to) const override {
    return db.executeQuery(base::format(kSelectRange, tableName()), from, to);
  }
  void deleteInDB(WBSDKSQLDatabase& db, double from, double to) const override {
    db.executeUpdate(base::format(kDeleteRange, tableName()), from, to);
  }
  void deleteInDBUniqueIDs(WBSDKSQLDatabase& db, const std::vector<std::string>& uniqueIDs) const override {
    std::string sql = base::format(kDeleteUniqueID, tableName());
    // Every id runs the same SQL text, one statement per id.
    for (const std::string& id : uniqueIDs) db.executeUpdate(sql, id);
  }
  std::shared_ptr<WBSDKDBObjectAccessDelgate> objectFromRS(WBSDKSQLResultSet& rs) const override {
    auto record = std::make_shared<WBSDKStatisticsRecord>();
    record->loadFromRS(rs);
    return record;
  }
  // Every row has the same columns: they are found by name once, at the first row.
  void objectsFromRS(WBSDKSQLResultSet& rs,
                     std::vector<std::shared_ptr<WBSDKDBObjectAccessDelgate>>& records) const override {
    // No rows leaves `records` untouched and skips the column lookup.
    if (!rs.next()) return;
    const auto columns = WBSDKStatisticsRecord::Columns::of(rs);
    do {
      auto record = std::make_shared<WBSDKStatisticsRecord>();
      record->loadFromRS(rs, columns);
      records.push_back(std::move(record));
    } while (rs.next());
  }
};

}  // namespace

std::shared_ptr<WBSDKStatisticsRecord> WBSDKStatisticsRecord::recordWithEventID(
    std::optional<std::string> eventID, std::optional<std::string> pageID,
    std::shared_ptr<base::Dictionary> userInfo, int32_t recordType) {
  auto record = std::make_shared<WBSDKStatisticsRecord>();
  record->eventID = std::move(eventID);
  record->pageID = std::move(pageID);
  record->userInfo = std::move(userInfo);
  record->recordType = recordType;
  // Without a stored install id this starts its fetch, as every asker of the kit's aid does.
  record->aid = WeiboSDK::getWeiboAid();
  record->time = base::now();
  return record;
}

std::string WBSDKStatisticsRecord::uniqueID() const {
  // A record loaded from the table keeps the key it was saved under instead of rebuilding it from
  // fields read back.
  if (storedUniqueID_) return *storedUniqueID_;
  // eventID "click", pageID "home", time 1.5, type 3 give "click_home_1.500000_3".
  return base::format("%@_%@_%f_%d", textOrNil(eventID), textOrNil(pageID), time, recordType);
}

std::string WBSDKStatisticsRecord::description() const {
  return base::format("%@ eventID:'%@' pageID:'%@' userInfo:'%@' time:'%@' duration:'%f' recordType:'%d'",
                      base::format("<WBSDKStatisticsRecord: %p>", this), textOrNil(eventID),
                      textOrNil(pageID), userInfo ? base::Value(userInfo) : base::Value(),
                      base::Value::date(time), duration, recordType);
}

bool WBSDKStatisticsRecord::insertToDataBase(WBSDKSQLDatabase& db) const {
  std::string extend;
  // No userInfo, or JSON that cannot be made, stores an empty string.
  if (userInfo) extend = JSONCodecSerializing::JSONString(base::Value(userInfo)).value_or("");
  // Absent aid, pageID and eventID are written as empty text, so they read back as empty strings,
  // not absent.
  return db.executeUpdate(base::format(kInsert, tableName()), uniqueID(), recordType, base::Value::date(time),
                          aid.value_or(""), duration, pageID.value_or(""), eventID.value_or(""), extend);
}

WBSDKStatisticsRecord::Columns WBSDKStatisticsRecord::Columns::of(WBSDKSQLResultSet& rs) {
  Columns c;
  c.uniqueID = rs.columnIndexForName("uniqueID");
  c.aid = rs.columnIndexForName("aid");
  c.eventID = rs.columnIndexForName("eventID");
  c.pageID = rs.columnIndexForName("pageID");
  c.extendPara = rs.columnIndexForName("extendPara");
  c.time = rs.columnIndexForName("time");
  c.duration = rs.columnIndexForName("duration");
  c.type = rs.columnIndexForName("type");
  return c;
}

void WBSDKStatisticsRecord::loadFromRS(WBSDKSQLResultSet& rs, const Columns& columns) {
  storedUniqueID_ = rs.stringForColumnIndex(columns.uniqueID);
  aid = rs.stringForColumnIndex(columns.aid);
  eventID = rs.stringForColumnIndex(columns.eventID);
  pageID = rs.stringForColumnIndex(columns.pageID);
  // Cleared first so a reused record never keeps an earlier row's userInfo; only JSON that decodes
  // to a dictionary sets it.
  userInfo = nullptr;
  if (auto extend = rs.stringForColumnIndex(columns.extendPara); extend && !extend->empty()) {
    base::Value decoded = JSONCodecDeserializing::objectFromJSONString(*extend);
    if (decoded.isDictionary()) userInfo = decoded.dictionaryPtr();
  }
  // A NULL or unreadable time loads as 0.
  time = rs.dateForColumnIndex(columns.time).value_or(0);
  duration = rs.doubleForColumnIndex(columns.duration);
  recordType = rs.intForColumnIndex(columns.type);
}

const WBSDKDBObjectClass& WBSDKStatisticsRecord::objectClass() {
  // Built once on first call and never destroyed, so the reference stays valid while other statics
  // are torn down at exit.
  static const RecordClass& instance = *new RecordClass;
  return instance;
}
