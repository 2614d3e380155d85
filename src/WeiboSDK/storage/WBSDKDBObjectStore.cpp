/*
 * Buffers records for each record class and hands them to the statistics database's queue in
 * batches. sharedStore makes one store per className, registers the class's table creation as a
 * setup block, and flushes when the app goes to the background or returns to the foreground.
 * addObject fills the buffer and queues a write once it is full. Reads and time-range deletions
 * flush first, so the serial queue runs the pending inserts before them. The store itself only
 * queues; every database call runs later on the manager's queue.
 */
#include "src/WeiboSDK/storage/WBSDKDBObjectStore.h"

#include <map>

#include "platform/base/notification_center.h"
#include "platform/base/shared_instance.h"
#include "platform/ui/application.h"
#include "src/WeiboSDK/storage/WBSDKDBManager.h"
#include "src/WeiboSDK/storage/WBSDKSQLResultSet.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<WBSDKDBObjectStore>> stores;
};

// Dropped as in a killed process: what waits in the stores is never written.
constinit base::SharedInstance<Registry> gRegistry{[](Registry& old) {
  // The map is taken out under the lock and the stores are discarded afterwards, so no store's
  // lock is taken while the registry's lock is held.
  std::map<std::string, std::shared_ptr<WBSDKDBObjectStore>> stores;
  {
    std::lock_guard lock(old.mutex);
    stores.swap(old.stores);
  }
  for (auto& [name, store] : stores) store->discard();
}};

constexpr uint32_t kDefaultBufferSize = 10;

}  // namespace

void WBSDKDBObjectClass::objectsFromRS(
    WBSDKSQLResultSet& rs, std::vector<std::shared_ptr<WBSDKDBObjectAccessDelgate>>& records) const {
  while (rs.next()) records.push_back(objectFromRS(rs));
}

std::shared_ptr<WBSDKDBObjectStore> WBSDKDBObjectStore::sharedStore(const WBSDKDBObjectClass& objectClass) {
  auto registry = gRegistry.get();
  std::lock_guard lock(registry->mutex);
  // operator[] makes an empty slot for a new name; it is filled below, so later calls for the same
  // name get this store.
  auto& slot = registry->stores[objectClass.className()];
  if (!slot) {
    slot.reset(new WBSDKDBObjectStore(objectClass));
    const WBSDKDBObjectClass* cls = &objectClass;
    // Only the class's address is kept, and the setup block runs again on each fresh database, so
    // the class object must outlive the manager.
    WBSDKDBManager::sharedManager()->addSetupBlock(
        [cls](WBSDKSQLDatabase& db) { cls->createTableIfNeeded(db); });
    // Observers are added only once the shared pointer owns the store, which weak_from_this needs.
    slot->observeApplication();
  }
  return slot;
}

void WBSDKDBObjectStore::resetForTesting() {
  gRegistry.reset();
}

void WBSDKDBObjectStore::discard() {
  std::lock_guard lock(mutex_);
  dropped_ = true;
  observers_.clear();
}

WBSDKDBObjectStore::WBSDKDBObjectStore(const WBSDKDBObjectClass& objectClass) : class_(objectClass) {}

WBSDKDBObjectStore::~WBSDKDBObjectStore() {
  std::lock_guard lock(mutex_);
  observers_.clear();
  // A discarded store's records are left unwritten; otherwise the destructor queues whatever is
  // still buffered.
  if (!dropped_) flushLocked();
}

void WBSDKDBObjectStore::observeApplication() {
  std::weak_ptr<WBSDKDBObjectStore> weak = weak_from_this();
  // Holds a weak reference, so the notification centre does not keep the store alive.
  auto flush = [weak](const base::Notification&) {
    if (auto self = weak.lock()) self->flushBuffers();
  };
  auto& center = base::NotificationCenter::defaultCenter();
  std::lock_guard lock(mutex_);
  observers_.push_back(
      center.addObserverForName(ui::kApplicationDidEnterBackgroundNotification, base::Value(), flush));
  observers_.push_back(
      center.addObserverForName(ui::kApplicationWillEnterForegroundNotification, base::Value(), flush));
}

uint32_t WBSDKDBObjectStore::bufferSize() {
  std::lock_guard lock(mutex_);
  // Zero counts as unset: the default 10 is stored and returned, so setBufferSize(0) restores the
  // default.
  if (bufferSize_ == 0) bufferSize_ = kDefaultBufferSize;
  return bufferSize_;
}

void WBSDKDBObjectStore::setBufferSize(uint32_t size) {
  std::lock_guard lock(mutex_);
  bufferSize_ = size;
}

size_t WBSDKDBObjectStore::bufferedCount() {
  std::lock_guard lock(mutex_);
  return recordBuffers_.size();
}

void WBSDKDBObjectStore::addObject(Object object) {
  if (!object) return;
  // Read before taking mutex_, because bufferSize takes that lock itself.
  uint32_t limit = bufferSize();
  std::lock_guard lock(mutex_);
  // The flush comes before the push: with the default 10, the eleventh record queues the first ten
  // and then sits alone in the buffer.
  if (recordBuffers_.size() >= limit) flushLocked();
  recordBuffers_.push_back(std::move(object));
}

void WBSDKDBObjectStore::flushBuffers() {
  std::lock_guard lock(mutex_);
  flushLocked();
}

void WBSDKDBObjectStore::flushLocked() {
  if (recordBuffers_.empty()) return;
  std::vector<Object> batch;
  // The swap empties the buffer at once, and the batch moves into the block; the results of
  // insertToDataBase are not checked.
  batch.swap(recordBuffers_);
  WBSDKDBManager::sharedManager()->writeDatabaseBlockInTransaction(
      [batch = std::move(batch)](WBSDKSQLDatabase& db) {
        for (const Object& record : batch) record->insertToDataBase(db);
      });
}

void WBSDKDBObjectStore::objectsFromTime(double from, double to, ResultBlock resultBlock) {
  // An empty, reversed or NaN range returns at once, and resultBlock is then never called.
  if (!(to > from)) return;
  // Buffered records are queued ahead of the read, so the serial queue stores them first and the
  // read sees them.
  flushBuffers();
  const WBSDKDBObjectClass* cls = &class_;
  WBSDKDBManager::sharedManager()->readDatabaseBlockInTransaction(
      [cls, from, to, resultBlock = std::move(resultBlock)](WBSDKSQLDatabase& db) {
        std::vector<Object> records;
        if (auto rs = cls->selectDB(db, from, to)) {
          {
            // Every row is read here, on the queue that owns the connection: its lock is taken once
            // for all of them rather than at every column read.
            WBSDKSQLDatabase::ConnectionLock lock(db);
            cls->objectsFromRS(*rs, records);
          }
          rs->close();
        }
        // Called on the database queue, with an empty vector when selectDB gives no set.
        if (resultBlock) resultBlock(std::move(records));
      });
}

void WBSDKDBObjectStore::deleteObjectsFromTime(double from, double to) {
  // Same guard and flush as the read; here a record at exactly "to" is removed as well.
  if (!(to > from)) return;
  flushBuffers();
  const WBSDKDBObjectClass* cls = &class_;
  WBSDKDBManager::sharedManager()->writeDatabaseBlockInTransaction(
      [cls, from, to](WBSDKSQLDatabase& db) { cls->deleteInDB(db, from, to); });
}

void WBSDKDBObjectStore::deleteObjectsWithUniqueIDs(std::vector<std::string> uniqueIDs) {
  // Nothing is flushed here, so records still in the buffer are written after this deletion and
  // remain.
  if (uniqueIDs.empty()) return;
  const WBSDKDBObjectClass* cls = &class_;
  WBSDKDBManager::sharedManager()->writeDatabaseBlockInTransaction(
      [cls, ids = std::move(uniqueIDs)](WBSDKSQLDatabase& db) { cls->deleteInDBUniqueIDs(db, ids); });
}
