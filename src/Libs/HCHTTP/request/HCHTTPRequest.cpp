// The request model: making, fields and their accessors, copies, and reading the response.

#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

#include <unistd.h>

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/number_text.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCInputStream.h"

using hchttp::detail::Shared;

// Requests are always made owned by a shared_ptr, which shared_from_this needs in HEADRequest and
// in the proxy chooser's hops.
std::shared_ptr<HCHTTPRequest> HCHTTPRequest::requestWithURL(std::optional<base::URL> url) {
  return std::make_shared<HCHTTPRequest>(Passkey{}, std::move(url));
}

// The cache given here replaces the default cache that the constructor installs.
std::shared_ptr<HCHTTPRequest> HCHTTPRequest::requestWithURL(std::optional<base::URL> url,
                                                             const std::shared_ptr<HCCacheDelegate>& cache,
                                                             int cachePolicy) {
  auto r = requestWithURL(std::move(url));
  r->setDownloadCache(cache);
  r->setCachePolicy(cachePolicy);
  return r;
}

// The cancelledLock is on the heap, so its address stays fixed for listeners_, which is handed a
// reference to it here. The lock guards url_, the method, the connection's id and the cancelled
// flag.
HCHTTPRequest::HCHTTPRequest(Passkey, std::optional<base::URL> url)
    : cancelledLock_(std::make_unique<base::RecursiveLock>("cancelledLock")),
      url_(std::move(url)),
      listeners_(*cancelledLock_),
      watchdog_(defaultTimeOutSeconds()) {
  Shared::get();       // the process-wide state exists before the first request runs
  outOfMemoryError();  // and the error it fails with when memory runs out
  // Every new request starts with the default cache. The cache overload of requestWithURL then
  // swaps it.
  cacheUse_.setCache(defaultCache());
}

std::shared_ptr<HCCacheDelegate> HCHTTPRequest::downloadCache() const {
  return cacheUse_.cache();
}
void HCHTTPRequest::setDownloadCache(const std::shared_ptr<HCCacheDelegate>& cache) {
  cacheUse_.setCache(cache);
}

HCHTTPRequest::~HCHTTPRequest() {
  // Nothing may still run for this request (every hop holds a strong reference), so only files and
  // handles are left to let go of here.
  watchdog_.setTimer(nullptr);
  // An open stream is closed together with the loop it was scheduled on.
  if (connection_.stream()) hchttp::detail::closeStream(connection_.stream(), connection_.loop());
  // Nothing the request made for itself outlives it: its own body file (once no copy shares it),
  // the compressed body, the inflated and, unless kept for a resume, the download file.
  postBody_.abandon();
  body_.abandon(settings_.allowResumeForFileDownloads);
  // The blocks are let go of on the main thread as the listeners go.
}

// ---- Locked fields

std::optional<base::URL> HCHTTPRequest::url() const {
  std::lock_guard lock(*cancelledLock_);
  return url_;
}

void HCHTTPRequest::setURL(std::optional<base::URL> url) {
  std::lock_guard lock(*cancelledLock_);
  // Setting the same URL again keeps the prepared message, the challenges and the redirect target.
  if (url == url_) return;
  // Credentials that answered the old origin's challenge are not sent to another one.
  if (url_ && url && !hchttp::detail::sameOrigin(*url_, *url)) serverAuth_.setCredentials(std::nullopt);
  url_ = std::move(url);
  // The prepared state is dropped even within the same origin, so the next start builds the
  // message anew for the new URL.
  request_.reset();  // the prepared message and the challenge objects belong to the old URL
  serverAuth_.dropChallenge();
  proxyAuth_.dropChallenge();
  // A redirect target decided for the old URL no longer applies.
  redirect_.setTarget(std::nullopt);
}

std::optional<base::URL> HCHTTPRequest::originalURL() const {
  // originalURL_ is guarded by fieldsMu_, not the cancelledLock, like userInfo_ and error_.
  std::lock_guard lock(fieldsMu_);
  return originalURL_;
}

std::string HCHTTPRequest::requestMethod() const {
  std::lock_guard lock(*cancelledLock_);
  return requestMethod_;
}

void HCHTTPRequest::setRequestMethod(std::string method) {
  std::lock_guard lock(*cancelledLock_);
  if (method == requestMethod_) return;
  requestMethod_ = std::move(method);
  // A body counts whether it is held in memory or as a file path.
  bool hasBody = postBody_.hasData() || !postBodyFilePath().empty();
  // Switching to POST or PUT, or to any method while a body is set, turns persistent connections
  // off. Switching back never turns them on again.
  if (requestMethod_ == "POST" || requestMethod_ == "PUT" || hasBody)
    settings_.shouldAttemptPersistentConnection = false;
}

std::shared_ptr<HCHTTPRequestDelegate> HCHTTPRequest::delegate() const {
  return listeners_.delegate();
}
void HCHTTPRequest::setDelegate(const std::shared_ptr<HCHTTPRequestDelegate>& delegate) {
  listeners_.setDelegate(delegate);
}
std::shared_ptr<HCHTTPRequestDelegate> HCHTTPRequest::queue() const {
  return listeners_.queue();
}
void HCHTTPRequest::setQueue(std::shared_ptr<HCHTTPRequestDelegate> queue) {
  listeners_.setQueue(queue);
}
std::shared_ptr<HCProgressDelegate> HCHTTPRequest::uploadProgressDelegate() const {
  return listeners_.uploadProgressDelegate();
}
void HCHTTPRequest::setUploadProgressDelegate(const std::shared_ptr<HCProgressDelegate>& d) {
  listeners_.setUploadProgressDelegate(d);
}
std::shared_ptr<HCProgressDelegate> HCHTTPRequest::downloadProgressDelegate() const {
  return listeners_.downloadProgressDelegate();
}
void HCHTTPRequest::setDownloadProgressDelegate(const std::shared_ptr<HCProgressDelegate>& d) {
  listeners_.setDownloadProgressDelegate(d);
}

bool HCHTTPRequest::isCancelled() const {
  std::lock_guard lock(*cancelledLock_);
  // The flag is read under the cancelledLock, so a cancel in progress under that lock is waited
  // for first.
  return cancelled_.load();
}

// ---- Atomic fields

base::Value HCHTTPRequest::userInfo() const {
  std::lock_guard lock(fieldsMu_);
  return userInfo_;
}
void HCHTTPRequest::setUserInfo(base::Value info) {
  std::lock_guard lock(fieldsMu_);
  userInfo_ = std::move(info);
}

std::string HCHTTPRequest::postBody() const {
  return postBody_.data();
}
// postBody_ holds both the in-memory body and the file path, and setRequestMethod checks both.
void HCHTTPRequest::setPostBody(std::string body) {
  postBody_.setData(std::move(body));
}
std::string HCHTTPRequest::postBodyFilePath() const {
  return postBody_.filePath();
}
void HCHTTPRequest::setPostBodyFilePath(std::string path) {
  postBody_.setFilePath(std::move(path));
}

void HCHTTPRequest::addRequestHeader(std::string_view name, std::string_view value) {
  headers_.add(name, value);
}
HCHeaderMap HCHTTPRequest::requestHeaders() const {
  return headers_.fields();
}
void HCHTTPRequest::setRequestHeaders(HCHeaderMap headers) {
  headers_.setFields(std::move(headers));
}
std::vector<net::Cookie> HCHTTPRequest::requestCookies() const {
  return headers_.cookies();
}
void HCHTTPRequest::setRequestCookies(std::vector<net::Cookie> cookies) {
  headers_.setCookies(std::move(cookies));
}

std::optional<uint64_t> HCHTTPRequest::requestID() const {
  std::lock_guard lock(*cancelledLock_);
  return connection_.requestID();
}

// ---- Blocks

#define HC_BLOCK_SETTER(setter, type, member)           \
  void HCHTTPRequest::setter(type b) {                  \
    listeners_.setBlock(&Blocks::member, std::move(b)); \
  }
// Each setter hands its block to listeners_ through a pointer to the Blocks member, so all twelve
// setters share one path.
HC_BLOCK_SETTER(setStartedBlock, BasicBlock, started)
HC_BLOCK_SETTER(setHeadersReceivedBlock, HeadersBlock, headersReceived)
HC_BLOCK_SETTER(setCompletionBlock, BasicBlock, completion)
HC_BLOCK_SETTER(setFailedBlock, BasicBlock, failure)
HC_BLOCK_SETTER(setBytesReceivedBlock, ProgressBlock, bytesReceived)
HC_BLOCK_SETTER(setBytesSentBlock, ProgressBlock, bytesSent)
HC_BLOCK_SETTER(setDownloadSizeIncrementedBlock, SizeBlock, downloadSizeIncremented)
HC_BLOCK_SETTER(setUploadSizeIncrementedBlock, SizeBlock, uploadSizeIncremented)
HC_BLOCK_SETTER(setDataReceivedBlock, DataBlock, dataReceived)
HC_BLOCK_SETTER(setAuthenticationNeededBlock, BasicBlock, authenticationNeeded)
HC_BLOCK_SETTER(setProxyAuthenticationNeededBlock, BasicBlock, proxyAuthenticationNeeded)
HC_BLOCK_SETTER(setRequestRedirectedBlock, BasicBlock, redirected)
#undef HC_BLOCK_SETTER

// ---- Response

std::string HCHTTPRequest::responseStatusMessage() const {
  return response_.statusMessage();
}
HCHeaderMap HCHTTPRequest::responseHeaders() const {
  return response_.headers();
}
std::vector<net::Cookie> HCHTTPRequest::responseCookies() const {
  return response_.cookies();
}
std::string HCHTTPRequest::rawResponseData() const {
  return body_.data();
}
void HCHTTPRequest::setResponseHeaders(HCHeaderMap headers) {
  response_.setHeaders(std::move(headers));
}
void HCHTTPRequest::setRawResponseData(std::string data) {
  body_.setData(std::move(data));
}
std::string HCHTTPRequest::downloadDestinationPath() const {
  return body_.destinationPath();
}
void HCHTTPRequest::setDownloadDestinationPath(std::string v) {
  body_.setDestinationPath(std::move(v));
}
std::string HCHTTPRequest::temporaryFileDownloadPath() const {
  return body_.temporaryPath();
}
void HCHTTPRequest::setTemporaryFileDownloadPath(std::string v) {
  body_.setTemporaryPath(std::move(v));
}
base::ErrorPtr HCHTTPRequest::error() const {
  // error_ is read under fieldsMu_ rather than the cancelledLock.
  std::lock_guard lock(fieldsMu_);
  return error_;
}

bool HCHTTPRequest::isResponseCompressed() const {
  return response_.isCompressed();
}

std::optional<std::string> HCHTTPRequest::responseData() const {
  // When shouldWaitToInflateCompressedResponses is set, the raw bytes are inflated again on every
  // call. Otherwise the stored bytes are returned as they are.
  if (isResponseCompressed() && settings_.shouldWaitToInflateCompressedResponses) {
    const std::string raw = rawResponseData();
    // The cap on the inflated size is the setting when one is set; otherwise it is what
    // base::inflatedBytesAllowed gives for the raw size.
    const uint64_t limit = settings_.maxInflatedResponseSize.value_or(base::inflatedBytesAllowed(raw.size()));
    return HCDataDecompressor::uncompressData(raw, nullptr, limit);
  }
  return rawResponseData();
}

std::optional<std::string> HCHTTPRequest::responseString() const {
  auto data = responseData();
  // No data, as from an inflate that gave none, means no string.
  if (!data) return std::nullopt;
  // The response's own encoding wins. An encoding of 0 from the response falls back to
  // settings_.defaultResponseEncoding.
  HCStringEncoding encoding = response_.encoding() ? response_.encoding() : settings_.defaultResponseEncoding;
  return HCDecodeText(*data, encoding);
}

// ---- Copies

void HCHTTPRequest::copySettingsTo(HCHTTPRequest& r) const {
  // Only this request's cancelledLock is held. The target is expected to be a request not yet
  // running, so its fields are written without its lock.
  std::lock_guard lock(*cancelledLock_);
  r.requestMethod_ = requestMethod_;
  r.settings_ = settings_;
  r.identity_ = identity_;
  {
    // scoped_lock takes both mutexes without deadlock, whatever order other code takes them in.
    std::scoped_lock both(fieldsMu_, r.fieldsMu_);
    r.userInfo_ = userInfo_;
  }
  headers_.copyTo(r.headers_);
  // Only the paths are copied, not any response bytes.
  r.body_.setDestinationPath(body_.destinationPath());
  r.body_.setTemporaryPath(body_.temporaryPath());
  listeners_.copyDelegatesTo(r.listeners_);
  postBody_.copyTo(r.postBody_);
  r.haveBuiltPostBody_ = haveBuiltPostBody_;
  r.watchdog_.setTimeOut(watchdog_.timeOut());
  r.connection_.setPersistentTimeout(connection_.persistentTimeout());
  cacheUse_.copyTo(r.cacheUse_);
}

// copy() and HEADRequest both make their new request through this single point.
std::shared_ptr<HCHTTPRequest> HCHTTPRequest::requestOfSameClass(std::optional<base::URL> url) const {
  return requestWithURL(std::move(url));
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::copy() const {
  // The copy starts as a fresh request for the same URL, then takes the settings. Response,
  // redirect and connection state stay at their defaults.
  auto r = requestOfSameClass(url());
  copySettingsTo(*r);
  return r;
}

std::shared_ptr<HCHTTPRequest> HCHTTPRequest::HEADRequest() const {
  // Unlike copy(), no post body, delegates, user info, download paths or cache use is carried
  // over.
  auto r = requestOfSameClass(url());
  // The settings and the identity come whole; what belongs to the main request's own transfer (its
  // body, download file, progress, listeners' names, redirects) stays at a new request's defaults.
  HCRequestSettings head = settings_;
  // A default-constructed settings object supplies each field that must not carry over from the
  // main request.
  const HCRequestSettings fresh;
  head.shouldStreamPostDataFromDisk = fresh.shouldStreamPostDataFromDisk;
  head.shouldCompressRequestBody = fresh.shouldCompressRequestBody;
  head.shouldResetUploadProgress = fresh.shouldResetUploadProgress;
  head.shouldResetDownloadProgress = fresh.shouldResetDownloadProgress;
  head.showAccurateProgress = fresh.showAccurateProgress;
  head.allowResumeForFileDownloads = fresh.allowResumeForFileDownloads;
  head.shouldRedirect = fresh.shouldRedirect;
  head.tag = fresh.tag;
  head.cachePolicy = fresh.cachePolicy;
  head.cacheStoragePolicy = fresh.cacheStoragePolicy;
  head.didStartSelector = fresh.didStartSelector;
  head.didReceiveResponseHeadersSelector = fresh.didReceiveResponseHeadersSelector;
  head.willRedirectSelector = fresh.willRedirectSelector;
  head.didFinishSelector = fresh.didFinishSelector;
  head.didFailSelector = fresh.didFailSelector;
  head.didReceiveDataSelector = fresh.didReceiveDataSelector;
  r->settings_ = head;
  r->identity_ = identity_;
  headers_.copyTo(r->headers_);
  r->watchdog_.setTimeOut(watchdog_.timeOut());
  r->connection_.setPersistentTimeout(connection_.persistentTimeout());
  // The new request points back to the request it was made for. The const cast is needed because
  // this method is const.
  r->mainRequest_ =
      std::static_pointer_cast<HCHTTPRequest>(std::const_pointer_cast<base::Operation>(shared_from_this()));
  // The method is set after settings_ is assigned, because setRequestMethod can change
  // shouldAttemptPersistentConnection and assigning settings_ afterwards would undo that.
  r->setRequestMethod("HEAD");
  return r;
}
