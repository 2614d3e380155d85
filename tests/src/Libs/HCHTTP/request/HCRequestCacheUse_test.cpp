// The request's use of its download cache on its own: which finished replies are stored, the cache
// held only while its owner keeps it, the answered-where-started mark that ends with its scope, and
// copies taking the cache and freshness but not a run's marks.

#include "src/Libs/HCHTTP/request/HCRequestCacheUse.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "src/Libs/HCHTTP/cache/HCDownloadCache.h"

namespace {

// Each case pairs a finished reply with whether this run was answered from the cache; after the
// policy bits, the reply's three flags mark a failed body file, a redirect to follow and a
// challenge to answer, as the case names show.
TEST(HCRequestCacheUse, WhichRepliesAreStoredTable) {
  struct Case {
    const char* name;
    HCRequestCacheUse::Reply reply;
    bool usedCached;
    bool stored;
  };
  // Only the skip-write bit stops storing by policy: skip-read and revalidate-when-stale, without
  // it, still leave the reply stored.
  const Case cases[] = {
      {"a plain reply", {CacheUseDefault, false, false, false}, false, true},
      {"other policy bits", {CacheSkipRead | CacheRevalidateWhenStale, false, false, false}, false, true},
      {"answered from the cache", {CacheUseDefault, false, false, false}, true, false},
      {"body file failed", {CacheUseDefault, true, false, false}, false, false},
      {"redirect to follow", {CacheUseDefault, false, true, false}, false, false},
      {"challenge to answer", {CacheUseDefault, false, false, true}, false, false},
      {"policy skips writing", {CacheSkipRead | CacheSkipWrite, false, false, false}, false, false},
  };
  auto cache = std::make_shared<HCDownloadCache>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HCRequestCacheUse use;
    use.setCache(cache);
    use.setUsedCachedResponse(c.usedCached);
    // cacheToStore returns the very cache that was set, compared as a pointer, or null when the
    // reply must not be stored.
    EXPECT_EQ(use.cacheToStore(c.reply), c.stored ? cache : nullptr);
  }
  // With no cache set, even a plain reply that would otherwise be stored yields null.
  HCRequestCacheUse none;
  EXPECT_EQ(none.cacheToStore({CacheUseDefault, false, false, false}), nullptr);
}

TEST(HCRequestCacheUse, CacheIsHeldOnlyWhileItsOwnerKeepsIt) {
  HCRequestCacheUse use;
  auto cache = std::make_shared<HCDownloadCache>();
  use.setCache(cache);
  EXPECT_EQ(use.cache(), cache);
  // Dropping the test's only strong reference empties what cache() returns, so the request never
  // keeps the cache alive by itself.
  cache.reset();
  EXPECT_EQ(use.cache(), nullptr);
}

TEST(HCRequestCacheUse, AnsweringWhereStartedEndsWithItsScopeEvenOnAThrow) {
  HCRequestCacheUse use;
  EXPECT_FALSE(use.answeringWhereStarted());
  try {
    // The mark lasts as long as this guard, and unwinding from the throw destroys the guard, which
    // clears the mark.
    HCRequestCacheUse::Answering answering(use);
    EXPECT_TRUE(use.answeringWhereStarted());
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(use.answeringWhereStarted());
}

TEST(HCRequestCacheUse, CopyTakesCacheAndFreshnessNotTheRunsMarks) {
  auto cache = std::make_shared<HCDownloadCache>();
  HCRequestCacheUse from;
  from.setCache(cache);
  // Freshness seconds carry over to a copy, but whether this run was answered from the cache does
  // not.
  from.setSecondsToCache(30);
  from.setUsedCachedResponse(true);

  HCRequestCacheUse to;
  from.copyTo(to);
  EXPECT_EQ(to.cache(), cache);
  EXPECT_EQ(to.secondsToCache(), 30);
  EXPECT_FALSE(to.usedCachedResponse());
}

}  // namespace
