#pragma once
// WBSDKDBManager: the statistics database: the file "WBSDKStatistics.db" in the app's Caches folder,
// its one connection, and the serial queue "wbsdk_statistics_io_queue" on which every use of the
// connection runs, each block inside its own exclusive transaction. Reads and writes take turns on
// that one queue, so two blocks never share the connection at the same time and no transaction is
// begun inside another.
//
// A database that cannot be opened or turns out corrupt (at opening or in a block) is logged and set
// aside as "WBSDKStatistics.db.damaged" (replacing an older one); work goes on in a fresh, empty file
// whose tables the setup blocks make again. When not even a fresh file can be had, an in-memory
// database stands in for the rest of the process.
//
// One instance per process, made on first use; any thread may queue blocks. Blocks run in the order
// queued and get the connection, never null. A block that throws is rolled back and its exception ends
// its task (the queue logs it).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/dispatch.h"
#include "src/WeiboSDK/storage/WBSDKSQLDatabase.h"

inline constexpr const char* kWBSDKStatisticsDatabaseName = "WBSDKStatistics.db";
inline constexpr const char* kWBSDKStatisticsQueueLabel = "wbsdk_statistics_io_queue";

class WBSDKDBManager {
 public:
  using Block = std::function<void(WBSDKSQLDatabase& db)>;

  static std::shared_ptr<WBSDKDBManager> sharedManager();
  // Test hook: waits for the queued blocks, closes the connection and forgets the instance, as the
  // end of the process would.
  static void resetForTesting();

  ~WBSDKDBManager();
  WBSDKDBManager(const WBSDKDBManager&) = delete;
  WBSDKDBManager& operator=(const WBSDKDBManager&) = delete;

  void readDatabaseBlockInTransaction(Block block);
  void writeDatabaseBlockInTransaction(Block block);
  // A block that makes the schema: queued as a write now, and run again on every fresh database.
  void addSetupBlock(Block block);
  // Waits until everything queued before has run (inline on the queue itself).
  void waitUntilIdle();

  std::string databasePath() const { return path_; }
  base::SerialQueue& queue() { return queue_; }

 private:
  WBSDKDBManager();
  void openDataBase();
  void closeDataBase();
  // Queue only: moves the unusable file aside and opens a fresh one, then runs the setup blocks.
  void setAsideAndReopen(const std::string& reason);
  bool openAt(const std::optional<std::string>& path);
  void run(const Block& block);

  std::string path_;
  base::SerialQueue queue_{kWBSDKStatisticsQueueLabel};
  std::shared_ptr<WBSDKSQLDatabase> db_;  // queue only (and construction)
  std::mutex setupMutex_;
  std::vector<Block> setupBlocks_;
};
