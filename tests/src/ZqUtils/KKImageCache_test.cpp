/*
 * Checks KKImageCache, a two-level store for image bytes. storeImage keeps the data in memory and
 * writes a file named by the key under the cache folder. imageFromKey answers from memory first,
 * then from the file, copying a file hit into memory. Each test gets a fresh temporary folder and
 * a cache on it, and the device environment is reset so a free-memory value cannot leak between
 * tests. Further tests cover rejected keys, low-memory flushing, age-based disk cleaning,
 * concurrent use, and the shared instance's response to application events.
 */
#include "src/ZqUtils/KKImageCache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/sandbox.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "tests/support/temp_dir.h"

namespace {

namespace files = base::files;

class KKImageCacheTest : public testing::Test {
 protected:
  void SetUp() override { device::Environment::shared().reset(); }
  void TearDown() override { device::Environment::shared().reset(); }
  // The file location expected for a key: the key appended to the cache folder.
  std::string path(const std::string& key) const {
    return files::stringByAppendingPathComponent(folder, key);
  }

  // Members initialise in declaration order, so the temporary folder and the path strings exist
  // before the cache is built on folder.
  testsupport::TempDir dir{"lw-kkcache"};
  const std::string root = dir.str();
  const std::string folder = files::stringByAppendingPathComponent(root, "Caches/ImageCache");
  KKImageCache cache{folder};
  // The tests only compare these bytes for equality.
  const base::Data png{std::string("\x89PNG fake bytes")};
};

TEST_F(KKImageCacheTest, KeyIsTheLowerCaseHexMD5OfTheText) {
  EXPECT_EQ(cache.obtainFileNameKey("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(cache.obtainFileNameKey("http://a/%E5%9B%BE.png"),
            cache.obtainFileNameKey("http://a/%E5%9B%BE.png"));
  // Building the cache created its folder, parents included.
  EXPECT_TRUE(files::isDirectory(folder)) << "made with its parents";
}

TEST_F(KKImageCacheTest, StoresInBothLevelsAndFindsFilesAfterARestart) {
  cache.storeImage(png, "k1");
  EXPECT_EQ(cache.memoryCount(), 1u);
  EXPECT_EQ(files::read(path("k1")).valueOr(base::Data()), png);
  EXPECT_EQ(cache.imageFromKey("k1"), png);

  // A second instance on the same folder starts with empty memory but finds the file.
  KKImageCache restarted(folder);
  EXPECT_EQ(restarted.memoryCount(), 0u);
  EXPECT_EQ(restarted.imageFromKey("k1"), png);
  EXPECT_EQ(restarted.memoryCount(), 1u) << "a file read enters the memory level";
  // With the file deleted, the memory copy still answers; once memory is cleared too, the lookup
  // misses.
  ASSERT_TRUE(files::remove(path("k1")));
  EXPECT_EQ(restarted.imageFromKey("k1"), png) << "answered from memory now";
  restarted.clearMemory();
  EXPECT_EQ(restarted.imageFromKey("k1"), std::nullopt);
}

TEST_F(KKImageCacheTest, IgnoresEmptyDataAndKeysThatAreNoPlainFileName) {
  // Empty keys, dot entries and keys with a slash are neither stored nor found. "../escaped" must
  // not create a file beside the folder.
  for (const char* key : {"", ".", "..", "../escaped", "a/b"}) {
    cache.storeImage(png, key);
    EXPECT_EQ(cache.imageFromKey(key), std::nullopt) << key;
  }
  cache.storeImage(base::Data(), "empty");
  EXPECT_EQ(cache.memoryCount(), 0u);
  EXPECT_FALSE(files::exists(
      files::stringByAppendingPathComponent(files::stringByDeletingLastPathComponent(folder), "escaped")));
  // Nothing was written: neither the rejected keys nor the empty data.
  EXPECT_EQ(*files::contentsOfDirectory(folder), std::vector<std::string>{});
}

TEST_F(KKImageCacheTest, LowOrUnknownFreeMemoryEmptiesTheMemoryLevelBeforeAStore) {
  cache.storeImage(png, "a");
  cache.storeImage(png, "b");
  EXPECT_EQ(cache.memoryCount(), 2u);
  // One byte below kLowMemoryBytes empties memory before c is stored, so the count is 1. At
  // exactly the limit nothing is flushed, so the count becomes 2.
  device::Environment::shared().setFreeMemory(KKImageCache::kLowMemoryBytes - 1);
  cache.storeImage(png, "c");
  EXPECT_EQ(cache.memoryCount(), 1u);
  device::Environment::shared().setFreeMemory(KKImageCache::kLowMemoryBytes);
  cache.storeImage(png, "d");
  EXPECT_EQ(cache.memoryCount(), 2u) << "exactly 12 MiB is enough";

  base::LogCapture log;
  // Unknown free memory counts as low: the failure is logged and memory is flushed before the
  // store.
  device::Environment::shared().setFreeMemory(std::nullopt);
  cache.storeImage(png, "e");
  EXPECT_EQ(cache.memoryCount(), 1u);
  EXPECT_TRUE(log.contains("Failed to fetch vm statistics"));
  // a was flushed from memory, so finding it proves its file survived.
  EXPECT_EQ(cache.imageFromKey("a"), png) << "the files stay";
}

TEST_F(KKImageCacheTest, CleanDiskDeletesFilesSevenDaysOldOrOlderAlsoInSubfolders) {
  cache.storeImage(png, "old");
  cache.storeImage(png, "fresh");
  ASSERT_TRUE(files::createDirectory(path("sub")));
  ASSERT_TRUE(files::writeAtomically(path("sub/old"), png));
  const double now = base::now();
  // The old files are set to kMaxAge + 1 seconds ago and the fresh one to 60 s within the limit.
  // cleanDisk removes the old file in the subfolder too.
  ASSERT_TRUE(files::setModificationDate(path("old"), now - KKImageCache::kMaxAge - 1));
  ASSERT_TRUE(files::setModificationDate(path("sub/old"), now - KKImageCache::kMaxAge - 1));
  ASSERT_TRUE(files::setModificationDate(path("fresh"), now - KKImageCache::kMaxAge + 60));
  cache.cleanDisk();
  EXPECT_FALSE(files::exists(path("old")));
  EXPECT_FALSE(files::exists(path("sub/old")));
  EXPECT_TRUE(files::exists(path("fresh")));

  // clearDisk empties the folder but keeps it.
  cache.clearDisk();
  EXPECT_TRUE(files::isDirectory(folder));
  EXPECT_TRUE(files::contentsOfDirectory(folder)->empty());
}

TEST_F(KKImageCacheTest, ConcurrentStoresAndLookupsStayConsistent) {
  std::vector<std::thread> threads;
  // Four threads each use 5 keys, giving 20 distinct files. Memory is cleared every tenth round,
  // so some reads go through the file level while other threads are storing.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::string key = "t" + std::to_string(t) + "_" + std::to_string(i % 5);
        cache.storeImage(png, key);
        auto got = cache.imageFromKey(key);
        EXPECT_EQ(got, png);
        if (i % 10 == 0) cache.clearMemory();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(files::contentsOfDirectory(folder)->size(), 20u);
}

TEST(KKImageCacheSharedTest, LivesInTheSandboxCachesAndForgetsMemoryOnWarningsAndBackground) {
  testsupport::TempDir dir("lw-kkshared");
  // Points the sandbox at a temporary folder; the expected cache path is built from the same root.
  base::sandbox::setRoot(dir.str());
  auto& cache = KKImageCache::sharedImageCache();
  EXPECT_EQ(cache.diskCachePath(), base::sandbox::cachesPath() + "/ImageCache");
  const base::Data data(std::string("bytes"));
  cache.storeImage(data, "w");
  ui::Application::sharedApplication().receiveMemoryWarning();
  EXPECT_EQ(cache.memoryCount(), 0u);
  // Reading w puts it back into memory, so the background event has something to empty.
  cache.imageFromKey("w");
  ui::Application::sharedApplication().enterBackground();
  EXPECT_EQ(cache.memoryCount(), 0u);
  // Termination expires old files.
  ASSERT_TRUE(
      files::setModificationDate(files::stringByAppendingPathComponent(cache.diskCachePath(), "w"), 0));
  ui::Application::sharedApplication().terminate();
  EXPECT_EQ(cache.imageFromKey("w"), std::nullopt);
  // Resets the application and the sandbox root for the tests that follow.
  ui::Application::sharedApplication().reset();
  base::sandbox::setRoot("");
}

}  // namespace
