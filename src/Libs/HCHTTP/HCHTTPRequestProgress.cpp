// Telling the listeners: the callback relays and upload and download progress. Everything computed
// here is computed on the request's thread; the listener calls hop to the main thread, where the
// delegate and progress delegates are looked up again, so a listener cleared in the meantime is not
// called. A call is handed over only when, at that moment, some listener would take it (a delegate
// that answers, a block, a queue or progress delegate); a listener set afterwards hears only later
// calls. This keeps requests nobody watches from waking the main thread for every event.

#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/HCHTTPRequestShared.h"

using hchttp::detail::Shared;

namespace {
using Side = HCRequestListeners::Side;

void setIndicator(const std::shared_ptr<HCProgressDelegate>& indicator, double done, double total) {
  if (!indicator) return;
  std::lock_guard lock(Shared::get().progressLock);
  indicator->setProgress(total > 0 ? static_cast<float>(done / total) : 0.0f);
}
}  // namespace

void HCHTTPRequest::onMainThread(std::function<void()> fn) {
  hchttp::detail::onMain(std::move(fn));
}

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

void HCHTTPRequest::requestStarted() {
  if (error() || mainRequest_.lock()) return;
  auto d = delegate();
  if (!(d && settings_.didStartSelector.answers(*d)) && !listeners_.hasBlock(&Blocks::started) && !queue())
    return;
  auto me = self();
  onMainThread([me] {
    if (auto d = me->delegate()) me->settings_.didStartSelector.send(*d, me);
    if (auto block = me->listeners_.block(&Blocks::started)) block();
    if (auto q = me->queue()) q->requestStarted(me);
  });
}

void HCHTTPRequest::requestReceivedResponseHeaders(const HCHeaderMap& headers) {
  if (error() || mainRequest_.lock()) return;
  auto d = delegate();
  if (!(d && settings_.didReceiveResponseHeadersSelector.answers(*d)) &&
      !listeners_.hasBlock(&Blocks::headersReceived) && !queue()) {
    return;
  }
  auto me = self();
  onMainThread([me, headers] {
    if (auto d = me->delegate()) me->settings_.didReceiveResponseHeadersSelector.send(*d, me, headers);
    if (auto block = me->listeners_.block(&Blocks::headersReceived)) block(headers);
    if (auto q = me->queue()) q->requestDidReceiveResponseHeaders(me, headers);
  });
}

void HCHTTPRequest::requestWillRedirectToURL(const base::URL& url) {
  if (error() || mainRequest_.lock()) return;
  auto me = self();
  onMainThread([me, url] {
    if (auto d = me->delegate()) me->settings_.willRedirectSelector.send(*d, me, url);
    if (auto q = me->queue()) {
      if (auto* r = dynamic_cast<HCHTTPRequestRedirectDelegate*>(q.get()))
        r->requestWillRedirectToURL(me, url);
    }
  });
}

void HCHTTPRequest::requestRedirected() {
  if (error() || mainRequest_.lock()) return;
  if (!delegate() && !listeners_.hasBlock(&Blocks::redirected)) return;
  auto me = self();
  onMainThread([me] {
    if (auto d = me->delegate()) d->requestRedirected(me);
    if (auto block = me->listeners_.block(&Blocks::redirected)) block();
  });
}

// The bytes travel with the call (moved, never copied) and their buffer comes back for reuse.
// The network thread may run ahead of the main thread by a bound (the meter's); past that it stops
// reading until the main thread has caught up.

void HCHTTPRequest::passOnReceivedData(std::string data) {
  auto me = self();
  meter_.handedToMain(data.size());
  onMainThread([me, data = std::move(data), loop = connection_.loop(), mode = runLoopMode_]() mutable {
    if (auto d = me->delegate()) me->settings_.didReceiveDataSelector.send(*d, me, data);
    if (auto block = me->listeners_.block(&Blocks::dataReceived)) block(data);
    size_t n = data.size();
    me->meter_.giveBack(std::move(data));
    me->mainThreadTookBytes(n, loop, mode);
  });
}

bool HCHTTPRequest::waitingForMainThread() {
  return meter_.mustWaitForMain();
}

void HCHTTPRequest::mainThreadTookBytes(size_t n, const std::shared_ptr<base::RunLoop>& loop,
                                        const std::string& mode) {
  if (!meter_.mainTook(n) || !loop) return;
  auto me = self();
  loop->perform([me] { me->handleNetworkEvent(net::kStreamEventNone); }, mode);
}

// ---- Progress

void HCHTTPRequest::updateProgressIndicators() {
  if (mainRequest_.lock()) return;
  if (settings_.showAccurateProgress || (complete_ && !meter_.reportedCoarse())) {
    updateUploadProgress();
    updateDownloadProgress();
  }
}

void HCHTTPRequest::updateUploadProgress() {
  if (cancelled_ || meter_.bytesSent() == 0) return;
  uint64_t sent = meter_.bytesSent(), length = postBody_.length();
  auto step = meter_.uploadStep(length, settings_.showAccurateProgress);
  if (step.takenBack) incrementUploadSizeBy(-static_cast<long long>(step.takenBack));
  if (!step.amount) return;
  long long amount = *step.amount;
  if (!listeners_.hearsProgress(Side::Upload)) return;
  auto me = self();
  double done = static_cast<double>(sent - meter_.uploadBufferSize());
  double total = static_cast<double>(length - meter_.uploadBufferSize());
  onMainThread([me, amount, done, total, length] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidSendBytes(me, amount);
    auto d = me->uploadProgressDelegate();
    if (d) d->requestDidSendBytes(me, amount);
    setIndicator(d, done, total);
    if (auto block = me->listeners_.block(&Blocks::bytesSent)) block(amount, length);
  });
}

void HCHTTPRequest::updateDownloadProgress() {
  if (!response_.hasHeaders() || redirect_.pending()) return;
  uint64_t length = response_.contentLength(), partial = body_.partialSize();
  if (length == 0 && !complete_) return;
  uint64_t read = 0;
  auto step = meter_.downloadStep(partial, settings_.showAccurateProgress && length, &read);
  if (!step) return;
  long long amount = *step;
  if (!listeners_.hearsProgress(Side::Download)) return;
  auto me = self();
  unsigned long long total = length + partial;
  onMainThread([me, amount, read, total] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidReceiveBytes(me, amount);
    auto d = me->downloadProgressDelegate();
    if (d) d->requestDidReceiveBytes(me, amount);
    setIndicator(d, static_cast<double>(read), static_cast<double>(total));
    if (auto block = me->listeners_.block(&Blocks::bytesReceived)) block(amount, total);
  });
}

void HCHTTPRequest::incrementUploadSizeBy(long long amount) {
  if (!listeners_.hearsSize(Side::Upload)) return;
  auto me = self();
  onMainThread([me, amount] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestIncrementUploadSizeBy(me, amount);
    if (auto d = me->uploadProgressDelegate()) d->requestIncrementUploadSizeBy(me, amount);
    if (auto block = me->listeners_.block(&Blocks::uploadSizeIncremented)) block(amount);
  });
}

void HCHTTPRequest::incrementDownloadSizeBy(long long amount) {
  if (!listeners_.hearsSize(Side::Download)) return;
  auto me = self();
  onMainThread([me, amount] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestIncrementDownloadSizeBy(me, amount);
    if (auto d = me->downloadProgressDelegate()) d->requestIncrementDownloadSizeBy(me, amount);
    if (auto block = me->listeners_.block(&Blocks::downloadSizeIncremented)) block(amount);
  });
}

void HCHTTPRequest::removeUploadProgressSoFar() {
  if (!listeners_.hearsProgress(Side::Upload)) return;
  auto me = self();
  long long sent = static_cast<long long>(meter_.bytesSent());
  unsigned long long length = postBody_.length();
  onMainThread([me, sent, length] {
    if (auto q = me->queue())
      if (auto* p = HCRequestListeners::asProgress(q)) p->requestDidSendBytes(me, -sent);
    auto d = me->uploadProgressDelegate();
    if (d) d->requestDidSendBytes(me, -sent);
    setIndicator(d, 0, static_cast<double>(length));
    if (auto block = me->listeners_.block(&Blocks::bytesSent)) block(-sent, length);
  });
}
