// The request's authentication: its two challenge controllers' answers, the credentials before a
// challenge, taking a 401 or 407 reply to its controller's road, and resuming with credentials a
// listener or the dialog supplied.

#include "platform/base/format.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

// ---- This request's controllers

std::optional<HCCredentials> HCHTTPRequest::requestCredentials() const {
  return serverAuth_.credentials();
}
void HCHTTPRequest::setRequestCredentials(std::optional<HCCredentials> credentials) {
  serverAuth_.setCredentials(std::move(credentials));
}
std::optional<HCCredentials> HCHTTPRequest::proxyCredentials() const {
  return proxyAuth_.credentials();
}
void HCHTTPRequest::setProxyCredentials(std::optional<HCCredentials> credentials) {
  proxyAuth_.setCredentials(std::move(credentials));
}
std::string HCHTTPRequest::authenticationRealm() const {
  return serverAuth_.realm();
}
std::string HCHTTPRequest::proxyAuthenticationScheme() const {
  return proxyAuth_.scheme();
}
std::string HCHTTPRequest::proxyAuthenticationRealm() const {
  return proxyAuth_.realm();
}
int HCHTTPRequest::authenticationRetryCount() const {
  return serverAuth_.retryCount();
}
int HCHTTPRequest::proxyAuthenticationRetryCount() const {
  return proxyAuth_.retryCount();
}

// Answers none without checking anything else when the server controller holds no session records;
// otherwise it looks the record up by this request's authentication space and its own username and
// password.
std::optional<HCSessionCredentials> HCHTTPRequest::findSessionAuthenticationCredentials() const {
  if (!serverAuth_.hasSessionRecords()) return std::nullopt;
  return serverAuth_.findSessionRecord(serverAuth_.authSpace(*this), username(), password());
}

// True when the credentials may be sent to `here`: when there is no owner URL, no `here`, or both
// are the same origin. The owner is the URL the supplied credentials were asked for, or the
// original URL when none were supplied.
bool HCHTTPRequest::credentialsAnswerFor(const std::optional<base::URL>& here) const {
  std::optional<base::URL> owner;
  {
    // Only the owner is copied under fieldsMu_; the comparison runs after the lock is released.
    std::lock_guard lock(fieldsMu_);
    owner = suppliedCredentialsURL_ ? suppliedCredentialsURL_ : originalURL_;
  }
  return !owner || !here || hchttp::detail::sameOrigin(*owner, *here);
}

// Before a challenge: a record that carries its challenge is applied to the message (Digest answers
// the new URI, NTLM opens a handshake); a record that failed to apply goes from the store.
void HCHTTPRequest::applySessionCredentialsBeforeChallenge(bool& sentServerCredentials) {
  // Nothing is applied before the message exists or when session persistence is off.
  if (!request_ || !settings_.useSessionPersistence) return;
  auto toAuth = [](const HCCredentials& c) { return net::AuthCredentials{c.username, c.password, c.domain}; };
  // A server record is tried only while no server credentials went out. A success sets the
  // caller's flag, so later steps know this send already carries them.
  if (!sentServerCredentials) {
    if (auto record = findSessionAuthenticationCredentials(); record && record->authentication) {
      if (record->authentication->apply(*request_, toAuth(record->credentials))) {
        setAuthenticationScheme(record->authenticationScheme);
        sentServerCredentials = true;
      } else {
        // A record that could not be applied is taken out of the store so it is not tried again.
        removeAuthenticationCredentialsFromSessionStore(*record);
      }
    }
  }
  // The proxy record is looked up with empty username and password and is applied whatever the
  // server flag says.
  if (auto record = proxyAuth_.hasSessionRecords()
                        ? proxyAuth_.findSessionRecord(proxyAuth_.authSpace(*this), "", "")
                        : std::nullopt;
      record && record->authentication) {
    if (!record->authentication->apply(*request_, toAuth(record->credentials)))
      removeProxyAuthenticationCredentialsFromSessionStore(*record);
  }
}

void HCHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& user,
                                                             const std::string& password) {
  addRequestHeader("Authorization", "Basic " + base64forData(base::format("%@:%@", user, password)));
  setAuthenticationScheme(net::kAuthenticationSchemeBasic);
}

// ---- The roads

void HCHTTPRequest::attemptToApplyCredentialsAndResume() {
  // cancelledLock is recursive, so the nested call on the proxy road can take it again.
  std::lock_guard lock(*cancelledLock_);
  if (error() || cancelled_) return;
  // A challenge needs the request to go out again; a body that cannot be sent again ends the load
  // and fails the request, naming the body file.
  if (!mayGoOutAgain(HCRepeatRule::Cause::Challenged)) {
    cancelLoad();
    failWithError(hchttp::bodyCannotGoAgainError(postBodyFilePath()));
    return;
  }
  if (authenticationNeeded_ == AuthenticationNeededProxy) {
    attemptToApplyProxyCredentialsAndResume();
    return;
  }
  serverAuth_.authenticationRoad(*this);
}

void HCHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
  std::lock_guard lock(*cancelledLock_);
  if (error() || cancelled_) return;
  if (!mayGoOutAgain(HCRepeatRule::Cause::Challenged)) {
    cancelLoad();
    failWithError(hchttp::bodyCannotGoAgainError(postBodyFilePath()));
    return;
  }
  proxyAuth_.authenticationRoad(*this);
}

// ---- Resuming

void HCHTTPRequest::retryUsingSuppliedCredentials() {
  // Runs on the request's thread. The current URL becomes the place the credentials were supplied
  // for, which credentialsAnswerFor then checks against.
  runOnRequestThread([this] {
    bool haveMessage;
    {
      std::lock_guard lock(*cancelledLock_);
      haveMessage = request_.has_value();
      // fieldsMu_ is taken inside cancelledLock.
      std::lock_guard fields(fieldsMu_);
      suppliedCredentialsURL_ = url_;
    }
    // The next step runs after both locks are released. With a message (a challenge reply was
    // read) the authentication road resumes; without one the run starts over from main().
    if (haveMessage) {
      attemptToApplyCredentialsAndResume();
    } else {
      main();
    }
  });
}

void HCHTTPRequest::cancelAuthentication() {
  // Hops to the request's thread like retryUsingSuppliedCredentials, so failing never races the
  // run.
  runOnRequestThread([this] { failAuthentication(); });
}

void HCHTTPRequest::failAuthentication() {
  std::lock_guard lock(*cancelledLock_);
  // An authentication failure keeps the connection for the credentials that may follow; here none do.
  cancelLoad();
  failWithError(hchttp::authenticationError());
}
