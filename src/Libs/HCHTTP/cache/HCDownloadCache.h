#pragma once
// HCDownloadCache: HTTP responses on disk, one header file and one body file per URL, and the
// decisions a request asks of its download cache (HCCacheDelegate): may it answer from the stored
// copy, is the copy current, store this response, the server confirmed the copy.
//
// Layout under storagePath: "SessionStore" and "PermanentStore" (chosen by a request's
// cacheStoragePolicy). In a store, per URL: "<KEY>.cachedheaders", the response headers as an XML
// property list with "X-HCHTTPRequest-Response-Status-Code" (number) and, when an expiry is known,
// "X-HCHTTPRequest-Expires" (seconds since 1970); and "<KEY>.<ext>", the decoded body. KEY is the
// upper-case hex MD5 of the URL's absolute string (one trailing "/" dropped); ext is the URL path's
// extension as written, or "html" when there is none or it names a server page ("php", "asp"...).
// A URL has one entry: storing it in one store removes it from the other, and a write that fails
// leaves no half entry behind.
//
// A header file is parsed once and kept while the file on disk keeps its identity (device, inode,
// size, modification and change times) and has not changed in the last second; a body of up to
// 512 KB is kept the same way once read, up to 4 MB for all of them. Within one request's look at
// the cache (HCCacheDelegate::beginLook) each file's status is taken once. A hit then costs two
// status calls and a copy of the body.
//
// Setting a storage path clears the session store of the old and of the new path, so session
// entries live until the next path is set (for the shared cache: the next start of the app).
//
// Threads: every operation may be called from any thread; each holds the cache's recursive lock for
// its whole run. Failures to make, list or clear the cache folders raise base::Exception
// ("FileExistsAtCachePath", "FailedToCreateCacheDirectory", "FailedToTraverseCacheDirectory",
// "FailedToRemoveCacheFile").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/placement_hash.h"
#include "platform/base/thread.h"
#include "platform/base/value.h"
#include "src/Libs/HCHTTP/request/HCCacheDelegate.h"

struct stat;

// The stored header holding a response's expiry (seconds since 1970).
inline constexpr const char* HCCachedResponseExpiresHeader = "X-HCHTTPRequest-Expires";

class HCDownloadCache : public HCCacheDelegate {
 public:
  // The process-wide cache, storing under "HCHTTPRequestCache" in the caches folder of the sandbox
  // current at its first use; a restart of the app (base::resetSharedInstances) lets it go, and the
  // next use makes it again.
  static std::shared_ptr<HCDownloadCache> sharedCache();
  // A cache that respects cache headers, with the default policy CacheRevalidateWhenStale, that does
  // nothing until a storage path is set.
  HCDownloadCache() = default;

  int defaultCachePolicy() const override;
  // 0 keeps CacheRevalidateWhenStale.
  void setDefaultCachePolicy(int policy) override;
  std::string storagePath() const;
  void setStoragePath(const std::string& path);
  bool shouldRespectCacheControlHeaders() const { return shouldRespectCacheControlHeaders_; }
  void setShouldRespectCacheControlHeaders(bool v) { shouldRespectCacheControlHeaders_ = v; }
  // How long ago (seconds, wall clock) a file must have changed before what was read from it is kept
  // (1 s: file times move in clock ticks, so a change made within the tick of the last one could
  // leave the file's identity as it was). Tests set 0 to keep everything read.
  void setSettledFileAge(double seconds);

  bool canUseCachedDataForRequest(HCHTTPRequest& request) override;
  // Whether the stored copy of the request's URL may be used as it is.
  bool isCachedDataCurrentForRequest(HCHTTPRequest& request);
  void storeResponseForRequest(HCHTTPRequest& request, double maxAge) override;
  void updateExpiryForRequest(HCHTTPRequest& request, double maxAge) override;
  std::optional<base::Date> expiryDateForRequest(HCHTTPRequest& request, double maxAge) override;

  std::optional<HCHeaderMap> cachedResponseHeadersForURL(const base::URL& url) override;
  std::optional<std::string> cachedResponseDataForURL(const base::URL& url) override;
  std::optional<std::string> pathToCachedResponseDataForURL(const base::URL& url) override;
  std::optional<std::string> pathToCachedResponseHeadersForURL(const base::URL& url) override;
  std::optional<std::string> pathToStoreCachedResponseDataForRequest(HCHTTPRequest& request) override;
  std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HCHTTPRequest& request) override;
  void removeCachedDataForURL(const base::URL& url) override;
  // Within a request's look the cache takes each file's status once; its own writes start afresh.
  void beginLook() override;
  void endLook() override;
  void removeCachedDataForRequest(HCHTTPRequest& request);
  void clearCachedResponsesForStoragePolicy(int storagePolicy) override;
  // A file name's path in "SessionStore" if it is there, else in "PermanentStore"; none otherwise.
  std::optional<std::string> pathToFile(const std::string& name);

  // Whether the response's "Cache-Control" or "Pragma" lets it be kept: no "no-store" or
  // "no-cache" directive in either, each directive read on its own.
  static bool serverAllowsResponseCachingForRequest(const HCHTTPRequest& request);
  // None for a URL whose absolute string is empty.
  static std::optional<std::string> keyForURL(const base::URL& url);
  // Extensions of server pages, whose bodies are stored as "html".
  static const std::vector<std::string>& fileExtensionsToHandleAsHTML();

 private:
  // The largest header file read back; the headers of a response are far smaller.
  static constexpr size_t kMaxHeaderFileSize = 1 << 20;

  // What a header file was parsed from: a file with another identity is parsed anew.
  struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modified = 0, modifiedNanoseconds = 0, changed = 0, changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct HeaderMemo {
    FileStamp stamp;
    base::Value headers;
    // The headers as a reply's fields, made the first time a hit asks for them.
    mutable std::optional<HCHeaderMap> fields;
  };
  struct BodyMemo {
    FileStamp stamp;
    std::string body;
  };
  // Entries kept in each memo table before it is emptied.
  static constexpr size_t kMaxMemoEntries = 256;
  // The largest body kept after its read, and the most all kept bodies hold together before they
  // are let go.
  static constexpr size_t kMaxKeptBody = 512 * 1024;
  static constexpr size_t kMaxKeptBodyBytes = 4 * 1024 * 1024;
  static FileStamp stampOf(const struct stat& st);
  // stat(2) of a path; within a request's look on this thread (beginLook), the status taken first.
  bool statusOf(const std::string& path, struct stat& st) const;
  // The statuses a look on this thread took are taken again: the cache changed a file.
  void forgetLooks() const;
  // Whether a file with this identity changed long enough ago for what was read from it to be kept.
  bool settled(const FileStamp& stamp) const;

  // keyForURL, remembered for the URLs last asked for.
  std::optional<std::string> keyFor(const base::URL& url) const;
  std::optional<std::string> storePath(int storagePolicy) const;
  // A file name's paths in "SessionStore" and in "PermanentStore", in that order (none without a
  // storage path).
  std::vector<std::string> candidatePaths(const std::string& name) const;
  // The parsed header file of a URL, from the first store that has it.
  std::optional<base::Value> storedHeadersForURL(const base::URL& url) const;
  // The same as an entry (see headerEntry), or null.
  const HeaderMemo* storedEntryForURL(const base::URL& url, HeaderMemo& fresh) const;
  // Whether the stored copy, whose headers are `stored`, may be used as it is.
  bool isCurrent(HCHTTPRequest& request, const base::URL& url, const base::Value& stored);
  static std::string bodyFileName(const base::URL& url, const std::string& key);
  // Where a response to the request is stored: the file of its URL's key that `name` makes, in the
  // store of the request's storage policy; none without a URL, a key or a store.
  std::optional<std::string> storePathForRequest(HCHTTPRequest& request,
                                                 std::string (*name)(const base::URL& url,
                                                                     const std::string& key));
  std::optional<base::Value> readHeaderFile(const std::string& path) const;
  // The parsed header file at `path`: the memo's entry while the file is unchanged, else the file
  // read again (and kept when it has settled) or, when it is not kept, `fresh`; null when there is
  // no readable header file.
  const HeaderMemo* headerEntry(const std::string& path, HeaderMemo& fresh) const;
  // An entry's headers as a reply's fields (numbers, the status code and the expiry, as their text).
  static const HCHeaderMap& fieldsOf(const HeaderMemo& entry);
  bool writeHeaderFile(const std::string& path, const base::Value& headers) const;
  // The body in the open file `fd` (closed here), kept for `path` when it may be; none when the file
  // is not a regular file or was cut short while it was read.
  std::optional<std::string> readBody(int fd, const std::string& path);
  // Let go of the body kept for `path`, or of every kept body; the byte count follows.
  void forgetBody(const std::string& path);
  void forgetBodies();

  mutable base::RecursiveLock accessLock_{"HCDownloadCache"};
  int defaultCachePolicy_ = CacheRevalidateWhenStale;
  std::string storagePath_;
  std::string sessionFolder_, permanentFolder_;  // in storagePath_
  bool shouldRespectCacheControlHeaders_ = true;
  // Under accessLock_: URL texts to keys, header file paths to their parsed contents.
  mutable std::unordered_map<std::string, std::string, base::PlacementHash> keyMemo_;
  mutable std::unordered_map<std::string, HeaderMemo, base::PlacementHash> headerMemo_;
  // Under accessLock_: body file paths to the bodies last read from them, and their bytes together.
  std::unordered_map<std::string, BodyMemo, base::PlacementHash> bodyMemo_;
  size_t keptBodyBytes_ = 0;
  double settledFileAge_ = 1.0;
};
