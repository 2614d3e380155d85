#pragma once
// WIImageCache: the image loader's two-level store. Decoded images are kept in a memory table (no
// limit but the free-memory rule); their bytes are kept as files in a folder (the sandbox's Caches +
// "ImageCache" for the shared cache), one file per key named by the MD5 of the key.
//
// Free-memory rule: before any image enters the memory table, the whole table is emptied when the
// device's free memory is below kLowMemoryBytes or cannot be read (then "Failed to fetch vm
// statistics" is logged). Images read from disk get the scale rule of WIImageScale for their key.
//
// Threads: disk writes run one at a time on cacheInQueue(), disk reads for queries one at a time on
// cacheOutQueue() (a serial queue that drains its backlog on one worker, so a burst of queries costs
// one thread hand-off, not one each); the two may run at once. The memory table is guarded, so every method
// may be called from any thread (the disk-write road reads it off the main thread). Query answers:
//   - a nil key (none) or a memory hit: the delegate is called at once, on the caller's thread;
//   - otherwise the file is read and force-decoded on cacheOutQueue() and the delegate is called on
//     the main thread from the main run loop.
// A delegate that is gone by then is not called. clearMemory() and clearDisk() cancel queued writes
// that have not started; clearDisk() also waits for a write under way, so no file comes back after it.
// removeImageForKey() from disk wins over every write of the key queued before it: those that have
// not written yet never will, and one writing at that moment does not put its file in place. No lock
// is held while a file's bytes are written, so neither a store nor a removal waits for a write.
//
// The shared cache empties its memory table on a memory warning and on the move to the background,
// and runs cleanDisk() when the app terminates.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/base/dispatch.h"
#include "platform/base/operation_queue.h"
#include "platform/base/placement_hash.h"
#include "platform/base/value.h"
#include "platform/ui/image.h"

class WIImageCache;

// Both answers are optional; userInfo is the caller's value, passed back untouched.
class WIImageCacheDelegate {
 public:
  virtual ~WIImageCacheDelegate() = default;
  virtual void imageCacheDidFindImage(WIImageCache&, const ui::ImagePtr& /*image*/,
                                      const std::string& /*key*/, const base::Value& /*userInfo*/) {}
  virtual void imageCacheDidNotFindImageForKey(WIImageCache&, const std::optional<std::string>& /*key*/,
                                               const base::Value& /*userInfo*/) {}
};

class WIImageCache {
 public:
  static constexpr const char* kFolderName = "ImageCache";
  // Files whose modification date is not later than now minus this are deleted by cleanDisk().
  static constexpr double kMaxCacheAge = 604800;
  static constexpr uint64_t kLowMemoryBytes = 12582912;
  // Files larger than this are not read back (a miss).
  static constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

  static WIImageCache& sharedImageCache();

  // A cache over `diskCachePath`, made with its parents when missing. Observes no notifications.
  explicit WIImageCache(std::string diskCachePath);
  ~WIImageCache();
  WIImageCache(const WIImageCache&) = delete;
  WIImageCache& operator=(const WIImageCache&) = delete;

  // The file name of a key: 32 lower-case hex digits of the MD5 of its UTF-8 bytes.
  static std::string fileNameForKey(const std::string& key);

  void storeImage(const ui::ImagePtr& image, const std::string& key) {
    storeImage(image, std::nullopt, key, true);
  }
  void storeImage(const ui::ImagePtr& image, const std::string& key, bool toDisk) {
    storeImage(image, std::nullopt, key, toDisk);
  }
  // A null image or an empty key does nothing. The image enters the memory table at once; with
  // toDisk a write is queued: the data byte for byte, or without data the memory image as JPEG at
  // quality 1.0 (nothing when it has left the table by then).
  void storeImage(const ui::ImagePtr& image, const std::optional<base::Data>& data, const std::string& key,
                  bool toDisk);

  // Synchronous, on the calling thread: memory, then (with fromDisk) the file, decoded, scaled and
  // entered into memory. Not force-decoded.
  ui::ImagePtr imageFromKey(const std::optional<std::string>& key, bool fromDisk = true);
  // See the header comment.
  void queryDiskCacheForKey(const std::optional<std::string>& key,
                            std::weak_ptr<WIImageCacheDelegate> delegate, base::Value userInfo = {});

  void removeImageForKey(const std::optional<std::string>& key, bool fromDisk = true);
  void clearMemory();
  void clearDisk();
  void cleanDisk();

  // Bytes of all files, and the number of entries in the folder.
  uint64_t getSize() const;
  size_t getDiskCount() const;
  // Sum of the JPEG encodings at quality 0.0 of the memory images, and their number.
  uint64_t getMemorySize() const;
  size_t getMemoryCount() const;

  const std::string& diskCachePath() const { return diskCachePath_; }
  // Test hook: runs on the write queue, with the key, once a file's bytes are written and before
  // they are put in place.
  void setWhileWritingForTesting(std::function<void(const std::string& key)> hook) {
    whileWritingForTesting_ = std::move(hook);
  }
  base::OperationQueue& cacheInQueue() { return cacheInQueue_; }
  base::SerialQueue& cacheOutQueue() { return cacheOutQueue_; }

 private:
  std::string pathForKey(const std::string& key) const;
  // The free-memory rule, then the insertion.
  void putInMemory(const std::string& key, const ui::ImagePtr& image);
  ui::ImagePtr memoryImage(const std::string& key) const;
  ui::ImagePtr readFile(const std::string& key) const;
  // A queued disk write; a removal of its key from disk cancels it.
  struct DiskWrite {
    bool cancelled = false;  // guarded by diskMu_
  };
  void storeKeyWithDataToDisk(const std::string& key, const std::optional<base::Data>& data,
                              const DiskWrite& write);

  mutable std::mutex mu_;  // guards memCache_
  std::unordered_map<std::string, ui::ImagePtr, base::PlacementHash> memCache_;
  // Held while a file is put in place or removed (never while bytes are written); guards
  // diskWrites_, the writes queued and not yet finished, by key.
  std::mutex diskMu_;
  std::unordered_multimap<std::string, std::shared_ptr<DiskWrite>, base::PlacementHash> diskWrites_;
  const std::string diskCachePath_;
  base::OperationQueue cacheInQueue_{"WIImageCache.in"};
  base::SerialQueue cacheOutQueue_{"WIImageCache.out"};
  // Main-thread answers that arrive after the cache is destroyed see it expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::function<void(const std::string& key)> whileWritingForTesting_;
};
