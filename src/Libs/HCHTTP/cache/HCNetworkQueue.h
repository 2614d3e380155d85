#pragma once
// HCNetworkQueue: an operation queue that runs a batch of HTTP requests, sums their upload and
// download progress into one figure per direction, and tells one delegate, through callback names
// the caller chooses, about each request's life and the end of the batch.
//
// Ownership. Make a queue with queue() (always held by std::shared_ptr). Every request added becomes
// an operation of the queue, which holds it; the request points back at the queue as its `queue`
// object without holding it. A running queue (after go(), while requestsCount is above 0) holds
// itself, so its owner may let it go once started: it lives until its batch ends. A suspended queue
// (never started, or reset) lives only as long as its owner holds it; dropping it releases the
// requests it never ran. The delegate and the progress delegates are held weakly.
//
// Threads. A queue is made suspended: nothing runs until go(). Add requests and configure it on one
// thread (normally the main thread). Requests call it back on the main thread (starts, headers,
// redirects, ends, progress and sizes), and it forwards to its delegate there, in the order the
// requests report. The four byte counters are atomic: they may be read from any thread. At most 4
// requests run at once.
//
// The batch. requestsCount counts the requests added with addOperation and not yet ended (HEAD
// copies made for sizes are not counted). queueDidFinishSelector fires each time the count falls
// to 0. With shouldCancelAllRequestsOnFailure (the default), the first failure while others are
// still counted cancels them all; each cancelled request then reports its own failure.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/operation_queue.h"
#include "platform/base/value.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestDelegate.h"

class HCNetworkQueue;

// A callback name sent with the queue itself (queueDidFinishSelector): a method of the delegate's
// class taking the queue. The delegate answers it when it is an object of that class.
class HCQueueSelector {
 public:
  HCQueueSelector() = default;
  template <class T>
  HCQueueSelector(void (T::*method)(const std::shared_ptr<HCNetworkQueue>&))  // NOLINT: implicit on purpose
      : call_([method](HCHTTPRequestDelegate* d, const std::shared_ptr<HCNetworkQueue>& q) {
          if (auto* t = dynamic_cast<T*>(d)) {
            (t->*method)(q);
            return true;
          }
          return false;
        }) {}
  explicit operator bool() const { return static_cast<bool>(call_); }
  // Sends the call when the delegate answers it; returns whether it did.
  bool send(HCHTTPRequestDelegate& delegate, const std::shared_ptr<HCNetworkQueue>& queue) const {
    return call_ && call_(&delegate, queue);
  }

 private:
  std::function<bool(HCHTTPRequestDelegate*, const std::shared_ptr<HCNetworkQueue>&)> call_;
};

class HCNetworkQueue : public base::OperationQueue,
                       public HCHTTPRequestDelegate,
                       public HCHTTPRequestRedirectDelegate,
                       public HCHTTPRequestAuthenticationDelegate,
                       public HCProgressDelegate,
                       public std::enable_shared_from_this<HCNetworkQueue> {
  struct Passkey {};

 public:
  // The queue priority of a HEAD request run for its sizes: above every named priority.
  static constexpr int kHEADRequestPriority = 10;
  static constexpr int kMaxConcurrentRequests = 4;

  // A new queue: suspended, 4 requests at a time, cancelling the rest on the first failure.
  static std::shared_ptr<HCNetworkQueue> queue();
  explicit HCNetworkQueue(Passkey);
  ~HCNetworkQueue() override;

  // A new suspended queue with the same delegate, callback names, progress delegates, flags and a
  // copy of userInfo; no requests, counters or count.
  std::shared_ptr<HCNetworkQueue> copy() const;

  // Resumes the queue; it holds itself until its batch ends.
  void go();
  // Adds a request (see the header comment). Anything that is not an HCHTTPRequest raises the
  // exception "AttemptToAddInvalidRequest".
  void addOperation(const std::shared_ptr<base::Operation>& operation);
  // Adds a HEAD request run for its sizes ("HEAD", priority 10, accurate progress, this queue);
  // anything that is not an HCHTTPRequest is ignored. requestsCount is not changed.
  void addHEADOperation(const std::shared_ptr<base::Operation>& operation);
  // Sets the four byte counters to 0 and cancels every request (each reports its failure).
  void cancelAllOperations();
  // Cancels everything, drops the delegate, the progress delegates and the callback names (not
  // requestWillRedirectSelector) and suspends the queue, so it can be filled anew. The queue no
  // longer holds itself.
  void reset();

  // ---- Listeners ----
  std::shared_ptr<HCHTTPRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<HCHTTPRequestDelegate>& d) { delegate_ = d; }
  HCSelector<> requestDidStartSelector;
  HCSelector<const HCHeaderMap&> requestDidReceiveResponseHeadersSelector;
  HCSelector<const base::URL&> requestWillRedirectSelector;
  HCSelector<> requestDidFinishSelector;
  HCSelector<> requestDidFailSelector;
  HCQueueSelector queueDidFinishSelector;

  std::shared_ptr<HCProgressDelegate> uploadProgressDelegate() const {
    return uploadProgressDelegate_.lock();
  }
  // Stores the indicator (weakly) and sets it to 0.
  void setUploadProgressDelegate(const std::shared_ptr<HCProgressDelegate>& d);
  std::shared_ptr<HCProgressDelegate> downloadProgressDelegate() const {
    return downloadProgressDelegate_.lock();
  }
  void setDownloadProgressDelegate(const std::shared_ptr<HCProgressDelegate>& d);

  // ---- Counters and flags ----
  uint64_t bytesUploadedSoFar() const { return bytesUploadedSoFar_.load(); }
  void setBytesUploadedSoFar(uint64_t v) { bytesUploadedSoFar_ = v; }
  uint64_t totalBytesToUpload() const { return totalBytesToUpload_.load(); }
  void setTotalBytesToUpload(uint64_t v) { totalBytesToUpload_ = v; }
  uint64_t bytesDownloadedSoFar() const { return bytesDownloadedSoFar_.load(); }
  void setBytesDownloadedSoFar(uint64_t v) { bytesDownloadedSoFar_ = v; }
  uint64_t totalBytesToDownload() const { return totalBytesToDownload_.load(); }
  void setTotalBytesToDownload(uint64_t v) { totalBytesToDownload_ = v; }
  bool shouldCancelAllRequestsOnFailure() const { return shouldCancelAllRequestsOnFailure_; }
  void setShouldCancelAllRequestsOnFailure(bool v) { shouldCancelAllRequestsOnFailure_ = v; }
  int requestsCount() const { return requestsCount_.load(); }
  // Progress in bytes (with HEAD requests for GETs added before go()) or one unit per request.
  bool showAccurateProgress() const { return showAccurateProgress_; }
  void setShowAccurateProgress(bool v) { showAccurateProgress_ = v; }
  base::Value userInfo() const;
  void setUserInfo(base::Value info);

  // ---- Called by the requests it holds (main thread) ----
  void requestStarted(const HCHTTPRequestPtr& request) override;
  void requestDidReceiveResponseHeaders(const HCHTTPRequestPtr& request, const HCHeaderMap& headers) override;
  void requestWillRedirectToURL(const HCHTTPRequestPtr& request, const base::URL& url) override;
  // A request asks the queue to confirm a redirect only when the queue's delegate answers
  // requestWillRedirectSelector.
  bool answersWillRedirect() const override;
  void requestFinished(const HCHTTPRequestPtr& request) override;
  void requestFailed(const HCHTTPRequestPtr& request) override;
  void authenticationNeededForRequest(const HCHTTPRequestPtr& request) override;
  void proxyAuthenticationNeededForRequest(const HCHTTPRequestPtr& request) override;
  // A request asks the queue for credentials only when the queue's delegate answers for them.
  bool answersAuthentication() const override;
  void requestDidSendBytes(const HCHTTPRequestPtr& request, long long bytes) override;
  void requestDidReceiveBytes(const HCHTTPRequestPtr& request, long long bytes) override;
  void requestIncrementUploadSizeBy(const HCHTTPRequestPtr& request, long long bytes) override;
  void requestIncrementDownloadSizeBy(const HCHTTPRequestPtr& request, long long bytes) override;

 private:
  static void resetProgressDelegate(const std::weak_ptr<HCProgressDelegate>& d);
  void endOfBatch();
  // Holds the queue while it runs counted requests; lets go once it is suspended or none is left.
  void updateSelfHold();

  std::weak_ptr<HCHTTPRequestDelegate> delegate_;
  std::weak_ptr<HCProgressDelegate> uploadProgressDelegate_, downloadProgressDelegate_;
  std::atomic<uint64_t> bytesUploadedSoFar_{0}, totalBytesToUpload_{0};
  std::atomic<uint64_t> bytesDownloadedSoFar_{0}, totalBytesToDownload_{0};
  bool shouldCancelAllRequestsOnFailure_ = true;
  std::atomic<int> requestsCount_{0};
  bool showAccurateProgress_ = false;
  mutable std::mutex userInfoMu_;
  base::Value userInfo_;  // under userInfoMu_
  std::mutex selfHoldMu_;
  std::shared_ptr<HCNetworkQueue> selfHold_;  // under selfHoldMu_
};
