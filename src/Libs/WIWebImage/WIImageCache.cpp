#include "src/Libs/WIWebImage/WIImageCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/dispatch.h"
#include "platform/base/files.h"
#include "platform/base/hex.h"
#include "platform/base/log.h"
#include "platform/base/sandbox.h"
#include "platform/device/environment.h"
#include "platform/security/digest.h"
#include "platform/ui/application.h"
#include "src/Libs/WIWebImage/WIWebImageDecoder.h"

namespace files = base::files;

WIImageCache& WIImageCache::sharedImageCache() {
  static WIImageCache& cache = []() -> WIImageCache& {
    auto* made =
        new WIImageCache(files::stringByAppendingPathComponent(base::sandbox::cachesPath(), kFolderName));
    // The shared cache lives to the end of the process.
    ui::observeCacheEvents([made] { made->clearMemory(); }, [made] { made->cleanDisk(); });
    return *made;
  }();
  return cache;
}

WIImageCache::WIImageCache(std::string diskCachePath) : diskCachePath_(std::move(diskCachePath)) {
  if (!files::isDirectory(diskCachePath_)) (void)files::createDirectory(diskCachePath_, true);
  cacheInQueue_.setMaxConcurrentOperationCount(1);
}

WIImageCache::~WIImageCache() {
  // Operations capture this cache: none may outlive it.
  cacheInQueue_.cancelAllOperations();
  cacheInQueue_.waitUntilAllOperationsAreFinished();
  cacheOutQueue_.sync([] {});
}

std::string WIImageCache::fileNameForKey(const std::string& key) {
  return base::hexEncode(security::md5(key));
}

std::string WIImageCache::pathForKey(const std::string& key) const {
  return files::stringByAppendingPathComponent(diskCachePath_, fileNameForKey(key));
}

void WIImageCache::putInMemory(const std::string& key, const ui::ImagePtr& image) {
  auto free = device::Environment::shared().freeMemory();
  if (!free) base::log(base::LogLevel::Warning, "Failed to fetch vm statistics");
  std::lock_guard lock(mu_);
  if (!free || *free < kLowMemoryBytes) memCache_.clear();
  memCache_[key] = image;
}

ui::ImagePtr WIImageCache::memoryImage(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = memCache_.find(key);
  return it == memCache_.end() ? nullptr : it->second;
}

ui::ImagePtr WIImageCache::readFile(const std::string& key) const {
  const std::string path = pathForKey(key);
  auto attributes = files::attributes(path);
  if (!attributes || attributes->isDirectory || attributes->size > kMaxFileBytes) return nullptr;
  auto data = files::read(path);
  if (!data) return nullptr;
  return WIImageScale::scaledImage(ui::Image::imageWithData(*data), key);
}

void WIImageCache::storeImage(const ui::ImagePtr& image, const std::optional<base::Data>& data,
                              const std::string& key, bool toDisk) {
  if (!image || key.empty()) return;
  putInMemory(key, image);
  if (!toDisk) return;
  auto write = std::make_shared<DiskWrite>();
  {
    std::lock_guard lock(diskMu_);
    diskWrites_.emplace(key, write);
  }
  auto op =
      base::BlockOperation::create([this, key, data, write] { storeKeyWithDataToDisk(key, data, *write); });
  // Also run for an operation cancelled before it started.
  op->setCompletionBlock([this, key, write] {
    std::lock_guard lock(diskMu_);
    auto [first, last] = diskWrites_.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (it->second == write) {
        diskWrites_.erase(it);
        break;
      }
    }
  });
  cacheInQueue_.addOperation(op);
}

void WIImageCache::storeKeyWithDataToDisk(const std::string& key, const std::optional<base::Data>& data,
                                          const DiskWrite& write) {
  std::optional<base::Data> bytes = data;
  if (!bytes) {
    ui::ImagePtr image = imageFromKey(key, true);
    if (!image) return;
    bytes = ui::jpegRepresentation(*image, 1.0);
    if (!bytes) return;
  }
  {
    std::lock_guard lock(diskMu_);
    if (write.cancelled) return;
  }
  // The bytes go whole to a file of this write's own, with no lock held (so a store or a removal on
  // the caller's thread never waits for a write); that file is put in place under the short lock,
  // only while no removal has cancelled the write, so a removal still wins over a write queued
  // before it. The staged file is a TemporaryFile, held (locked) until it has been renamed or
  // removed: a sweep of what killed writes left leaves it alone, and what a killed write leaves is
  // swept as an atomic write's is. Failures are dropped (the memory entry stays).
  if (!files::isDirectory(diskCachePath_)) (void)files::createDirectory(diskCachePath_, true);
  const std::string path = pathForKey(key);
  auto staged = files::TemporaryFile::create(path);
  if (!staged) {
    base::logf(base::LogLevel::Debug, "image cache write failed: %@", staged.error()->description());
    return;
  }
  const std::string& temp = staged->path();
  int e = files::writeAll(staged->fd(), bytes->view()) && ::fsync(staged->fd()) == 0 ? 0 : errno;
  if (int closed = staged->closeForWriting(); closed != 0 && e == 0) e = closed;
  if (e != 0) {
    base::logf(base::LogLevel::Debug, "image cache write failed: %@: %@", temp, std::strerror(e));
    (void)::unlink(temp.c_str());
    return;
  }
  if (whileWritingForTesting_) whileWritingForTesting_(key);
  std::lock_guard lock(diskMu_);
  struct stat st;
  const bool replaceable = ::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  if (write.cancelled || !replaceable || ::rename(temp.c_str(), path.c_str()) != 0) {
    if (!write.cancelled)
      base::logf(base::LogLevel::Debug, "image cache write failed: cannot place %@", path);
    (void)::unlink(temp.c_str());
  }
}

ui::ImagePtr WIImageCache::imageFromKey(const std::optional<std::string>& key, bool fromDisk) {
  if (!key) return nullptr;
  if (ui::ImagePtr hit = memoryImage(*key)) return hit;
  if (!fromDisk) return nullptr;
  ui::ImagePtr image = readFile(*key);
  if (image) putInMemory(*key, image);
  return image;
}

void WIImageCache::queryDiskCacheForKey(const std::optional<std::string>& key,
                                        std::weak_ptr<WIImageCacheDelegate> delegate, base::Value userInfo) {
  auto d = delegate.lock();
  if (!d) return;
  if (!key) {
    d->imageCacheDidNotFindImageForKey(*this, std::nullopt, userInfo);
    return;
  }
  if (ui::ImagePtr hit = memoryImage(*key)) {
    d->imageCacheDidFindImage(*this, hit, *key, userInfo);
    return;
  }
  d.reset();
  std::weak_ptr<int> alive = alive_;
  // The answer on the main thread: the image enters memory, then the delegate hears of it.
  auto answer = [this, alive, key = *key, delegate, userInfo](const ui::ImagePtr& image) {
    base::dispatchMain([this, alive, key, delegate, userInfo, image] {
      if (alive.expired()) return;  // the cache is gone
      auto d = delegate.lock();
      if (image) putInMemory(key, image);
      if (!d) return;
      if (image)
        d->imageCacheDidFindImage(*this, image, key, userInfo);
      else
        d->imageCacheDidNotFindImageForKey(*this, key, userInfo);
    });
  };
  // A key without a file (the common miss before a download) skips the read queue: one look at the
  // folder here saves two thread hand-offs; the answer still comes from the main run loop.
  if (!files::exists(pathForKey(*key))) {
    answer(nullptr);
    return;
  }
  cacheOutQueue_.async([this, key = *key, answer = std::move(answer)] {
    ui::ImagePtr image = readFile(key);
    if (image) {
      if (ui::ImagePtr decoded = UIImage_ForceDecode::decodedImageWithImage(image)) image = decoded;
    }
    answer(image);
  });
}

void WIImageCache::removeImageForKey(const std::optional<std::string>& key, bool fromDisk) {
  if (!key) return;
  {
    std::lock_guard lock(mu_);
    memCache_.erase(*key);
  }
  if (!fromDisk) return;
  std::lock_guard lock(diskMu_);
  auto [first, last] = diskWrites_.equal_range(*key);
  for (auto it = first; it != last; ++it) it->second->cancelled = true;
  diskWrites_.erase(first, last);
  (void)files::remove(pathForKey(*key));
}

void WIImageCache::clearMemory() {
  cacheInQueue_.cancelAllOperations();
  std::lock_guard lock(mu_);
  memCache_.clear();
}

void WIImageCache::clearDisk() {
  cacheInQueue_.cancelAllOperations();
  cacheInQueue_.waitUntilAllOperationsAreFinished();
  (void)files::remove(diskCachePath_);
  (void)files::createDirectory(diskCachePath_, true);
}

void WIImageCache::cleanDisk() {
  auto entries = files::enumerate(diskCachePath_);
  if (!entries) return;
  const double limit = base::now() - kMaxCacheAge;
  for (const auto& e : *entries) {
    if (e.attributes.modificationDate > limit) continue;
    (void)files::remove(files::stringByAppendingPathComponent(diskCachePath_, e.relativePath));
  }
}

uint64_t WIImageCache::getSize() const {
  uint64_t size = 0;
  if (auto entries = files::enumerate(diskCachePath_))
    for (const auto& e : *entries)
      if (!e.attributes.isDirectory) size += e.attributes.size;
  return size;
}

size_t WIImageCache::getDiskCount() const {
  auto entries = files::enumerate(diskCachePath_);
  return entries ? entries->size() : 0;
}

uint64_t WIImageCache::getMemorySize() const {
  std::vector<ui::ImagePtr> images;
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, image] : memCache_) images.push_back(image);
  }
  uint64_t size = 0;
  for (const auto& image : images)
    if (auto jpeg = ui::jpegRepresentation(*image, 0.0)) size += jpeg->size();
  return size;
}

size_t WIImageCache::getMemoryCount() const {
  std::lock_guard lock(mu_);
  return memCache_.size();
}
