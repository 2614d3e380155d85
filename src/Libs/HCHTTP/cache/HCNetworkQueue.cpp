/*
 * Runs HCHTTPRequests on an operation queue that starts suspended and allows
 * kMaxConcurrentRequests at a time, and passes each request's start, headers, redirect, finish and
 * failure to a delegate through selectors set on the queue. requestsCount_ rises with each
 * addOperation and falls as requests finish or fail. While it is above zero and the queue is not
 * suspended, the queue holds a reference to itself, so it stays alive with no other owner until
 * its batch ends. Byte reports from requests add up into queue-wide upload and download totals
 * shown by the progress delegates. Nothing runs until go() lifts the suspension.
 */
#include "src/Libs/HCHTTP/cache/HCNetworkQueue.h"

#include "platform/base/exception.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

// The Passkey keeps construction behind this factory, so every queue lives in a shared_ptr and
// shared_from_this works in addOperation, addHEADOperation and updateSelfHold.
std::shared_ptr<HCNetworkQueue> HCNetworkQueue::queue() {
  return std::make_shared<HCNetworkQueue>(Passkey{});
}

HCNetworkQueue::HCNetworkQueue(Passkey) {
  setMaxConcurrentOperationCount(kMaxConcurrentRequests);
  setSuspended(true);
}

HCNetworkQueue::~HCNetworkQueue() {
  // Requests still queued must not call back a queue that is gone.
  for (const auto& op : operations()) {
    if (auto r = std::dynamic_pointer_cast<HCHTTPRequest>(op)) r->setQueue(nullptr);
  }
}

// Copies the delegate, the selectors, the progress delegates, the two flags and userInfo, but no
// operations, counts or byte totals; the copy starts suspended like any new queue.
std::shared_ptr<HCNetworkQueue> HCNetworkQueue::copy() const {
  auto q = queue();
  q->delegate_ = delegate_;
  q->requestDidStartSelector = requestDidStartSelector;
  q->requestDidReceiveResponseHeadersSelector = requestDidReceiveResponseHeadersSelector;
  q->requestWillRedirectSelector = requestWillRedirectSelector;
  q->requestDidFinishSelector = requestDidFinishSelector;
  q->requestDidFailSelector = requestDidFailSelector;
  q->queueDidFinishSelector = queueDidFinishSelector;
  q->uploadProgressDelegate_ = uploadProgressDelegate_;
  q->downloadProgressDelegate_ = downloadProgressDelegate_;
  q->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
  q->showAccurateProgress_ = showAccurateProgress_;
  // Values are immutable and shared; a copy of a dictionary is the same value.
  q->setUserInfo(userInfo());
  return q;
}

void HCNetworkQueue::go() {
  setSuspended(false);
  updateSelfHold();
}

void HCNetworkQueue::updateSelfHold() {
  std::shared_ptr<HCNetworkQueue> released;  // let go outside the lock: it may be the last reference
  std::lock_guard lock(selfHoldMu_);
  // The self reference is taken by the first request of a running batch and dropped once the count
  // is zero or the queue is suspended again, as reset does.
  if (requestsCount_ > 0 && !isSuspended()) {
    if (!selfHold_) selfHold_ = shared_from_this();
  } else {
    released = std::move(selfHold_);
  }
}

void HCNetworkQueue::addOperation(const std::shared_ptr<base::Operation>& operation) {
  auto request = std::dynamic_pointer_cast<HCHTTPRequest>(operation);
  if (!request) {
    throw base::Exception("AttemptToAddInvalidRequest",
                          "Attempted to add an object that was not an HCHTTPRequest to an HCNetworkQueue");
  }
  // Only requests added here are counted; addHEADOperation leaves the count alone.
  ++requestsCount_;
  if (showAccurateProgress_) {
    {
      // Built now, so its length is known before it runs.
      std::lock_guard lock(request->cancelledLock());
      request->buildPostBody();
    }
    // Only while the queue is still suspended, that is before go(): a GET added to a running queue
    // gets no HEAD request.
    if (request->requestMethod() == "GET" && isSuspended()) {
      // The HEAD request runs first and tells the download size before any body arrives.
      auto head = request->HEADRequest();
      addHEADOperation(head);
      request->addDependency(head);
      if (request->shouldResetDownloadProgress()) {
        resetProgressDelegate(downloadProgressDelegate_);
        request->setShouldResetDownloadProgress(false);
      }
    }
    // postLength comes from the body just built and goes into the upload total. With accurate
    // progress off, each request instead adds one unit to each total, so two requests make totals
    // of 2 and 2.
    requestIncrementUploadSizeBy(nullptr, static_cast<long long>(request->postLength()));
  } else {
    totalBytesToDownload_ += 1;
    totalBytesToUpload_ += 1;
  }
  if (request->shouldResetUploadProgress()) {
    resetProgressDelegate(uploadProgressDelegate_);
    request->setShouldResetUploadProgress(false);
  }
  request->setShowAccurateProgress(showAccurateProgress_);
  // The destructor clears this link for requests still queued when the queue goes.
  request->setQueue(shared_from_this());
  OperationQueue::addOperation(request);
  updateSelfHold();
}

// Unlike addOperation, a non-request is ignored here, and the request adds nothing to the count or
// the byte totals; it gets the HEAD priority and always shows accurate progress.
void HCNetworkQueue::addHEADOperation(const std::shared_ptr<base::Operation>& operation) {
  auto request = std::dynamic_pointer_cast<HCHTTPRequest>(operation);
  if (!request) return;
  request->setRequestMethod("HEAD");
  request->setQueuePriority(static_cast<base::OperationQueuePriority>(kHEADRequestPriority));
  request->setShowAccurateProgress(true);
  request->setQueue(shared_from_this());
  OperationQueue::addOperation(request);
}

// The byte counters are zeroed before the cancel, so progress after it starts from nothing;
// requestsCount_ is left as it is.
void HCNetworkQueue::cancelAllOperations() {
  bytesUploadedSoFar_ = 0;
  totalBytesToUpload_ = 0;
  bytesDownloadedSoFar_ = 0;
  totalBytesToDownload_ = 0;
  OperationQueue::cancelAllOperations();
}

// Cancels everything, drops the delegates and most selectors, and suspends the queue, which also
// lets go of its self reference.
void HCNetworkQueue::reset() {
  cancelAllOperations();
  delegate_.reset();
  downloadProgressDelegate_.reset();
  uploadProgressDelegate_.reset();
  requestDidStartSelector = {};
  requestDidReceiveResponseHeadersSelector = {};
  requestDidFailSelector = {};
  requestDidFinishSelector = {};
  queueDidFinishSelector = {};
  setSuspended(true);
  updateSelfHold();
}

void HCNetworkQueue::setUploadProgressDelegate(const std::shared_ptr<HCProgressDelegate>& d) {
  uploadProgressDelegate_ = d;
  resetProgressDelegate(uploadProgressDelegate_);
}

void HCNetworkQueue::setDownloadProgressDelegate(const std::shared_ptr<HCProgressDelegate>& d) {
  downloadProgressDelegate_ = d;
  resetProgressDelegate(downloadProgressDelegate_);
}

// An expired delegate is skipped; a live one is shown 0 of 0.
void HCNetworkQueue::resetProgressDelegate(const std::weak_ptr<HCProgressDelegate>& d) {
  if (d.expired()) return;
  HCHTTPRequest::updateProgressIndicator(d, 0, 0);
}

base::Value HCNetworkQueue::userInfo() const {
  // Copied out under userInfoMu_, so a reader never meets a half-finished setUserInfo.
  std::lock_guard lock(userInfoMu_);
  return userInfo_;
}

void HCNetworkQueue::setUserInfo(base::Value info) {
  std::lock_guard lock(userInfoMu_);
  userInfo_ = std::move(info);
}

// ---- Forwarding

void HCNetworkQueue::requestStarted(const HCHTTPRequestPtr& request) {
  // Each forward sends only when the delegate is still alive and its selector was set; otherwise
  // the report is dropped.
  if (auto d = delegate(); d && requestDidStartSelector) requestDidStartSelector.send(*d, request);
}

void HCNetworkQueue::requestDidReceiveResponseHeaders(const HCHTTPRequestPtr& request,
                                                      const HCHeaderMap& headers) {
  if (auto d = delegate(); d && requestDidReceiveResponseHeadersSelector)
    requestDidReceiveResponseHeadersSelector.send(*d, request, headers);
}

void HCNetworkQueue::requestWillRedirectToURL(const HCHTTPRequestPtr& request, const base::URL& url) {
  if (auto d = delegate(); d && requestWillRedirectSelector)
    requestWillRedirectSelector.send(*d, request, url);
}

bool HCNetworkQueue::answersWillRedirect() const {
  auto d = delegate();
  return d && requestWillRedirectSelector && requestWillRedirectSelector.answers(*d);
}

void HCNetworkQueue::requestFinished(const HCHTTPRequestPtr& request) {
  --requestsCount_;
  if (auto d = delegate(); d && requestDidFinishSelector) requestDidFinishSelector.send(*d, request);
  endOfBatch();
}

void HCNetworkQueue::requestFailed(const HCHTTPRequestPtr& request) {
  --requestsCount_;
  if (auto d = delegate(); d && requestDidFailSelector) requestDidFailSelector.send(*d, request);
  endOfBatch();
  // The rest of the batch is cancelled only after the delegate has heard of the failure, and only
  // while counted requests remain; when the last request fails, the count is zero and nothing is
  // cancelled.
  if (shouldCancelAllRequestsOnFailure_ && requestsCount_ > 0) cancelAllOperations();
}

void HCNetworkQueue::endOfBatch() {
  // Runs only when the last counted request has reported.
  if (requestsCount_ != 0) return;
  // The request reporting holds the queue while it calls, so letting go here never ends this call.
  updateSelfHold();
  if (!queueDidFinishSelector) return;
  // Sent after the self reference is let go; the reporting request still holds the queue, so
  // shared_from_this stays valid.
  if (auto d = delegate()) queueDidFinishSelector.send(*d, shared_from_this());
}

bool HCNetworkQueue::answersAuthentication() const {
  // Authentication is answered only when answering finds an authentication delegate in the current
  // delegate.
  return HCHTTPRequestAuthenticationDelegate::answering(delegate().get()) != nullptr;
}

void HCNetworkQueue::authenticationNeededForRequest(const HCHTTPRequestPtr& request) {
  auto d = delegate();
  if (auto* asked = HCHTTPRequestAuthenticationDelegate::answering(d.get()))
    asked->authenticationNeededForRequest(request);
}

void HCNetworkQueue::proxyAuthenticationNeededForRequest(const HCHTTPRequestPtr& request) {
  auto d = delegate();
  if (auto* asked = HCHTTPRequestAuthenticationDelegate::answering(d.get()))
    asked->proxyAuthenticationNeededForRequest(request);
}

// ---- Progress

void HCNetworkQueue::requestDidSendBytes(const HCHTTPRequestPtr&, long long bytes) {
  // done is the upload count after this report, shown against totalBytesToUpload_, which
  // addOperation and requestIncrementUploadSizeBy build up.
  uint64_t done = bytesUploadedSoFar_ += static_cast<uint64_t>(bytes);
  if (!uploadProgressDelegate_.expired())
    HCHTTPRequest::updateProgressIndicator(uploadProgressDelegate_, done, totalBytesToUpload_);
}

void HCNetworkQueue::requestDidReceiveBytes(const HCHTTPRequestPtr&, long long bytes) {
  uint64_t done = bytesDownloadedSoFar_ += static_cast<uint64_t>(bytes);
  if (!downloadProgressDelegate_.expired())
    HCHTTPRequest::updateProgressIndicator(downloadProgressDelegate_, done, totalBytesToDownload_);
}

void HCNetworkQueue::requestIncrementUploadSizeBy(const HCHTTPRequestPtr&, long long bytes) {
  // Only the total grows here; the progress delegate sees the new total at the next byte report.
  totalBytesToUpload_ += static_cast<uint64_t>(bytes);
}

void HCNetworkQueue::requestIncrementDownloadSizeBy(const HCHTTPRequestPtr&, long long bytes) {
  totalBytesToDownload_ += static_cast<uint64_t>(bytes);
}
