/*
 * Tests WIImageCache on a sandboxed cache folder. The cases cover the @2x scale rule taken from
 * keys, memory and disk hits, file naming, delegate queries, low-memory eviction, week-old disk
 * cleanup, and how queued writes are ordered against removals. They also cover lock behaviour
 * during writes, the shared cache's reaction to app events, and stores made from several threads.
 * Disk writes run on cacheInQueue and disk answers reach the delegate through the main loop, so
 * tests call drain or runMainUntil before they look at files or answers.
 */
#include "src/Libs/WIWebImage/WIImageCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/base/sandbox.h"
#include "platform/base/thread.h"
#include "platform/ui/application.h"
#include "src/Libs/WIWebImage/WIWebImageDecoder.h"
#include "tests/src/Libs/WIWebImage/web_image_env.h"

namespace {

namespace files = base::files;
using webimage_test::picture;
using webimage_test::runMainUntil;

// Records every delegate answer in arrival order, noting whether it came on the main thread.
class Recorder : public WIImageCacheDelegate {
 public:
  struct Answer {
    bool found;
    ui::ImagePtr image;
    std::optional<std::string> key;
    base::Value userInfo;
    bool onMainThread;
  };
  void imageCacheDidFindImage(WIImageCache&, const ui::ImagePtr& image, const std::string& key,
                              const base::Value& userInfo) override {
    answers.push_back({true, image, key, userInfo, base::RunLoop::isMainThread()});
  }
  void imageCacheDidNotFindImageForKey(WIImageCache&, const std::optional<std::string>& key,
                                       const base::Value& userInfo) override {
    answers.push_back({false, nullptr, key, userInfo, base::RunLoop::isMainThread()});
  }
  std::vector<Answer> answers;
};

class WIImageCacheTest : public webimage_test::SandboxTest {
 protected:
  std::string fileOf(const std::string& key) const {
    return files::stringByAppendingPathComponent(cacheFolder(), WIImageCache::fileNameForKey(key));
  }
  // Waits for all queued writes, then makes a no-op sync call on cacheOutQueue so that work queued
  // there earlier has been reached.
  void drain(WIImageCache& cache) {
    cache.cacheInQueue().waitUntilAllOperationsAreFinished();
    cache.cacheOutQueue().sync([] {});
  }
};

TEST_F(WIImageCacheTest, ScaleRuleLooksForTheMarkerInAFiveCharacterWindow) {
  struct Case {
    const char* key;
    double scale;
  } cases[] = {
      {"http://h/i@2x.png", 2.0},
      {"http://h/i@2x.pngabcd", 1.0},
      {"http://h/i@2x.jpeg", 2.0},
      {"i@2x.gif", 2.0},
      {"@2x.png", 1.0},
      {"http://h/i.png", 1.0},
      {"http://h/@2x/i.png", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WIImageScale::scaleForKey(c.key), c.scale) << c.key;
    auto image = WIImageScale::scaledImage(picture(4, 2), c.key);
    EXPECT_EQ(image->scale(), c.scale) << c.key;
    // The 4-pixel-wide picture is 2 points wide at scale 2 and 4 points wide at scale 1.
    EXPECT_EQ(image->size().width, 4 / c.scale) << c.key;
  }
}

TEST_F(WIImageCacheTest, HitsFromMemoryAndFromDiskWithTheKeysFileName) {
  const std::string key = "http://h/pic@2x.png";
  {
    WIImageCache cache(cacheFolder());
    // The store fills memory at once; the file is written later on cacheInQueue, hence the drain
    // before any file check.
    cache.storeImage(picture(8, 6), key);
    EXPECT_EQ(cache.getMemoryCount(), 1u);
    EXPECT_TRUE(cache.imageFromKey(key, false)) << "a memory hit needs no disk";
    drain(cache);
    EXPECT_EQ(WIImageCache::fileNameForKey("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // With no data given, the image itself is encoded and written.
    ASSERT_TRUE(files::exists(fileOf(key))) << "written as JPEG without data";
    EXPECT_EQ(cache.getDiskCount(), 1u);
    EXPECT_EQ(cache.getSize(), files::attributes(fileOf(key))->size);
    EXPECT_GT(cache.getMemorySize(), 0u);
  }
  WIImageCache restarted(cacheFolder());
  // A new cache on the same folder starts with empty memory, and passing false skips the disk, so
  // this returns null.
  EXPECT_EQ(restarted.imageFromKey(key, false), nullptr);
  // A disk read goes through the scale rule and puts the image into memory, so the memory count
  // becomes 1.
  auto fromDisk = restarted.imageFromKey(key);
  ASSERT_TRUE(fromDisk);
  EXPECT_EQ(fromDisk->pixelWidth(), 8);
  EXPECT_EQ(fromDisk->scale(), 2.0) << "the scale rule applies to disk reads";
  EXPECT_EQ(restarted.getMemoryCount(), 1u);

  // false removes the entry from memory only; the call below without it deletes the file too.
  restarted.removeImageForKey(key, false);
  EXPECT_EQ(restarted.getMemoryCount(), 0u);
  EXPECT_TRUE(files::exists(fileOf(key)));
  restarted.removeImageForKey(key);
  EXPECT_FALSE(files::exists(fileOf(key)));
  EXPECT_EQ(restarted.imageFromKey(key), nullptr);
}

TEST_F(WIImageCacheTest, GivenBytesAreWrittenAsTheyAreAndMemoryOnlyWritesNothing) {
  WIImageCache cache(cacheFolder());
  const base::Data bytes(std::string("\x89PNG not really"));
  // Given bytes are written exactly as they are. The false store stays in memory only, and the
  // null image and the empty key are ignored, which leaves 2 in memory and 1 on disk.
  cache.storeImage(picture(2, 2), bytes, "given", true);
  cache.storeImage(picture(2, 2), std::nullopt, "memory-only", false);
  cache.storeImage(nullptr, "null-image");
  cache.storeImage(picture(2, 2), "");
  drain(cache);
  EXPECT_EQ(files::read(fileOf("given")).valueOr(base::Data()), bytes);
  EXPECT_FALSE(files::exists(fileOf("memory-only")));
  EXPECT_EQ(cache.getMemoryCount(), 2u);
  EXPECT_EQ(cache.getDiskCount(), 1u);
}

TEST_F(WIImageCacheTest, QueriesAnswerMemoryAtOnceAndDiskOnTheMainThread) {
  WIImageCache cache(cacheFolder());
  auto recorder = std::make_shared<Recorder>();
  const base::Value info = base::Value::fromDictionary(base::Dictionary::create({{"who", "me"}}));

  // A nullopt key and a memory hit are answered synchronously. A disk lookup answers later on the
  // main thread and hands back the same userInfo.
  cache.queryDiskCacheForKey(std::nullopt, recorder, info);
  ASSERT_EQ(recorder->answers.size(), 1u) << "a nil key is answered at once";
  EXPECT_FALSE(recorder->answers[0].found);
  EXPECT_EQ(recorder->answers[0].key, std::nullopt);

  cache.storeImage(picture(3, 3), std::nullopt, "in-memory", false);
  cache.queryDiskCacheForKey("in-memory", recorder, info);
  ASSERT_EQ(recorder->answers.size(), 2u) << "a memory hit is answered at once";
  EXPECT_TRUE(recorder->answers[1].found);

  cache.queryDiskCacheForKey("missing", recorder, info);
  EXPECT_EQ(recorder->answers.size(), 2u) << "disk answers come from the loop";
  ASSERT_TRUE(runMainUntil([&] { return recorder->answers.size() == 3; }));
  EXPECT_FALSE(recorder->answers[2].found);
  EXPECT_EQ(recorder->answers[2].key, "missing");
  EXPECT_TRUE(recorder->answers[2].onMainThread);
  EXPECT_EQ(recorder->answers[2].userInfo, info);

  ASSERT_TRUE(files::writeAtomically(fileOf("on-disk"), *ui::pngRepresentation(*picture(5, 4))));
  cache.queryDiskCacheForKey("on-disk", recorder, info);
  ASSERT_TRUE(runMainUntil([&] { return recorder->answers.size() == 4; }));
  EXPECT_TRUE(recorder->answers[3].found);
  EXPECT_TRUE(recorder->answers[3].onMainThread);
  ASSERT_TRUE(recorder->answers[3].image);
  EXPECT_EQ(recorder->answers[3].image->pixelWidth(), 5);
  EXPECT_TRUE(cache.imageFromKey("on-disk", false)) << "the found image entered memory";

  // The file exists but its bytes decode to no image, so the answer is a miss.
  ASSERT_TRUE(files::writeAtomically(fileOf("garbage"), std::string_view("no image")));
  cache.queryDiskCacheForKey("garbage", recorder, info);
  ASSERT_TRUE(runMainUntil([&] { return recorder->answers.size() == 5; }));
  EXPECT_FALSE(recorder->answers[4].found) << "bytes that form no image are a miss";

  // A delegate that is gone hears nothing.
  std::weak_ptr<Recorder> gone = std::make_shared<Recorder>();
  // The delegate is held weakly, and this one has already expired. The final runMainUntil only
  // spins the loop once, so any stray answer would have nowhere to go.
  cache.queryDiskCacheForKey("missing", gone, info);
  drain(cache);
  EXPECT_TRUE(runMainUntil([] { return true; }));
}

// When free memory is below kLowMemoryBytes or unknown (nullopt), a store first empties memory,
// which leaves only the new image.
TEST_F(WIImageCacheTest, LowOrUnknownFreeMemoryLeavesOnlyTheNewImage) {
  WIImageCache cache(cacheFolder());
  for (auto freeMemory :
       {std::optional<uint64_t>(WIImageCache::kLowMemoryBytes - 1), std::optional<uint64_t>()}) {
    // Resets the free-memory reading, so "a" and "b" are stored without the low-memory clearing.
    device::Environment::shared().reset();
    cache.clearMemory();
    cache.storeImage(picture(1, 1), std::nullopt, "a", false);
    cache.storeImage(picture(1, 1), std::nullopt, "b", false);
    EXPECT_EQ(cache.getMemoryCount(), 2u);
    device::Environment::shared().setFreeMemory(freeMemory);
    cache.storeImage(picture(1, 1), std::nullopt, "c", false);
    EXPECT_EQ(cache.getMemoryCount(), 1u);
    EXPECT_TRUE(cache.imageFromKey("c", false));
  }
  // Exactly kLowMemoryBytes free does not trigger the clearing, so "c" and "d" both stay.
  device::Environment::shared().setFreeMemory(WIImageCache::kLowMemoryBytes);
  cache.storeImage(picture(1, 1), std::nullopt, "d", false);
  EXPECT_EQ(cache.getMemoryCount(), 2u) << "exactly 12 MiB free is enough";
}

TEST_F(WIImageCacheTest, CleanDiskDeletesFilesAWeekOldAndKeepsNewerOnes) {
  // The virtual clock pins base::now(), so file ages are exact. 604800 s is seven days; a file
  // exactly that old is deleted, while one a second younger is kept.
  base::VirtualClock clock(1800000000.0);
  WIImageCache cache(cacheFolder());
  struct Case {
    const char* key;
    double age;
    bool kept;
  } cases[] = {{"old", 604800 + 3600, false},
               {"exactly", 604800, false},
               {"second-later", 604799, true},
               {"fresh", 10, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(files::writeAtomically(fileOf(c.key), std::string_view("x")));
    ASSERT_TRUE(files::setModificationDate(fileOf(c.key), base::now() - c.age));
  }
  cache.cleanDisk();
  for (const auto& c : cases) EXPECT_EQ(files::exists(fileOf(c.key)), c.kept) << c.key;
}

TEST_F(WIImageCacheTest, ClearMemoryDropsAQueuedWriteAndClearDiskEmptiesTheFolder) {
  WIImageCache cache(cacheFolder());
  // Suspending the write queue keeps the store's file write pending while clearMemory runs, and
  // clearMemory drops that pending write.
  cache.cacheInQueue().setSuspended(true);
  cache.storeImage(picture(2, 2), "queued");
  cache.clearMemory();
  cache.cacheInQueue().setSuspended(false);
  drain(cache);
  EXPECT_FALSE(files::exists(fileOf("queued")));
  EXPECT_EQ(cache.getMemoryCount(), 0u);

  cache.storeImage(picture(2, 2), "written");
  drain(cache);
  EXPECT_EQ(cache.getDiskCount(), 1u);
  cache.clearDisk();
  // clearDisk removes the files but leaves the folder in place.
  EXPECT_TRUE(files::isDirectory(cacheFolder()));
  EXPECT_EQ(cache.getDiskCount(), 0u);
}

// A removal from memory and disk wins over the writes queued before it; a write queued after it,
// or a removal from memory alone, lets the file be written.
TEST_F(WIImageCacheTest, ARemovedPictureDoesNotComeBackFromAWriteQueuedBeforeTheRemoval) {
  struct Case {
    const char* what;
    bool fromDisk;
    bool storeAgain;
    bool kept;
  } cases[] = {
      {"removed from memory and disk", true, false, false},
      {"stored again after the removal", true, true, true},
      {"removed from memory only", false, false, true},
  };
  const base::Data bytes(std::string("\x89PNG not really"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = std::string("k-") + c.what;
    WIImageCache cache(cacheFolder());
    // Suspending the queue makes both writes, the removal and any re-store queue up before
    // anything runs.
    cache.cacheInQueue().setSuspended(true);
    cache.storeImage(picture(2, 2), bytes, key, true);
    cache.storeImage(picture(2, 2), bytes, key, true);
    cache.removeImageForKey(key, c.fromDisk);
    if (c.storeAgain) cache.storeImage(picture(2, 2), bytes, key, true);
    cache.cacheInQueue().setSuspended(false);
    drain(cache);
    EXPECT_EQ(files::exists(fileOf(key)), c.kept);
  }
}

// While a file is written no lock that the caller's thread takes is held: a store and a removal made
// meanwhile return at once, and the removal still wins over the write on its way.
TEST_F(WIImageCacheTest, AStoreOrARemovalNeverWaitsForTheWriteOnItsWay) {
  const base::Data bytes(std::string("\x89PNG not really"));
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removal" : "store");
    WIImageCache cache(cacheFolder());
    cache.clearDisk();
    std::mutex mu;
    std::condition_variable changed;
    bool writing = false, callerDone = false, sawCallerDone = false;
    // The hook runs during the write of a key. For "first" it blocks the writer until the test
    // thread sets callerDone. If the store or removal below had to wait for a lock the writer
    // holds, callerDone would never be set, the 10 s wait would time out and sawCallerDone would
    // stay false.
    cache.setWhileWritingForTesting([&](const std::string& key) {
      if (key != "first") return;
      std::unique_lock lock(mu);
      writing = true;
      changed.notify_all();
      sawCallerDone = changed.wait_for(lock, std::chrono::seconds(10), [&] { return callerDone; });
    });
    cache.storeImage(picture(2, 2), bytes, "first", true);
    {
      std::unique_lock lock(mu);
      // Waits until the write of "first" is actually in progress before calling the cache.
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return writing; }));
    }
    if (remove)
      cache.removeImageForKey("first");
    else
      cache.storeImage(picture(2, 2), bytes, "second", true);
    {
      std::lock_guard lock(mu);
      callerDone = true;
    }
    changed.notify_all();
    drain(cache);
    EXPECT_TRUE(sawCallerDone);
    // In the removal case "second" is never stored, so neither file may exist.
    EXPECT_EQ(files::exists(fileOf("first")), !remove);
    EXPECT_EQ(files::exists(fileOf("second")), !remove);
    EXPECT_EQ(cache.getDiskCount(), remove ? 0u : 2u);  // no staged file left behind
  }
}

// The file being written is locked as the atomic write's temporary files are: a sweep of what killed
// writes left (a start, an atomic write in the folder) that runs meanwhile leaves it to be put in place.
TEST_F(WIImageCacheTest, AStagedWriteIsNotSweptAsAKilledWritesLeftover) {
  WIImageCache cache(cacheFolder());
  size_t swept = 0;
  // The sweep runs in the middle of a write; the file being written must not be counted as a
  // leftover.
  cache.setWhileWritingForTesting(
      [&](const std::string&) { swept += files::removeStaleTemporaryFiles(cacheFolder()); });
  cache.storeImage(picture(2, 2), base::Data(std::string("\x89PNG not really")), "kept", true);
  drain(cache);
  EXPECT_EQ(swept, 0u);
  EXPECT_TRUE(files::exists(fileOf("kept")));
  EXPECT_EQ(cache.getDiskCount(), 1u);
}

TEST_F(WIImageCacheTest, SharedCacheEmptiesMemoryOnWarningsAndTheBackground) {
  auto& cache = WIImageCache::sharedImageCache();
  EXPECT_EQ(cache.diskCachePath(),
            files::stringByAppendingPathComponent(base::sandbox::cachesPath(), "ImageCache"));
  // Both application events must empty the shared cache's memory, so each is checked separately
  // via a member-function pointer.
  for (auto event : {&ui::Application::receiveMemoryWarning, &ui::Application::enterBackground}) {
    cache.storeImage(picture(1, 1), std::nullopt, "k", false);
    EXPECT_EQ(cache.getMemoryCount(), 1u);
    (ui::Application::sharedApplication().*event)();
    EXPECT_EQ(cache.getMemoryCount(), 0u);
  }
}

// The memory table is changed from the write queue (stores without data read it) and from callers'
// threads at once; unguarded, this corrupts the table.
TEST_F(WIImageCacheTest, MemoryTableIsGuardedAgainstStoresFromSeveralThreads) {
  WIImageCache cache(cacheFolder());
  auto image = picture(2, 2);
  std::vector<std::thread> threads;
  // Four threads each make 100 stores, with the third argument true on every tenth, plus reads,
  // and clear memory every 25 iterations. The count bound only holds if the table survives the
  // concurrent changes.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const std::string key = std::to_string(t) + "-" + std::to_string(i);
        cache.storeImage(image, key, i % 10 == 0);
        (void)cache.imageFromKey(key, false);
        if (i % 25 == 0) cache.clearMemory();
      }
    });
  for (auto& t : threads) t.join();
  drain(cache);
  EXPECT_LE(cache.getMemoryCount(), 400u);
}

}  // namespace
