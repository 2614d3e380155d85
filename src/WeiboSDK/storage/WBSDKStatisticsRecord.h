#pragma once
// WBSDKStatisticsRecord: one statistics fact of the host app (app start or end, a page view, an
// event), as the statistics database keeps it in its table "statistics_records" and as the upload
// sends it. A plain value once made; the manager makes records on its queue and hands them to the
// store, which writes them on the database queue.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "src/WeiboSDK/storage/WBSDKDBObjectAccessDelgate.h"
#include "src/WeiboSDK/storage/WBSDKSQLDatabase.h"

enum WBSDKStatisticsRecordType : int32_t {
  WBSDKStatisticsRecordTypeAppStart = 0,
  WBSDKStatisticsRecordTypeAppEnd = 1,
  WBSDKStatisticsRecordTypePageView = 2,
  WBSDKStatisticsRecordTypeEvent = 3,
};

inline constexpr const char* kWBSDKStatisticsRecordTableName = "statistics_records";

class WBSDKStatisticsRecord : public WBSDKDBObjectAccessDelgate {
 public:
  // aid from WeiboSDK::getWeiboAid(), time = now, duration 0.
  static std::shared_ptr<WBSDKStatisticsRecord> recordWithEventID(std::optional<std::string> eventID,
                                                                  std::optional<std::string> pageID,
                                                                  std::shared_ptr<base::Dictionary> userInfo,
                                                                  int32_t recordType);

  std::optional<std::string> aid;
  std::optional<std::string> eventID;
  std::optional<std::string> pageID;
  std::shared_ptr<base::Dictionary> userInfo;
  double time = 0;      // seconds since 1970
  double duration = 0;  // page views: seconds
  int32_t recordType = 0;

  // "<eventID>_<pageID>_<time, six decimals>_<type>", "(null)" for an absent identifier; for a record
  // read from the table, the key it was stored under (its absent identifiers read back empty).
  std::string uniqueID() const override;
  std::string description() const;
  static std::string tableName() { return kWBSDKStatisticsRecordTableName; }

  bool insertToDataBase(WBSDKSQLDatabase& db) const override;
  // Where the table's columns are in a result set's rows (-1: not there), found by name.
  struct Columns {
    int uniqueID, aid, eventID, pageID, extendPara, time, duration, type;
    static Columns of(WBSDKSQLResultSet& rs);
  };
  // Fills the record from the current row (columns by name).
  void loadFromRS(WBSDKSQLResultSet& rs) { loadFromRS(rs, Columns::of(rs)); }
  void loadFromRS(WBSDKSQLResultSet& rs, const Columns& columns);
  // The class side: table, reads and deletions.
  static const WBSDKDBObjectClass& objectClass();

 private:
  std::optional<std::string> storedUniqueID_;
};
