#include "src/WeiboSDK/storage/WBSDKDBManager.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <optional>

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"
#include "src/WeiboSDK/storage/WBSDKFileUtilities.h"

namespace {

// Dropped once the work queued on it has run.
constinit base::SharedInstance<WBSDKDBManager> gShared{[](WBSDKDBManager& old) { old.waitUntilIdle(); }};

bool isCorrupt(int rc) {
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

}  // namespace

std::shared_ptr<WBSDKDBManager> WBSDKDBManager::sharedManager() {
  return gShared.get([] { return std::shared_ptr<WBSDKDBManager>(new WBSDKDBManager()); });
}

void WBSDKDBManager::resetForTesting() {
  gShared.reset();
}

WBSDKDBManager::WBSDKDBManager() {
  path_ =
      base::files::stringByAppendingPathComponent(base::sandbox::cachesPath(), kWBSDKStatisticsDatabaseName);
  // A first start takes the database the kit bundle ships, when it ships one; a failed copy is only
  // logged, and SQLite makes an empty file instead.
  if (!base::files::exists(path_)) {
    const std::string starter =
        FileManagerUtilities::wbsdk_PathForBundleDocumentNamed(kWBSDKStatisticsDatabaseName);
    if (base::files::exists(starter)) {
      if (auto copied = base::files::copy(starter, path_); !copied)
        base::log(base::LogLevel::Warning,
                  "The starter statistics database cannot be copied: " + copied.errorDescription());
    }
  }
  openDataBase();
}

WBSDKDBManager::~WBSDKDBManager() {
  // Queued blocks use this manager: they run out first.
  waitUntilIdle();
  closeDataBase();
}

bool WBSDKDBManager::openAt(const std::optional<std::string>& path) {
  auto db = WBSDKSQLDatabase::databaseWithPath(path);
  if (!db->open()) return false;
  // SQLite opens lazily: a file that is no database shows at the first statement.
  if (!db->goodConnection() && isCorrupt(db->lastErrorCode())) {
    db->close();
    return false;
  }
  // The statistics are the app's own (SQLite's journals take the database's mode).
  if (path) ::chmod(path->c_str(), 0600);
  // Every record is written by the same INSERT: it is prepared once per connection.
  db->setShouldCacheStatements(true);
  // Opened on the caller's thread, used by the queue's blocks.
  db->detachFromSequence();
  db_ = std::move(db);
  return true;
}

void WBSDKDBManager::openDataBase() {
  if (openAt(path_)) return;
  setAsideAndReopen("it cannot be opened");
}

void WBSDKDBManager::setAsideAndReopen(const std::string& reason) {
  if (db_) db_->close();
  db_.reset();
  std::string aside = path_ + ".damaged";
  base::log(base::LogLevel::Warning,
            base::format("The statistics database %@ is set aside as %@: %@", path_, aside, reason));
  if (base::files::exists(aside)) (void)base::files::remove(aside);
  if (base::files::exists(path_)) {
    if (auto moved = base::files::move(path_, aside); !moved) (void)base::files::remove(path_);
  }
  (void)base::files::remove(path_ + "-journal");
  if (!openAt(path_)) {
    base::log(base::LogLevel::Warning, "The statistics go on in memory: no database file can be made");
    openAt(std::nullopt);
  }
  std::vector<Block> setup;
  {
    std::lock_guard lock(setupMutex_);
    setup = setupBlocks_;
  }
  for (const Block& block : setup) run(block);
}

void WBSDKDBManager::closeDataBase() {
  if (!db_) return;
  // Called once the queue is idle: the connection is the caller's now.
  db_->detachFromSequence();
  db_->close();
}

void WBSDKDBManager::run(const Block& block) {
  // Only the transaction begun here is ended here.
  const bool began = db_->beginTransaction();
  try {
    // Once SQLite ends the transaction under the block (a full disk), the block's further statements
    // are refused: its records are stored whole or not at all.
    std::optional<WBSDKSQLDatabase::BlockScope> scope;
    if (began) scope.emplace(*db_);
    block(*db_);
  } catch (...) {
    // What the block wrote goes with it; the exception ends the queue's task, which logs it.
    if (began && db_->inTransaction()) db_->rollback();
    throw;
  }
  int blockCode = db_->lastErrorCode();
  std::string blockMessage = db_->lastErrorMessage();
  if (began) db_->commit();
  if (isCorrupt(db_->lastErrorCode())) {
    blockCode = db_->lastErrorCode();
    blockMessage = db_->lastErrorMessage();
  }
  if (isCorrupt(blockCode)) {
    if (began && db_->inTransaction()) db_->rollback();
    setAsideAndReopen(blockMessage);
  }
}

void WBSDKDBManager::readDatabaseBlockInTransaction(Block block) {
  queue_.async([this, block = std::move(block)] { run(block); });
}

void WBSDKDBManager::writeDatabaseBlockInTransaction(Block block) {
  queue_.async([this, block = std::move(block)] { run(block); });
}

void WBSDKDBManager::addSetupBlock(Block block) {
  {
    std::lock_guard lock(setupMutex_);
    setupBlocks_.push_back(block);
  }
  writeDatabaseBlockInTransaction(std::move(block));
}

void WBSDKDBManager::waitUntilIdle() {
  queue_.sync([] {});
}
