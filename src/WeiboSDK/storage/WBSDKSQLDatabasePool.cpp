#include "src/WeiboSDK/storage/WBSDKSQLDatabasePool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>

#include "platform/base/exception.h"
#include "platform/base/format.h"
#include "src/WeiboSDK/storage/WBSDKSQLLog.h"

namespace {
std::atomic<long> gPoolSavePointCounter{0};
}  // namespace

std::shared_ptr<WBSDKSQLDatabasePool> WBSDKSQLDatabasePool::databasePoolWithPath(const std::string& path) {
  return std::make_shared<WBSDKSQLDatabasePool>(path);
}

WBSDKSQLDatabasePool::WBSDKSQLDatabasePool(std::string path) : path_(std::move(path)) {}

std::string WBSDKSQLDatabasePool::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void WBSDKSQLDatabasePool::setDelegate(std::weak_ptr<WBSDKSQLDatabasePoolDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

uint32_t WBSDKSQLDatabasePool::maximumNumberOfDatabasesToCreate() const {
  std::lock_guard lock(mutex_);
  return maximum_;
}

void WBSDKSQLDatabasePool::setMaximumNumberOfDatabasesToCreate(uint32_t maximum) {
  std::lock_guard lock(mutex_);
  maximum_ = maximum;
}

std::shared_ptr<WBSDKSQLDatabase> WBSDKSQLDatabasePool::db() {
  std::shared_ptr<WBSDKSQLDatabase> db;
  std::string path;
  std::shared_ptr<WBSDKSQLDatabasePoolDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    if (!databaseInPool_.empty()) {
      db = databaseInPool_.back();
      databaseInPool_.pop_back();
    } else {
      size_t open = databaseInPool_.size() + databaseOutPool_.size();
      if (maximum_ != 0 && open >= maximum_) {
        wbsdkDebugLog("Maximum number of databases (%ld) has already been reached!", static_cast<long>(open));
        return nullptr;
      }
      db = WBSDKSQLDatabase::databaseWithPath(path_);
    }
    // Counted as handed out while it is opened and the delegate asked, so the maximum holds.
    databaseOutPool_.push_back(db);
    path = path_;
    delegate = delegate_.lock();
  }
  // Opened and the delegate asked without the lock: the delegate may call the pool.
  auto drop = [&] {
    std::lock_guard lock(mutex_);
    std::erase(databaseOutPool_, db);
  };
  // Checked out: the caller's thread or queue owns the connection until it comes back.
  db->detachFromSequence();
  if (!db->open()) {
    wbsdkDebugLog("Could not open up the database at path %@", path);
    drop();
    return nullptr;
  }
  // A delegate that refuses the connection, or throws, ends it: closed, and its place given back.
  bool joins = true;
  try {
    joins = !delegate || delegate->shouldAddDatabaseToPool(*this, *db) != false;
  } catch (...) {
    db->close();
    drop();
    throw;
  }
  if (!joins) {
    db->close();
    drop();
    return nullptr;
  }
  return db;
}

void WBSDKSQLDatabasePool::pushDatabaseBackInPool(const std::shared_ptr<WBSDKSQLDatabase>& db) {
  if (!db) return;
  std::lock_guard lock(mutex_);
  if (std::find(databaseInPool_.begin(), databaseInPool_.end(), db) != databaseInPool_.end())
    throw base::Exception("Database already in pool",
                          "The SQLDatabase being put back into the pool is already present in the pool");
  databaseInPool_.push_back(db);
  std::erase(databaseOutPool_, db);
}

size_t WBSDKSQLDatabasePool::countOfCheckedInDatabases() const {
  std::lock_guard lock(mutex_);
  return databaseInPool_.size();
}

size_t WBSDKSQLDatabasePool::countOfCheckedOutDatabases() const {
  std::lock_guard lock(mutex_);
  return databaseOutPool_.size();
}

size_t WBSDKSQLDatabasePool::countOfOpenDatabases() const {
  std::lock_guard lock(mutex_);
  return databaseInPool_.size() + databaseOutPool_.size();
}

void WBSDKSQLDatabasePool::releaseAllDatabases() {
  std::lock_guard lock(mutex_);
  databaseInPool_.clear();
  databaseOutPool_.clear();
}

namespace {
// Takes a connection, runs `use` with it (null when none can be had) and gives it back however `use`
// ends; an exception goes on to the caller once the connection is back.
base::ErrorPtr withConnection(WBSDKSQLDatabasePool& pool,
                              const std::function<base::ErrorPtr(WBSDKSQLDatabase* db)>& use) {
  auto db = pool.db();
  base::ErrorPtr error;
  std::exception_ptr thrown;
  try {
    error = use(db.get());
  } catch (...) {
    thrown = std::current_exception();
  }
  pool.pushDatabaseBackInPool(db);
  if (thrown) std::rethrow_exception(thrown);
  return error;
}
}  // namespace

void WBSDKSQLDatabasePool::inDatabase(const Block& block) {
  (void)withConnection(*this, [&](WBSDKSQLDatabase* db) {
    block(db);
    return base::ErrorPtr();
  });
}

void WBSDKSQLDatabasePool::beginTransaction(bool deferred, const TransactionBlock& block) {
  (void)withConnection(*this, [&](WBSDKSQLDatabase* db) {
    if (!db) {
      bool rollback = false;
      block(nullptr, rollback);
    } else {
      db->runInTransaction(deferred, [&](bool& rollback) { block(db, rollback); });
    }
    return base::ErrorPtr();
  });
}

base::ErrorPtr WBSDKSQLDatabasePool::inSavePoint(const TransactionBlock& block) {
  std::string name = base::format("savePoint%ld", gPoolSavePointCounter.fetch_add(1));
  return withConnection(*this, [&](WBSDKSQLDatabase* db) -> base::ErrorPtr {
    if (!db) return nullptr;
    return db->inSavePointNamed(name, [&](bool& rollback) { block(db, rollback); });
  });
}
