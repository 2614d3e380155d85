/*
 * Keeps the analytics events, the user row and the configuration items in one SQLite file that is
 * opened lazily, with every statement run through runLocked under the process-wide recursive lock.
 * updateDatabase and query wrap runLocked; when SQLite reports the file corrupt or not a database,
 * they delete it through dropDamaged and recreate the tables through initDB. storeEvent collects
 * events, and storePending writes them on the serial queue, in one transaction where it can. An
 * upload loads waiting rows, marks them sending and hands their texts to the dispatcher. The
 * dispatcher's callback then queues deletion or a retry update through runBatch, which recounts
 * numStoredEvents_; that counter drives eviction and further upload cycles.
 */
#include "src/Analytics/STAWXOStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <vector>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXODataConfig.h"
#include "src/Analytics/STAWXODispatcher.h"
#include "src/Analytics/STAWXOEvent.h"
#include "src/Analytics/STAWXOHelper.h"

namespace {

// status holds kSTAWXOEventWaiting or kSTAWXOEventSending and send_count the failed uploads; ts
// orders loading and picks the rows to evict.
constexpr const char* kCreateEvents =
    "create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, "
    "status "
    "INTEGER, send_count INTEGER, ts INTEGER)";
// Keyed by uid; loadUserOnQueue expects exactly one row and treats more as a failure.
constexpr const char* kCreateUser =
    "create table if not exists user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY "
    "KEY(uid))";
// Keyed by type, so kReplaceConfig overwrites the stored item of the same type.
constexpr const char* kCreateConfig =
    "create table if not exists config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY "
    "KEY(type))";
// The named parameters are bound by position in insertEventRow: 1 content, 2 status, 3 send_count,
// 4 ts.
constexpr const char* kInsertEvent =
    "insert into events(content, status, send_count,ts) values(@CONTENT, @STATUS, @SENDCOUNT, @TS)";
constexpr const char* kReplaceConfig =
    "replace into config(type, content, md5sum, version) values(@TYPE, @CONTENT, @MD5, @VER)";

// A database that cannot be used any more: made again, empty.
bool isCorrupt(int rc) {
  // Only these two codes replace the file; any other failure leaves the file and its events in
  // place.
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Dropped once queued work and uploads have run out (an upload's reply queues store work, which may
// queue the next upload); then closed.
constinit base::SharedInstance<STAWXOStore> gShared{[](STAWXOStore& old) {
  // Each round lets the dispatcher's queue run out and then drains the store's queue. A reply that
  // queues store work, which queues another upload, is therefore waited for across rounds, up to
  // eight rounds.
  for (int round = 0; round < 8; ++round) {
    STAWXODispatcher::getInstance().waitForQueue();
    old.sync([] {});
  }
}};

// SQLite's result code of a failure; SQLITE_OK for none.
int resultCode(const base::ErrorPtr& error) {
  // The error's code is taken as SQLite's result code.
  return error ? static_cast<int>(error->code()) : SQLITE_OK;
}

base::ErrorPtr bindAll(base::sqlite::Statement& statement, const std::vector<STAWXOStore::SqlArg>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // SQLite numbers parameters from 1, so args[0] binds to index 1.
    int index = static_cast<int>(i + 1);
    // std::visit picks the bind overload for whichever of int64_t or std::string the argument
    // holds.
    auto bound = std::visit([&](const auto& value) { return statement.bind(index, value); }, args[i]);
    if (!bound) return bound.releaseError();
  }
  return nullptr;
}

// Binds `args` and runs a statement that returns no rows; SQLite's result code of a failure.
int runKept(base::sqlite::Statement& statement, const std::vector<STAWXOStore::SqlArg>& args) {
  base::ErrorPtr error = bindAll(statement, args);
  // The statement steps only when every bind succeeded.
  if (!error) error = statement.step().releaseError();
  return resultCode(error);
}

int64_t toInt(const std::optional<std::string>& text) {
  // A NULL column gives 0.
  return text ? base::Value(*text).longLongValue() : 0;
}

}  // namespace

std::recursive_mutex& stawxoStoreLock() {
  // Allocated and never deleted, so the lock outlives static destruction and can still be taken
  // when the shared instance drops the store.
  static std::recursive_mutex& lock = *new std::recursive_mutex;  // "__STAWXO_LOCK__"
  return lock;
}

STAWXOStore& STAWXOStore::getInstance() {
  // Once the store exists, it is returned without taking the lock.
  if (auto store = gShared.peek()) return *store;
  // The store's lock before the instance's, the order every store call that reaches getInstance
  // takes them in (initDB below takes the store's lock).
  std::lock_guard lock(stawxoStoreLock());
  return *gShared.get([] {
    // A plain new with a deleter made inside a member, because the constructor and destructor are
    // private.
    std::shared_ptr<STAWXOStore> store(new STAWXOStore(), [](STAWXOStore* s) { delete s; });
    // Tables are created before the instance is published, so no caller sees a store whose initDB
    // has not run.
    store->initDB();
    return store;
  });
}

void STAWXOStore::resetForTesting() {
  gShared.reset();
}

STAWXOStore::STAWXOStore() = default;

STAWXOStore::~STAWXOStore() {
  closeDB();
}

std::string STAWXOStore::databasePath() const {
  return base::files::stringByAppendingPathComponent(base::sandbox::documentsPath(), kSTAWXODatabaseName);
}

base::sqlite::Database* STAWXOStore::getDB() {
  std::lock_guard lock(stawxoStoreLock());
  // An open connection is reused; otherwise each call tries to open again, so a failed open is
  // retried on the next statement.
  return db_ ? &db_ : openLocked();
}

base::sqlite::Database* STAWXOStore::openLocked() {
  std::string documents = base::sandbox::documentsPath();
  std::string oldPath = base::files::stringByAppendingPathComponent(documents, kSTAWXOOldDatabaseName);
  std::string path = databasePath();
  // When both files exist, the file under the new name is deleted and the old file takes its
  // place; with only the new one, nothing moves.
  if (base::files::exists(oldPath)) {
    if (base::files::exists(path)) deleteDB();
    if (auto moved = base::files::move(oldPath, path); !moved)
      stawxoDebugLog(base::format("Unable to move file: %@", moved.error()->description()));
  }
  (void)base::files::createDirectory(documents);
  auto db = base::sqlite::Database::open(path, base::sqlite::Database::Threading::Serialized);
  if (!db) {
    stawxoDebugLog("open sqlite db failed.");
    // Said once per store (every call tries again), with the file and the reason, as a damaged file is.
    if (!openFailureLogged_)
      base::log(base::LogLevel::Warning,
                base::format("The analytics database %@ cannot be opened (%@); no event is stored while it "
                             "cannot",
                             path, db.errorDescription()));
    // Set on failure and cleared on success below, so each run of consecutive failures logs one
    // warning.
    openFailureLogged_ = true;
    return nullptr;
  }
  openFailureLogged_ = false;
  // SQLite makes the file as the umask allows; the sandbox keeps it to the app (its journals
  // take the database's mode).
  if (::chmod(path.c_str(), 0600) != 0) stawxoDebugLog(base::format("Unable to close %@ to others", path));
  db_ = db.releaseValue();
  return &db_;
}

void STAWXOStore::closeLocked() {
  // The kept statements belong to this connection: finalized before it closes.
  insertStatement_ = {};
  replaceStatement_ = {};
  if (!db_.close()) stawxoDebugLog("close sqlite db failed.");
}

void STAWXOStore::closeDB() {
  std::lock_guard lock(stawxoStoreLock());
  closeLocked();
}

void STAWXOStore::deleteDB() {
  std::lock_guard lock(stawxoStoreLock());
  closeLocked();
  std::string path = databasePath();
  // The journal, WAL and shared-memory companions go too, so the new database starts without
  // another file's leftover journal.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::string file = path + suffix;
    if (!base::files::exists(file)) continue;
    if (auto removed = base::files::remove(file); !removed)
      stawxoDebugLog(base::format("Delete database failed reason:%@", removed.error()->description()));
  }
}

// The events in a damaged file cannot be read any more: it goes, and the log says which file and why.
void STAWXOStore::dropDamaged(int rc) {
  base::log(base::LogLevel::Warning,
            base::format("The analytics database %@ is damaged (%@); a new one replaces it", databasePath(),
                         std::string(sqlite3_errstr(rc))));
  deleteDB();
}

void STAWXOStore::initDB() {
  std::lock_guard lock(stawxoStoreLock());
  if (!getDB()) {
    stawxoDebugLog("NULL database to init table.");
    return;
  }
  auto defaults = base::UserDefaults::standardUserDefaults();
  // The version key is written only while it reads as 0 (unset).
  if (defaults->integerForKey(kSTAWXODatabaseVersionKey) == 0) {
    defaults->setObject(base::Value(1), kSTAWXODatabaseVersionKey);
    (void)defaults->synchronize();
  }
  // Two attempts: a corrupt result while creating tables replaces the file and tries once on the
  // new one; a second corrupt result is left as it is.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int rc = SQLITE_OK;
    for (const char* sql : {kCreateEvents, kCreateUser, kCreateConfig}) {
      // getDB is asked on every statement because dropDamaged closes the connection between
      // attempts.
      rc = runLocked(getDB(), sql, {}, nullptr);
      if (rc != SQLITE_OK) break;
    }
    // A file that is not a usable database is replaced by a new one.
    if (!isCorrupt(rc)) return;
    dropDamaged(rc);
    if (!getDB()) return;
  }
}

int STAWXOStore::runLocked(base::sqlite::Database* db, const std::string& sql,
                           const std::vector<SqlArg>& args, std::vector<Row>* rows) {
  // Callers pass getDB(), which is null when no connection opens.
  if (!db) return -1;
  std::lock_guard lock(stawxoStoreLock());
  auto statement = db->prepare(sql);
  base::ErrorPtr error = statement.error();
  if (!error) error = bindAll(*statement, args);
  while (!error) {
    auto step = statement->step();
    if (!step) error = step.releaseError();
    if (!step || *step == base::sqlite::StepResult::Done) break;
    // Without a rows vector, the statement is stepped to Done and its rows are discarded.
    if (!rows) continue;
    int columns = statement->columnCount();
    // Rows whose first column is NULL are skipped, as are statements with no columns.
    if (columns < 1 || statement->columnIsNull(0)) continue;
    Row row;
    for (int i = 0; i < columns; ++i) row.push_back(statement->columnText(i));
    rows->push_back(std::move(row));
  }
  if (!error) return SQLITE_OK;
  stawxoDebugLog(base::format("Failed to execute sql:%@ for reason:%@", sql, error->localizedDescription()));
  return static_cast<int>(error->code());
}

int STAWXOStore::updateDatabase(const std::string& sql, const std::vector<SqlArg>& args) {
  std::lock_guard lock(stawxoStoreLock());
  base::sqlite::Database* db = getDB();
  if (!db) return -1;
  int rc = runLocked(db, sql, args, nullptr);
  // The corrupt code is still returned after the file is remade, so the caller sees this
  // statement's failure and the new file receives nothing from it.
  if (isCorrupt(rc)) {
    dropDamaged(rc);
    initDB();
  }
  return rc;
}

std::vector<STAWXOStore::Row> STAWXOStore::query(const std::string& sql, const std::vector<SqlArg>& args,
                                                 int* rc) {
  std::lock_guard lock(stawxoStoreLock());
  std::vector<Row> rows;
  int result = runLocked(getDB(), sql, args, &rows);
  if (isCorrupt(result)) {
    dropDamaged(result);
    initDB();
  }
  if (rc) *rc = result;
  return rows;
}

void STAWXOStore::launch() {
  if (!getDB()) return;
  queue_.async([this] {
    // Rows left sending when an earlier process ended mid-upload become waiting again and join the
    // next batch.
    updateDatabase("update events set status=?  where status = ?",
                   {int64_t{kSTAWXOEventWaiting}, int64_t{kSTAWXOEventSending}});
    // The counter starts from the table only after that reset, so it counts the restored rows.
    numStoredEvents_ = getStoredEventsNum();
  });
}

uint32_t STAWXOStore::getStoredEventsNum() {
  auto rows = query("select count(*) from events where status=?", {int64_t{kSTAWXOEventWaiting}});
  // A failed query or any other shape reads as 0.
  if (rows.size() != 1 || rows[0].size() != 1) return 0;
  auto n = static_cast<uint32_t>(toInt(rows[0][0]));
  stawxoDebugLog(base::format("%d unsent events.", n));
  return n;
}

int STAWXOStore::insertEventRow(base::sqlite::Database* db, const std::string& content, int32_t status,
                                uint32_t sendCount, uint32_t ts) {
  if (!db) return -1;
  std::lock_guard lock(stawxoStoreLock());
  // Prepared once per connection and kept; closeLocked clears it, so after a reopen it is prepared
  // again here.
  if (!insertStatement_) {
    auto prepared = db->prepare(kInsertEvent);
    if (!prepared) {
      stawxoDebugLog("Failed to prepare insert events");
      return resultCode(prepared.error());
    }
    insertStatement_ = prepared.releaseValue();
  }
  // Bound in place: the event's text is not copied into an argument list first.
  base::sqlite::Statement& insert = insertStatement_;
  base::ErrorPtr error = insert.bind(1, std::string_view(content)).releaseError();
  if (!error) error = insert.bind(2, int64_t{status}).releaseError();
  if (!error) error = insert.bind(3, int64_t{sendCount}).releaseError();
  if (!error) error = insert.bind(4, int64_t{ts}).releaseError();
  if (!error) error = insert.step().releaseError();
  int rc = resultCode(error);
  if (rc == SQLITE_OK) {
    // Reset keeps the prepared statement for the next event. A failing one is dropped and prepared
    // afresh next time, so a statement left half-stepped is never reused.
    insertStatement_.reset();
    return 0;
  }
  insertStatement_ = {};
  stawxoDebugLog("Failed to exec satement to insert events.");
  return rc;
}

int STAWXOStore::replaceConfigRow(base::sqlite::Database* db, uint32_t type, const std::string& content,
                                  const std::string& md5, uint32_t version) {
  if (!db) return -1;
  std::lock_guard lock(stawxoStoreLock());
  if (!replaceStatement_) {
    auto prepared = db->prepare(kReplaceConfig);
    if (!prepared) {
      stawxoDebugLog("Failed to prepare replace configs");
      return resultCode(prepared.error());
    }
    replaceStatement_ = prepared.releaseValue();
  }
  int rc = runKept(replaceStatement_, {int64_t{type}, content, md5, int64_t{version}});
  if (rc == SQLITE_OK) {
    replaceStatement_.reset();
    // Success returns SQLITE_DONE, not SQLITE_OK; storeConfig ignores the result.
    return SQLITE_DONE;
  }
  replaceStatement_ = {};
  stawxoDebugLog("Failed to exec satement to insert configs.");
  return rc;
}

void STAWXOStore::storeEvent(std::shared_ptr<STAWXOEvent> event, std::function<void()> done) {
  {
    std::lock_guard lock(pendingMu_);
    pending_.push_back(PendingStore{std::move(event), std::move(done)});
    // Only the first event after a flush queues storePending. Example: three storeEvent calls
    // before the queue runs give one storePending that writes all three.
    if (flushQueued_) return;
    flushQueued_ = true;
  }
  queue_.async([this] { storePending(); });
}

void STAWXOStore::storePending() {
  auto take = [this] {
    std::vector<PendingStore> taken;
    std::lock_guard lock(pendingMu_);
    taken.swap(pending_);
    // Cleared under the same mutex as the swap, so an event arriving after this take queues a new
    // flush instead of waiting unseen.
    flushQueued_ = false;
    return taken;
  };
  // How many events one transaction takes at most when more keep arriving while it is written.
  constexpr size_t kMaxEventsPerTransaction = 8192;
  std::vector<PendingStore> stored = take();
  if (stored.empty()) return;
  {
    std::lock_guard lock(stawxoStoreLock());
    // Without a connection, or when BEGIN fails (a transaction already open), each event commits
    // on its own and the loop below does not run.
    bool transaction = getDB() && updateDatabase("BEGIN TRANSACTION") == SQLITE_OK;
    // Once SQLite ends the transaction under the burst (a full disk), the rest of it is not stored
    // (storeOneLocked asks before each statement): each would commit on its own, and the end below
    // reports the burst as lost anyway.
    bool burst = transaction;
    for (const auto& item : stored) storeOneLocked(item.event, burst);
    // Events queued meanwhile join the open transaction: a burst is one commit, not one per wake-up.
    while (transaction && stored.size() < kMaxEventsPerTransaction) {
      std::vector<PendingStore> more = take();
      if (more.empty()) break;
      for (auto& item : more) {
        storeOneLocked(item.event, burst);
        stored.push_back(std::move(item));
      }
    }
    if (transaction && updateDatabase("END TRANSACTION") != SQLITE_OK) {
      // A failed commit is rolled back, and the counter is read again, since it was raised for
      // rows that are now gone.
      updateDatabase("ROLLBACK");
      numStoredEvents_ = getStoredEventsNum();
    }
  }
  // Completions run after the lock is released, in submission order, whether or not their events
  // were stored.
  for (const auto& item : stored)
    if (item.done) item.done();
}

bool STAWXOStore::burstEndedLocked(bool burst) {
  return burst && getDB() && base::sqlite::blockTransactionEnded(getDB()->handle());
}

void STAWXOStore::storeOneLocked(const std::shared_ptr<STAWXOEvent>& event, bool& burst) {
  if (burstEndedLocked(burst)) return;
  auto& config = STAWXOConfig::getInstance();
  // At the limit, the delete removes every row that shares the smallest ts, sending rows included;
  // the counter is corrected at the next recount.
  if (numStoredEvents_ >= config.maxStoreEventCount()) {
    stawxoDebugLog("Too many events stored in db, erase oldest event");
    // A damaged file replaced meanwhile took the burst's transaction with it: the rest goes to the
    // new file one by one, as outside a burst.
    if (isCorrupt(updateDatabase("delete from events where ts in (select min(ts) from events)")))
      burst = false;
  }
  if (!event) return;
  std::string text = event->toJsonString(false);
  // UTF-8 never takes fewer bytes than UTF-16 units, so a text within the limit in bytes needs no count.
  const uint32_t maxLength = config.maxReportEventLength();
  // Example: a limit of 100 and a 150-byte text with multibyte characters may count 120 UTF-16
  // units and be rejected; an 80-byte text is accepted without counting.
  size_t length = text.size() <= maxLength ? text.size() : base::utf16Length(text);
  // Error events are stored whatever their length.
  if (length > maxLength && event->getType() != kSTAWXOEventError) {
    stawxoDebugLog(base::format("[ERROR]Too large event content length to report:%lu", length));
    return;
  }
  // The eviction may have ended the burst's transaction (refused by a full disk): the insert would
  // then commit alone.
  if (burstEndedLocked(burst)) return;
  int rc = insertEventRow(getDB(), text, kSTAWXOEventWaiting, 0, event->ts);
  // A corrupt result replaces the file, and the event is inserted once more into the new file,
  // outside any burst.
  if (isCorrupt(rc)) {
    dropDamaged(rc);
    initDB();
    burst = false;
    rc = insertEventRow(getDB(), text, kSTAWXOEventWaiting, 0, event->ts);
  }
  // The counter rises only for rows actually inserted.
  if (rc == 0) ++numStoredEvents_;
}

std::vector<STAWXOStoreEvent> STAWXOStore::loadCachedEvents() {
  auto rows = query(
      "select event_id, content, status, send_count,ts from events where status = ? order by ts limit ?",
      {int64_t{kSTAWXOEventWaiting}, int64_t{STAWXOConfig::getInstance().maxLoadEventCount()}});
  std::vector<STAWXOStoreEvent> events;
  for (auto& row : rows) {
    // A row of any other shape is skipped and is not part of the batch.
    if (row.size() != 5) continue;
    STAWXOStoreEvent e;
    e.eventId = toInt(row[0]);
    e.content = row[1].value_or("");
    e.status = static_cast<int32_t>(toInt(row[2]));
    e.sendCount = static_cast<uint32_t>(toInt(row[3]));
    e.ts = static_cast<uint32_t>(toInt(row[4]));
    events.push_back(std::move(e));
  }
  return events;
}

void STAWXOStore::loadAndMarkBatch(std::vector<STAWXOStoreEvent>* batch) {
  // Loading and marking are one step under the lock, so no other cycle can pick the same rows.
  std::lock_guard lock(stawxoStoreLock());
  *batch = loadCachedEvents();
  if (batch->empty()) return;
  // All the marks run in one transaction when the batch has more than one event, so a failure
  // rolls every mark back.
  bool marked = runBatch(*batch, [this](const STAWXOStoreEvent& e) {
    return updateDatabase("update events set status = ? where event_id = ?",
                          {int64_t{kSTAWXOEventSending}, e.eventId});
  });
  // Rows that still read as waiting would be picked again by the next cycle: not sent now.
  if (!marked) {
    batch->clear();
    return;
  }
  // The in-memory status follows the rows just marked.
  for (auto& e : *batch) e.status = kSTAWXOEventSending;
}

void STAWXOStore::sendCachedEvents(int32_t count) {
  queue_.async([this, count] { uploadBatch(count); });
}

void STAWXOStore::uploadBatch(int32_t n) {
  // The counter comes from the last recount, so nothing is loaded while it reads 0, even if rows
  // were added since.
  if (!STAWXOConfig::getInstance().statEnable() || numStoredEvents_ == 0) return;
  std::vector<STAWXOStoreEvent> batch;
  loadAndMarkBatch(&batch);
  if (batch.empty()) return;
  std::vector<std::string> texts;
  texts.reserve(batch.size());
  for (const auto& e : batch) texts.push_back(e.content);
  // The batch is copied into the callback so the reply knows which rows to delete or return to
  // waiting.
  STAWXODispatcher::getInstance().send(std::move(texts), [this, batch, n](bool ok) {
    if (!ok) {
      updateSendFailedEvents(batch);
      return;
    }
    int32_t size = static_cast<int32_t>(batch.size());
    deleteEvents(batch, [this, n, size] {
      // Example: n = 50 and a batch of 30 queue a cycle of 20; a further cycle of 50 is queued if
      // at least 50 still wait. With n = -1, cycles continue until one loads nothing; with n = 0,
      // only one cycle runs.
      if (n < 0) sendCachedEvents(-1);
      if (n > 0 && size < n) sendCachedEvents(n - size);
      if (n > 0 && numStoredEvents_ >= static_cast<uint32_t>(n)) sendCachedEvents(n);
    });
  });
}

bool STAWXOStore::runBatch(const std::vector<STAWXOStoreEvent>& batch,
                           const std::function<int(const STAWXOStoreEvent&)>& statement) {
  std::lock_guard lock(stawxoStoreLock());
  // Only a transaction begun here is ended here: one that is already open (the begin refused) is
  // its opener's to commit or roll back.
  const bool transaction = batch.size() > 1 && updateDatabase("BEGIN TRANSACTION") == SQLITE_OK;
  bool failed = false;
  try {
    for (const auto& e : batch) {
      // updateDatabase returns SQLITE_OK (0) on success; any other value stops the batch.
      if (statement(e) != 0) {
        failed = true;
        break;
      }
    }
  } catch (...) {
    // An exception from a statement still rolls back and recounts before it propagates.
    if (transaction) updateDatabase("ROLLBACK");
    numStoredEvents_ = getStoredEventsNum();
    throw;
  }
  if (transaction && !failed && updateDatabase("END TRANSACTION") != SQLITE_OK) failed = true;
  if (transaction && failed) updateDatabase("ROLLBACK");
  // The counter is recounted after every batch, successful or not.
  numStoredEvents_ = getStoredEventsNum();
  return !failed;
}

void STAWXOStore::deleteEvents(std::vector<STAWXOStoreEvent> batch, std::function<void()> done) {
  queue_.async([this, batch = std::move(batch), done = std::move(done)] {
    runBatch(batch, [this](const STAWXOStoreEvent& e) {
      return updateDatabase("delete from events where event_id = ?", {e.eventId});
    });
    if (done) done();
  });
}

void STAWXOStore::updateSendFailedEvents(std::vector<STAWXOStoreEvent> batch) {
  queue_.async([this, batch = std::move(batch)]() mutable {
    uint32_t limit = STAWXOConfig::getInstance().maxSendRetryCount();
    runBatch(batch, [this, limit](const STAWXOStoreEvent& e) {
      // Example with a limit of 3: a first failure leaves the row waiting with count 1, a second
      // with 2, and a third deletes it.
      uint32_t sendCount = e.sendCount + 1;
      if (sendCount < limit)
        return updateDatabase("update events set status=?,send_count=? where event_id = ?",
                              {int64_t{kSTAWXOEventWaiting}, int64_t{sendCount}, e.eventId});
      return updateDatabase("delete from events where event_id = ?", {e.eventId});
    });
  });
}

void STAWXOStore::updateEvents(std::vector<STAWXOStoreEvent> batch, int32_t status) {
  queue_.async([this, batch = std::move(batch), status] {
    runBatch(batch, [this, status](const STAWXOStoreEvent& e) {
      return updateDatabase("update events set status = ? where event_id = ?", {int64_t{status}, e.eventId});
    });
  });
}

void STAWXOStore::storeUser(const STAWXOUser& user) {
  queue_.async([this, user] {
    // Only updates an existing row; loadUserOnQueue creates the row when the table is empty.
    updateDatabase("update user set user_type=?, app_ver=?, ts=? where uid=?",
                   {int64_t{user.userType}, user.appVer, int64_t{user.tagTime}, user.uid});
  });
}

std::optional<STAWXOUser> STAWXOStore::loadUser() {
  std::optional<STAWXOUser> user;
  queue_.sync([&] { user = loadUserOnQueue(); });
  return user;
}

std::optional<STAWXOUser> STAWXOStore::loadUserOnQueue() {
  if (!getDB()) return std::nullopt;
  int rc = 0;
  auto rows = query("select uid,user_type,app_ver,ts from user", {}, &rc);
  if (rc != SQLITE_OK) return std::nullopt;
  // An empty table makes a new user from the device environment with type 0 and the current time.
  // The user is returned whether or not its insert succeeds.
  if (rows.empty()) {
    const STAWXOEnv& env = STAWXOHelper::getInstance().getEnv();
    STAWXOUser user;
    user.uid = env.deviceid.value_or("");
    user.userType = 0;
    user.appVer = env.app_version.value_or("");
    user.tagTime = static_cast<uint32_t>(base::now());
    updateDatabase("insert into user values(?, ?, ?, ?)",
                   {user.uid, int64_t{0}, user.appVer, int64_t{user.tagTime}});
    return user;
  }
  // More than one row, or a row of another shape, gives none.
  if (rows.size() != 1 || rows[0].size() != 4) return std::nullopt;
  STAWXOUser user;
  user.uid = rows[0][0].value_or("");
  user.userType = static_cast<int32_t>(toInt(rows[0][1]));
  user.appVer = rows[0][2].value_or("");
  user.tagTime = static_cast<uint32_t>(toInt(rows[0][3]));
  return user;
}

std::string STAWXOStore::getSTAWXOSharedUDID() {
  // Returns the first row's uid, or an empty string when there is no row or the query fails.
  auto rows = query("select uid from user limit 1", {});
  if (rows.size() != 1 || rows[0].size() != 1) return {};
  return rows[0][0].value_or("");
}

void STAWXOStore::storeConfig(const STAWXODataConfig& config) {
  queue_.async([this, config] {
    // The lock spans getDB and the replace, so the connection cannot be closed between them.
    std::lock_guard lock(stawxoStoreLock());
    (void)replaceConfigRow(getDB(), config.type, config.content, config.md5, config.version);
  });
}

void STAWXOStore::loadConfig(const std::function<void(const STAWXODataConfig&)>& fn) {
  // Rows come in table order, each with four columns; others are skipped below.
  auto rows = query("select type, content, md5sum, version from config;", {});
  for (auto& row : rows) {
    if (row.size() != 4) continue;
    STAWXODataConfig config;
    config.type = static_cast<uint32_t>(toInt(row[0]));
    config.content = row[1].value_or("");
    config.md5 = row[2].value_or("");
    config.version = static_cast<uint32_t>(toInt(row[3]));
    fn(config);
  }
}
