#pragma once
// KKImageCache: the process-wide two-level cache (memory table and files) of downloaded image bytes,
// keyed by the MD5 of the escaped URL text.
//
// The memory level maps a key to the bytes as downloaded; the disk level is one file per key, named
// by the key, in the folder "ImageCache" of the sandbox's caches folder. Values are raw image data,
// not decoded images. The memory level is emptied on a memory warning, on the move to the
// background, and before a store made while free memory is low (or unknown); files older than seven
// days are deleted when the app terminates.
//
// Threads: sharedImageCache() is made on the main thread (it observes the application's
// notifications there); storeImage, imageFromKey and the clearing operations may be called from any
// thread — the memory level is guarded by a lock, and files are written atomically.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/placement_hash.h"
#include "platform/base/value.h"

class KKImageCache {
 public:
  static constexpr const char* kFolderName = "ImageCache";
  // Files whose modification date is not later than this many seconds ago are expired.
  static constexpr double kMaxAge = 604800;
  // Below this much free memory a store empties the memory level first.
  static constexpr uint64_t kLowMemoryBytes = 12582912;

  static KKImageCache& sharedImageCache();

  // A cache over `diskCachePath` (created with missing parents when absent). It observes no
  // notifications; sharedImageCache() adds those.
  explicit KKImageCache(std::string diskCachePath);
  KKImageCache(const KKImageCache&) = delete;
  KKImageCache& operator=(const KKImageCache&) = delete;

  // 32 lower-case hex digits: the MD5 of the text's UTF-8 bytes.
  std::string obtainFileNameKey(std::string_view text) const;
  // Stores into both levels. Does nothing for empty data or an empty key, and for a key that is no
  // plain file name (a "/" in it, or "." / ".."), so a key can never reach outside the folder.
  void storeImage(const base::Data& data, const std::string& key);
  // The memory level's bytes, else the file's (which then enter the memory level); none when neither
  // has the key or the file cannot be read.
  std::optional<base::Data> imageFromKey(const std::string& key);
  void clearMemory();
  // Deletes the folder and makes it again, empty.
  void clearDisk();
  // Deletes every file below the folder whose modification date is not later than now - kMaxAge.
  void cleanDisk();

  const std::string& diskCachePath() const { return diskCachePath_; }
  // Number of entries in the memory level (for tests and diagnostics).
  size_t memoryCount() const;

 private:
  static bool isPlainKey(const std::string& key);
  std::string pathForKey(const std::string& key) const;
  void ensureFolder() const;

  mutable std::mutex mu_;  // guards memCache_
  std::unordered_map<std::string, base::Data, base::PlacementHash> memCache_;
  const std::string diskCachePath_;
};
