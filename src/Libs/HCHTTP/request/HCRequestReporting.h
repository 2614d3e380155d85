#pragma once
// HCRequestReporting: how a request tells its listeners what happens to it: the callback relays
// (started, response headers, redirects, body bytes) and the upload and download progress.
//
// Threads. Every step runs on the request's thread with its cancelledLock held, and computes there
// what it reports; the listener calls hop to the main thread, where the delegate, queue and progress
// delegates are looked up again, so a listener cleared meanwhile is not called. A call is handed over
// only when some listener would take it at that moment; a listener set afterwards hears only later
// calls. A HEAD copy of another request (mainRequest) reports no relays or progress of its own.
//
// Body bytes travel to the main thread with their call and their buffer comes back for reuse; the
// network thread runs ahead of the main thread by the transfer meter's bound at most.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/base/runloop.h"
#include "platform/base/url.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

class HCHTTPRequest;

class HCRequestReporting {
 public:
  HCRequestReporting() = delete;

  // ---- Relays ----
  static void requestStarted(HCHTTPRequest& r);
  static void requestReceivedResponseHeaders(HCHTTPRequest& r, const HCHeaderMap& headers);
  static void requestWillRedirectToURL(HCHTTPRequest& r, const base::URL& url);
  static void requestRedirected(HCHTTPRequest& r);
  // Hands `data` to the data listeners on the main thread.
  static void passOnReceivedData(HCHTTPRequest& r, std::string data);
  // True (and reading paused) while more than a bound of body bytes wait for the main thread.
  static bool waitingForMainThread(HCHTTPRequest& r);
  // The main thread took `n` bytes: reading goes on on `loop` in `mode` once it has caught up.
  static void mainThreadTookBytes(HCHTTPRequest& r, size_t n, const std::shared_ptr<base::RunLoop>& loop,
                                  const std::string& mode);

  // ---- Progress ----
  static void updateProgressIndicators(HCHTTPRequest& r);
  static void updateUploadProgress(HCHTTPRequest& r);
  static void updateDownloadProgress(HCHTTPRequest& r);
  // `amount` is negative when a size is taken back.
  static void incrementUploadSizeBy(HCHTTPRequest& r, long long amount);
  static void incrementDownloadSizeBy(HCHTTPRequest& r, long long amount);
  // Takes back the upload progress reported so far (a run starting again after bytes were sent).
  static void removeUploadProgressSoFar(HCHTTPRequest& r);
};
