// Telling the listeners: the callback relays and upload and download progress. Everything computed
// here is computed on the request's thread; the listener calls hop to the main thread, where the
// delegate and progress delegates are looked up again, so a listener cleared in the meantime is not
// called.

#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/HCHTTPRequestShared.h"

using hchttp::detail::Shared;

namespace {
HCProgressDelegate* asProgress(const std::shared_ptr<HCHTTPRequestDelegate>& q) {
  return dynamic_cast<HCProgressDelegate*>(q.get());
}

void setIndicator(const std::shared_ptr<HCProgressDelegate>& indicator, double done, double total) {
  if (!indicator) return;
  std::lock_guard lock(Shared::get().progressLock);
  indicator->setProgress(total > 0 ? static_cast<float>(done / total) : 0.0f);
}
}  // namespace

void HCHTTPRequest::onMainThread(std::function<void()> fn) {
  hchttp::detail::onMain(std::move(fn));
}

// ---- Relays

void HCHTTPRequest::requestStarted() {
  if (error() || mainRequest_.lock()) return;
  auto me = self();
  onMainThread([me] {
    if (auto d = me->delegate()) me->didStartSelector_.send(*d, me);
    if (auto block = me->blocksSnapshot().started) block();
    if (auto q = me->queue()) q->requestStarted(me);
  });
}

void HCHTTPRequest::requestReceivedResponseHeaders(const HCHeaderMap& headers) {
  if (error() || mainRequest_.lock()) return;
  auto me = self();
  onMainThread([me, headers] {
    if (auto d = me->delegate()) me->didReceiveResponseHeadersSelector_.send(*d, me, headers);
    if (auto block = me->blocksSnapshot().headersReceived) block(headers);
    if (auto q = me->queue()) q->requestDidReceiveResponseHeaders(me, headers);
  });
}

void HCHTTPRequest::requestWillRedirectToURL(const base::URL& url) {
  if (error() || mainRequest_.lock()) return;
  auto me = self();
  onMainThread([me, url] {
    if (auto d = me->delegate()) me->willRedirectSelector_.send(*d, me, url);
    if (auto q = me->queue()) {
      if (auto* r = dynamic_cast<HCHTTPRequestRedirectDelegate*>(q.get()))
        r->requestWillRedirectToURL(me, url);
    }
  });
}

void HCHTTPRequest::requestRedirected() {
  if (error() || mainRequest_.lock()) return;
  auto me = self();
  onMainThread([me] {
    if (auto d = me->delegate()) d->requestRedirected(me);
    if (auto block = me->blocksSnapshot().redirected) block();
  });
}

void HCHTTPRequest::passOnReceivedData(const std::string& data) {
  auto me = self();
  onMainThread([me, data] {
    if (auto d = me->delegate()) me->didReceiveDataSelector_.send(*d, me, data);
    if (auto block = me->blocksSnapshot().dataReceived) block(data);
  });
}

bool HCHTTPRequest::delegateAnswersData() {
  auto d = delegate();
  if (d && didReceiveDataSelector_.answers(*d)) return true;
  return static_cast<bool>(blocksSnapshot().dataReceived);
}

// ---- Progress

void HCHTTPRequest::updateProgressIndicators() {
  if (mainRequest_.lock()) return;
  if (showAccurateProgress_ || (complete_ && !updatedProgress_)) {
    updateUploadProgress();
    updateDownloadProgress();
  }
}

void HCHTTPRequest::updateUploadProgress() {
  if (cancelled_ || totalBytesSent_ == 0) return;
  uint64_t sent = totalBytesSent_, length = postLength_;
  if (uploadBufferSize_ == 0 && sent != length) {
    // The first count is what the platform took into its send buffer, not what the server has.
    uploadBufferSize_ = sent;
    incrementUploadSizeBy(-static_cast<long long>(uploadBufferSize_));
  }
  long long amount;
  if (showAccurateProgress_) {
    if (sent != length && lastBytesSent_ == 0) return;
    amount = static_cast<long long>(sent) - static_cast<long long>(lastBytesSent_);
    if (amount == 0) return;
  } else {
    amount = 1;
    updatedProgress_ = true;
  }
  auto me = self();
  double done = static_cast<double>(sent - uploadBufferSize_);
  double total = static_cast<double>(length - uploadBufferSize_);
  onMainThread([me, amount, done, total, length] {
    if (auto q = me->queue())
      if (auto* p = asProgress(q)) p->requestDidSendBytes(me, amount);
    auto d = me->uploadProgressDelegate();
    if (d) d->requestDidSendBytes(me, amount);
    setIndicator(d, done, total);
    if (auto block = me->blocksSnapshot().bytesSent) block(amount, length);
  });
}

void HCHTTPRequest::updateDownloadProgress() {
  if (!responseHeaders_ || needsRedirect_) return;
  uint64_t length = contentLength_, partial = partialDownloadSize_;
  if (length == 0 && !complete_) return;
  uint64_t read = totalBytesRead_ + partial;
  long long amount;
  if (showAccurateProgress_ && length) {
    amount = static_cast<long long>(read) - static_cast<long long>(lastBytesRead_);
    if (amount == 0) return;
  } else {
    amount = 1;
    updatedProgress_ = true;
  }
  auto me = self();
  unsigned long long total = length + partial;
  onMainThread([me, amount, read, total] {
    if (auto q = me->queue())
      if (auto* p = asProgress(q)) p->requestDidReceiveBytes(me, amount);
    auto d = me->downloadProgressDelegate();
    if (d) d->requestDidReceiveBytes(me, amount);
    setIndicator(d, static_cast<double>(read), static_cast<double>(total));
    if (auto block = me->blocksSnapshot().bytesReceived) block(amount, total);
  });
  lastBytesRead_ = read;
}

void HCHTTPRequest::incrementUploadSizeBy(long long amount) {
  auto me = self();
  onMainThread([me, amount] {
    if (auto q = me->queue())
      if (auto* p = asProgress(q)) p->requestIncrementUploadSizeBy(me, amount);
    if (auto d = me->uploadProgressDelegate()) d->requestIncrementUploadSizeBy(me, amount);
    if (auto block = me->blocksSnapshot().uploadSizeIncremented) block(amount);
  });
}

void HCHTTPRequest::incrementDownloadSizeBy(long long amount) {
  auto me = self();
  onMainThread([me, amount] {
    if (auto q = me->queue())
      if (auto* p = asProgress(q)) p->requestIncrementDownloadSizeBy(me, amount);
    if (auto d = me->downloadProgressDelegate()) d->requestIncrementDownloadSizeBy(me, amount);
    if (auto block = me->blocksSnapshot().downloadSizeIncremented) block(amount);
  });
}

void HCHTTPRequest::removeUploadProgressSoFar() {
  auto me = self();
  long long sent = static_cast<long long>(totalBytesSent_.load());
  unsigned long long length = postLength_;
  onMainThread([me, sent, length] {
    if (auto q = me->queue())
      if (auto* p = asProgress(q)) p->requestDidSendBytes(me, -sent);
    auto d = me->uploadProgressDelegate();
    if (d) d->requestDidSendBytes(me, -sent);
    setIndicator(d, 0, static_cast<double>(length));
    if (auto block = me->blocksSnapshot().bytesSent) block(-sent, length);
  });
}
