#pragma once
// STAWXOStore: the analytics module's local state in one SQLite 3 database: the events waiting for
// upload, the analytics user, and the two online configuration items. The database is
// ".rezevaz_wxo_analysis.db" in Documents (an older "rezevaz_wxo_analysis.db" there is moved to
// that name when the store opens).
//
// Event life: stored (status 1, waiting) → sending (2) in the same store step that loads it for a
// batch → deleted after a successful upload, or waiting again with send_count + 1 after a failed
// one, or deleted at the retry limit; the oldest events are evicted when the store is full.
// Sending events found at launch (the process ended during an upload) wait again.
//
// Threads: "Queued" operations run in order on the serial queue "StatStore"; the others run on the
// caller's thread. Every statement runs under one process-wide recursive lock, which also guards the
// connection handle and the kept prepared statements (finalized before every close). All values go
// into SQL as bound parameters. A database that reports itself corrupt (or not a database) is
// deleted and made again, empty.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/dispatch.h"
#include "platform/base/sqlite_statement.h"
#include "src/Analytics/STAWXORecords.h"

class STAWXOEvent;
class STAWXODataConfig;

inline constexpr const char* kSTAWXODatabaseName = ".rezevaz_wxo_analysis.db";
inline constexpr const char* kSTAWXOOldDatabaseName = "rezevaz_wxo_analysis.db";
inline constexpr const char* kSTAWXODatabaseVersionKey = "STAWXO_SDK_DB_VER";

enum STAWXOEventStatus : int32_t {
  kSTAWXOEventWaiting = 1,
  kSTAWXOEventSending = 2,
};

// One loaded event row.
struct STAWXOStoreEvent {
  int64_t eventId = 0;
  int32_t status = 0;
  uint32_t sendCount = 0;
  uint32_t ts = 0;
  std::string content;
};

class STAWXOStore {
 public:
  using SqlArg = std::variant<int64_t, std::string>;
  using Row = std::vector<std::optional<std::string>>;  // NULL columns are nullopt

  static STAWXOStore& getInstance();
  // Test hook: closes and forgets the instance (queued work first runs out); the next getInstance
  // opens the database again, as a new process would.
  static void resetForTesting();

  base::SerialQueue& queue() { return queue_; }
  // Runs `fn` on the store's queue and waits for it (inline when already on it).
  void sync(const std::function<void()>& fn) { queue_.sync(fn); }

  // The open connection (opened when there is none); null when it cannot be opened.
  base::sqlite::Database* getDB();
  void closeDB();
  void close() { closeDB(); }
  // Closes the connection and removes the database file.
  void deleteDB();
  void initDB();
  std::string databasePath() const;

  // Queued: sending events wait again; the counter is read from the table.
  void launch();
  // Runs one statement with bound arguments: SQLite's result code (SQLITE_OK for success), -1 without
  // a connection. A corrupt database is deleted and made again.
  int updateDatabase(const std::string& sql, const std::vector<SqlArg>& args = {});
  // The rows of a query (first column NULL: row skipped); the result code in *rc.
  std::vector<Row> query(const std::string& sql, const std::vector<SqlArg>& args, int* rc = nullptr);

  uint32_t getStoredEventsNum();
  uint32_t storedEventCount() const { return numStoredEvents_.load(); }

  // Queued: stores the event and then calls `done` (always, also when nothing was stored). Events
  // that arrive while earlier ones wait are written with them in one transaction; completions run
  // in submission order after the transaction.
  void storeEvent(std::shared_ptr<STAWXOEvent> event, std::function<void()> done);
  // Waiting events, oldest first, at most maxLoadEventCount.
  std::vector<STAWXOStoreEvent> loadCachedEvents();
  // Queued: one upload cycle of up to maxLoadEventCount events; count -1 continues until nothing
  // waits, a positive count while at least that many wait.
  void sendCachedEvents(int32_t count);
  void deleteEvents(std::vector<STAWXOStoreEvent> batch, std::function<void()> done);
  void updateSendFailedEvents(std::vector<STAWXOStoreEvent> batch);
  void updateEvents(std::vector<STAWXOStoreEvent> batch, int32_t status);

  // Queued.
  void storeUser(const STAWXOUser& user);
  // Waits for the queue (inline when on it); none without a connection or on a failed query.
  std::optional<STAWXOUser> loadUser();
  std::string getSTAWXOSharedUDID();

  // Queued.
  void storeConfig(const STAWXODataConfig& config);
  // Calls `fn` for each stored configuration item, in table order.
  void loadConfig(const std::function<void(const STAWXODataConfig&)>& fn);

 private:
  STAWXOStore();
  ~STAWXOStore();
  base::sqlite::Database* openLocked();
  void closeLocked();
  // Logs and deletes a database SQLite found damaged (`rc`).
  void dropDamaged(int rc);
  int runLocked(base::sqlite::Database* db, const std::string& sql, const std::vector<SqlArg>& args,
                std::vector<Row>* rows);
  int insertEventRow(base::sqlite::Database* db, const std::string& content, int32_t status,
                     uint32_t sendCount, uint32_t ts);
  int replaceConfigRow(base::sqlite::Database* db, uint32_t type, const std::string& content,
                       const std::string& md5, uint32_t version);
  // Runs one statement per event in a transaction (when more than one); stops at the first failure
  // and rolls back. Then recounts. True when every statement (and the commit) succeeded.
  bool runBatch(const std::vector<STAWXOStoreEvent>& batch,
                const std::function<int(const STAWXOStoreEvent&)>& statement);
  void loadAndMarkBatch(std::vector<STAWXOStoreEvent>* batch);
  void uploadBatch(int32_t count);
  std::optional<STAWXOUser> loadUserOnQueue();
  void storePending();
  // Stores one event (evicting the oldest second at the limit). `burst`: a burst's transaction is open
  // on db_ (storePending); a damaged file replaced under it clears it. Inside a burst, each statement
  // asks burstEndedLocked() first and none runs once it answers true.
  void storeOneLocked(const std::shared_ptr<STAWXOEvent>& event, bool& burst);
  // Whether SQLite ended the open burst's transaction under it (a full disk): its further statements
  // would each commit on their own, so the rest of the burst is not stored. False outside a burst.
  bool burstEndedLocked(bool burst);

  struct PendingStore {
    std::shared_ptr<STAWXOEvent> event;
    std::function<void()> done;
  };

  base::SerialQueue queue_{"StatStore"};
  base::sqlite::Database db_;                // guarded by lock()
  base::sqlite::Statement insertStatement_;  // guarded by lock()
  base::sqlite::Statement replaceStatement_;
  bool openFailureLogged_ = false;  // guarded by lock(): the last open failed and was logged
  std::atomic<uint32_t> numStoredEvents_{0};
  // Events handed to storeEvent and not yet written; one queued block writes all of them in one
  // transaction.
  std::mutex pendingMu_;
  std::vector<PendingStore> pending_;
  bool flushQueued_ = false;
};

// The process-wide lock around every statement (the token "__STAWXO_LOCK__").
std::recursive_mutex& stawxoStoreLock();
