// Telling the listeners: the callback relays and upload and download progress. Everything computed
// here is computed on the request's thread; the listener calls hop to the main thread, where the
// delegate and progress delegates are looked up again, so a listener cleared in the meantime is not
// called. A call is handed over only when, at that moment, some listener would take it (a delegate
// that answers, a block, a queue or progress delegate); a listener set afterwards hears only later
// calls. This keeps requests nobody watches from waking the main thread for every event.

#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCRequestReporting.h"

using hchttp::detail::Shared;

namespace {
using Side = HCRequestListeners::Side;

// The fraction is done / total, and 0 when total is 0. For example, 50 of 200 sets 0.25. It is set
// under the shared progress lock, and a null indicator is skipped.
void setIndicator(const std::shared_ptr<HCProgressDelegate>& indicator, double done, double total) {
  if (!indicator) return;
  std::lock_guard lock(Shared::get().progressLock);
  indicator->setProgress(total > 0 ? static_cast<float>(done / total) : 0.0f);
}
}  // namespace

void HCHTTPProcessWide::performBlockOnMainThread(std::function<void()> block) {
  hchttp::detail::onMain(std::move(block));
}

void HCHTTPProcessWide::updateProgressIndicator(const std::weak_ptr<HCProgressDelegate>& indicator,
                                                uint64_t progress, uint64_t total) {
  hchttp::detail::onMain([indicator, progress, total] {
    // Looked up again on the main thread: an indicator gone by then is not called.
    setIndicator(indicator.lock(), static_cast<double>(progress), static_cast<double>(total));
  });
}

// ---- Relays

void HCRequestReporting::requestStarted(HCHTTPRequest& r) {
  // A request that has failed, or one whose main request is still alive, reports no start of its
  // own.
  if (r.error() || r.mainRequest_.lock()) return;
  auto d = r.delegate();
  // The hop to the main thread is made only when a delegate answers the selector, a started block
  // is set, or a queue exists.
  if (!(d && r.settings_.didStartSelector.answers(*d)) &&
      !r.listeners_.hasBlock(&HCHTTPRequest::Blocks::started) && !r.queue())
    return;
  auto me = r.self();
  // The delegate, block and queue are looked up again on the main thread. Each one missing by then
  // is skipped, while the rest are still called in this order.
  hchttp::detail::onMain([me] {
    if (auto d = me->delegate()) me->settings_.didStartSelector.send(*d, me);
    if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::started)) block();
    if (auto q = me->queue()) q->requestStarted(me);
  });
}

// This follows requestStarted's pattern, and the headers are copied into the main-thread call.
void HCRequestReporting::requestReceivedResponseHeaders(HCHTTPRequest& r, const HCHeaderMap& headers) {
  if (r.error() || r.mainRequest_.lock()) return;
  auto d = r.delegate();
  if (!(d && r.settings_.didReceiveResponseHeadersSelector.answers(*d)) &&
      !r.listeners_.hasBlock(&HCHTTPRequest::Blocks::headersReceived) && !r.queue()) {
    return;
  }
  auto me = r.self();
  hchttp::detail::onMain([me, headers] {
    if (auto d = me->delegate()) me->settings_.didReceiveResponseHeadersSelector.send(*d, me, headers);
    if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::headersReceived)) block(headers);
    if (auto q = me->queue()) q->requestDidReceiveResponseHeaders(me, headers);
  });
}

// Unlike the other relays, this hops without first checking for a listener. The queue hears the
// redirect only when a cross-cast finds that it implements HCHTTPRequestRedirectDelegate.
void HCRequestReporting::requestWillRedirectToURL(HCHTTPRequest& r, const base::URL& url) {
  if (r.error() || r.mainRequest_.lock()) return;
  auto me = r.self();
  hchttp::detail::onMain([me, url] {
    if (auto d = me->delegate()) me->settings_.willRedirectSelector.send(*d, me, url);
    if (auto q = me->queue()) {
      if (auto* r = dynamic_cast<HCHTTPRequestRedirectDelegate*>(q.get()))
        r->requestWillRedirectToURL(me, url);
    }
  });
}

void HCRequestReporting::requestRedirected(HCHTTPRequest& r) {
  if (r.error() || r.mainRequest_.lock()) return;
  // Any delegate counts here, because requestRedirected is a plain virtual of the delegate
  // interface rather than a selector.
  if (!r.delegate() && !r.listeners_.hasBlock(&HCHTTPRequest::Blocks::redirected)) return;
  auto me = r.self();
  hchttp::detail::onMain([me] {
    if (auto d = me->delegate()) d->requestRedirected(me);
    if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::redirected)) block();
  });
}

// The bytes travel with the call (moved, never copied) and their buffer comes back for reuse.
// The network thread may run ahead of the main thread by a bound (the meter's); past that it stops
// reading until the main thread has caught up.

void HCRequestReporting::passOnReceivedData(HCHTTPRequest& r, std::string data) {
  auto me = r.self();
  // The handed count and the meter are updated on the request's thread before the hop. A retry
  // therefore knows how much the listeners already have, even before they read it.
  r.handedBody_.handed += data.size();
  r.meter_.handedToMain(data.size());
  hchttp::detail::onMain(
      [me, data = std::move(data), loop = r.connection_.loop(), mode = r.runLoopMode_]() mutable {
        // The selector is called first, then the block. The same bytes are passed to both, and
        // only afterwards does the buffer go back to the meter for reuse.
        if (auto d = me->delegate()) me->settings_.didReceiveDataSelector.send(*d, me, data);
        if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::dataReceived)) block(data);
        size_t n = data.size();
        me->meter_.giveBack(std::move(data));
        HCRequestReporting::mainThreadTookBytes(*me, n, loop, mode);
      });
}

bool HCRequestReporting::waitingForMainThread(HCHTTPRequest& r) {
  return r.meter_.mustWaitForMain();
}

void HCRequestReporting::mainThreadTookBytes(HCHTTPRequest& r, size_t n,
                                             const std::shared_ptr<base::RunLoop>& loop,
                                             const std::string& mode) {
  // Reading resumes only when the meter says the main thread has caught up and a network loop is
  // known. In that case a kStreamEventNone is posted in the request's mode, and takeNetworkEvent
  // treats it as reading going on after a pause.
  if (!r.meter_.mainTook(n) || !loop) return;
  auto me = r.self();
  loop->perform([me] { me->handleNetworkEvent(net::kStreamEventNone); }, mode);
}

// ---- Progress

void HCRequestReporting::updateProgressIndicators(HCHTTPRequest& r) {
  if (r.mainRequest_.lock()) return;
  // Progress is reported on every call with accurate progress. Otherwise it is reported once, at
  // completion, and only while coarse progress is not yet reported.
  if (r.settings_.showAccurateProgress || (r.complete_ && !r.meter_.reportedCoarse())) {
    HCRequestReporting::updateUploadProgress(r);
    HCRequestReporting::updateDownloadProgress(r);
  }
}

void HCRequestReporting::updateUploadProgress(HCHTTPRequest& r) {
  // A cancelled request, or one that has sent nothing yet, reports no upload progress.
  if (r.cancelled_ || r.meter_.bytesSent() == 0) return;
  uint64_t sent = r.meter_.bytesSent(), length = r.postBody_.length();
  auto step = r.meter_.uploadStep(length, r.settings_.showAccurateProgress);
  // Bytes the meter takes back are reported as a negative size increment before the step itself.
  if (step.takenBack) HCRequestReporting::incrementUploadSizeBy(r, -static_cast<long long>(step.takenBack));
  if (!step.amount) return;
  long long amount = *step.amount;
  if (!r.listeners_.hearsProgress(Side::Upload)) return;
  auto me = r.self();
  // The upload buffer's size is left out of both figures. For example, 300 sent of 1100 with a
  // 100-byte buffer sets 200 / 1000 = 0.2.
  double done = static_cast<double>(sent - r.meter_.uploadBufferSize());
  double total = static_cast<double>(length - r.meter_.uploadBufferSize());
  hchttp::detail::onMain([me, amount, done, total, length] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidSendBytes(me, amount);
    auto d = me->uploadProgressDelegate();
    if (d) d->requestDidSendBytes(me, amount);
    setIndicator(d, done, total);
    if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::bytesSent)) block(amount, length);
  });
}

void HCRequestReporting::updateDownloadProgress(HCHTTPRequest& r) {
  // No progress is reported before the headers arrive, or while a redirect is pending, because
  // that body is not the download.
  if (!r.response_.hasHeaders() || r.redirect_.pending()) return;
  uint64_t length = r.response_.contentLength(), partial = r.body_.partialSize();
  // With no known length, download progress is reported only at completion.
  if (length == 0 && !r.complete_) return;
  uint64_t read = 0;
  // Accurate steps are taken only when a length is known.
  auto step = r.meter_.downloadStep(partial, r.settings_.showAccurateProgress && length, &read);
  if (!step) return;
  long long amount = *step;
  if (!r.listeners_.hearsProgress(Side::Download)) return;
  auto me = r.self();
  // A resumed download counts the partial file in the total. For example, 600 still to come after
  // 400 on disk gives 1000.
  unsigned long long total = length + partial;
  hchttp::detail::onMain([me, amount, read, total] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidReceiveBytes(me, amount);
    auto d = me->downloadProgressDelegate();
    if (d) d->requestDidReceiveBytes(me, amount);
    setIndicator(d, static_cast<double>(read), static_cast<double>(total));
    if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::bytesReceived)) block(amount, total);
  });
}

void HCRequestReporting::incrementUploadSizeBy(HCHTTPRequest& r, long long amount) {
  // The upload size relay hops only when some listener hears size changes.
  if (!r.listeners_.hearsSize(Side::Upload)) return;
  auto me = r.self();
  hchttp::detail::onMain([me, amount] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestIncrementUploadSizeBy(me, amount);
    if (auto d = me->uploadProgressDelegate()) d->requestIncrementUploadSizeBy(me, amount);
    if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::uploadSizeIncremented)) block(amount);
  });
}

void HCRequestReporting::incrementDownloadSizeBy(HCHTTPRequest& r, long long amount) {
  if (!r.listeners_.hearsSize(Side::Download)) return;
  auto me = r.self();
  hchttp::detail::onMain([me, amount] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestIncrementDownloadSizeBy(me, amount);
    if (auto d = me->downloadProgressDelegate()) d->requestIncrementDownloadSizeBy(me, amount);
    if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::downloadSizeIncremented)) block(amount);
  });
}

// This withdraws everything sent so far: each listener is given the negative of the bytes sent,
// and the indicator is reset to 0 of the body's length.
void HCRequestReporting::removeUploadProgressSoFar(HCHTTPRequest& r) {
  if (!r.listeners_.hearsProgress(Side::Upload)) return;
  auto me = r.self();
  long long sent = static_cast<long long>(r.meter_.bytesSent());
  unsigned long long length = r.postBody_.length();
  hchttp::detail::onMain([me, sent, length] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidSendBytes(me, -sent);
    auto d = me->uploadProgressDelegate();
    if (d) d->requestDidSendBytes(me, -sent);
    setIndicator(d, 0, static_cast<double>(length));
    if (auto block = me->listeners_.block(&HCHTTPRequest::Blocks::bytesSent)) block(-sent, length);
  });
}
