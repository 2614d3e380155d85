#pragma once
// HCRequestReporting: how a request tells its listeners what happens to it: the callback relays
// (started, response headers, redirects, body bytes) and the upload and download progress. A request
// holds one over its own listeners, settings (the selectors, accurate progress) and transfer meter; a
// report names the request it is about (`me`, whose public face the listeners get) and takes the
// values of the run it reports. The request decides when progress is reported.
//
// Threads. Every step runs on the request's thread with its cancelledLock held, and computes there
// what it reports; the listener calls hop to the main thread, where the delegate, queue and progress
// delegates are looked up again, so a listener cleared meanwhile is not called. A call is handed over
// only when some listener would take it at that moment; a listener set afterwards hears only later
// calls. A HEAD copy of another request (mainRequest) reports no relays or progress of its own.
//
// Body bytes travel to the main thread with their call and their buffer comes back for reuse; the
// network thread runs ahead of the main thread by the transfer meter's bound at most.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/runloop.h"
#include "platform/base/url.h"
#include "src/Libs/HCHTTP/request/HCHTTPRedirectPolicy.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestSettings.h"
#include "src/Libs/HCHTTP/request/HCRequestBodySource.h"
#include "src/Libs/HCHTTP/request/HCRequestListeners.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"
#include "src/Libs/HCHTTP/transfer/HCResponseBodySink.h"
#include "src/Libs/HCHTTP/transfer/HCResponseHead.h"
#include "src/Libs/HCHTTP/transfer/HCTransferMeter.h"

class HCHTTPRequest;

class HCRequestReporting {
 public:
  // Goes on with the request's body on its own thread once the main thread has caught up.
  using Resume = void (*)(const std::shared_ptr<HCHTTPRequest>& me);
  // Fails the request: its data listeners lost bytes of the body (main thread).
  using Lost = void (*)(const std::shared_ptr<HCHTTPRequest>& me);
  // The parts of the run progress is measured on: the body sent, the reply's head, the download (its
  // partial file) and whether a redirect is pending.
  struct Transfer {
    const HCRequestBodySource& upload;
    const HCResponseHead& response;
    const HCResponseBodySink& download;
    const HCHTTPRedirectPolicy& redirect;
  };
  HCRequestReporting(HCRequestListeners& listeners, const HCRequestSettings& settings, HCTransferMeter& meter,
                     Transfer transfer, Resume resume, Lost lost)
      : listeners_(listeners),
        settings_(settings),
        meter_(meter),
        transfer_(transfer),
        resume_(resume),
        lost_(lost) {}
  HCRequestReporting(const HCRequestReporting&) = delete;
  HCRequestReporting& operator=(const HCRequestReporting&) = delete;

  // ---- Relays ----
  void requestStarted(HCHTTPRequest& me);
  void requestReceivedResponseHeaders(HCHTTPRequest& me, const HCHeaderMap& headers);
  void requestWillRedirectToURL(HCHTTPRequest& me, const base::URL& url);
  void requestRedirected(HCHTTPRequest& me);
  // Hands `data` to the data listeners on the main thread, counting it into `handed` (the bytes of the
  // body they were handed, which a new try must not hand again); reading goes on on `loop` in `mode`
  // once the main thread has caught up. A listener that runs out of memory (std::bad_alloc) has lost
  // the bytes: none after them reaches the listeners, and the request fails (`lost`).
  void passOnReceivedData(HCHTTPRequest& me, std::string data, uint64_t& handed,
                          std::shared_ptr<base::RunLoop> loop, const std::string& mode);
  // Whether the data listeners lost bytes of the body (main thread): the request cannot end as done.
  bool listenersLostBytes() const { return listenersLostBytes_; }
  // True (and reading paused) while more than a bound of body bytes wait for the main thread.
  bool waitingForMainThread() { return meter_.mustWaitForMain(); }

  // ---- Progress ----
  // The progress of the run so far: reported while accurate progress is shown, or once at its end
  // (`complete`); the upload's only while the request is not `cancelled`, the download's once the
  // reply's head was read and no redirect is pending.
  void updateProgressIndicators(HCHTTPRequest& me, bool complete, bool cancelled);
  // The body sent so far, of `length` bytes.
  void updateUploadProgress(HCHTTPRequest& me, uint64_t length);
  // The reply's body read so far, of `contentLength` bytes after the `partial` ones a resumed
  // download had (the reply's head was read and no redirect is pending).
  void updateDownloadProgress(HCHTTPRequest& me, uint64_t contentLength, uint64_t partial, bool complete);
  // `amount` is negative when a size is taken back.
  void incrementUploadSizeBy(HCHTTPRequest& me, long long amount);
  void incrementDownloadSizeBy(HCHTTPRequest& me, long long amount);
  // Takes back the upload progress reported so far of a body of `length` bytes (a run starting again
  // after bytes were sent).
  void removeUploadProgressSoFar(HCHTTPRequest& me, uint64_t length);

 private:
  // The main thread took `n` bytes.
  void mainThreadTookBytes(const std::shared_ptr<HCHTTPRequest>& me, size_t n,
                           const std::shared_ptr<base::RunLoop>& loop, const std::string& mode);

  HCRequestListeners& listeners_;
  const HCRequestSettings& settings_;
  HCTransferMeter& meter_;
  Transfer transfer_;
  Resume resume_;
  Lost lost_;
  std::atomic<bool> listenersLostBytes_{false};  // set on the main thread
};
