#pragma once
// WBSDKSQLDatabasePool: several connections of the access layer to one file, made on demand up to an
// optional maximum. A connection handed out belongs to one caller until it is given back; giving
// back never closes it. The lists change under one lock, so any thread may take and give back; the
// lock is not held while a connection opens or the delegate is asked, so the delegate may call the
// pool. Blocks run synchronously on the calling thread. A connection that cannot be had reaches the
// block as null. A block that throws ends the call with its exception, after its transaction or save
// point is rolled back and its connection given back.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/WeiboSDK/storage/WBSDKSQLDatabaseQueue.h"

class WBSDKSQLDatabasePool;

// Asked, when it answers at all, whether a freshly opened connection joins the pool.
class WBSDKSQLDatabasePoolDelegate {
 public:
  virtual ~WBSDKSQLDatabasePoolDelegate() = default;
  // None: not implemented (the connection joins).
  virtual std::optional<bool> shouldAddDatabaseToPool(WBSDKSQLDatabasePool&, WBSDKSQLDatabase&) {
    return std::nullopt;
  }
};

class WBSDKSQLDatabasePool : public std::enable_shared_from_this<WBSDKSQLDatabasePool> {
 public:
  using Block = WBSDKSQLDatabaseQueue::Block;
  using TransactionBlock = WBSDKSQLDatabaseQueue::TransactionBlock;

  static std::shared_ptr<WBSDKSQLDatabasePool> databasePoolWithPath(const std::string& path);
  explicit WBSDKSQLDatabasePool(std::string path);
  WBSDKSQLDatabasePool(const WBSDKSQLDatabasePool&) = delete;
  WBSDKSQLDatabasePool& operator=(const WBSDKSQLDatabasePool&) = delete;

  std::string path() const;
  void setDelegate(std::weak_ptr<WBSDKSQLDatabasePoolDelegate> delegate);
  // 0: no limit.
  uint32_t maximumNumberOfDatabasesToCreate() const;
  void setMaximumNumberOfDatabasesToCreate(uint32_t maximum);

  void inDatabase(const Block& block);
  void inTransaction(const TransactionBlock& block) { beginTransaction(false, block); }
  void inDeferredTransaction(const TransactionBlock& block) { beginTransaction(true, block); }
  base::ErrorPtr inSavePoint(const TransactionBlock& block);

  size_t countOfCheckedInDatabases() const;
  size_t countOfCheckedOutDatabases() const;
  size_t countOfOpenDatabases() const;
  // Empties both lists; connections close as their last holder lets go.
  void releaseAllDatabases();

  // Takes a connection: an idle one, else a new one while under the maximum; null (and a log line)
  // at the maximum, when it cannot be opened, or when the delegate refuses it. While the delegate is
  // asked, the connection counts as checked out; a delegate that throws has it closed and its place
  // given back, and its exception goes on to the caller.
  std::shared_ptr<WBSDKSQLDatabase> db();
  // Gives it back; null is ignored; throws base::Exception "Database already in pool" when it is
  // already idle.
  void pushDatabaseBackInPool(const std::shared_ptr<WBSDKSQLDatabase>& db);

 private:
  void beginTransaction(bool deferred, const TransactionBlock& block);

  mutable std::mutex mutex_;  // guards everything below
  std::string path_;
  std::weak_ptr<WBSDKSQLDatabasePoolDelegate> delegate_;
  uint32_t maximum_ = 0;
  std::vector<std::shared_ptr<WBSDKSQLDatabase>> databaseInPool_;
  std::vector<std::shared_ptr<WBSDKSQLDatabase>> databaseOutPool_;
};
