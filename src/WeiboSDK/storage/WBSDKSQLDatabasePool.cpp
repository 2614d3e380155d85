#include "src/WeiboSDK/storage/WBSDKSQLDatabasePool.h"

#include <algorithm>
#include <atomic>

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
  std::lock_guard lock(mutex_);
  std::shared_ptr<WBSDKSQLDatabase> db;
  if (!databaseInPool_.empty()) {
    db = databaseInPool_.back();
    databaseInPool_.pop_back();
    databaseOutPool_.push_back(db);
  } else {
    size_t open = databaseInPool_.size() + databaseOutPool_.size();
    if (maximum_ != 0 && open >= maximum_) {
      wbsdkDebugLog("Maximum number of databases (%ld) has already been reached!", static_cast<long>(open));
      return nullptr;
    }
    db = WBSDKSQLDatabase::databaseWithPath(path_);
  }
  // Checked out: the caller's thread or queue owns the connection until it comes back.
  db->detachFromSequence();
  if (!db->open()) {
    wbsdkDebugLog("Could not open up the database at path %@", path_);
    std::erase(databaseOutPool_, db);
    return nullptr;
  }
  if (auto delegate = delegate_.lock()) {
    if (delegate->shouldAddDatabaseToPool(*this, *db) == false) {
      db->close();
      std::erase(databaseOutPool_, db);
      return nullptr;
    }
  }
  if (std::find(databaseOutPool_.begin(), databaseOutPool_.end(), db) == databaseOutPool_.end())
    databaseOutPool_.push_back(db);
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

void WBSDKSQLDatabasePool::inDatabase(const Block& block) {
  auto db = this->db();
  block(db.get());
  pushDatabaseBackInPool(db);
}

void WBSDKSQLDatabasePool::beginTransaction(bool deferred, const TransactionBlock& block) {
  auto db = this->db();
  bool rollback = false;
  if (db) {
    if (deferred)
      db->beginDeferredTransaction();
    else
      db->beginTransaction();
  }
  block(db.get(), rollback);
  if (db) {
    if (rollback)
      db->rollback();
    else
      db->commit();
  }
  pushDatabaseBackInPool(db);
}

base::ErrorPtr WBSDKSQLDatabasePool::inSavePoint(const TransactionBlock& block) {
  std::string name = base::format("savePoint%ld", gPoolSavePointCounter.fetch_add(1));
  auto db = this->db();
  base::ErrorPtr error;
  if (db && db->startSavePointWithName(name, &error)) {
    bool rollback = false;
    block(db.get(), rollback);
    db->endSavePointWithName(name, rollback, &error);
  }
  pushDatabaseBackInPool(db);
  return error;
}
