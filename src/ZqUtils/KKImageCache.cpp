/*
 * Stores put the bytes into the locked memory table and then write a file under the cache folder.
 * Lookups try the table before the file and copy file hits into the table. The shared instance
 * ties clearMemory and cleanDisk to the application's cache events. Only memCache_ is locked; all
 * file work runs outside the lock.
 */
#include "src/ZqUtils/KKImageCache.h"

#include <memory>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/sandbox.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "src/ZqUtils/ZqMD5Util.h"

KKImageCache& KKImageCache::sharedImageCache() {
  static KKImageCache& cache = []() -> KKImageCache& {
    // The instance is heap-allocated and never deleted, so the raw pointer captured by both
    // callbacks stays valid. The function-local static makes this setup run once.
    auto* made = new KKImageCache(
        base::files::stringByAppendingPathComponent(base::sandbox::cachesPath(), kFolderName));
    // The cache lives to the end of the process.
    ui::observeCacheEvents([made] { made->clearMemory(); }, [made] { made->cleanDisk(); });
    return *made;
  }();
  return cache;
}

KKImageCache::KKImageCache(std::string diskCachePath) : diskCachePath_(std::move(diskCachePath)) {
  (void)base::files::createDirectory(diskCachePath_, true);
}

std::string KKImageCache::obtainFileNameKey(std::string_view text) const {
  return ZqMD5Util::getmd5WithString(text);
}

bool KKImageCache::isPlainKey(const std::string& key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
         key.find('\0') == std::string::npos;
}

std::string KKImageCache::pathForKey(const std::string& key) const {
  return base::files::stringByAppendingPathComponent(diskCachePath_, key);
}

void KKImageCache::ensureFolder() const {
  // Only the folder itself: when the caches folder is gone, the app's sandbox is gone too.
  if (!base::files::isDirectory(diskCachePath_)) (void)base::files::createDirectory(diskCachePath_, false);
}

void KKImageCache::storeImage(const base::Data& data, const std::string& key) {
  if (data.empty() || !isPlainKey(key)) return;
  // Free memory is read before the lock is taken, and an unknown figure is treated like low memory
  // below.
  auto free = device::Environment::shared().freeMemory();
  if (!free) base::log(base::LogLevel::Warning, "Failed to fetch vm statistics");
  {
    std::lock_guard lock(mu_);
    // The table is cleared before the insert, so after a low-memory store it holds only this key.
    if (!free || *free < kLowMemoryBytes) memCache_.clear();
    memCache_[key] = data;
  }
  // Failures to make the folder or write the file are dropped: the memory entry stays.
  ensureFolder();
  (void)base::files::writeAtomically(pathForKey(key), data);
}

std::optional<base::Data> KKImageCache::imageFromKey(const std::string& key) {
  if (!isPlainKey(key)) return std::nullopt;
  {
    std::lock_guard lock(mu_);
    if (auto it = memCache_.find(key); it != memCache_.end()) return it->second;
  }
  // The file is read without the lock held, so a slow disk read never blocks other users of the
  // memory level.
  std::string path = pathForKey(key);
  if (!base::files::exists(path)) return std::nullopt;
  auto data = base::files::read(path);
  if (!data) return std::nullopt;
  std::lock_guard lock(mu_);
  memCache_[key] = *data;
  return *data;
}

void KKImageCache::clearMemory() {
  std::lock_guard lock(mu_);
  memCache_.clear();
}

void KKImageCache::clearDisk() {
  (void)base::files::remove(diskCachePath_);
  (void)base::files::createDirectory(diskCachePath_, true);
}

void KKImageCache::cleanDisk() {
  auto entries = base::files::enumerate(diskCachePath_);
  if (!entries) return;
  // A file last changed exactly kMaxAge seconds ago has modificationDate equal to expiry and is
  // deleted; one changed a second later is kept.
  const double expiry = base::now() - kMaxAge;
  for (const auto& e : *entries) {
    // Directories are skipped and left in place. Each file's path is rebuilt from the folder and
    // the entry's relative path.
    if (e.attributes.isDirectory || e.attributes.modificationDate > expiry) continue;
    (void)base::files::remove(base::files::stringByAppendingPathComponent(diskCachePath_, e.relativePath));
  }
}

size_t KKImageCache::memoryCount() const {
  std::lock_guard lock(mu_);
  return memCache_.size();
}
