/*
 * Keeps the weak delegates under the request's recursive lock and the strong blocks under
 * blocksMu_. Each getter locks and returns a strong pointer or a copy, so the caller uses it after
 * the lock is let go. The hears queries go in order: a queue object that is also a progress
 * delegate answers yes for both sides, then the side's own delegate, then the matching block.
 * releaseBlocksOnMainThread moves every block out and frees them on the main thread.
 */
#include "src/Libs/HCHTTP/request/HCRequestListeners.h"

#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

std::shared_ptr<HCHTTPRequestDelegate> HCRequestListeners::delegate() const {
  std::lock_guard lock(delegatesLock_);
  return delegate_.lock();
}
void HCRequestListeners::setDelegate(std::weak_ptr<HCHTTPRequestDelegate> delegate) {
  std::lock_guard lock(delegatesLock_);
  delegate_ = std::move(delegate);
}
std::shared_ptr<HCHTTPRequestDelegate> HCRequestListeners::queue() const {
  std::lock_guard lock(delegatesLock_);
  return queue_.lock();
}
void HCRequestListeners::setQueue(std::weak_ptr<HCHTTPRequestDelegate> queue) {
  std::lock_guard lock(delegatesLock_);
  queue_ = std::move(queue);
}
std::shared_ptr<HCProgressDelegate> HCRequestListeners::uploadProgressDelegate() const {
  std::lock_guard lock(delegatesLock_);
  return uploadProgressDelegate_.lock();
}
void HCRequestListeners::setUploadProgressDelegate(std::weak_ptr<HCProgressDelegate> d) {
  std::lock_guard lock(delegatesLock_);
  uploadProgressDelegate_ = std::move(d);
}
std::shared_ptr<HCProgressDelegate> HCRequestListeners::downloadProgressDelegate() const {
  std::lock_guard lock(delegatesLock_);
  return downloadProgressDelegate_.lock();
}
void HCRequestListeners::setDownloadProgressDelegate(std::weak_ptr<HCProgressDelegate> d) {
  std::lock_guard lock(delegatesLock_);
  downloadProgressDelegate_ = std::move(d);
}

void HCRequestListeners::copyDelegatesTo(HCRequestListeners& other) const {
  // Weak pointers are copied, so the copy keeps no listener alive; the queue object and the blocks
  // stay behind.
  std::scoped_lock both(delegatesLock_, other.delegatesLock_);
  other.delegate_ = delegate_;
  other.uploadProgressDelegate_ = uploadProgressDelegate_;
  other.downloadProgressDelegate_ = downloadProgressDelegate_;
}

void HCRequestListeners::clearDelegates() {
  std::lock_guard lock(delegatesLock_);
  delegate_.reset();
  queue_.reset();
  uploadProgressDelegate_.reset();
  downloadProgressDelegate_.reset();
}

void HCRequestListeners::releaseBlocksOnMainThread() {
  Blocks taken;
  {
    std::lock_guard lock(blocksMu_);
    const Blocks& b = blocks_;
    // With no block set, nothing is posted to the main thread.
    if (!b.started && !b.completion && !b.failure && !b.authenticationNeeded &&
        !b.proxyAuthenticationNeeded && !b.redirected && !b.headersReceived && !b.bytesReceived &&
        !b.bytesSent && !b.downloadSizeIncremented && !b.uploadSizeIncremented && !b.dataReceived) {
      return;  // nothing to let go of
    }
    taken = std::move(blocks_);
    // blocks_ is set to empty under the lock, so no moved-from function stays in it.
    blocks_ = Blocks{};
  }
  // Blocks capture objects of the main thread; they are let go of there.
  auto holder = std::make_shared<Blocks>(std::move(taken));
  hchttp::detail::onMain([holder]() mutable { holder.reset(); });
}

HCProgressDelegate* HCRequestListeners::asProgress(const std::shared_ptr<HCHTTPRequestDelegate>& queue) {
  // dynamic_cast gives null when the queue object does not also derive from HCProgressDelegate.
  return dynamic_cast<HCProgressDelegate*>(queue.get());
}

bool HCRequestListeners::queueHearsProgress() const {
  auto q = queue();
  return q && asProgress(q);
}

bool HCRequestListeners::hearsProgress(Side side) const {
  if (queueHearsProgress()) return true;
  if (side == Side::Upload) return uploadProgressDelegate() || hasBlock(&Blocks::bytesSent);
  return downloadProgressDelegate() || hasBlock(&Blocks::bytesReceived);
}

bool HCRequestListeners::hearsSize(Side side) const {
  if (queueHearsProgress()) return true;
  if (side == Side::Upload) return uploadProgressDelegate() || hasBlock(&Blocks::uploadSizeIncremented);
  return downloadProgressDelegate() || hasBlock(&Blocks::downloadSizeIncremented);
}

bool HCRequestListeners::hearsData(const HCSelector<const std::string&>& selector) const {
  auto d = delegate();
  // A delegate counts only when it answers the selector; otherwise the data block decides.
  if (d && selector.answers(*d)) return true;
  return hasBlock(&Blocks::dataReceived);
}
