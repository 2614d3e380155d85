// The receive path: stream events, the response head (status, cookies, persistence), body
// buffers, the end of the stream, stream errors with the one retry on a fresh connection, finishing.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/base/ascii.h"
#include "platform/base/clock.h"
#include "platform/base/dispatch.h"
#include "platform/base/error_or.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/number_text.h"
#include "platform/base/strings.h"
#include "platform/net/errors.h"
#include "platform/security/uuid.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/request/HCInputStream.h"
#include "src/Libs/HCHTTP/request/HCRequestReporting.h"
#include "src/Libs/HCHTTP/request/HCRequestStreams.h"
#include "src/Libs/HCHTTP/request/HCRequestTemporaryFiles.h"
#include "src/Libs/HCHTTP/transfer/HCPrivateFiles.h"

using hchttp::detail::parseContentLength;
using hchttp::detail::Shared;

// ---- Events

void HCHTTPRequest::handleNetworkEvent(net::StreamEvent event) {
  auto keep = self();
  {
    std::lock_guard lock(*cancelledLock_);
    if (complete_ || cancelled_) return;
    try {
      takeNetworkEvent(event);
    } catch (const std::bad_alloc&) {
      // No memory for what arrived (a chunk of the body, the bytes it inflates to): those bytes are
      // lost, so the request fails with that and never ends with a part of its body.
      failForWantOfMemory();
    }
    performThrottling();
  }
  try {
    if (downloadComplete_ && redirect_.pending()) {
      if (!redirects_.willAskListenerToConfirm(*this)) performRedirect();
    } else if (downloadComplete_ && authenticationNeeded_ != AuthenticationNeededNone) {
      attemptToApplyCredentialsAndResume();
    }
  } catch (const std::bad_alloc&) {
    // No memory to go on to the next try (to the redirect's target, with the credentials): nothing
    // is left to answer this request, so it fails with that.
    std::lock_guard lock(*cancelledLock_);
    if (!cancelled_) failForWantOfMemory();
  }
}

const base::ErrorPtr& HCHTTPRequest::outOfMemoryError() {
  static const auto& error = *new const base::ErrorPtr(hchttp::makeError(
      HCUnhandledExceptionError, "Out of memory while the reply was read", net::posixError(ENOMEM)));
  return error;
}

void HCHTTPRequest::failForWantOfMemory() noexcept {
  try {
    cancelLoad();
    failWithError(outOfMemoryError());
  } catch (const std::bad_alloc&) {
    failureOwed_ = true;
    watchdog_.resumeTimer(base::now());
  }
}

void HCHTTPRequest::tellOwedFailure() noexcept {
  failureOwed_ = false;
  try {
    if (!complete_) cancelLoad();
    complete_ = true;
    releaseAfterFailure(outOfMemoryError());
    // Told already: by another failure, or a cancel.
    if (cancelled_ || (error() && error() != outOfMemoryError())) {
      watchdog_.pauseTimer();
      return;
    }
    reportError(outOfMemoryError());
  } catch (const std::bad_alloc&) {
    failureOwed_ = true;
  }
}

void HCHTTPRequest::takeNetworkEvent(net::StreamEvent event) {
  switch (event) {
    case net::kStreamEventNone:  // reading goes on after a pause (main thread, inflation turn)
      watchdog_.noteActivity(base::now());
      [[fallthrough]];
    case net::kStreamEventHasBytesAvailable:
      handleBytesAvailable();
      if (streamEndDeferred_ && !body_.inflationPending() && !complete_) {
        streamEndDeferred_ = false;
        handleStreamComplete();
      }
      break;
    case net::kStreamEventEndEncountered:
      // The last bytes read may still be inflating: the end waits for them.
      if (body_.inflationPending()) {
        streamEndDeferred_ = true;
      } else {
        handleStreamComplete();
      }
      break;
    case net::kStreamEventErrorOccurred:
      handleStreamError();
      break;
    default:
      break;
  }
}

// ---- The response head

void HCHTTPRequest::readResponseHeaders() {
  authenticationNeeded_ = AuthenticationNeededNone;
  net::ResponsePtr message = connection_.stream() ? connection_.stream()->responseHeader() : nullptr;
  if (!message || !message->isHeaderComplete()) return;
  response_.take(*message);
  HCHeaderMap headers = response_.headers();
  int status = message->statusCode();
  if (!takeHandedBodyHead(status, headers)) return;
  if (auto cache = downloadCache(); cache && cache->canUseCachedDataForRequest(*this)) {
    // The server confirmed the stored copy (a 304): it answers, fresh again.
    cache->updateExpiryForRequest(*this, cacheUse_.secondsToCache());
    useDataFromCache();
    return;
  }
  if (status == 416 && settings_.allowResumeForFileDownloads && body_.partialSize() > 0 &&
      !downloadDestinationPath().empty() && headers_.contains("Range")) {
    // Asked for the rest of a file that is already whole: the file is the body, the error page is
    // not. Only a reply that names the file's size as the whole ("bytes */N"), of the entity the
    // file's record names, says so; any other leaves the file on disk out of the destination.
    if (body_.downloadEntity().wholeConfirmedBy(body_.partialSize(), headers)) body_.setDiscards(true);
  }
  if (status == 401) authenticationNeeded_ = AuthenticationNeededServer;
  if (status == 407) authenticationNeeded_ = AuthenticationNeededProxy;
  if (status == 401 || status == 407) (status == 401 ? serverAuth_ : proxyAuth_).takeReply(message);

  // Basic credentials sent before any challenge were accepted: later requests to this server send
  // them again from the session store.
  if (authenticationNeeded_ == AuthenticationNeededNone && authenticationScheme() == "Basic" &&
      settings_.useSessionPersistence) {
    std::string user = username(), pass = password();
    if (!user.empty() && !pass.empty()) {
      HCSessionCredentials record;
      record.credentials = HCCredentials{user, pass, ""};
      record.url = url_;
      record.authenticationScheme = "Basic";
      // After a challenge its realm is known: the record takes the place of the challenge's one.
      record.authenticationRealm = authenticationRealm();
      storeAuthenticationCredentialsInSessionStore(std::move(record));
    }
  }

  parseStringEncodingFromHeaders();

  auto cookies = response_.takeCookies(message->allHeaderFields(), *url_);
  if (settings_.useCookiePersistence) {
    net::CookieStore::shared().setCookies(cookies);
    for (const auto& c : cookies) addSessionCookie(c);
  }

  if (!redirects_.willRedirect(*this, *url_)) {
    auto main = mainRequest_.lock();
    HCHTTPRequest& receiver = main ? *main : *this;
    if (auto length = parseContentLength(headers.get("Content-Length"))) {
      unsigned long long value = *length;
      if (main && settings_.allowCompressedResponse && value == 20 && settings_.showAccurateProgress &&
          settings_.shouldResetDownloadProgress) {
        // A HEAD reply's 20 bytes are the empty gzip body's, not the real size.
        main->settings_.showAccurateProgress = false;
        main->reporting_.incrementDownloadSizeBy(*main, 1);
      } else {
        receiver.response_.setContentLength(value);
        if (settings_.showAccurateProgress && settings_.shouldResetDownloadProgress) {
          receiver.reporting_.incrementDownloadSizeBy(receiver,
                                                      static_cast<long long>(value + body_.partialSize()));
        }
      }
    } else if (settings_.showAccurateProgress && settings_.shouldResetDownloadProgress) {
      receiver.settings_.showAccurateProgress = false;
      receiver.reporting_.incrementDownloadSizeBy(receiver, 1);
    }
  }

  if (settings_.shouldAttemptPersistentConnection) {
    connection_.takeReplyHead(headers, message->version() == net::kHTTPVersion1_0);
  }

  reporting_.requestReceivedResponseHeaders(*this, headers);
}

bool HCHTTPRequest::takeHandedBodyHead(int status, const HCHeaderMap& headers) {
  HandedBody& body = handedBody_;
  if (body.resuming) {
    body.resuming = false;
    // Only the rest of the same body goes on where the listeners are: the rest of the entity the
    // first reply named (HCBodyEntity::restFrom). A server that found the body changed since answers
    // with all of it (If-Range), which is no continuation either.
    base::ErrorPtr cut = body.cut ? body.cut : net::networkError(net::kURLErrorNetworkConnectionLost);
    if (auto rest = body.entity.restFrom(body.handed, status, headers)) {
      body.entity.total = body.handed + *rest;
      continued_ = ContinuedBody{*rest, cut};
      return true;
    }
    cancelLoad();
    failWithError(cut);
    return false;
  }
  body = HandedBody{};
  if (status != 200 || response_.isCompressed() || headers_.contains("Range")) return true;
  body.entity = HCBodyEntity::ofReply(headers);
  return true;
}

void HCHTTPRequest::parseStringEncodingFromHeaders() {
  response_.takeEncoding(settings_.defaultResponseEncoding);
}

// ---- Body

// Body bytes go to the data listeners on the main thread, else to the download file, else into
// memory. A compressed body inflated on the fly is inflated in slices of kInflateSlice bytes, at most
// kInflateTurn bytes per turn of the network thread: a reply that inflates far (a large file, a gzip
// bomb) never makes one huge buffer, and between its turns the thread serves the other requests.
namespace {
constexpr size_t kInflateSlice = 256 * 1024;
constexpr size_t kInflateTurn = 1024 * 1024;
}  // namespace

void HCHTTPRequest::handleBytesAvailable() {
  if (!response_.hasHeaders()) readResponseHeaders();
  const std::shared_ptr<net::ReadStream>& stream = connection_.stream();
  if (complete_ || !stream) return;
  if (reporting_.waitingForMainThread()) return;
  if (body_.inflationPending()) {
    inflatePendingBytes();
    return;
  }
  if (!stream->hasBytesAvailable()) return;

  uint64_t length = response_.contentLength();
  size_t bufferSize = length > 262144 ? 262144 : length > 65536 ? 65536 : 16384;
  bufferSize = Shared::get().bandwidth.readBufferSize(bufferSize);

  // The buffer is a reused one; the stream may hand its own over instead of copying into it.
  std::string buffer = meter_.takeBufferToOverwrite();
  long n = stream->read(buffer, bufferSize);
  if (n <= 0) {
    meter_.giveBack(std::move(buffer));
    if (n < 0) handleStreamError();
    return;
  }

  meter_.addRead(static_cast<uint64_t>(n));
  watchdog_.noteActivity(base::now());
  incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(n));
  if (auto misfit = ContinuedBody::misfit(continued_, meter_.bytesRead(), false)) {
    // More than the rest of the body the listeners or the file have: none of it goes on.
    meter_.giveBack(std::move(buffer));
    cancelLoad();
    failWithError(misfit);
    return;
  }

  if ((redirect_.pending() && settings_.shouldRedirect && settings_.allowResumeForFileDownloads) ||
      body_.discards()) {
    meter_.giveBack(std::move(buffer));
    return;
  }

  const bool toListeners = listeners_.hearsData(settings_.didReceiveDataSelector);
  if (!toListeners && !downloadDestinationPath().empty() && !replyEndsTheRequest()) {
    // A redirection's or a challenge's page is neither the download nor the rest of its partial file.
    meter_.giveBack(std::move(buffer));
    return;
  }
  if (isResponseCompressed() && !settings_.shouldWaitToInflateCompressedResponses) {
    // Inflated into memory, a reply is bounded; into a file, the disk is the bound.
    // Held in memory by default no further than the bytes received so far allow.
    if (!body_.inflating()) {
      if (body_.toFile()) {
        body_.startInflating(0, false);
      } else {
        body_.startInflating(settings_.maxInflatedResponseSize.value_or(HCDefaultMaxInflatedResponseSize),
                             !settings_.maxInflatedResponseSize);
      }
    }
    // A download keeps the bytes as they came too; the listeners hear only the inflated ones.
    if (!toListeners && !downloadDestinationPath().empty() && !writeDownloadBytes(buffer)) {
      meter_.giveBack(std::move(buffer));
      return;
    }
    body_.holdCompressed(std::move(buffer));
    inflatePendingBytes();
    return;
  }

  if (toListeners) {
    reporting_.passOnReceivedData(*this, std::move(buffer), handedBody_.handed, connection_.loop(),
                                  runLoopMode_);
    return;
  }
  if (!downloadDestinationPath().empty()) {
    (void)writeDownloadBytes(buffer);
  } else {
    body_.appendData(std::move(buffer), length);
  }
  meter_.giveBack(std::move(buffer));
}

bool HCHTTPRequest::replyEndsTheRequest() const {
  return !redirect_.pending() && authenticationNeeded_ == AuthenticationNeededNone;
}

void HCHTTPRequest::inflatePendingBytes() {
  const bool toListeners = listeners_.hearsData(settings_.didReceiveDataSelector);
  const bool toFile = !toListeners && !downloadDestinationPath().empty();
  size_t made = 0;
  while (body_.inflationPending()) {
    if (made >= kInflateTurn) {
      // The rest on a later turn, after whatever else waits on this thread.
      continueReadingLater();
      return;
    }
    if (toListeners && reporting_.waitingForMainThread()) return;  // the main thread's catching up resumes it
    std::string slice = meter_.takeBufferToOverwrite();
    base::ErrorPtr e;
    long taken = body_.inflateSlice(kInflateSlice, slice, &e);
    if (taken < 0) {
      meter_.giveBack(std::move(slice));
      dropPendingCompressed();
      failWithError(e);
      return;
    }
    if (!body_.inflationPending()) dropPendingCompressed();
    made += slice.size();
    if (slice.empty()) {
      meter_.giveBack(std::move(slice));
      continue;
    }
    if (toListeners) {
      reporting_.passOnReceivedData(*this, std::move(slice), handedBody_.handed, connection_.loop(),
                                    runLoopMode_);
      continue;
    }
    if (toFile) {
      bool written = writeInflatedBytes(slice);
      meter_.giveBack(std::move(slice));
      if (!written) {
        dropPendingCompressed();
        return;
      }
      continue;
    }
    body_.appendData(slice);
    meter_.giveBack(std::move(slice));
  }
  // The stream signalled its next bytes while these were inflating and does not signal again until
  // they are read: they are read on the next turn.
  if (!complete_ && connection_.stream() && connection_.stream()->hasBytesAvailable()) continueReadingLater();
}

void HCHTTPRequest::continueReadingLater() {
  auto me = self();
  connection_.loop()->perform([me] { me->handleNetworkEvent(net::kStreamEventNone); }, runLoopMode_);
}

void HCHTTPRequest::dropPendingCompressed() {
  meter_.giveBack(body_.dropHeld());
}

bool HCHTTPRequest::writeDownloadBytes(std::string_view data) {
  if (body_.downloadOpen()) return !files_.failedOnFile(body_.writeDownload(data, false));
  // The first bytes of this run's reply: what they are decides whether they continue the file on disk.
  const HCHeaderMap headers = response_.headers();
  const int status = response_.statusCode();
  bool resume = false;
  if (settings_.allowResumeForFileDownloads && headers_.contains("Range") && body_.partialSize() > 0) {
    // Only the rest of the entity the file on disk holds continues it: a 206 from where the file ends
    // to the body's end, as long as that rest, naming nothing else of itself than the file's record
    // (coding, entity tag, date, total). Any other 206 fails the request; any other answer is the
    // whole body (or not the body asked for) and starts the file again.
    uint64_t partial = body_.partialSize();
    if (status == 206) {
      const HCBodyEntity& had = body_.downloadEntity();
      base::ErrorPtr notTheRest = hchttp::makeError(
          HCConnectionFailureErrorType, base::format("The server answered a range other than bytes=%llu-",
                                                     static_cast<unsigned long long>(partial)));
      auto rest = had.restFrom(partial, 206, headers);
      if (!rest && hchttp::detail::restOfBodyLength(206, headers.get("Content-Range"),
                                                    headers.get("Content-Length"), partial, std::nullopt)) {
        // The rest of another entity or representation: the file cannot be continued from this
        // server as it answers now, so it goes, and the next request starts it again.
        std::string coding = hchttp::detail::contentCoding(headers.get("Content-Encoding"));
        base::ErrorPtr other =
            coding != had.coding
                ? hchttp::makeError(HCConnectionFailureErrorType,
                                    base::format("The server answered bytes=%llu- in another content coding "
                                                 "(%@) than the file's (%@)",
                                                 static_cast<unsigned long long>(partial),
                                                 coding.empty() ? "identity" : coding,
                                                 had.coding.empty() ? "identity" : had.coding))
                : hchttp::makeError(
                      HCConnectionFailureErrorType,
                      base::format("The server answered bytes=%llu- of another entity than the file's",
                                   static_cast<unsigned long long>(partial)));
        cancelLoad();
        (void)files_.removeDownloadFile();
        failWithError(other);
        return false;
      }
      if (!rest) {
        cancelLoad();
        failWithError(notTheRest);
        return false;
      }
      resume = true;
      continued_ = ContinuedBody{*rest, notTheRest};
      if (auto misfit = ContinuedBody::misfit(continued_, meter_.bytesRead(), false)) {
        cancelLoad();
        failWithError(misfit);
        return false;
      }
    } else {
      reporting_.incrementDownloadSizeBy(*this, -static_cast<long long>(partial));
      body_.setPartialSize(0);
    }
  }
  // Only a whole reply's bytes are recorded as what the file holds: the rest of any other is not
  // asked for again.
  return !files_.failedOnFile(body_.writeDownload(data, resume, HCBodyEntity::ofReply(headers),
                                                  settings_.allowResumeForFileDownloads && status == 200));
}

bool HCHTTPRequest::writeInflatedBytes(std::string_view data) {
  return !files_.failedOnFile(body_.writeInflated(data));
}

// ---- End and errors

void HCHTTPRequest::handleStreamComplete() {
  // Held back, not dropped: a failure that finds no memory to be told is told by it later.
  watchdog_.pauseTimer();
  downloadComplete_ = true;
  if (!response_.hasHeaders()) {
    const bool failedBefore = error() != nullptr;
    readResponseHeaders();
    if (!failedBefore && error()) return;  // not the rest of the body the listeners have
  }
  {
    std::lock_guard progress(Shared::get().progressLock);
    if (connection_.stream()) {
      meter_.takeSent(connection_.stream()->requestBytesWritten());
    } else {
      meter_.markSentReported();
    }
    complete_ = true;
    if (response_.contentLength() == 0) response_.setContentLength(meter_.bytesRead());
    reporting_.updateProgressIndicators(*this, complete_, cancelled_);
    postBody_.closeStream();
  }
  base::ErrorPtr fileError;
  // A body inflated on the fly must reach the end of its gzip stream: a cut one is no whole reply.
  if (body_.inflating() && !body_.inflatedStreamEnded() && !redirect_.pending() && !body_.discards()) {
    fileError = HCDataDecompressor::truncatedStreamError();
  }
  // A reply that continues a body (to its end, without a length to hold it to) brought the rest.
  if (auto misfit = ContinuedBody::misfit(continued_, meter_.bytesRead(), true); misfit && !fileError)
    fileError = misfit;
  body_.stopInflating();
  dropPendingCompressed();
  meter_.dropSpares();
  streamEndDeferred_ = false;
  bool authPending = authenticationNeeded_ != AuthenticationNeededNone;
  // The body file goes with the request's end, not before a redirect that sends it again.
  if (postBody_.madeFile() && !authPending && !redirect_.pending()) {
    files_.removeUploadFiles();
  }

  // The connection is done with: it serves the next request while this one's body is put in place.
  {
    HCConnectionPool& pool = Shared::get().pool;
    std::lock_guard connections(pool.lock());
    if (!connection_.canBeReused()) HCRequestStreams::unscheduleReadStream(connection_, runLoopMode_);
    connection_.release(pool, base::now());
  }
  if (!authPending) destroyReadStream();

  std::string destination = downloadDestinationPath();
  if (!destination.empty()) {
    // A reply without a byte of body ends as its body too: an empty file takes the destination's
    // place (and a partial file's). Not so for a reply that is not the download's (one redirected or
    // waiting for credentials, a body the listeners take), nor where there is no body to have: a HEAD,
    // or a 304 that confirms the file the caller has.
    const bool emptyBody = !fileError && !body_.downloadOpen() && !body_.discards() &&
                           replyEndsTheRequest() && !listeners_.hearsData(settings_.didReceiveDataSelector) &&
                           response_.statusCode() != 304 && requestMethod() != "HEAD";
    if (emptyBody && !writeDownloadBytes("")) return;
    const bool hasBody = body_.hasBodyForDestination(replyEndsTheRequest());
    if (auto closeError = body_.closeFiles(); closeError && !fileError) fileError = closeError;
    std::string temporary = temporaryFileDownloadPath();
    if (fileError) {
      // Nothing half-written reaches the destination; a resumable download keeps what it has.
      files_.removeDownloadFiles(settings_.allowResumeForFileDownloads);
    } else if (hasBody && !temporary.empty()) {
      if (isResponseCompressed() && !body_.discards() && !emptyBody) {
        if (settings_.shouldWaitToInflateCompressedResponses) {
          if (!isSynchronous_) {
            // A large body takes a while to inflate: a worker does it, so the network thread goes on
            // serving the other requests; the request finishes on its own thread afterwards.
            // The way back is made before the worker starts: a worker that runs out of memory
            // still hands the request back, and it fails with that.
            struct Inflated {
              base::ErrorPtr error;
              bool outOfMemory = false;
            };
            auto keep = self();
            auto inflated = std::make_shared<Inflated>();
            auto back = std::make_shared<RequestThreadHop>(prepareOnRequestThread([keep, inflated] {
              std::lock_guard lock(*keep->cancelledLock_);
              keep->files_.removeDownloadFile();
              // Outside the network events' guard: what runs out of memory here (storing the reply in
              // the cache) fails the request as it would there, rather than leave it never ended.
              try {
                if (inflated->outOfMemory) throw std::bad_alloc();
                keep->finishStreamComplete(std::move(inflated->error));
              } catch (const std::bad_alloc&) {
                keep->failForWantOfMemory();
              }
            }));
            base::dispatchGlobal([keep, inflated, back, temporary, destination] {
              try {
                inflated->error = keep->inflateIntoDestination(temporary, destination);
              } catch (const std::bad_alloc&) {
                inflated->outOfMemory = true;
              }
              back->run();
            });
            return;
          }
          fileError = inflateIntoDestination(temporary, destination);
        } else {
          fileError = body_.moveInflatedIntoPlace();
        }
        files_.removeDownloadFile();
      } else {
        fileError = body_.moveDownloadIntoPlace(settings_.allowResumeForFileDownloads);
      }
    }
  } else if (!fileError && isResponseCompressed() && settings_.shouldWaitToInflateCompressedResponses &&
             !settings_.maxInflatedResponseSize && !body_.discards() && replyEndsTheRequest()) {
    // A body kept compressed in memory is read inflated (responseData()): one that inflates further
    // than the bytes received allow fails the request now, not its reader later.
    const std::string raw = rawResponseData();
    fileError = HCDataDecompressor::checkInflatedSize(raw, base::inflatedBytesAllowed(raw.size()));
  }

  finishStreamComplete(std::move(fileError));
}

base::ErrorPtr HCHTTPRequest::inflateDownloadedFile(const std::string& source,
                                                    const std::string& destination) {
  base::ErrorPtr error;
  HCDataDecompressor::uncompressDataFromFile(source, destination, &error);
  return error;
}

base::ErrorPtr HCHTTPRequest::inflateIntoDestination(const std::string& temporary,
                                                     const std::string& destination) {
  return HCResponseBodySink::inflateIntoDestination(
      temporary, destination,
      [this](const std::string& from, const std::string& to) { return inflateDownloadedFile(from, to); });
}

void HCHTTPRequest::finishStreamComplete(base::ErrorPtr fileError) {
  bool authPending = authenticationNeeded_ != AuthenticationNeededNone;
  if (auto cache = cacheUse_.cacheToStore(
          {settings_.cachePolicy, fileError != nullptr, redirect_.pending(), authPending})) {
    cache->storeResponseForRequest(*this, cacheUse_.secondsToCache());
  }

  if (!redirect_.pending() && !authPending && !cacheUse_.usedCachedResponse()) {
    if (fileError) {
      failWithError(fileError);
    } else {
      requestFinished();
    }
    markAsFinished();
  } else if (authPending && requestLoop_) {
    requestLoop_->stop();
  }
}

void HCHTTPRequest::handleStreamError() {
  base::ErrorPtr streamError = connection_.stream() ? connection_.stream()->error() : nullptr;
  if (!streamError) streamError = net::networkError(net::kURLErrorNetworkConnectionLost);
  if (error()) {
    cancelLoad();
    checkRequestStatus();
    return;
  }
  const std::string& domain = streamError->domain();
  long code = streamError->code();
  bool dropped = (domain == base::kPOSIXErrorDomain &&
                  (code == net::kPOSIXNotConnected || code == net::kPOSIXBrokenPipe)) ||
                 (domain == net::kNetworkErrorDomain && code == net::kURLErrorNetworkConnectionLost);
  if (dropped && retryUsingNewConnection()) return;
  // A head that arrived whole before the failure (with no body bytes to bring it) still shows.
  if (!response_.hasHeaders()) readResponseHeaders();

  if (domain == net::kNetworkErrorDomain && code == net::kURLErrorRequestBodyStreamExhausted) {
    // The body file grew, shrank or could not be read while it went out: the server never had the
    // body that was declared, whatever it answers.
    std::string bodyFile = postBody_.filePath();
    cancelLoad();
    failWithError(hchttp::makeError(
        HCFileManagementError,
        bodyFile.empty() ? std::string("The request body changed while it was sent")
                         : base::format("The file at path '%@' changed while it was sent", bodyFile),
        streamError));
    checkRequestStatus();
    return;
  }

  std::string description = "A connection failure occurred";
  // A certificate for another name is as much a TLS problem as a bad chain.
  if (domain == net::kOSStatusErrorDomain &&
      ((code >= -9818 && code <= -9800) || code == net::kSSLHostNameMismatch)) {
    description = base::format(
        "%@: SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to "
        "wrong date)",
        "A connection failure occurred");
  }
  cancelLoad();
  failWithError(hchttp::makeError(HCConnectionFailureErrorType, description, streamError));
  checkRequestStatus();
}

bool HCHTTPRequest::retryUsingNewConnection() {
  return goOutAgainOnNewConnection(HCRepeatRule::Cause::ConnectionDropped);
}

bool HCHTTPRequest::goOutAgainOnNewConnection(HCRepeatRule::Cause cause) {
  // A request whose answer never came goes again only where that cannot repeat what it did; any
  // other fails with what cut it.
  if (!mayGoOutAgain(cause)) return false;
  base::ErrorPtr streamError = connection_.stream() ? connection_.stream()->error() : nullptr;
  if (!streamError) streamError = net::networkError(net::kURLErrorNetworkConnectionLost);
  if (!mayRetryWithoutRepeating(
          hchttp::makeError(HCConnectionFailureErrorType, "A connection failure occurred", streamError)))
    return false;
  if (!watchdog_.beginConnectionRetry()) return false;
  cancelLoad();
  watchdog_.endConnectionRetry();
  connection_.removeFromPool(Shared::get().pool);
  connection_.forgetRecord();
  if (!inflateTheNextTryAfresh()) return true;
  askForTheRestOfThePartialDownload();
  askForTheRestOfTheHandedBody();
  startRequest();
  return true;
}

bool HCHTTPRequest::inflateTheNextTryAfresh() {
  if (!body_.inflating()) return true;
  body_.stopInflating();
  dropPendingCompressed();
  streamEndDeferred_ = false;
  // The download file holds the try before's compressed bytes: the rest of that stream could not be
  // inflated on its own, so a download that may resume takes the whole stream again.
  if (!settings_.allowResumeForFileDownloads || downloadDestinationPath().empty()) return true;
  return files_.removeDownloadFile();
}

bool HCHTTPRequest::mayRetryWithoutRepeating(base::ErrorPtr cut) {
  if (handedBody_.handed == 0) return true;
  if (!handedBody_.entity.resumable()) return false;
  handedBody_.cut = std::move(cut);
  return true;
}

void HCHTTPRequest::markAsFinished() {
  auto keep = self();
  request_.reset();
  inProgress_ = false;
  watchdog_.setTimer(nullptr);
  if (requestLoop_) requestLoop_->stop();
  if (isMultitaskingSupported() && settings_.shouldContinueWhenAppEntersBackground)
    HCRequestStreams::endBackgroundTask(self(), backgroundTask_);
  Operation::finish();
}

void HCHTTPRequest::destroyReadStream() {
  // A reusable connection stays open: the pool's record keeps its stream until the next request on
  // it has opened its own.
  connection_.closeStream(runLoopMode_, Shared::get().activity);
}

// ---- Answers from the cache

void HCHTTPRequest::useDataFromCache() {
  auto main = mainRequest_.lock();
  HCHTTPRequest& target = main ? *main : *this;
  auto cache = downloadCache();
  auto u = url();
  if (cache && u) {
    auto headers = cache->cachedResponseHeadersForURL(*u);
    // A body kept in memory is read at once (reading it finds it); a download takes its path.
    std::optional<std::string> body, dataPath;
    if (headers) {
      if (target.downloadDestinationPath().empty()) {
        body = cache->cachedResponseDataForURL(*u);
      } else {
        dataPath = cache->pathToCachedResponseDataForURL(*u);
      }
    }
    if (body || dataPath) {
      auto status = parseContentLength(headers->get(HCCachedResponseStatusCodeHeader));
      target.response_.setStatusCode(static_cast<int>(status.value_or(200)));
      target.cacheUse_.setUsedCachedResponse(true);
      target.setResponseHeaders(*headers);
      if (body) {
        target.setRawResponseData(std::move(*body));
      } else {
        target.setDownloadDestinationPath(*dataPath);
      }
      auto length = parseContentLength(headers->get("Content-Length")).value_or(0);
      target.response_.setContentLength(length);
      target.meter_.setRead(length);
      target.parseStringEncodingFromHeaders();
      target.response_.takeCookies(headers->fields(), *u);
      // A stored redirect is followed like a loaded one, by a run on the request's thread (the
      // network thread for a request answered where it started).
      if (target.redirects_.willRedirect(target, *target.url_)) {
        if (target.cacheUse_.answeringWhereStarted()) {
          target.runOnRequestThread([&target] { target.performRedirect(); });
        } else {
          target.performRedirect();
        }
        return;
      }
    }
  }
  target.complete_ = true;
  target.downloadComplete_ = true;
  if (target.redirect_.count() == 0) {
    std::lock_guard fields(target.fieldsMu_);
    target.originalURL_ = target.url_;
  }
  target.reporting_.updateProgressIndicators(target, target.complete_, target.cancelled_);
  target.requestFinished();
  target.markAsFinished();
  if (main) markAsFinished();
}
