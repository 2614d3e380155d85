/*
 * Runs one HTTP request over a ReadStream on the current run loop and reports progress to a weakly
 * held delegate, plus helpers that test origins and secret-bearing addresses. begin() signs, adds
 * cookies and opens the stream for each hop; onEvent() stores cookies, follows redirects or waits
 * on a challenge, then deliverResponse() and drain() pass head and body on. While running, the
 * connection holds itself in self_; cleanup() drops it, and methods that call out take a local
 * keep copy so a delegate that cancels cannot destroy the object mid-call. finish() reports an end
 * only while self_ is set, so one end callback at most is made. An idle timer restarts on every
 * stream event, and a separate deadline bounds the whole exchange.
 */
#include "platform/net/url_connection.h"

#include <algorithm>
#include <cstdint>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log_mask.h"
#include "platform/base/number_text.h"
#include "platform/base/runloop.h"
#include "platform/base/url.h"
#include "platform/net/cookie_store.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "platform/net/redirect.h"

namespace net {
namespace {

// Removes every entry of that name in any case, duplicates included.
void dropHeader(std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
  std::erase_if(headers, [&](const auto& h) { return base::equalsIgnoringASCIICase(h.first, name); });
}

}  // namespace

// Entries are parsed on every call; one that fails to parse is skipped.
bool originMatches(const std::vector<std::string>& origins, const base::URL& url) {
  for (const auto& entry : origins)
    if (auto origin = base::URL::parse(entry); origin && base::sameOrigin(*origin, url)) return true;
  return false;
}

// The scheme matches in any case; an https URL with an empty host does not qualify.
bool mayCarrySecret(const base::URL& url) {
  return base::equalsIgnoringASCIICase(url.scheme(), "https") && !url.host().empty();
}

// Text that does not parse as a URL gives false.
bool mayCarrySecret(std::string_view url) {
  auto parsed = base::URL::parse(url);
  return parsed && mayCarrySecret(*parsed);
}

// Only the query and fragment are examined, never the path; a field placed after ";" or "!" is
// checked just as one after "&".
bool addressCarriesSecret(std::string_view address, SecretFields fields) {
  // The one list of secret names (base::kSecretFields), as every log mask reads it.
  const base::SecretScope scope =
      fields == SecretFields::TokensAndSignInCodes ? base::SecretScope::SignIn : base::SecretScope::Address;
  auto isSecret = [&](std::string_view name) { return base::isSecretField(name, scope); };
  // Split wherever a server or a page may find a field, not only at "&": at ";", after a "?" that a
  // setting's own query put before the address's, behind a "#!" route.
  const base::AddressTail tail = base::tailOfAddress(address);
  for (const auto& part : {tail.query, tail.fragment}) {
    if (!part) continue;
    for (const auto& field : base::fieldsOf(*part, "&;?!"))
      if (isSecret(field.name)) return true;
  }
  return false;
}

// No message means the value is accepted.
std::optional<std::string> refuseClearSetting(std::string_view key, std::string_view value,
                                              std::string_view why) {
  if (mayCarrySecret(value)) return std::nullopt;
  return base::format("the setting %@ is not an https URL (%@): %@", std::string(key), std::string(value),
                      std::string(why));
}

bool isResponseTooLarge(const base::ErrorPtr& error) {
  return error && error->domain() == kNetworkErrorDomain &&
         error->code() == kURLErrorDataLengthExceedsMaximum;
}

bool URLRequest::isBoundOrigin(const base::URL& target) const {
  return originMatches(boundOrigins, target);
}

std::optional<URLRequest> URLConnection::redirectRequest(const URLRequest& request,
                                                         const HTTPMessage& response) {
  auto hop = redirectHop(request.url, request.method, response);
  if (!hop) return std::nullopt;
  return requestForHop(request, *hop);
}

// Credentials are dropped when the hop's source and target differ in origin; since next is built
// from the previous request, headers dropped on one hop stay dropped on any later hop back.
URLRequest URLConnection::requestForHop(const URLRequest& request, const RedirectHop& hop) {
  URLRequest next = request;
  next.url = hop.url;
  next.method = hop.method;
  if (hop.dropsBody) {
    next.body.clear();
    dropHeader(next.headers, "Content-Type");
  }
  if (!base::sameOrigin(request.url, next.url))
    for (const char* name : {"Authorization", "Proxy-Authorization", "Cookie"})
      dropHeader(next.headers, name);
  if (!next.isBoundOrigin(next.url)) {
    for (const auto& name : next.originBoundHeaders) dropHeader(next.headers, name);
    // The signer stays behind: whatever the load reaches from here (a hop back to a bound origin, and
    // a reload, back or forward to the page it ends on) was chosen elsewhere.
    next.signer = nullptr;
  }
  return next;
}

// Resetting connection_ makes a second answer find nothing; the lock also fails once the
// connection is gone.
void AuthenticationChallenge::continueWithoutCredential() {
  if (auto c = connection_.lock()) c->answeredChallenge();
  connection_.reset();
}

// The deadline is armed here once, before begin(), which each redirect hop calls again, so it
// spans all hops.
std::shared_ptr<URLConnection> URLConnection::start(URLRequest request,
                                                    std::weak_ptr<URLConnectionDelegate> delegate) {
  auto c = std::make_shared<URLConnection>(std::move(request), std::move(delegate));
  c->armDeadline();
  c->begin();
  return c;
}

URLConnection::URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)) {}

URLConnection::~URLConnection() {
  if (stream_) stream_->close();
  if (timer_) timer_->invalidate();
  if (deadline_) deadline_->invalidate();
}

// The first hop whose URL is outside the bound origins latches leftBoundOrigins_, so no later hop
// is signed.
void URLConnection::begin() {
  self_ = shared_from_this();
  if (request_.signer && !leftBoundOrigins_) {
    if (request_.isBoundOrigin(request_.url)) {
      request_.signer(request_.url, request_.headers);
    } else {
      leftBoundOrigins_ = true;
    }
  }
  auto message = HTTPMessage::request(request_.method, request_.url);
  for (const auto& [name, value] : request_.headers) message.setHeaderField(name, value);
  // Store cookies follow any Cookie header the request already set: "a=1" and a stored b=2 give
  // "a=1; b=2".
  if (request_.handlesCookies) {
    std::string line = message.headerField("Cookie").value_or("");
    for (const auto& c : CookieStore::shared().cookiesForURL(request_.url))
      line += (line.empty() ? "" : "; ") + c.name + "=" + c.value;
    if (!line.empty()) message.setHeaderField("Cookie", line);
  }
  // A POST sends a body even when it is empty.
  if (!request_.body.empty() || request_.method == "POST") message.setBody(request_.body);
  stream_ = ReadStream::create(message);
  bytesSentReported_ = 0;
  if (!stream_) {
    // Reported from the loop, so the caller has its connection before the delegate hears of it.
    std::weak_ptr<URLConnection> weak = weak_from_this();
    base::RunLoop::current()->perform([weak] {
      if (auto c = weak.lock()) c->finish(networkError(kURLErrorUnsupportedURL));
    });
    return;
  }
  std::weak_ptr<URLConnection> weak = weak_from_this();
  // The callback captures a weak pointer, so the stream does not keep the connection alive.
  stream_->setClient(kStreamEventHasBytesAvailable | kStreamEventErrorOccurred | kStreamEventEndEncountered |
                         kStreamEventBodyBytesSent,
                     [weak](ReadStream&, StreamEvent event) {
                       if (auto c = weak.lock()) c->onEvent(event);
                     });
  stream_->scheduleInRunLoop(base::RunLoop::current(), base::kCommonModes);
  restartTimer();
  stream_->open();
}

void URLConnection::restartTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (request_.timeoutInterval <= 0) return;
  std::weak_ptr<URLConnection> weak = weak_from_this();
  timer_ = base::Timer::create(request_.timeoutInterval, false, [weak](base::Timer&) {
    if (auto c = weak.lock()) c->finish(networkError(kURLErrorTimedOut));
  });
  base::RunLoop::current()->addTimer(timer_, base::kCommonModes);
}

void URLConnection::armDeadline() {
  if (deadline_) deadline_->invalidate();
  deadline_.reset();
  if (request_.responseDeadline <= 0) return;
  std::weak_ptr<URLConnection> weak = weak_from_this();
  deadline_ = base::Timer::create(request_.responseDeadline, false, [weak](base::Timer&) {
    if (auto c = weak.lock()) c->finish(networkError(kURLErrorTimedOut));
  });
  base::RunLoop::current()->addTimer(deadline_, base::kCommonModes);
}

void URLConnection::onEvent(unsigned event) {
  if (!stream_) return;
  // A stream error ends the connection before anything else is done with the event.
  if (event == kStreamEventErrorOccurred) return finish(stream_->error());
  restartTimer();  // bytes going out count as activity, as bytes coming in do
  if (event == kStreamEventBodyBytesSent) return reportBytesSent();
  // The end only marks endSeen_; drain() finishes once everything buffered has been read.
  if (event == kStreamEventEndEncountered) endSeen_ = true;
  if (!responseDelivered_) {
    // While a challenge waits, events only restart the timer; the body stays in the stream until
    // answeredChallenge() drains it.
    if (awaitingChallenge_) return;
    auto head = stream_->responseHeader();
    if (!head) return;
    // Cookies are stored once per hop; followRedirect() clears the flag for the next hop.
    if (request_.handlesCookies && !cookiesStored_) {
      cookiesStored_ = true;
      CookieStore::shared().setCookies(
          CookieStore::cookiesWithResponseHeaderFields(head->allHeaderFields(), request_.url));
    }
    if (request_.followsRedirects && followRedirect(head)) return;
    const int code = head->statusCode();
    const bool challenged = (code == 401 && head->headerField("WWW-Authenticate")) ||
                            (code == 407 && head->headerField("Proxy-Authenticate"));
    if (challenged) {
      awaitingChallenge_ = true;
      auto challenge = std::make_shared<AuthenticationChallenge>(weak_from_this(), head);
      if (auto d = delegate_.lock()) {
        auto keep = self_;
        d->connectionWillSendRequestForAuthenticationChallenge(*this, challenge);
      } else {
        challenge->continueWithoutCredential();
      }
      return;
    }
    deliverResponse();
  }
  drain();
}

// An empty result means no redirect; a held value that tests false carries the error to fail with.
bool URLConnection::followRedirect(const ResponsePtr& head) {
  auto hop = redirects_.next(request_.url, request_.method, *head);
  if (!hop) return false;
  auto keep = self_;
  if (!*hop) {
    finish(hop->error());
    return true;
  }
  auto next = requestForHop(request_, **hop);
  if (auto d = delegate_.lock()) {
    // A delegate that refuses gets the 30x delivered (false), unless it cancelled inside the call,
    // in which case self_ is empty and nothing more happens.
    if (!d->connectionWillSendRequest(*this, next, *head)) return !self_;  // cancelled inside: done
    if (!self_) return true;
  }
  if (stream_) stream_->close();
  stream_.reset();
  endSeen_ = false;
  cookiesStored_ = false;
  request_ = std::move(next);
  begin();
  return true;
}

// Ignored when no challenge waits or the connection has ended.
void URLConnection::answeredChallenge() {
  if (!awaitingChallenge_ || !stream_) return;
  awaitingChallenge_ = false;
  auto keep = self_;
  deliverResponse();
  drain();
}

// The delegate may cancel inside its call, so self_ is checked before the length test. With
// maxResponseBytes 1000 and Content-Length 5000 the connection fails with -1103 before drain()
// reads any body.
void URLConnection::deliverResponse() {
  responseDelivered_ = true;
  auto head = stream_->responseHeader();
  auto keep = self_;
  if (auto d = delegate_.lock()) d->connectionDidReceiveResponse(*this, *head);
  if (!self_ || !request_.maxResponseBytes) return;
  // A declared length past the cap fails before any of the body is read.
  if (auto declared = head->headerField("Content-Length");
      declared && static_cast<unsigned long long>(base::parseLeadingInteger(*declared, 0, INT64_MAX)) >
                      request_.maxResponseBytes)
    finish(networkError(kURLErrorDataLengthExceedsMaximum));
}

// requestBytesWritten() counts the whole hop, so the step is the difference: totals of 16384 then
// 40000 report steps 16384 and 23616. An event without progress is skipped.
void URLConnection::reportBytesSent() {
  const uint64_t total = stream_->requestBytesWritten();
  if (total <= bytesSentReported_) return;
  const uint64_t step = total - bytesSentReported_;
  bytesSentReported_ = total;
  if (request_.deadlineFromBodySent) armDeadline();
  auto keep = self_;
  if (auto d = delegate_.lock())
    d->connectionDidSendBodyData(*this, static_cast<int64_t>(step), static_cast<int64_t>(total),
                                 static_cast<int64_t>(request_.body.size()));
}

// Reads in pieces of up to 64 KiB until the stream has none. stream_ is tested each turn since a
// delegate call may cancel. The cap is checked before delivery: with a cap of 100, 90 bytes
// received and then a 20-byte chunk give 110 and fail without that chunk.
void URLConnection::drain() {
  auto keep = self_;
  std::string chunk;
  while (stream_) {
    long n = stream_->read(chunk, 64 * 1024);
    if (n <= 0) break;
    bytesReceived_ += static_cast<uint64_t>(n);
    if (request_.maxResponseBytes && bytesReceived_ > request_.maxResponseBytes)
      return finish(networkError(kURLErrorDataLengthExceedsMaximum));
    if (auto d = delegate_.lock()) d->connectionDidReceiveData(*this, chunk);
  }
  // Success is reported only after the end was seen and all buffered bytes were read.
  if (stream_ && endSeen_) finish(nullptr);
}

// cleanup() runs before the delegate is told, so a delegate that starts anew or cancels finds this
// connection already ended.
void URLConnection::finish(const base::ErrorPtr& error) {
  if (!self_) return;
  auto keep = self_;
  auto delegate = delegate_.lock();
  cleanup();
  if (!delegate) return;
  if (error)
    delegate->connectionDidFailWithError(*this, error);
  else
    delegate->connectionDidFinishLoading(*this);
}

// Nothing is reported; a repeated call finds everything already released.
void URLConnection::cancel() {
  auto keep = self_;
  cleanup();
}

void URLConnection::cleanup() {
  if (stream_) stream_->close();
  stream_.reset();
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (deadline_) deadline_->invalidate();
  deadline_.reset();
  awaitingChallenge_ = false;
  // self_ goes last; callers hold keep so the object lives until they return.
  self_.reset();
}

}  // namespace net
