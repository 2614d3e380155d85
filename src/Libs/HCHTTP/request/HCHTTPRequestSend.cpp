// The send path: starting, building the body, the message and its headers, opening the stream on a
// persistent connection, the status timer and time-outs, cancelling and reporting.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/base64.h"
#include "platform/base/clock.h"
#include "platform/base/exception.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/net/errors.h"
#include "platform/security/uuid.h"
#include "platform/ui/application.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCInputStream.h"
#include "src/Libs/HCHTTP/request/HCRequestReporting.h"
#include "src/Libs/HCHTTP/request/HCRequestStreams.h"
#include "src/Libs/HCHTTP/request/HCRequestTemporaryFiles.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "src/Libs/HCHTTP/transfer/HCPrivateFiles.h"

using hchttp::detail::Shared;

namespace {
constexpr size_t kFileChunk = 262144;
constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";

base::ErrorPtr listenersLostBytesError() {
  return hchttp::makeError(HCUnhandledExceptionError,
                           "Out of memory while the reply was handed to its listeners",
                           net::posixError(ENOMEM));
}

}  // namespace

// ---- Starting

void HCHTTPRequest::startAsynchronous() {
  sharedQueue().addOperation(self());
}

void HCHTTPRequest::start() {
  inProgress_ = true;
  if (answerFromCacheWhereStarted()) return;
  auto keep = self();
  hchttp::detail::networkRunLoop()->perform(
      [keep] {
        hchttp::detail::MainWakeBatch batch;
        keep->main();
      },
      base::kDefaultRunLoopMode);
}

void HCHTTPRequest::startSynchronous() {
  isSynchronous_ = true;
  runLoopMode_ = HCHTTPRequestRunLoopMode;
  inProgress_ = true;
  auto keep = self();
  if (!isCancelled() && !complete_) {
    main();
    // The request's own time-out ends it (the status timer runs in this mode).
    base::RunLoop::current()->runModeUntil(
        HCHTTPRequestRunLoopMode, [this] { return complete_.load(); }, base::kDistantFuture);
  }
  inProgress_ = false;
}

void HCHTTPRequest::runOnRequestThread(std::function<void()> fn) {
  prepareOnRequestThread(std::move(fn)).run();
}

HCHTTPRequest::RequestThreadHop HCHTTPRequest::prepareOnRequestThread(std::function<void()> fn) {
  std::shared_ptr<base::RunLoop> loop;
  {
    std::lock_guard lock(*cancelledLock_);
    loop = requestLoop_;
  }
  if (!loop) loop = hchttp::detail::networkRunLoop();
  auto keep = self();
  auto block = base::RunLoop::prepareBlock({base::kDefaultRunLoopMode, HCHTTPRequestRunLoopMode},
                                           [keep, fn = std::move(fn)] {
                                             hchttp::detail::MainWakeBatch batch;
                                             fn();
                                           });
  return {std::move(loop), std::move(block)};
}

// ---- Running

void HCHTTPRequest::main() {
  std::lock_guard lock(*cancelledLock_);
  try {
    requestLoop_ = base::RunLoop::current();
    if (isMultitaskingSupported() && settings_.shouldContinueWhenAppEntersBackground)
      HCRequestStreams::beginBackgroundTask(self(), backgroundTask_);
    if (error()) {
      // Failed before it ran (a form's missing file): reported now, once, to the listeners set by now.
      complete_ = true;
      if (!reported_) {
        auto keep = self();
        hchttp::detail::onMain([keep] { keep->reportFailure(); });
      }
      markAsFinished();
      return;
    }
    complete_ = false;
    cacheUse_.setUsedCachedResponse(false);
    if (!url_) {
      failWithError(hchttp::unableToCreateRequestError());
      return;
    }
    if (!mainRequest_.lock()) buildPostBody();
    if (error()) return;
    // Only a GET is answered from or stored in a cache.
    if (requestMethod_ != "GET") setDownloadCache(nullptr);
    request_.emplace(net::HTTPMessage::request(
        requestMethod_, *url_, settings_.useHTTPVersionOne ? net::kHTTPVersion1_0 : net::kHTTPVersion1_1));
    if (auto main = mainRequest_.lock()) main->buildRequestHeaders();
    buildRequestHeaders();
    if (error()) return;
    if (auto cache = downloadCache()) {
      HCCacheDelegate::LookScope look(*cache);
      if (settings_.cachePolicy == CacheUseDefault) settings_.cachePolicy = cache->defaultCachePolicy();
      if (cache->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        return;
      }
      if (settings_.cachePolicy & (CacheRevalidateWhenStale | CacheRevalidateAlways)) {
        // Ask the server whether the stored copy changed.
        if (auto stored = cache->cachedResponseHeadersForURL(*url_)) {
          if (auto etag = stored->get("Etag")) addRequestHeader("If-None-Match", *etag);
          if (auto modified = stored->get("Last-Modified")) addRequestHeader("If-Modified-Since", *modified);
        }
      }
    }
    applyAuthorizationHeader();
    headers_.forEachField(
        [this](const std::string& name, const std::string& value) { request_->setHeaderField(name, value); });
    if (configureProxies()) startRequest();
  } catch (const base::Exception& e) {
    auto info = base::Dictionary::create();
    info->setObject(base::Value(e.name()), base::Value(base::kLocalizedDescriptionKey));
    info->setObject(base::Value(e.reason()), base::Value(kLocalizedFailureReasonKey));
    auto inner = std::make_shared<base::Error>(HCHTTPRequestErrorDomain, HCUnhandledExceptionError, info);
    info->setObject(base::Value(inner), base::Value(base::kUnderlyingErrorKey));
    failWithError(std::make_shared<base::Error>(HCHTTPRequestErrorDomain, HCUnhandledExceptionError, info));
  } catch (const std::exception& e) {
    failWithError(hchttp::makeError(HCUnhandledExceptionError, e.what()));
  }
}

void HCHTTPRequest::buildPostBody() {
  if (haveBuiltPostBody_) return;
  if (auto e = postBody_.build(settings_.shouldCompressRequestBody)) {
    failWithError(e);
    return;
  }
  if (uint64_t length = postBody_.length(); length > 0) {
    std::string method = requestMethod();
    if (method == "GET" || method == "DELETE" || method == "HEAD") setRequestMethod("POST");
    addRequestHeader("Content-Length", base::format("%llu", static_cast<unsigned long long>(length)));
  }
  haveBuiltPostBody_ = true;
}

void HCHTTPRequest::setupPostBody() {
  postBody_.prepare(settings_.shouldStreamPostDataFromDisk);
}

void HCHTTPRequest::appendPostData(std::string_view data) {
  postBody_.append(data, settings_.shouldStreamPostDataFromDisk);
}

void HCHTTPRequest::appendPostDataFromFile(const std::string& path) {
  setupPostBody();
  // A FIFO or a device named here is refused, never waited on or read without end.
  auto in = base::files::openRegularFile(path);
  if (!in) {
    postBody_.noteWriteFailure(static_cast<int>(in.error()->code()));
    return;
  }
  std::vector<char> chunk(kFileChunk);
  for (;;) {
    ssize_t n = ::read(*in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) postBody_.noteWriteFailure(errno);
    if (n <= 0) break;
    appendPostData(std::string_view(chunk.data(), static_cast<size_t>(n)));
  }
  ::close(*in);
}

void HCHTTPRequest::buildRequestHeaders() {
  std::lock_guard lock(*cancelledLock_);
  if (!headers_.beginBuilding()) return;
  if (auto main = mainRequest_.lock()) {
    for (const auto& [name, value] : main->requestHeaders()) addRequestHeader(name, value);
    return;
  }
  applyCookieHeader();
  if (!headers_.contains("User-Agent")) {
    std::string own = userAgent();
    if (!own.empty()) {
      addRequestHeader("User-Agent", own);
    } else if (auto fallback = defaultUserAgentString()) {
      addRequestHeader("User-Agent", *fallback);
    }
  }
  if (settings_.allowCompressedResponse) addRequestHeader("Accept-Encoding", "gzip");
  if (settings_.shouldCompressRequestBody) addRequestHeader("Content-Encoding", "gzip");
  askForTheRestOfThePartialDownload();
}

void HCHTTPRequest::applyCookieHeader() {
  if (settings_.useCookiePersistence) {
    if (auto u = url()) headers_.appendCookies(net::CookieStore::shared().cookiesForURL(*u));
  }
  auto main = mainRequest_.lock();
  headers_.applyCookies(main ? main->requestCookies() : requestCookies());
}

void HCHTTPRequest::applyAuthorizationHeader() {
  if (!settings_.shouldPresentCredentialsBeforeChallenge) return;
  // A header set by the caller is never replaced. Credentials of the request go only to the origin it
  // was made for, never to where it redirected.
  bool sent = headers_.contains("Authorization");
  if (auto first = originalURL(); first && url_ && !hchttp::detail::sameOrigin(*first, *url_)) sent = true;
  std::string user = username(), pass = password();
  // Only credentials given with both parts and the Basic scheme go out before a challenge.
  if (!sent && !user.empty() && !pass.empty() && authenticationScheme() == "Basic") {
    addBasicAuthenticationHeaderWithUsername(user, pass);
    sent = true;
  }
  // Credentials the server accepted earlier in this session: a record made from a Basic header is
  // sent again the same way; one with a challenge object is applied with it.
  if (!sent && settings_.useSessionPersistence) {
    if (auto record = findSessionAuthenticationCredentials(); record && !record->authentication) {
      addBasicAuthenticationHeaderWithUsername(record->credentials.username, record->credentials.password);
      sent = true;
    }
  }
  applySessionCredentialsBeforeChallenge(sent);
}

void HCHTTPRequest::updatePartialDownloadSize() {
  std::string temporary = temporaryFileDownloadPath();
  if (!settings_.allowResumeForFileDownloads || downloadDestinationPath().empty() || temporary.empty() ||
      !base::files::exists(temporary)) {
    body_.setPartialSize(0);
    return;
  }
  auto attrs = base::files::attributes(temporary);
  if (!attrs) {
    failWithError(hchttp::makeError(HCFileManagementError,
                                    base::format("Failed to get attributes for file at path '%@'", temporary),
                                    attrs.error()));
    return;
  }
  // A partial file continues only as what its record says it holds, of a known length it does not
  // pass, under a validator the rest's reply must repeat (HCBodyEntity::resumable); bytes in a content
  // coding only where the whole stream is inflated at the end. One that cannot say (left by a run that
  // ended before its record, by an older one, or by a reply that named no strong validator) is
  // started over.
  auto entity = HCBodyEntity::readRecord(temporary);
  const bool continuable = entity && entity->resumable() && entity->total && attrs->size <= *entity->total &&
                           (entity->coding.empty() || (settings_.allowCompressedResponse &&
                                                       settings_.shouldWaitToInflateCompressedResponses));
  body_.setPartialSize(0);
  // A file already whole is asked for its last byte again: the 206 that brings it names the entity it
  // comes from, where a 416 to a range past the end need not (a real server's names no validator), so
  // the file is put in place only on the server's word that it is still that entity.
  if (continuable && attrs->size > 0 && attrs->size == *entity->total) {
    if (auto shortened = hchttp::detail::truncateFile(temporary, attrs->size - 1); !shortened) {
      failWithError(hchttp::makeError(HCFileManagementError,
                                      base::format("Failed to write to file at path '%@'", temporary),
                                      shortened.error()));
      return;
    }
    attrs->size -= 1;
  }
  if (!continuable) {
    (void)HCBodyEntity::removeRecord(temporary);
    if (auto removed = hchttp::detail::removeFile(temporary); !removed) {
      failWithError(hchttp::makeError(HCFileManagementError,
                                      base::format("Failed to remove file at path '%@'", temporary),
                                      removed.error()));
    }
    return;
  }
  body_.setDownloadEntity(std::move(*entity));
  body_.setPartialSize(attrs->size);
}

bool HCHTTPRequest::mayGoOutAgain(HCRepeatRule::Cause cause) const {
  const std::shared_ptr<net::ReadStream>& stream = connection_.stream();
  return HCRepeatRule::mayGoOutAgain(
      {cause, requestMethod_, stream && stream->connectionWasReused(), stream && stream->replyStarted(),
       postBody_.canSendAgainFromStart(settings_.shouldStreamPostDataFromDisk)});
}

bool HCHTTPRequest::signThisSend() {
  const int sendsBefore = sends_++;
  if (!settings_.signer || !request_ || !url_) return true;
  std::optional<base::URL> origin;
  {
    std::lock_guard fields(fieldsMu_);
    origin = redirect_.count() == 0 ? url_ : originalURL_;
  }
  // Once off its origin, a request is not signed again, even where a later hop leads back: that hop
  // was chosen by the other origin.
  if (!origin || !hchttp::detail::sameOrigin(*origin, *url_)) leftOrigin_ = true;
  if (leftOrigin_) return true;
  base::ErrorOr<HCHeaderMap> fields = settings_.signer(HCSend{*url_, sendsBefore});
  if (!fields) {
    failWithError(fields.error());
    return false;
  }
  for (const auto& [name, value] : *fields) {
    if (!request_->setHeaderField(name, value)) {
      failWithError(hchttp::makeError(HCInternalErrorWhileBuildingRequestType,
                                      base::format("The signed header field '%@' cannot be sent", name)));
      return false;
    }
    addRequestHeader(name, value);
  }
  return true;
}

void HCHTTPRequest::startRequest() {
  std::lock_guard lock(*cancelledLock_);
  if (cancelled_) return;
  if (!signThisSend()) return;
  reporting_.requestStarted(*this);

  downloadComplete_ = false;
  complete_ = false;
  body_.setDiscards(false);
  continued_.reset();
  bool sentBefore = meter_.startRun();
  if (redirect_.count() == 0) {
    std::lock_guard fields(fieldsMu_);
    originalURL_ = url_;
  }
  if (sentBefore) reporting_.removeUploadProgressSoFar(*this, postBody_.length());
  response_.clearForNewRun();
  if (!body_.toFile()) body_.clearData();
  connection_.forgetScheduled();

  std::shared_ptr<HCInputStream> body = postBody_.openStream(settings_.shouldStreamPostDataFromDisk,
                                                             settings_.shouldCompressRequestBody, self());

  // A stream left from an earlier run of this request (a retry) is let go of once the new one is open.
  auto [previous, previousLoop] = connection_.replaceStream(
      request_ ? net::ReadStream::create(*request_, body) : nullptr, base::RunLoop::current());
  const std::shared_ptr<net::ReadStream>& readStream = connection_.stream();
  if (!readStream) {
    failWithError(hchttp::makeError(HCInternalErrorWhileBuildingRequestType, "Unable to create read stream"));
    return;
  }
  if (base::equalsIgnoringASCIICase(url_->scheme(), "https")) {
    readStream->setValidatesCertificateChain(settings_.validatesSecureCertificate);
    readStream->setClientIdentity(clientCertificateIdentity(), clientCertificates());
  }
  std::string proxy = proxyHost();
  if (!proxy.empty() && settings_.proxyPort != 0) {
    std::string type = proxyType();
    if (type.empty()) setProxyType(type = "HTTP");
    net::ProxySettings settings;
    settings.type = type == "SOCKS" ? net::ProxySettings::Type::SOCKS : net::ProxySettings::Type::HTTP;
    settings.host = proxy;
    settings.port = settings_.proxyPort;
    readStream->setProxy(settings);
    // A SOCKS 5 proxy that wants a log-in gets the proxy credentials.
    if (settings.type == net::ProxySettings::Type::SOCKS)
      readStream->setSOCKSLogIn(proxyUsername(), proxyPassword());
  }

  expirePersistentConnections();
  auto [oldStream, oldLoop] = HCRequestStreams::chooseConnection(
      connection_, HCRequestStreams::connectionTarget(*url_, settings_.validatesSecureCertificate, identity_),
      settings_.shouldAttemptPersistentConnection);

  std::optional<double> wakeUp = Shared::get().bandwidth.wakeUpTime();
  if (!connection_.isScheduled() && (!wakeUp || *wakeUp <= base::now()))
    HCRequestStreams::scheduleReadStream(connection_, runLoopMode_, watchdog_);

  std::weak_ptr<HCHTTPRequest> weak = self();
  bool opened = readStream->setClient(
      net::kStreamEventHasBytesAvailable | net::kStreamEventErrorOccurred | net::kStreamEventEndEncountered,
      [weak](net::ReadStream& stream, net::StreamEvent event) {
        hchttp::detail::MainWakeBatch batch;
        auto r = weak.lock();
        if (r && r->connection_.stream().get() == &stream) r->handleNetworkEvent(event);
      });
  opened = opened && readStream->open();
  if (oldStream && oldStream != readStream) hchttp::detail::closeStream(oldStream, oldLoop);
  if (previous && previous != oldStream && previous != readStream) {
    previous->setClient(0, {});
    hchttp::detail::closeStream(previous, previousLoop);
  }
  if (!opened) {
    connection_.setCanBeReused(false);
    destroyReadStream();
    failWithError(
        hchttp::makeError(HCInternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
    return;
  }

  if (!mainRequest_.lock()) {
    // The indicators are set on the main thread, and only when there is one to set.
    if (settings_.shouldResetUploadProgress) {
      reporting_.incrementUploadSizeBy(
          *this, settings_.showAccurateProgress ? static_cast<long long>(postBody_.length()) : 1);
    }
    if (settings_.shouldResetUploadProgress && uploadProgressDelegate()) {
      auto keep = self();
      hchttp::detail::onMain([keep] {
        // The delegate is read (under cancelledLock) before the progress lock is taken: the network
        // thread takes the two the other way round when a stream ends.
        auto d = keep->uploadProgressDelegate();
        std::lock_guard progress(Shared::get().progressLock);
        if (d) d->setProgress(0);
      });
    }
    if (settings_.shouldResetDownloadProgress && body_.partialSize() == 0 && downloadProgressDelegate()) {
      auto keep = self();
      hchttp::detail::onMain([keep] {
        auto d = keep->downloadProgressDelegate();
        std::lock_guard progress(Shared::get().progressLock);
        if (d) d->setProgress(0);
      });
    }
  }

  watchdog_.startTimer(base::now(), runLoopMode_, [weak] {
    hchttp::detail::MainWakeBatch batch;
    if (auto r = weak.lock()) r->updateStatus();
  });
}

// A new try of a download that may resume asks for what the file on disk does not hold yet: the
// try before may have added to it (or begun it). The header goes on the message sent and on the
// request's own fields, by which the answer is judged.
void HCHTTPRequest::askForTheRestOfThePartialDownload() {
  updatePartialDownloadSize();
  // What a try before asked for goes with it: the file it continued may have started over or gone
  // since, and a range of it would be taken for the whole body.
  if (body_.askedForTheRest()) {
    for (const char* name : {"Range", "If-Range"}) {
      HCHeaderMap fields = headers_.fields();
      fields.remove(name);
      headers_.setFields(std::move(fields));
      if (request_) request_->removeHeaderField(name);
    }
    body_.setAskedForTheRest(false);
  }
  if (body_.partialSize() == 0) return;
  const std::string range = base::format("bytes=%llu-", static_cast<unsigned long long>(body_.partialSize()));
  addRequestHeader("Range", range);
  if (request_) request_->setHeaderField("Range", range);
  // Only the rest of the same entity: a server that has another sends all of it. A partial file that
  // names no validator was started over above.
  const std::string validator = body_.downloadEntity().ifRangeValidator();
  addRequestHeader("If-Range", validator);
  if (request_) request_->setHeaderField("If-Range", validator);
  body_.setAskedForTheRest(true);
}

void HCHTTPRequest::askForTheRestOfTheHandedBody() {
  if (handedBody_.handed == 0) return;
  const std::string range = base::format("bytes=%llu-", static_cast<unsigned long long>(handedBody_.handed));
  addRequestHeader("Range", range);
  const std::string validator = handedBody_.entity.ifRangeValidator();
  addRequestHeader("If-Range", validator);
  if (request_) {
    request_->setHeaderField("Range", range);
    request_->setHeaderField("If-Range", validator);
  }
  handedBody_.resuming = true;
}

void HCHTTPRequest::updateStatus() {
  auto keep = self();
  checkRequestStatus();
  if (!inProgress_) watchdog_.setTimer(nullptr);
}

void HCHTTPRequest::checkRequestStatus() {
  std::unique_lock lock(*cancelledLock_);
  if (failureOwed_) {
    tellOwedFailure();
    return;
  }
  if (cancelled_ || complete_) return;
  performThrottling();
  if (shouldTimeOut()) {
    if (mayGoOutAgain(HCRepeatRule::Cause::TimedOut) &&
        mayRetryWithoutRepeating(hchttp::requestTimedOutError()) &&
        watchdog_.takeTimeoutRetry(settings_.numberOfTimesToRetryOnTimeout)) {
      // The try before's file is closed (its last bytes written) before it is measured for the rest;
      // a download that does not resume starts a new one.
      if (files_.failedOnFile(body_.closeFiles())) return;
      if (!settings_.allowResumeForFileDownloads && !downloadDestinationPath().empty() &&
          !files_.removeDownloadFile())
        return;
      if (!inflateTheNextTryAfresh()) return;
      askForTheRestOfThePartialDownload();
      askForTheRestOfTheHandedBody();
      HCRequestStreams::unscheduleReadStream(connection_, runLoopMode_);
      lock.unlock();
      startRequest();
      return;
    }
    failWithError(hchttp::requestTimedOutError());
    cancelLoad();
    complete_ = true;
    return;
  }
  if (connection_.stream() && postBody_.length() > 0) {
    if (uint64_t more = meter_.takeSent(connection_.stream()->requestBytesWritten())) {
      watchdog_.noteActivity(base::now());
      incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(more));
    }
  }
  if (connection_.stream()) reporting_.updateProgressIndicators(*this, complete_, cancelled_);
}

bool HCHTTPRequest::shouldTimeOut() {
  if (!connection_.stream() || !connection_.isScheduled()) return false;
  // Waiting for the main thread to take the bytes already read is no silence of the server.
  if (meter_.pausedForMain()) return false;
  return watchdog_.silentTooLong(base::now(),
                                 {postBody_.length() > 0, meter_.uploadBufferSize(), meter_.bytesSent()});
}

// ---- Cancelling

void HCHTTPRequest::cancel() {
  runOnRequestThread([this] { cancelOnRequestThread(); });
}

void HCHTTPRequest::cancelOnRequestThread() {
  std::lock_guard lock(*cancelledLock_);
  // A request whose reply asked for credentials is complete but not finished while a listener or the
  // dialog is asked: cancelling it then ends it like any running request.
  bool awaitingCredentials = authenticationNeeded_ != AuthenticationNeededNone && inProgress_ && !error();
  if (cancelled_ || (complete_ && !awaitingCredentials)) return;
  failWithError(hchttp::requestCancelledError());
  complete_ = true;
  cancelLoad();
  cancelled_ = true;
  Operation::cancel();
}

void HCHTTPRequest::clearDelegatesAndCancel() {
  listeners_.clearDelegates();
  listeners_.releaseBlocksOnMainThread();
  cancel();
}

void HCHTTPRequest::cancelLoad() {
  proxyChooser_.cancelDownload();
  destroyReadStream();
  postBody_.closeStream();
  if (downloadDestinationPath().empty()) {
    if (!complete_) body_.clearData();
  } else {
    (void)body_.closeFiles();  // the transfer is dropped: what was written does not matter here
    if (!complete_) {
      files_.removeDownloadFiles(settings_.allowResumeForFileDownloads, watchdog_.retrying());
    }
  }
  if (authenticationNeeded_ == AuthenticationNeededNone && !watchdog_.retrying()) {
    if (postBody_.madeFile()) {
      files_.removeUploadFiles();
    }
    postBody_.setMadeFile(false);
  }
}

// ---- Ending

void HCHTTPRequest::requestFinished() {
  if (error() || mainRequest_.lock()) return;
  auto keep = self();
  if (proxyChooser_.isScriptRequest()) {
    reportFinished();
  } else {
    hchttp::detail::onMain([keep] { keep->reportFinished(); });
  }
}

void HCHTTPRequest::failWithError(const base::ErrorPtr& theError) {
  complete_ = true;
  releaseAfterFailure(theError);
  if (cancelled_ || error()) return;
  if (auto cache = downloadCache();
      cache && (settings_.cachePolicy & CacheFallBackOnFailure) && cache->canUseCachedDataForRequest(*this)) {
    useDataFromCache();
    return;
  }
  reportError(theError);
}

void HCHTTPRequest::releaseAfterFailure(const base::ErrorPtr& theError) {
  if (theError->code() != HCAuthenticationErrorType && theError->code() != HCTooMuchRedirectionErrorType) {
    connection_.removeFromPool(Shared::get().pool);
    destroyReadStream();
  }
  connection_.keepAliveFrom(base::now());
  if (!watchdog_.retrying())
    files_.removeAfterFailure(settings_.allowResumeForFileDownloads,
                              authenticationNeeded_ != AuthenticationNeededNone);
}

void HCHTTPRequest::reportError(const base::ErrorPtr& theError) {
  {
    std::lock_guard fields(fieldsMu_);
    error_ = theError;
  }
  auto target = mainRequest_.lock();
  if (target) {
    std::lock_guard fields(target->fieldsMu_);
    target->error_ = theError;
  } else {
    target = self();
  }
  if (proxyChooser_.isScriptRequest()) {
    target->reportFailure();
  } else {
    hchttp::detail::onMain([target] { target->reportFailure(); });
  }
  if (inProgress_) markAsFinished();
}

void HCHTTPRequest::setErrorWithoutReport(const base::ErrorPtr& error) {
  std::lock_guard fields(fieldsMu_);
  if (!error_) error_ = error;
}

void HCHTTPRequest::failForBytesTheListenersLost() {
  runOnRequestThread([this] {
    std::lock_guard lock(*cancelledLock_);
    if (complete_ || cancelled_) return;  // its end is reported as this failure (reportFinished)
    cancelLoad();
    failWithError(listenersLostBytesError());
  });
}

void HCHTTPRequest::reportFinished() {
  if (reporting_.listenersLostBytes()) {
    // The body was read whole, but the listeners lost a part of it: not done.
    setErrorWithoutReport(listenersLostBytesError());
    return reportFailure();
  }
  if (reported_.exchange(true)) return;
  auto me = self();
  if (auto d = delegate()) settings_.didFinishSelector.send(*d, me);
  if (auto block = listeners_.block(&Blocks::completion)) block();
  if (auto q = queue()) q->requestFinished(me);
}

void HCHTTPRequest::reportFailure() {
  if (reported_.exchange(true)) return;
  auto me = self();
  if (auto d = delegate()) settings_.didFailSelector.send(*d, me);
  if (auto block = listeners_.block(&Blocks::failure)) block();
  if (auto q = queue()) q->requestFailed(me);
}
