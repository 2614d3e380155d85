#pragma once
// WBSDKDBObjectStore: the buffered store in front of the statistics database, one per record class.
// Records added wait in memory, up to bufferSize (10); the eleventh addition writes the ten in one
// exclusive transaction and keeps the eleventh. Every range read or deletion, and every move of the
// app to the background or the foreground, writes what waits first, so a read sees every record
// added before it. Records still waiting when the process is killed are lost.
//
// Any thread may call; the buffer changes under the store's lock. Reads deliver their records on
// the database queue (callers hop to their own queue); writes and reads run in the order queued.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/WeiboSDK/storage/WBSDKDBObjectAccessDelgate.h"

class WBSDKDBObjectStore : public std::enable_shared_from_this<WBSDKDBObjectStore> {
 public:
  using Object = std::shared_ptr<WBSDKDBObjectAccessDelgate>;
  using ResultBlock = std::function<void(std::vector<Object> records)>;

  // The store of the class, made on first request (which makes the class's table).
  static std::shared_ptr<WBSDKDBObjectStore> sharedStore(const WBSDKDBObjectClass& objectClass);
  // Test hook: forgets every store without writing what waits in them, as a killed process would.
  static void resetForTesting();
  // Stops observing the app and forgets what waits in the buffers without writing it.
  void discard();

  ~WBSDKDBObjectStore();
  WBSDKDBObjectStore(const WBSDKDBObjectStore&) = delete;
  WBSDKDBObjectStore& operator=(const WBSDKDBObjectStore&) = delete;

  // 10 unless set.
  uint32_t bufferSize();
  void setBufferSize(uint32_t size);
  const WBSDKDBObjectClass& storeObjectClass() const { return class_; }

  void addObject(Object object);
  void flushBuffers();
  // Records with from <= time < to (seconds since 1970); nothing at all (no call) when to <= from.
  void objectsFromTime(double from, double to, ResultBlock resultBlock);
  // Records with from <= time <= to; nothing when to <= from.
  void deleteObjectsFromTime(double from, double to);
  // Exactly the records of these keys.
  void deleteObjectsWithUniqueIDs(std::vector<std::string> uniqueIDs);

  // Records waiting in memory (tests).
  size_t bufferedCount();

 private:
  explicit WBSDKDBObjectStore(const WBSDKDBObjectClass& objectClass);
  void observeApplication();
  void flushLocked();

  const WBSDKDBObjectClass& class_;
  std::mutex mutex_;  // guards the two below
  uint32_t bufferSize_ = 0;
  std::vector<Object> recordBuffers_;
  std::vector<std::shared_ptr<const void>> observers_;
  bool dropped_ = false;  // set by the test hook: the buffer goes unwritten
};
