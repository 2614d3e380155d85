#include "src/Libs/HCHTTP/cache/HCDownloadCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/files.h"
#include "platform/base/plist.h"
#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace files = base::files;

std::shared_ptr<HCHTTPRequest> request(const std::string& url) {
  auto r = HCHTTPRequest::requestWithURL(base::URL::parse(url));
  EXPECT_TRUE(r->url()) << url;
  return r;
}

// The files below a folder, by path relative to it.
std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : files::enumerate(folder).valueOr(std::vector<files::Entry>{}))
    if (!e.attributes.isDirectory) names.push_back(e.relativePath);
  return names;
}

TEST(HCDownloadCacheTest, KeysAndBodyFileNames) {
  auto key = [](const char* u) { return HCDownloadCache::keyForURL(*base::URL::parse(u)); };
  EXPECT_EQ(key("http://a.example/dir/"), key("http://a.example/dir"));
  EXPECT_NE(key("http://a.example/dir"), key("http://a.example/dir?q=1"));
  EXPECT_NE(key("http://a.example/Dir"), key("http://a.example/dir"));
  EXPECT_EQ(key("http://a.example/x"),
            "3B0F361C22E1755442AB57B07AB1E3B9");  // digest of the text, upper-case hex
  testsupport::TempDir dir;
  HCDownloadCache cache;
  cache.setStoragePath(dir.str());
  const struct {
    const char* url;
    const char* extension;
  } cases[] = {
      {"http://a.example/index.PHP", "html"},
      {"http://a.example/logo.PNG", "PNG"},
      {"http://a.example/about", "html"},
      {"http://a.example/s.css?v=2", "css"},
      {"http://a.example/a%2F..%2Fb.x%2Fy", "html"},  // a "/" decoded from the path is no extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = request(c.url);
    r->setCacheStoragePolicy(CacheStorePermanent);
    auto path = cache.pathToStoreCachedResponseDataForRequest(*r);
    ASSERT_TRUE(path);
    EXPECT_EQ(files::stringByDeletingLastPathComponent(*path), dir.str() + "/PermanentStore");
    EXPECT_EQ(files::lastPathComponent(*path), *HCDownloadCache::keyForURL(*r->url()) + "." + c.extension);
  }
}

// The shared cache stores in the caches folder of the sandbox current at its first use after each start
// of the app, not in the first one the process saw.
TEST(HCDownloadCacheTest, SharedCacheStoresInTheSandboxOfEachStart) {
  for (int start = 0; start < 2; ++start) {
    testsupport::AppSandbox app;
    const std::string path = HCDownloadCache::sharedCache()->storagePath();
    EXPECT_TRUE(path.starts_with(app.sandboxPath().string() + "/")) << start << ": " << path;
    EXPECT_TRUE(files::isDirectory(path + "/SessionStore")) << path;
  }
}

TEST(HCDownloadCacheTest, PolicyDefaultsStoresAndFolders) {
  testsupport::TempDir dir;
  HCDownloadCache cache;
  EXPECT_EQ(cache.defaultCachePolicy(), CacheRevalidateWhenStale);
  cache.setDefaultCachePolicy(CacheUseIfPresent);
  EXPECT_EQ(cache.defaultCachePolicy(), CacheUseIfPresent);
  cache.setDefaultCachePolicy(0);
  EXPECT_EQ(cache.defaultCachePolicy(), CacheRevalidateWhenStale);

  // Without a storage path nothing is stored or found; CacheNeverLoad still answers yes.
  auto never = request("http://a.example/never");
  never->setCachePolicy(CacheNeverLoad);
  EXPECT_TRUE(cache.canUseCachedDataForRequest(*never));
  EXPECT_FALSE(cache.pathToStoreCachedResponseDataForRequest(*never));

  const std::string first = dir.str() + "/one", second = dir.str() + "/two";
  cache.setStoragePath(first);
  ASSERT_TRUE(files::createDirectory(second + "/SessionStore") &&
              files::createDirectory(second + "/PermanentStore"));
  for (const char* store : {"/SessionStore/s", "/PermanentStore/p"}) {
    ASSERT_TRUE(files::writeAtomically(first + store, "x"));
    ASSERT_TRUE(files::writeAtomically(second + store, "x"));
  }
  cache.setStoragePath(second);  // clears the session store of both paths
  EXPECT_EQ(filesBelow(first), std::vector<std::string>{"PermanentStore/p"});
  EXPECT_EQ(filesBelow(second), std::vector<std::string>{"PermanentStore/p"});
  cache.clearCachedResponsesForStoragePolicy(CacheStorePermanent);
  EXPECT_TRUE(filesBelow(second).empty());

  ASSERT_TRUE(files::writeAtomically(dir.str() + "/file", "x"));
  try {
    cache.setStoragePath(dir.str() + "/file");
    ADD_FAILURE() << "no exception";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), "FileExistsAtCachePath");
    EXPECT_EQ(e.reason(), "Cannot create a directory for the cache at '" + dir.str() +
                              "/file', because a file already exists");
  }
}

// A site served by nginx with validators (ETag, Last-Modified), "expires", Cache-Control lists and
// gzip, made fresh for each test.
class CacheNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string nginx = testsupport::NginxServer::findBinary();
    ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(
        server_.start(nginx, "hc-cache",
                      " types { text/plain txt; text/html html; }\n"
                      " gzip on; gzip_min_length 1; gzip_types text/plain;\n",
                      " location /fresh/ { expires 1h; }\n"
                      " location /stale/ { add_header Cache-Control \"max-age=0\"; }\n"
                      " location /listed/ { add_header Cache-Control \"public, max-age=60\"; }\n"
                      " location /nostore/ { add_header Cache-Control \"private, no-store\"; }\n"
                      " location /pragma/ { add_header Pragma \"no-cache\"; }\n"
                      " location /expires/ { add_header Expires \"Thu, 31 Dec 2099 23:59:59 GMT\"; }\n"
                      " location /latin1/ { expires 1h; add_header X-Note \"caf\xE9\"; }\n"
                      " location = /moved { return 301 /fresh/a.txt; }\n"))
        << "nginx did not start";
    for (const char* name : {"fresh/a.txt", "stale/b.txt", "listed/c.txt", "nostore/d.txt", "pragma/e.txt",
                             "expires/f.txt", "latin1/g.txt"}) {
      server_.write(name, text('1'));
    }
    cache_->setStoragePath(dir_.str() + "/cache");
  }

  // A body nginx compresses.
  static std::string text(char version) {
    std::string s;
    for (int i = 0; i < 200; ++i)
      s += std::string("version ") + version + " line " + std::to_string(i) + "\n";
    return s;
  }

  // Runs a GET through the cache with the policy to its end; true when it finished.
  std::shared_ptr<HCHTTPRequest> get(const std::string& path, int policy, bool* finished = nullptr) {
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server_.url(path)), cache_, policy);
    bool done = false, ok = false;
    r->setCompletionBlock([&] { done = ok = true; });
    r->setFailedBlock([&] { done = true; });
    r->startAsynchronous();
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return done; })) << path;
    if (finished)
      *finished = ok;
    else
      EXPECT_TRUE(ok) << path << ": " << (r->error() ? r->error()->localizedDescription() : "");
    return r;
  }

  std::optional<base::Value> storedHeaders(const std::string& path) {
    auto file = cache_->pathToCachedResponseHeadersForURL(*base::URL::parse(server_.url(path)));
    if (!file) return std::nullopt;
    auto bytes = files::read(*file);
    auto value = base::plist::read(*bytes);
    return value ? std::optional<base::Value>(*value) : std::nullopt;
  }

  testsupport::TempDir dir_;
  testsupport::NginxServer server_;
  std::shared_ptr<HCDownloadCache> cache_ = std::make_shared<HCDownloadCache>();
};

// Each policy against each state of a stored entry: fresh, stale and unchanged (the server answers
// 304), stale and changed (200), and the server down.
TEST_F(CacheNginx, EveryPolicyAgainstFreshStaleChangedAndDown) {
  enum class State { Fresh, Stale304, Stale200, Down };
  enum Road { FromCacheOnly, Revalidated, Loaded, Failed };
  const struct {
    const char* name;
    int policy;
    State state;
    Road road;
  } rows[] = {
      {"when-stale, fresh", CacheRevalidateWhenStale, State::Fresh, FromCacheOnly},
      {"when-stale, unchanged", CacheRevalidateWhenStale, State::Stale304, Revalidated},
      {"when-stale, changed", CacheRevalidateWhenStale, State::Stale200, Loaded},
      {"when-stale, down", CacheRevalidateWhenStale, State::Down, Failed},
      {"always, fresh", CacheRevalidateAlways, State::Fresh, Revalidated},
      {"always, changed", CacheRevalidateAlways, State::Stale200, Loaded},
      {"if-present, changed", CacheUseIfPresent, State::Stale200, FromCacheOnly},
      {"never-load, down", CacheNeverLoad, State::Down, FromCacheOnly},
      {"skip-read, fresh", CacheSkipRead, State::Fresh, Loaded},
      {"fallback, down", CacheRevalidateWhenStale | CacheFallBackOnFailure, State::Down, FromCacheOnly},
      {"fallback, changed", CacheRevalidateWhenStale | CacheFallBackOnFailure, State::Stale200, Loaded},
      {"default policy, fresh", CacheUseDefault, State::Fresh, FromCacheOnly},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = row.state == State::Fresh ? "fresh" : "stale";
    const std::string path = "/" + folder + "/row" + std::to_string(n++) + ".txt";
    server_.write(path.substr(1), text('1'));
    auto first = get(path, CacheRevalidateWhenStale);
    ASSERT_FALSE(first->didUseCachedResponse());
    ASSERT_TRUE(first->isResponseCompressed());
    ASSERT_TRUE(cache_->pathToCachedResponseDataForURL(*first->url()));
    if (row.state == State::Stale200) {
      server_.write(path.substr(1), text('2') + "longer");
    }
    if (row.state == State::Down) server_.stop();

    bool finished = false;
    auto second = get(path, row.policy, &finished);
    EXPECT_EQ(finished, row.road != Failed);
    const bool conditional = second->requestHeaders().contains("If-None-Match");
    switch (row.road) {
      case FromCacheOnly:
        EXPECT_TRUE(second->didUseCachedResponse());
        if (row.state != State::Down) {
          EXPECT_FALSE(second->connectionID());
        }
        EXPECT_EQ(second->responseString(), text('1'));
        EXPECT_EQ(second->responseStatusCode(), 200);
        break;
      case Revalidated:
        EXPECT_TRUE(conditional);
        EXPECT_TRUE(second->connectionID());
        EXPECT_TRUE(second->didUseCachedResponse());
        EXPECT_EQ(second->responseString(), text('1'));
        break;
      case Loaded: {
        EXPECT_FALSE(second->didUseCachedResponse());
        EXPECT_EQ(second->responseStatusCode(), 200);
        const std::string expected = row.state == State::Stale200 ? text('2') + "longer" : text('1');
        EXPECT_EQ(second->responseString(), expected);
        EXPECT_EQ(conditional, (row.policy & (CacheRevalidateWhenStale | CacheRevalidateAlways)) != 0);
        // The new version replaced the stored one.
        EXPECT_EQ(cache_->cachedResponseDataForURL(*second->url()), expected);
        break;
      }
      case Failed:
        EXPECT_EQ(hctest::errorOf(*second), HCConnectionFailureErrorType);
        break;
    }
    if (row.state == State::Down) SetUp();  // a new server (and port) for the next rows
  }
}

// The validators nginx sends ("ETag", "Last-Modified") are found whatever their letter case, and a
// 304 makes the stored copy fresh again for the new max-age.
TEST_F(CacheNginx, ServerValidatorsRevalidateAndRenewTheExpiry) {
  auto first = get("/listed/c.txt", CacheRevalidateWhenStale);
  auto stored = storedHeaders("/listed/c.txt");
  ASSERT_TRUE(stored);
  const std::string etag = first->responseHeaders().get("ETag").value_or("");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ((*stored)["ETag"].str(), etag);
  EXPECT_FALSE((*stored)["Content-Encoding"].isString());  // the stored body is the decoded one
  EXPECT_EQ((*stored)[HCCachedResponseStatusCodeHeader].intValue(), 200);
  double now = base::Date::now().timeIntervalSince1970();
  EXPECT_NEAR((*stored)[HCCachedResponseExpiresHeader].doubleValue(), now + 60, 5);

  auto second = get("/listed/c.txt", CacheRevalidateAlways);
  EXPECT_EQ(second->requestHeaders().get("If-None-Match"), etag);
  EXPECT_EQ(second->requestHeaders().get("If-Modified-Since"), first->responseHeaders().get("Last-Modified"));
  EXPECT_TRUE(second->didUseCachedResponse());
  EXPECT_EQ(second->responseString(), text('1'));
  EXPECT_EQ(second->responseStatusCode(), 200);

  // An "Expires" date alone sets the expiry.
  get("/expires/f.txt", CacheRevalidateWhenStale);
  EXPECT_EQ((*storedHeaders("/expires/f.txt"))[HCCachedResponseExpiresHeader].doubleValue(), 4102444799.0);
  auto again = get("/expires/f.txt", CacheRevalidateWhenStale);
  EXPECT_FALSE(again->connectionID());
  EXPECT_TRUE(again->didUseCachedResponse());
}

// A hit does not parse a header file it parsed before unless the file changed: one rewritten in
// place (same size, same inode), replaced or removed by someone else is read as it is now.
TEST_F(CacheNginx, HeaderFileChangedOnDiskIsReadAsItIsNow) {
  get("/fresh/a.txt", CacheRevalidateWhenStale);
  const auto url = *base::URL::parse(server_.url("/fresh/a.txt"));
  const std::string file = *cache_->pathToCachedResponseHeadersForURL(url);
  const base::Value stored = *storedHeaders("/fresh/a.txt");
  // The stored headers with another expiry; whole seconds of these years, so both texts are as long.
  auto withExpiry = [&](double expiry) {
    auto headers = stored.dictionary()->mutableCopy();
    headers->setObject(base::Value(expiry), base::Value(HCCachedResponseExpiresHeader));
    return base::plist::writeXML(base::Value(headers))->str();
  };
  const double now = base::Date::now().timeIntervalSince1970();
  const std::string fresh = withExpiry(std::floor(now) + 3600), stale = withExpiry(std::floor(now) - 3600);
  ASSERT_EQ(fresh.size(), stale.size());
  auto inPlace = [&](const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out << bytes;
    ASSERT_TRUE(out.good());
  };
  const struct {
    const char* name;
    std::function<void()> change;
    bool current;
  } rows[] = {
      {"as stored", [] {}, true},
      {"fresh, replaced", [&] { ASSERT_TRUE(files::writeAtomically(file, fresh)); }, true},
      {"stale, written in place", [&] { inPlace(stale); }, false},
      {"fresh, written in place", [&] { inPlace(fresh); }, true},
      {"stale, replaced", [&] { ASSERT_TRUE(files::writeAtomically(file, stale)); }, false},
      {"removed", [&] { ASSERT_TRUE(files::remove(file)); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    auto r = HCHTTPRequest::requestWithURL(url, cache_, CacheRevalidateWhenStale);
    EXPECT_EQ(cache_->canUseCachedDataForRequest(*r), row.current);
    EXPECT_EQ(cache_->isCachedDataCurrentForRequest(*r), row.current);
    EXPECT_EQ(cache_->cachedResponseHeadersForURL(url).has_value(), std::string(row.name) != "removed");
  }
}

// A body read once is kept while its file keeps its identity. With the settling age at 0 everything
// read is kept at once, so a file rewritten in place (its time moved on, as a later clock tick
// would), replaced or removed must be read as it is now, not as it was kept.
TEST_F(CacheNginx, KeptBodyFollowsItsFileOnDisk) {
  cache_->setSettledFileAge(0);
  get("/fresh/a.txt", CacheRevalidateWhenStale);
  const auto url = *base::URL::parse(server_.url("/fresh/a.txt"));
  const std::string file = *cache_->pathToCachedResponseDataForURL(url);
  auto inPlace = [&](const std::string& bytes) {
    {
      std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
      out << bytes;
      ASSERT_TRUE(out.good());
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[1]), 0);
    times[1].tv_sec += 2;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const struct {
    const char* name;
    std::function<void()> change;
    std::optional<std::string> body;
  } rows[] = {
      {"as stored", [] {}, text('1')},
      {"read again", [] {}, text('1')},
      {"written in place", [&] { inPlace(text('2')); }, text('2')},
      {"replaced", [&] { ASSERT_TRUE(files::writeAtomically(file, text('3'))); }, text('3')},
      {"removed", [&] { ASSERT_TRUE(files::remove(file)); }, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    EXPECT_EQ(cache_->cachedResponseDataForURL(url), row.body);
  }
}

// Within one request's look at the cache a file's status is taken once: a file removed by someone
// else meanwhile is still found, also after a nested look ends. The cache's own change and the end of
// the look make it look again.
TEST_F(CacheNginx, ALookSeesFilesAsAtItsFirstStatus) {
  get("/fresh/a.txt", CacheRevalidateWhenStale);
  const auto url = *base::URL::parse(server_.url("/fresh/a.txt"));
  const std::string body = *cache_->pathToCachedResponseDataForURL(url);
  {
    HCCacheDelegate::LookScope look(*cache_);
    ASSERT_TRUE(cache_->pathToCachedResponseDataForURL(url));
    ASSERT_TRUE(files::remove(body));
    {
      HCCacheDelegate::LookScope nested(*cache_);
      EXPECT_TRUE(cache_->pathToCachedResponseDataForURL(url));
    }
    EXPECT_TRUE(cache_->pathToCachedResponseDataForURL(url));
    cache_->removeCachedDataForURL(url);
    EXPECT_FALSE(cache_->pathToCachedResponseHeadersForURL(url));
  }
  get("/fresh/a.txt", CacheRevalidateWhenStale);
  ASSERT_TRUE(cache_->pathToCachedResponseDataForURL(url));
  ASSERT_TRUE(files::remove(body));
  EXPECT_FALSE(cache_->pathToCachedResponseDataForURL(url));
  EXPECT_FALSE(
      cache_->canUseCachedDataForRequest(*HCHTTPRequest::requestWithURL(url, cache_, CacheUseIfPresent)));
}

TEST_F(CacheNginx, StoredOrNotByStatusAndDirective) {
  server_.write("fresh/target.txt", "moved here");
  const struct {
    const char* path;
    int policy;
    bool stored;
  } rows[] = {
      {"/fresh/a.txt", CacheRevalidateWhenStale, true},
      {"/fresh/a.txt?other", CacheRevalidateWhenStale | CacheSkipWrite, false},
      {"/fresh/missing.txt", CacheRevalidateWhenStale, false},  // 404
      {"/moved", CacheRevalidateWhenStale, true},               // the 301 itself
      {"/stale/b.txt", CacheRevalidateWhenStale, true},         // stored, never current
      {"/nostore/d.txt", CacheRevalidateWhenStale, false},      // "private, no-store"
      {"/pragma/e.txt", CacheRevalidateWhenStale, false},       // Pragma: no-cache
      // A header that is not UTF-8 could be kept only altered: the answer is not stored.
      {"/latin1/g.txt", CacheRevalidateWhenStale, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server_.url(row.path)), cache_, row.policy);
    r->setShouldRedirect(false);
    bool done = false;
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = true; });
    r->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return done; }));
    EXPECT_EQ(cache_->pathToCachedResponseHeadersForURL(*r->url()).has_value(), row.stored);
    EXPECT_EQ(cache_->pathToCachedResponseDataForURL(*r->url()).has_value(), row.stored);
  }
  auto moved = storedHeaders("/moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)[HCCachedResponseStatusCodeHeader].intValue(), 301);

  // Without respecting the server's headers, "no-store" is stored too.
  cache_->setShouldRespectCacheControlHeaders(false);
  get("/nostore/d.txt", CacheRevalidateWhenStale);
  EXPECT_TRUE(cache_->pathToCachedResponseDataForURL(*base::URL::parse(server_.url("/nostore/d.txt"))));
}

// Storing a URL again in the other store moves its entry: the folders hold exactly one header file
// and one body file per stored URL.
TEST_F(CacheNginx, NoOrphanedFiles) {
  const std::string root = dir_.str() + "/cache";
  auto once = [&](const char* path, int storage) {
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server_.url(path)), cache_, CacheSkipRead);
    r->setCacheStoragePolicy(storage);
    bool done = false;
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = true; });
    r->startAsynchronous();
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return done; }));
  };
  once("/fresh/a.txt", CacheStoreSession);
  once("/listed/c.txt", CacheStoreSession);
  once("/fresh/a.txt", CacheStorePermanent);
  once("/fresh/a.txt", CacheStorePermanent);
  auto found = filesBelow(root);
  ASSERT_EQ(found.size(), 4u);
  const std::string a = *HCDownloadCache::keyForURL(*base::URL::parse(server_.url("/fresh/a.txt")));
  const std::string c = *HCDownloadCache::keyForURL(*base::URL::parse(server_.url("/listed/c.txt")));
  std::vector<std::string> expected = {"PermanentStore/" + a + ".cachedheaders",
                                       "PermanentStore/" + a + ".txt", "SessionStore/" + c + ".cachedheaders",
                                       "SessionStore/" + c + ".txt"};
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  cache_->removeCachedDataForURL(*base::URL::parse(server_.url("/fresh/a.txt")));
  EXPECT_EQ(filesBelow(root).size(), 2u);
}

}  // namespace
