#pragma once
// HCHTTPRequest: one HTTP exchange (URL, method, headers, body, time-out, retry and redirect policy)
// and its response (status, headers, cookies, body).
//
// Ownership. Make requests with create() (they are always held by std::shared_ptr). The shared
// queue keeps a started request alive until it has finished; the caller keeps it for as long as it
// reads the response. The delegate, the progress delegates, mainRequest and the queue object (a back
// pointer: the queue holds its requests) are held weakly; the blocks are held strongly (and released
// on the main thread).
//
// Threads. A request is configured on the caller's thread. startAsynchronous() puts it on the shared
// queue (4 at a time); the queue's worker hands it to the one network thread, whose run loop carries
// every read stream, status timer (0.25 s) and stream event of asynchronous requests. A request its
// download cache answers as it is (a fresh copy, no revalidation) is answered where it starts instead,
// on the thread that starts it, without the network thread (answerFromCacheWhereStarted); its
// listeners are called as for any other. startSynchronous() runs it on the calling thread instead, in the
// run-loop mode "HCHTTPRequestRunLoopMode". cancel() may be called from any thread.
//
// Callbacks. Every listener call happens on the main thread: delegate first (through the configurable
// selector, only when the delegate answers it), then the block, then the queue object. The end of a
// request is reported exactly once: reportFinished (didFinishSelector, completionBlock,
// requestFinished) or reportFailure (didFailSelector, failureBlock, requestFailed), or nothing when
// it had already failed or was cancelled (a cancel reports one failure, code 4; cancelling a finished
// request reports nothing). A delegate that is gone is skipped without a call.
//
// Locking. Each request has its own recursive cancelledLock, held by the request's run, its status
// check, its stream events and cancelling; the accessors of the locked fields take it too. Process-wide
// state (connection pool, bandwidth, session cookies) has its own named locks.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/field_lock.h"
#include "platform/base/operation_queue.h"
#include "platform/base/runloop.h"
#include "platform/base/thread.h"
#include "platform/base/timer.h"
#include "platform/base/url.h"
#include "platform/net/auth_challenge.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_message.h"
#include "platform/net/pac.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/connection/HCConnectionPool.h"
#include "src/Libs/HCHTTP/connection/HCMainHandOver.h"
#include "src/Libs/HCHTTP/connection/HCRequestConnection.h"
#include "src/Libs/HCHTTP/request/HCCacheDelegate.h"
#include "src/Libs/HCHTTP/request/HCHTTPAuthController.h"
#include "src/Libs/HCHTTP/request/HCHTTPProcessWide.h"
#include "src/Libs/HCHTTP/request/HCHTTPProxyChooser.h"
#include "src/Libs/HCHTTP/request/HCHTTPRedirectPolicy.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestDelegate.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestSettings.h"
#include "src/Libs/HCHTTP/request/HCRepeatRule.h"
#include "src/Libs/HCHTTP/request/HCRequestBodySource.h"
#include "src/Libs/HCHTTP/request/HCRequestCacheUse.h"
#include "src/Libs/HCHTTP/request/HCRequestHeaders.h"
#include "src/Libs/HCHTTP/request/HCRequestListeners.h"
#include "src/Libs/HCHTTP/request/HCRequestOptions.h"
#include "src/Libs/HCHTTP/request/HCRequestRedirects.h"
#include "src/Libs/HCHTTP/request/HCRequestReporting.h"
#include "src/Libs/HCHTTP/request/HCRequestTemporaryFiles.h"
#include "src/Libs/HCHTTP/request/HCRequestWatchdog.h"
#include "src/Libs/HCHTTP/transfer/HCBodyEntity.h"
#include "src/Libs/HCHTTP/transfer/HCDataDecompressor.h"
#include "src/Libs/HCHTTP/transfer/HCGuarded.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"
#include "src/Libs/HCHTTP/transfer/HCResponseBodySink.h"
#include "src/Libs/HCHTTP/transfer/HCResponseHead.h"
#include "src/Libs/HCHTTP/transfer/HCStringEncoding.h"
#include "src/Libs/HCHTTP/transfer/HCTransferMeter.h"

class HCInputStream;

// The platform's persistent-connection property name, as the connection record's id reaches it.
inline constexpr const char* HCStreamIDProperty = "HCStreamID";

enum HCAuthenticationState : int {
  AuthenticationNeededNone = 0,
  AuthenticationNeededServer = 1,
  AuthenticationNeededProxy = 2,
};

class HCHTTPRequest : public base::Operation, public HCRequestOptions, public HCHTTPProcessWide {
 protected:
  struct Passkey {};

 public:
  // ---- Making ----
  static std::shared_ptr<HCHTTPRequest> requestWithURL(std::optional<base::URL> url);
  // The same with a download cache and a cache policy (0: the cache's default).
  static std::shared_ptr<HCHTTPRequest> requestWithURL(std::optional<base::URL> url,
                                                       const std::shared_ptr<HCCacheDelegate>& cache,
                                                       int cachePolicy = CacheUseDefault);
  explicit HCHTTPRequest(Passkey, std::optional<base::URL> url);
  ~HCHTTPRequest() override;

  // A new request of the same class for the same URL with the settings copied (not the response,
  // the credentials found, the counters or the connection).
  virtual std::shared_ptr<HCHTTPRequest> copy() const;
  // A HEAD request of this request's own class for its URL that feeds its sizes and failures to this
  // request. A subclass that adds settings a HEAD needs overrides it (and calls this one).
  virtual std::shared_ptr<HCHTTPRequest> HEADRequest() const;

  // ---- Running ----
  void startAsynchronous();
  void startSynchronous();
  // Queue entry: marks the request in progress and hands it to the network thread.
  void start() override;
  bool isAsynchronous() const override { return true; }
  // start() only hands main to the network thread, so the queue need not go through a worker.
  bool startsQuickly() const override { return true; }
  bool isConcurrent() const { return true; }
  bool isExecuting() const { return inProgress_.load(); }
  bool isCancelled() const;
  // Cancels from any thread; the queue running the request cancels it this way too (one failure,
  // code 4, is reported; a finished request reports nothing).
  void cancel() override;
  void clearDelegatesAndCancel();
  // Carries on with a redirect a redirect delegate was asked about.
  void redirectToURL(const base::URL& url);

  // ---- Request ----
  std::optional<base::URL> url() const;
  void setURL(std::optional<base::URL> url);
  std::optional<base::URL> originalURL() const;
  std::optional<base::URL> redirectURL() const { return redirect_.target(); }
  std::string requestMethod() const;
  void setRequestMethod(std::string method);
  void addRequestHeader(std::string_view name, std::string_view value);
  HCHeaderMap requestHeaders() const;
  void setRequestHeaders(HCHeaderMap headers);
  std::vector<net::Cookie> requestCookies() const;
  void setRequestCookies(std::vector<net::Cookie> cookies);

  // Body in memory, or in a file when shouldStreamPostDataFromDisk is set.
  std::string postBody() const;
  void setPostBody(std::string body);
  void appendPostData(std::string_view data);
  void appendPostDataFromFile(const std::string& path);
  std::string postBodyFilePath() const;
  void setPostBodyFilePath(std::string path);
  uint64_t postLength() const { return postBody_.length(); }

  // ---- Listeners ----
  std::shared_ptr<HCHTTPRequestDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<HCHTTPRequestDelegate>& delegate);
  std::shared_ptr<HCHTTPRequestDelegate> queue() const;
  void setQueue(std::shared_ptr<HCHTTPRequestDelegate> queue);
  std::shared_ptr<HCProgressDelegate> uploadProgressDelegate() const;
  void setUploadProgressDelegate(const std::shared_ptr<HCProgressDelegate>& d);
  std::shared_ptr<HCProgressDelegate> downloadProgressDelegate() const;
  void setDownloadProgressDelegate(const std::shared_ptr<HCProgressDelegate>& d);

  using BasicBlock = HCRequestListeners::BasicBlock;
  using HeadersBlock = HCRequestListeners::HeadersBlock;
  // `size` is negative when progress is taken back (a run starting again after bytes were sent).
  using ProgressBlock = HCRequestListeners::ProgressBlock;
  using SizeBlock = HCRequestListeners::SizeBlock;
  using DataBlock = HCRequestListeners::DataBlock;
  void setStartedBlock(BasicBlock b);
  void setHeadersReceivedBlock(HeadersBlock b);
  void setCompletionBlock(BasicBlock b);
  void setFailedBlock(BasicBlock b);
  void setBytesReceivedBlock(ProgressBlock b);
  void setBytesSentBlock(ProgressBlock b);
  void setDownloadSizeIncrementedBlock(SizeBlock b);
  void setUploadSizeIncrementedBlock(SizeBlock b);
  void setDataReceivedBlock(DataBlock b);
  void setAuthenticationNeededBlock(BasicBlock b);
  void setProxyAuthenticationNeededBlock(BasicBlock b);
  void setRequestRedirectedBlock(BasicBlock b);

  double timeOutSeconds() const { return watchdog_.timeOut(); }
  void setTimeOutSeconds(double s) { watchdog_.setTimeOut(s); }
  int redirectCount() const { return redirect_.count(); }
  double persistentConnectionTimeoutSeconds() const { return connection_.persistentTimeout(); }
  void setPersistentConnectionTimeoutSeconds(double s) { connection_.setPersistentTimeout(s); }
  // The download cache the request consults (held weakly; the class's default cache when made).
  std::shared_ptr<HCCacheDelegate> downloadCache() const;
  void setDownloadCache(const std::shared_ptr<HCCacheDelegate>& cache);
  double secondsToCache() const { return cacheUse_.secondsToCache(); }
  void setSecondsToCache(double s) { cacheUse_.setSecondsToCache(s); }
  std::string runLoopMode() const { return runLoopMode_; }

  std::string authenticationRealm() const;
  std::string proxyAuthenticationScheme() const;
  std::string proxyAuthenticationRealm() const;
  std::string downloadDestinationPath() const;
  void setDownloadDestinationPath(std::string v);
  std::string temporaryFileDownloadPath() const;
  void setTemporaryFileDownloadPath(std::string v);

  base::Value userInfo() const;
  void setUserInfo(base::Value info);

  // ---- Response ----
  int responseStatusCode() const { return response_.statusCode(); }
  std::string responseStatusMessage() const;
  HCHeaderMap responseHeaders() const;
  std::vector<net::Cookie> responseCookies() const;
  // The body as received (still compressed for a gzip reply).
  std::string rawResponseData() const;
  // The body, inflated anew on every call for a gzip reply; none when inflating fails.
  std::optional<std::string> responseData() const;
  // The body as UTF-8 text, decoded with responseEncoding; none without data or when it does not decode.
  std::optional<std::string> responseString() const;
  HCStringEncoding responseEncoding() const { return response_.encoding(); }
  bool isResponseCompressed() const;
  base::ErrorPtr error() const;
  bool complete() const { return complete_.load(); }
  uint64_t contentLength() const { return response_.contentLength(); }
  uint64_t partialDownloadSize() const { return body_.partialSize(); }
  uint64_t totalBytesRead() const { return meter_.bytesRead(); }
  uint64_t totalBytesSent() const { return meter_.bytesSent(); }
  int retryCount() const { return watchdog_.retryCount(); }
  bool didUseCachedResponse() const { return cacheUse_.usedCachedResponse(); }
  HCAuthenticationState authenticationNeeded() const { return authenticationNeeded_.load(); }
  std::optional<uint64_t> requestID() const;
  // The id of the persistent connection the request used last; none without one.
  std::optional<long> connectionID() const;
  std::shared_ptr<HCHTTPRequest> mainRequest() const { return mainRequest_.lock(); }

  // ---- Authentication (HCHTTPRequestAuthentication.cpp) ----
  // After a listener was asked for credentials (or the dialog was filled in): the credentials set on
  // the request are tried on the request's thread, or the request fails with code 3. No wait.
  void retryUsingSuppliedCredentials();
  void cancelAuthentication();
  int authenticationRetryCount() const;
  int proxyAuthenticationRetryCount() const;
  bool isSynchronous() const { return isSynchronous_.load(); }
  // A request that loads a PAC script for another (it reports on the network thread).
  bool isPACFileRequest() const { return proxyChooser_.isScriptRequest(); }
  // Credentials found for this request (by the authentication step) and the retry counts.
  std::optional<HCCredentials> requestCredentials() const;
  void setRequestCredentials(std::optional<HCCredentials> credentials);
  std::optional<HCCredentials> proxyCredentials() const;
  void setProxyCredentials(std::optional<HCCredentials> credentials);

  // Waits out the bandwidth limit before more bytes go out (the request's thread).
  void performThrottling();

 protected:
  // ---- The surface for subclasses (request families, the network queue, authentication, proxies,
  // the download cache) ----
  //
  // Threads: everything here but requestOfSameClass, copySettingsTo and setErrorWithoutReport runs on
  // the request's thread (the network thread, or the caller's for startSynchronous) with
  // cancelledLock() held; an override calls the base member unless it replaces the step whole.

  // A new request of the receiver's own class for `url` (copy() and HEADRequest() make theirs with
  // it). A subclass with its own factory overrides it.
  virtual std::shared_ptr<HCHTTPRequest> requestOfSameClass(std::optional<base::URL> url) const;
  // Copies this request's settings (not its response or state) into `other`; copy() is this plus a
  // subclass's own settings.
  void copySettingsTo(HCHTTPRequest& other) const;

  // The run: builds the body, the message and its headers and opens the stream (or finishes at once
  // with an error already set). Runs again for every redirect.
  void main() override;
  // Builds the body once (haveBuiltPostBody_): measures it, makes GET/DELETE/HEAD with a body a POST
  // and adds "Content-Length". A form or upload request writes its body first (setupPostBody,
  // appendPostData, appendPostDataFromFile), then calls this.
  virtual void buildPostBody();
  void setupPostBody();
  bool haveBuiltPostBody_ = false;
  // Builds the headers once per run: cookies, User-Agent, Accept-Encoding, Range. A family that
  // signs requests (S3, Cloud Files) adds its headers here, before or after the base.
  virtual void buildRequestHeaders();
  // Whether the request may start now: answers false when proxy discovery has to run first (it then
  // starts the request itself). The default uses the proxy set on the request, or none.
  virtual bool configureProxies();
  // A 401 or 407 reply was read whole: find credentials and run again, or fail. The default finds
  // none and fails with HCAuthenticationErrorType.
  virtual void attemptToApplyCredentialsAndResume();
  // The proxy twin of attemptToApplyCredentialsAndResume.
  virtual void attemptToApplyProxyCredentialsAndResume();
  // The connection dropped before the whole reply: runs once more on a fresh connection where the
  // request may go out again (HCRepeatRule). Answers whether it did (only the first time).
  virtual bool retryUsingNewConnection();
  // The same for another cause (a reply that asks for the request again: ServerAsked).
  bool goOutAgainOnNewConnection(HCRepeatRule::Cause cause);
  // The reply is whole and nothing else is pending: reports the success on the main thread (a HEAD
  // copy reports nothing). A family that parses its reply overrides it and calls the base last.
  virtual void requestFinished();
  // The operation ends: the run loop stops, the queue moves on. Called once per request.
  virtual void markAsFinished();
  // Ends the request with `error` (reported once; connection errors take the connection out of the
  // pool; temporary files are removed).
  void failWithError(const base::ErrorPtr& error);
  // Keeps a failure found while the request is being configured; start() reports it (once).
  void setErrorWithoutReport(const base::ErrorPtr& error);
  base::RecursiveLock& cancelledLock() const { return *cancelledLock_; }

  // The session record that applies to this request's URL, if any (server store).
  std::optional<HCSessionCredentials> findSessionAuthenticationCredentials() const;
  // Inflates a finished gzip download kept at `source` into the new file `destination`; answers the
  // failure, if any. Unlike the members above it runs with no lock held: on a background worker for
  // an asynchronous request (the network thread serves other requests meanwhile; the request
  // finishes once it returns), on the caller's thread for a synchronous one.
  virtual base::ErrorPtr inflateDownloadedFile(const std::string& source, const std::string& destination);
  // Answers the request from its download cache (the main request's when this is a HEAD copy):
  // status, headers and body from the stored copy, then finished as if it had been loaded.
  virtual void useDataFromCache();
  // Whether start() may answer a fresh cache hit on the thread that starts the request, without the
  // round trip through the network thread. A family that adds to the run (its own main(), a body
  // it builds, a reply it parses or follows up) answers false: its requests always run there.
  virtual bool answersCacheHitsWhereStarted() const { return true; }

  // A family that keeps working on a reply after it arrived (fetching what a page needs) marks the
  // request not complete meanwhile, so it can still be cancelled, and complete again at its end.
  void setComplete(bool complete) { complete_ = complete; }

  // Response setters, for a subclass that answers from elsewhere (a cache, a local archive).
  void setResponseStatusCode(int status) { response_.setStatusCode(status); }
  void setResponseHeaders(HCHeaderMap headers);
  void setRawResponseData(std::string data);

  std::shared_ptr<HCHTTPRequest> self() {
    return std::static_pointer_cast<HCHTTPRequest>(shared_from_this());
  }

 private:
  friend class HCInputStream;
  friend class HCNetworkQueue;  // builds a request's body early to learn its length
  // The auth controllers carry the authentication road over the request's message and listeners.
  friend class HCHTTPAuthController;

  // The steps of a run (sending, reading, redirects, authentication, proxies, progress).
#include "src/Libs/HCHTTP/request/HCHTTPRequestSteps.inc"  // IWYU pragma: keep

  // ---- Fields ----
  std::unique_ptr<base::RecursiveLock> cancelledLock_;
  mutable base::FieldLock fieldsMu_;  // the "atomic" reference fields

  std::optional<base::URL> url_;
  std::optional<base::URL> originalURL_;
  // Where the credentials supplied through retryUsingSuppliedCredentials() were asked for; none: the
  // credentials are the caller's, for the first origin.
  std::optional<base::URL> suppliedCredentialsURL_;
  // The delegates (under cancelledLock) and the blocks. A report nobody would hear is not handed to
  // the main thread at all.
  HCRequestListeners listeners_;
  using Blocks = HCRequestListeners::Blocks;
  std::string requestMethod_ = "GET";

  // The body the request sends, its files and the stream the message reads it from.
  HCRequestBodySource postBody_;

  // The header fields and cookies sent, built once per run, and whose the "Cookie" header is.
  HCRequestHeaders headers_;

  // Where the reply's body goes (memory or a download file) and its inflation on the fly.
  HCResponseBodySink body_;
  // The files the body and the reply's body were kept in, removed at the run's end or after a failure.
  HCRequestTemporaryFiles files_{body_, postBody_, [this](const base::ErrorPtr& e) { failWithError(e); },
                                 [this] { cancelLoad(); }};

  std::atomic<bool> complete_{false};
  std::atomic<bool> cancelled_{false};
  base::ErrorPtr error_;

  std::optional<net::HTTPMessage> request_;
  // The read stream, its loop and scheduling, and the pool's record of the connection it uses.
  HCRequestConnection connection_;
  HCHTTPAuthController serverAuth_{HCHTTPAuthController::Target::Server};
  HCHTTPAuthController proxyAuth_{HCHTTPAuthController::Target::Proxy};

  // The reply's status, header fields, cookies, encoding and length.
  HCResponseHead response_;
  // Bytes read and sent, the progress reported, the wait for the main thread and the spare buffers.
  // Body buffers are taken for a read, handed with the data to the main thread and given back after
  // the data callbacks ran, so a long download reuses a few buffers instead of a fresh one a read.
  HCTransferMeter meter_;
  // What the listeners are told: relays and progress.
  HCRequestReporting reporting_{
      listeners_,
      settings_,
      meter_,
      {postBody_, response_, body_, redirect_},
      [](const std::shared_ptr<HCHTTPRequest>& me) { me->handleNetworkEvent(net::kStreamEventNone); },
      [](const std::shared_ptr<HCHTTPRequest>& me) { me->failForBytesTheListenersLost(); }};

  // The time-out, the last sign of life, the status timer and the retries.
  HCRequestWatchdog watchdog_;
  std::weak_ptr<HCHTTPRequest> mainRequest_;
  base::Value userInfo_;
  HCHTTPRedirectPolicy redirect_;  // under cancelledLock
  // Whether a reply redirects the run, what following it changes, and the redirect the next run takes.
  HCRequestRedirects redirects_{
      {requestMethod_, headers_, postBody_, files_, settings_.shouldStreamPostDataFromDisk, redirect_},
      settings_,
      response_,
      reporting_,
      *cancelledLock_};
  std::atomic<HCAuthenticationState> authenticationNeeded_{AuthenticationNeededNone};
  std::atomic<bool> inProgress_{false};
  bool downloadComplete_ = false;
  std::string runLoopMode_ = base::kDefaultRunLoopMode;
  std::shared_ptr<base::RunLoop> requestLoop_;  // the loop the request runs on
  // The download cache, its freshness, and whether this run was answered from it (or is, where it
  // started).
  HCRequestCacheUse cacheUse_;
  std::atomic<long> backgroundTask_{0};  // the platform's task id; 0 is the invalid one
  // An end of stream held back until the compressed bytes read are inflated (network thread).
  bool streamEndDeferred_ = false;
  // The body of the reply the data listeners hear: how much of it they were handed, and what a new
  // try needs to ask for the rest of that same body (request's thread, under cancelledLock).
  struct HandedBody {
    uint64_t handed = 0;
    // What the first reply named of its body (coding, validators, length): the rest must be of it.
    // Named only for a whole, plain (not inflated) 200 reply to a request without a Range of its own;
    // the body may be resumed when it has a validator.
    HCBodyEntity entity;
    // The run under way asks for the rest after `handed`.
    bool resuming = false;
    // What ended the try before: the request's failure when the rest cannot be had.
    base::ErrorPtr cut;
  };
  HandedBody handedBody_;
  // The run under way continues a body (the listeners' or the partial download file's): the bytes
  // its reply must bring, no more and no fewer, and what the request fails with when it does not
  // (request's thread, under cancelledLock).
  struct ContinuedBody {
    uint64_t rest = 0;
    base::ErrorPtr cut;
    // For a run that continues a body (`continued`), with `read` bytes of its reply read: what the
    // request fails with when they are more than the rest, or by the reply's end (`ended`) another
    // length than the rest; null otherwise. A reply with a length was held to the rest by its head;
    // one without (chunked, or to the end of the connection) is counted.
    static base::ErrorPtr misfit(const std::optional<ContinuedBody>& continued, uint64_t read, bool ended) {
      if (!continued) return nullptr;
      return read > continued->rest || (ended && read != continued->rest) ? continued->cut : nullptr;
    }
  };
  std::optional<ContinuedBody> continued_;
  // The proxy's choice, and the PAC script's download and run; it starts the request through these
  // steps. Under cancelledLock.
  HCHTTPProxyChooser proxyChooser_{
      *cancelledLock_,
      {[](HCHTTPRequest& me, std::optional<net::ProxyEntry> proxy) {
         std::lock_guard lock(*me.cancelledLock_);
         if (proxy) me.useProxy(*proxy);
         me.startRequest();
       },
       [](HCHTTPRequest& me, std::function<void()> fn) -> std::function<void()> {
         return [hop = std::make_shared<RequestThreadHop>(me.prepareOnRequestThread(std::move(fn)))] {
           hop->run();
         };
       },
       [](HCHTTPRequest& download) { download.proxyChooser_.setScriptRequest(); }}};
  std::atomic<bool> isSynchronous_{false};
  std::atomic<bool> reported_{false};
  bool failureOwed_ = false;  // a failure for want of memory not told yet (under cancelledLock)
  // Sends started so far, and whether a redirect took the request off the origin it was made for
  // (request's thread, under cancelledLock): the signer signs only sends to that origin.
  int sends_ = 0;
  bool leftOrigin_ = false;
};
