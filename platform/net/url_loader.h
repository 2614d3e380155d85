#pragma once
// net::fetch: a small URL loader for callers that just want a resource (images, test downloads): a
// GET with redirects followed (net::RedirectChain, at most maxRedirects), returning the final
// status, head and body. For full control (methods, bodies, persistent connections, progress) use
// net::ReadStream or the HTTP client.
//
// fetch() runs on the calling thread's run loop (all common modes) and calls `done` there exactly
// once, unless the task is cancelled first (then never). fetchSync() runs the calling thread's loop in
// a private mode until the fetch ends. Errors: those of ReadStream, plus kNetworkErrorDomain -1001
// (timed out), -1007 (too many redirects) and -1103 (body larger than maxBodyBytes).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/url.h"
#include "platform/net/http_message.h"

namespace net {

struct FetchOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  double timeout = 60;  // seconds for the whole fetch, redirects included; 0: none
  int maxRedirects = 5;
  size_t maxBodyBytes = 64 * 1024 * 1024;
  bool validatesCertificateChain = true;
};

struct FetchResult {
  int statusCode = 0;  // 0 when no response arrived
  ResponsePtr response;
  std::string body;
  base::ErrorPtr error;
  std::optional<base::URL> url;  // the URL that gave the response (after redirects)
  bool ok() const { return !error; }
};

class FetchTask {
 public:
  virtual ~FetchTask() = default;
  // Stops the fetch; the callback is not called. Loop thread only.
  virtual void cancel() = 0;
};

std::shared_ptr<FetchTask> fetch(const base::URL& url, FetchOptions options,
                                 std::function<void(FetchResult)> done);
FetchResult fetchSync(const base::URL& url, FetchOptions options = {});

}  // namespace net
