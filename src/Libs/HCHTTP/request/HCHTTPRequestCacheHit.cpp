// Answering a fresh cache hit where the request starts. A request on a queue is started on the thread
// that made it startable (the caller's, mostly the main thread); its run would go to the network
// thread and its end come back to the main thread, two hand-overs that cost a hit more than its few
// status calls and its body read. When the download cache may answer the request as it is, the
// request is answered right there instead: the same steps main() takes on its way to the cache, the
// same useDataFromCache, the same listener calls (queued for the main loop, never made inside the
// caller's call), only without the network thread. Anything else (no cache, a miss, a stale copy to
// revalidate, a request that is not a plain GET) goes to the network thread as before.

#include "platform/base/exception.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCRequestStreams.h"

namespace {
constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";

// The failure main() reports for an exception thrown on its way.
base::ErrorPtr unhandledExceptionError(const base::Exception& e) {
  auto info = base::Dictionary::create();
  info->setObject(base::Value(e.name()), base::Value(base::kLocalizedDescriptionKey));
  info->setObject(base::Value(e.reason()), base::Value(kLocalizedFailureReasonKey));
  auto inner = std::make_shared<base::Error>(HCHTTPRequestErrorDomain, HCUnhandledExceptionError, info);
  info->setObject(base::Value(inner), base::Value(base::kUnderlyingErrorKey));
  return std::make_shared<base::Error>(HCHTTPRequestErrorDomain, HCUnhandledExceptionError, info);
}
}  // namespace

bool HCHTTPRequest::answerFromCacheWhereStarted() {
  // A request made startable inside another request's work (one that finished and freed a slot of
  // the queue) takes the network thread: that work holds its own request's lock, and answering here
  // would nest one request's end in another's.
  if (hchttp::detail::insideRequestWork() || !answersCacheHitsWhereStarted()) return false;
  auto cache = downloadCache();
  if (!cache) return false;
  // The decision and the answer see the stored files as they were at the first look.
  HCCacheDelegate::LookScope look(*cache);
  // Listener calls go to the main loop's queue, and its wake-up waits until the lock below is free.
  hchttp::detail::MainWakeBatch batch;
  hchttp::detail::AnswerWhereStarted answering;
  std::lock_guard lock(*cancelledLock_);
  // Only a request whose run would reach the cache as it is: a GET without a body, not failed or
  // cancelled before it ran, not a HEAD copy or a PAC download, never run before.
  if (cancelled_ || complete_ || error() || !url_ || requestMethod_ != "GET" || isPACFileRequest() ||
      requestLoop_ || mainRequest_.lock() || !postBody().empty() || !postBodyFilePath().empty()) {
    return false;
  }
  // Its request loop stays unset: whatever comes later (a cancel, a stored redirect followed) runs on
  // the network thread.
  HCRequestCacheUse::Answering answeringHere(cacheUse_);
  try {
    // Built as main() builds it, and not again there: a body made for an empty one (a compressed
    // one) makes the GET a POST, which no cache answers.
    buildPostBody();
    if (error()) return true;  // failed and reported
    if (requestMethod_ != "GET") return false;
    if (settings_.cachePolicy == CacheUseDefault) settings_.cachePolicy = cache->defaultCachePolicy();
    if (!cache->canUseCachedDataForRequest(*this)) return false;
  } catch (const std::exception&) {
    return false;  // the run on the network thread meets it again and reports it
  }

  // From here on the request is answered here, with the steps main() takes to the cache.
  try {
    if (isMultitaskingSupported() && settings_.shouldContinueWhenAppEntersBackground)
      HCRequestStreams::beginBackgroundTask(self(), backgroundTask_);
    complete_ = false;
    cacheUse_.setUsedCachedResponse(false);
    request_.emplace(net::HTTPMessage::request(
        requestMethod_, *url_, settings_.useHTTPVersionOne ? net::kHTTPVersion1_0 : net::kHTTPVersion1_1));
    buildRequestHeaders();
    if (!error()) useDataFromCache();
  } catch (const base::Exception& e) {
    failWithError(unhandledExceptionError(e));
  } catch (const std::exception& e) {
    failWithError(hchttp::makeError(HCUnhandledExceptionError, e.what()));
  }
  return true;
}
