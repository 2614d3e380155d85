#include "src/WeiboSDK/storage/WBSDKSQLDatabaseQueue.h"

#include <atomic>
#include <exception>
#include <map>

#include "platform/base/format.h"
#include "src/WeiboSDK/storage/WBSDKSQLLog.h"

namespace WBSDKSQLDDispatchSync {

namespace {
// The current thread's counters, by queue key.
std::map<std::string, long>& counters() {
  thread_local std::map<std::string, long> perThread;
  return perThread;
}
}  // namespace

std::string wbsdkfmd_operationCountKeyForDispatchQueue(const base::SerialQueue& queue) {
  return base::format("wbsdkfmd_operation_count_%@_%lu", queue.name(), reinterpret_cast<uintptr_t>(&queue));
}

long wbsdkfmd_operationCountOfQueue(const base::SerialQueue& queue) {
  auto& map = counters();
  auto it = map.find(wbsdkfmd_operationCountKeyForDispatchQueue(queue));
  return it == map.end() ? 0 : it->second;
}

void wbsdkfmd_operationAddOfQueue(const base::SerialQueue& queue) {
  ++counters()[wbsdkfmd_operationCountKeyForDispatchQueue(queue)];
}

void wbsdkfmd_operationEndOfQueue(const base::SerialQueue& queue) {
  auto& map = counters();
  auto it = map.find(wbsdkfmd_operationCountKeyForDispatchQueue(queue));
  if (it == map.end()) return;
  if (--it->second <= 0) map.erase(it);
}

}  // namespace WBSDKSQLDDispatchSync

namespace {
std::atomic<long> gQueueSavePointCounter{0};
}  // namespace

std::shared_ptr<WBSDKSQLDatabaseQueue> WBSDKSQLDatabaseQueue::databaseQueueWithPath(const std::string& path) {
  std::shared_ptr<WBSDKSQLDatabaseQueue> queue(new WBSDKSQLDatabaseQueue(path));
  auto db = WBSDKSQLDatabase::databaseWithPath(path);
  if (!db->open()) {
    wbsdkDebugLog("Could not create database queue for path %@", path);
    return nullptr;
  }
  // Opened here, used by the queue's blocks from now on.
  db->detachFromSequence();
  queue->db_ = std::move(db);
  return queue;
}

WBSDKSQLDatabaseQueue::WBSDKSQLDatabaseQueue(std::string path)
    : path_(std::move(path)), queue_(base::format("sqldb.<WBSDKSQLDatabaseQueue: %p>", this)) {}

WBSDKSQLDatabaseQueue::~WBSDKSQLDatabaseQueue() {
  // The connection belongs to the queue's blocks: let the last of them finish first.
  queue_.sync([this] { db_.reset(); });
}

std::string WBSDKSQLDatabaseQueue::path() const {
  std::lock_guard lock(pathMutex_);
  return path_;
}

namespace {
// Counts the current thread inside a block of the queue for as long as it lives, however the block
// ends.
class InsideQueue {
 public:
  explicit InsideQueue(const base::SerialQueue& queue) : queue_(queue) {
    WBSDKSQLDDispatchSync::wbsdkfmd_operationAddOfQueue(queue_);
  }
  ~InsideQueue() { WBSDKSQLDDispatchSync::wbsdkfmd_operationEndOfQueue(queue_); }
  InsideQueue(const InsideQueue&) = delete;
  InsideQueue& operator=(const InsideQueue&) = delete;

 private:
  const base::SerialQueue& queue_;
};
}  // namespace

void WBSDKSQLDatabaseQueue::run(const std::function<void()>& work) {
  // A block's exception is carried out of the queue's task (which would only log it) and goes on to
  // the caller; the count drops however the block ends, so no call from this thread, once outside
  // the queue, runs as if nested.
  std::exception_ptr thrown;
  auto counted = [&] {
    InsideQueue inside(queue_);
    try {
      work();
    } catch (...) {
      thrown = std::current_exception();
    }
  };
  if (WBSDKSQLDDispatchSync::wbsdkfmd_operationCountOfQueue(queue_) < 1)
    queue_.sync(counted);
  else
    counted();
  if (thrown) std::rethrow_exception(thrown);
}

WBSDKSQLDatabase* WBSDKSQLDatabaseQueue::database() {
  if (!db_) {
    auto db = WBSDKSQLDatabase::databaseWithPath(path());
    if (!db->open()) {
      wbsdkDebugLog("SQLDatabaseQueue could not reopen database for path %@", path());
      return nullptr;
    }
    db_ = std::move(db);
  }
  return db_.get();
}

void WBSDKSQLDatabaseQueue::inDatabase(const Block& block) {
  run([&] { block(database()); });
}

bool WBSDKSQLDatabaseQueue::beginTransaction(bool deferred, const TransactionBlock& block) {
  bool result = false;
  run([&] {
    WBSDKSQLDatabase* db = database();
    if (!db) {
      bool rollback = false;
      block(nullptr, rollback);
      return;
    }
    result = db->runInTransaction(deferred, [&](bool& rollback) { block(db, rollback); });
  });
  return result;
}

base::ErrorPtr WBSDKSQLDatabaseQueue::inSavePoint(const TransactionBlock& block) {
  base::ErrorPtr error;
  run([&] {
    WBSDKSQLDatabase* db = database();
    if (!db) return;
    std::string name = base::format("savePoint%ld", gQueueSavePointCounter.fetch_add(1));
    error = db->inSavePointNamed(name, [&](bool& rollback) { block(db, rollback); });
  });
  return error;
}

long WBSDKSQLDatabaseQueue::nestingCountForTesting() const {
  return WBSDKSQLDDispatchSync::wbsdkfmd_operationCountOfQueue(queue_);
}

void WBSDKSQLDatabaseQueue::close() {
  run([&] {
    if (db_) db_->close();
    db_.reset();
  });
}
