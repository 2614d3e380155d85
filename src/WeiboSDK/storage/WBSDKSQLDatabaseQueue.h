#pragma once
// WBSDKSQLDatabaseQueue: one connection of the access layer shared between threads. It runs all work on its
// one connection on a private serial queue ("sqldb.<id>"). A block already running on that queue may call the
// queue again: the call runs at once on the same thread (the per-thread counter below tells, which
// counts a block however it ends), so nesting never deadlocks. Work from other threads waits its turn.
// close() ends the connection; the next use opens it again.
//
// Blocks run on the queue's worker (or inline when nested) and have returned when the call returns.
// A connection that cannot be opened again reaches the block as null. A block that throws ends the call
// with its exception, after its transaction or save point is rolled back
// (WBSDKSQLDatabase::runInTransaction, inSavePointNamed).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/dispatch.h"
#include "platform/base/error.h"
#include "src/WeiboSDK/storage/WBSDKSQLDatabase.h"

// How many blocks of a queue the current thread is inside (never below 0).
namespace WBSDKSQLDDispatchSync {
std::string wbsdkfmd_operationCountKeyForDispatchQueue(const base::SerialQueue& queue);
long wbsdkfmd_operationCountOfQueue(const base::SerialQueue& queue);
void wbsdkfmd_operationAddOfQueue(const base::SerialQueue& queue);
void wbsdkfmd_operationEndOfQueue(const base::SerialQueue& queue);
}  // namespace WBSDKSQLDDispatchSync

class WBSDKSQLDatabaseQueue {
 public:
  using Block = std::function<void(WBSDKSQLDatabase* db)>;
  using TransactionBlock = std::function<void(WBSDKSQLDatabase* db, bool& rollback)>;

  // Null (and a log line) when the connection cannot be opened.
  static std::shared_ptr<WBSDKSQLDatabaseQueue> databaseQueueWithPath(const std::string& path);
  ~WBSDKSQLDatabaseQueue();
  WBSDKSQLDatabaseQueue(const WBSDKSQLDatabaseQueue&) = delete;
  WBSDKSQLDatabaseQueue& operator=(const WBSDKSQLDatabaseQueue&) = delete;

  std::string path() const;

  void inDatabase(const Block& block);
  // Exclusive / deferred transaction around the block; false when the block asked for a rollback,
  // else the commit's answer.
  bool inTransaction(const TransactionBlock& block) { return beginTransaction(false, block); }
  bool inDeferredTransaction(const TransactionBlock& block) { return beginTransaction(true, block); }
  // The block inside save point "savePoint<n>"; the error of the failed step, or null.
  base::ErrorPtr inSavePoint(const TransactionBlock& block);
  void close();
  // Test hook: how many of this queue's blocks the calling thread is inside.
  long nestingCountForTesting() const;

 private:
  explicit WBSDKSQLDatabaseQueue(std::string path);
  bool beginTransaction(bool deferred, const TransactionBlock& block);
  // Runs `work` on the queue, or inline when this thread is already inside one of its blocks.
  void run(const std::function<void()>& work);
  // The connection, opened again after close(); null when that fails. Queue only.
  WBSDKSQLDatabase* database();

  mutable std::mutex pathMutex_;
  std::string path_;
  base::SerialQueue queue_;
  std::shared_ptr<WBSDKSQLDatabase> db_;  // queue only
};
