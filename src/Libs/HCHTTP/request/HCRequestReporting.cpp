// Telling the listeners: the callback relays and upload and download progress. Everything computed
// here is computed on the request's thread; the listener calls hop to the main thread, where the
// delegate and progress delegates are looked up again, so a listener cleared in the meantime is not
// called. A call is handed over only when, at that moment, some listener would take it (a delegate
// that answers, a block, a queue or progress delegate); a listener set afterwards hears only later
// calls. This keeps requests nobody watches from waking the main thread for every event.

#include "src/Libs/HCHTTP/request/HCRequestReporting.h"

#include <new>

#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

using hchttp::detail::Shared;

namespace {
using hchttp::detail::setProgressIndicator;
using Side = HCRequestListeners::Side;
}  // namespace

// ---- Relays

namespace {
using Blocks = HCRequestListeners::Blocks;

std::shared_ptr<HCHTTPRequest> shared(HCHTTPRequest& me) {
  return std::static_pointer_cast<HCHTTPRequest>(me.shared_from_this());
}
}  // namespace

void HCRequestReporting::requestStarted(HCHTTPRequest& r) {
  if (r.error() || r.mainRequest()) return;
  auto d = r.delegate();
  if (!(d && settings_.didStartSelector.answers(*d)) && !listeners_.hasBlock(&Blocks::started) && !r.queue())
    return;
  hchttp::detail::onMain([me = shared(r), this] {
    if (auto d = me->delegate()) settings_.didStartSelector.send(*d, me);
    if (auto block = listeners_.block(&Blocks::started)) block();
    if (auto q = me->queue()) q->requestStarted(me);
  });
}

void HCRequestReporting::requestReceivedResponseHeaders(HCHTTPRequest& r, const HCHeaderMap& headers) {
  if (r.error() || r.mainRequest()) return;
  auto d = r.delegate();
  if (!(d && settings_.didReceiveResponseHeadersSelector.answers(*d)) &&
      !listeners_.hasBlock(&Blocks::headersReceived) && !r.queue()) {
    return;
  }
  hchttp::detail::onMain([me = shared(r), this, headers] {
    if (auto d = me->delegate()) settings_.didReceiveResponseHeadersSelector.send(*d, me, headers);
    if (auto block = listeners_.block(&Blocks::headersReceived)) block(headers);
    if (auto q = me->queue()) q->requestDidReceiveResponseHeaders(me, headers);
  });
}

void HCRequestReporting::requestWillRedirectToURL(HCHTTPRequest& r, const base::URL& url) {
  if (r.error() || r.mainRequest()) return;
  hchttp::detail::onMain([me = shared(r), this, url] {
    if (auto d = me->delegate()) settings_.willRedirectSelector.send(*d, me, url);
    if (auto q = me->queue()) {
      if (auto* r = dynamic_cast<HCHTTPRequestRedirectDelegate*>(q.get()))
        r->requestWillRedirectToURL(me, url);
    }
  });
}

void HCRequestReporting::requestRedirected(HCHTTPRequest& r) {
  if (r.error() || r.mainRequest()) return;
  if (!r.delegate() && !listeners_.hasBlock(&Blocks::redirected)) return;
  hchttp::detail::onMain([me = shared(r), this] {
    if (auto d = me->delegate()) d->requestRedirected(me);
    if (auto block = listeners_.block(&Blocks::redirected)) block();
  });
}

// The bytes travel with the call (moved, never copied) and their buffer comes back for reuse.
// The network thread may run ahead of the main thread by a bound (the meter's); past that it stops
// reading until the main thread has caught up.

void HCRequestReporting::passOnReceivedData(HCHTTPRequest& r, std::string data, uint64_t& handed,
                                            std::shared_ptr<base::RunLoop> loop, const std::string& mode) {
  handed += data.size();
  meter_.handedToMain(data.size());
  hchttp::detail::onMain(
      [me = shared(r), this, data = std::move(data), loop = std::move(loop), mode]() mutable {
        bool lost = false;
        if (!listenersLostBytes_) {
          try {
            if (auto d = me->delegate()) settings_.didReceiveDataSelector.send(*d, me, data);
            if (auto block = listeners_.block(&Blocks::dataReceived)) block(data);
          } catch (const std::bad_alloc&) {
            // No memory to take these bytes: the listeners' body has a gap, so nothing after it reaches
            // them, and the request fails rather than end as done.
            listenersLostBytes_ = true;
            lost = true;
          }
        }
        size_t n = data.size();
        meter_.giveBack(std::move(data));
        mainThreadTookBytes(me, n, loop, mode);
        // After the bytes are given back, so the read goes on whatever the failure costs: with no memory
        // for it here, the mark above still fails the request as it ends.
        if (lost) lost_(me);
      });
}

void HCRequestReporting::mainThreadTookBytes(const std::shared_ptr<HCHTTPRequest>& me, size_t n,
                                             const std::shared_ptr<base::RunLoop>& loop,
                                             const std::string& mode) {
  if (!meter_.mainTook(n) || !loop) return;
  loop->perform([me, resume = resume_] { resume(me); }, mode);
}

// ---- Progress

void HCRequestReporting::updateProgressIndicators(HCHTTPRequest& r, bool complete, bool cancelled) {
  if (r.mainRequest()) return;
  if (!settings_.showAccurateProgress && !(complete && !meter_.reportedCoarse())) return;
  if (!cancelled) updateUploadProgress(r, transfer_.upload.length());
  if (transfer_.response.hasHeaders() && !transfer_.redirect.pending()) {
    updateDownloadProgress(r, transfer_.response.contentLength(), transfer_.download.partialSize(), complete);
  }
}

void HCRequestReporting::updateUploadProgress(HCHTTPRequest& r, uint64_t length) {
  if (meter_.bytesSent() == 0) return;
  uint64_t sent = meter_.bytesSent();
  auto step = meter_.uploadStep(length, settings_.showAccurateProgress);
  if (step.takenBack) incrementUploadSizeBy(r, -static_cast<long long>(step.takenBack));
  if (!step.amount) return;
  long long amount = *step.amount;
  if (!listeners_.hearsProgress(Side::Upload)) return;
  double done = static_cast<double>(sent - meter_.uploadBufferSize());
  double total = static_cast<double>(length - meter_.uploadBufferSize());
  hchttp::detail::onMain([me = shared(r), this, amount, done, total, length] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidSendBytes(me, amount);
    auto d = me->uploadProgressDelegate();
    if (d) d->requestDidSendBytes(me, amount);
    setProgressIndicator(d, done, total);
    if (auto block = listeners_.block(&Blocks::bytesSent)) block(amount, length);
  });
}

void HCRequestReporting::updateDownloadProgress(HCHTTPRequest& r, uint64_t length, uint64_t partial,
                                                bool complete) {
  if (length == 0 && !complete) return;
  uint64_t read = 0;
  auto step = meter_.downloadStep(partial, settings_.showAccurateProgress && length, &read);
  if (!step) return;
  long long amount = *step;
  if (!listeners_.hearsProgress(Side::Download)) return;
  unsigned long long total = length + partial;
  hchttp::detail::onMain([me = shared(r), this, amount, read, total] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidReceiveBytes(me, amount);
    auto d = me->downloadProgressDelegate();
    if (d) d->requestDidReceiveBytes(me, amount);
    setProgressIndicator(d, static_cast<double>(read), static_cast<double>(total));
    if (auto block = listeners_.block(&Blocks::bytesReceived)) block(amount, total);
  });
}

void HCRequestReporting::incrementUploadSizeBy(HCHTTPRequest& r, long long amount) {
  if (!listeners_.hearsSize(Side::Upload)) return;
  hchttp::detail::onMain([me = shared(r), this, amount] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestIncrementUploadSizeBy(me, amount);
    if (auto d = me->uploadProgressDelegate()) d->requestIncrementUploadSizeBy(me, amount);
    if (auto block = listeners_.block(&Blocks::uploadSizeIncremented)) block(amount);
  });
}

void HCRequestReporting::incrementDownloadSizeBy(HCHTTPRequest& r, long long amount) {
  if (!listeners_.hearsSize(Side::Download)) return;
  hchttp::detail::onMain([me = shared(r), this, amount] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestIncrementDownloadSizeBy(me, amount);
    if (auto d = me->downloadProgressDelegate()) d->requestIncrementDownloadSizeBy(me, amount);
    if (auto block = listeners_.block(&Blocks::downloadSizeIncremented)) block(amount);
  });
}

void HCRequestReporting::removeUploadProgressSoFar(HCHTTPRequest& r, uint64_t length) {
  if (!listeners_.hearsProgress(Side::Upload)) return;
  long long sent = static_cast<long long>(meter_.bytesSent());
  hchttp::detail::onMain([me = shared(r), this, sent, length] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidSendBytes(me, -sent);
    auto d = me->uploadProgressDelegate();
    if (d) d->requestDidSendBytes(me, -sent);
    setProgressIndicator(d, 0, static_cast<double>(length));
    if (auto block = listeners_.block(&Blocks::bytesSent))
      block(-sent, static_cast<unsigned long long>(length));
  });
}
