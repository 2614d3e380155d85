// The download cache's stored headers: a header file on disk is read back by every decision the
// cache makes of it (the stored header map, whether the copy is current or usable, a server's
// confirmation that rewrites its expiry). The input is the header file of one URL's entry, whose
// body file is present. Nothing may crash; every header the map lists is found again by its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "platform/base/files.h"
#include "platform/base/url.h"
#include "src/Libs/HCHTTP/cache/HCDownloadCache.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

using fuzz::check;

namespace {

struct Entry {
  std::string folder;
  std::shared_ptr<HCDownloadCache> cache = std::make_shared<HCDownloadCache>();
  base::URL url = *base::URL::parse("http://127.0.0.1:8080/portal/logo.png");
  std::string headersPath, bodyPath;

  Entry() : folder(fuzz::scratchFolder("lw-fuzz-cache")) {
    cache->setStoragePath(folder);
    auto request = makeRequest();
    headersPath = *cache->pathToStoreCachedResponseHeadersForRequest(*request);
    bodyPath = *cache->pathToStoreCachedResponseDataForRequest(*request);
    check(base::files::writeAtomically(bodyPath, std::string("\x89PNG\r\n\x1a\n", 8)).hasValue());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(entry().folder, ignored);
    });
  }
  std::shared_ptr<HCHTTPRequest> makeRequest() const {
    auto request = HCHTTPRequest::requestWithURL(url);
    request->setDownloadCache(cache);
    request->setCacheStoragePolicy(CacheStorePermanent);
    return request;
  }
  static Entry& entry() {
    static auto* e = new Entry();
    return *e;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  Entry& e = Entry::entry();
  check(base::files::writeAtomically(e.headersPath, std::string(reinterpret_cast<const char*>(data), size))
            .hasValue());
  if (auto headers = e.cache->cachedResponseHeadersForURL(e.url)) {
    for (const auto& [name, value] : *headers) check(headers->get(name).has_value());
  }
  auto request = e.makeRequest();
  (void)e.cache->isCachedDataCurrentForRequest(*request);
  for (int policy : {CacheRevalidateWhenStale, CacheUseIfPresent, CacheRevalidateAlways}) {
    request->setCachePolicy(policy);
    (void)e.cache->canUseCachedDataForRequest(*request);
  }
  (void)e.cache->expiryDateForRequest(*request, 60);
  e.cache->updateExpiryForRequest(*request, 60);
  (void)e.cache->cachedResponseDataForURL(e.url);
  return 0;
}
