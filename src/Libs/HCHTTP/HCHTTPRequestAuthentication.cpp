// Answering 401 and 407 replies: the server and proxy roads over their challenge controllers, and
// asking a listener or the dialog for credentials.

#include "platform/base/base64.h"
#include "platform/base/format.h"
#include "src/Libs/HCHTTP/HCAuthenticationDialog.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/HCHTTPRequestShared.h"

using hchttp::detail::Shared;

namespace {
// These select which of the two credential stores in HCHTTPAuthController each call works on:
// server or proxy.
constexpr auto kServer = HCHTTPAuthController::Target::Server;
constexpr auto kProxy = HCHTTPAuthController::Target::Proxy;
}  // namespace

// ---- Permanent store

void HCHTTPProcessWide::saveCredentials(const HCCredentials& credentials, const std::string& host, int port,
                                        const std::string& protocol, const std::string& realm) {
  HCHTTPAuthController::saveCredentials(kServer, credentials, host, port, protocol, realm);
}

void HCHTTPProcessWide::saveCredentialsForProxy(const HCCredentials& credentials, const std::string& host,
                                                int port, const std::string& realm) {
  // Proxy credentials are saved with an empty protocol.
  HCHTTPAuthController::saveCredentials(kProxy, credentials, host, port, "", realm);
}

std::optional<HCCredentials> HCHTTPProcessWide::savedCredentialsForHost(const std::string& host, int port,
                                                                        const std::string& protocol,
                                                                        const std::string& realm) {
  return HCHTTPAuthController::savedCredentials(kServer, host, port, protocol, realm);
}

std::optional<HCCredentials> HCHTTPProcessWide::savedCredentialsForProxy(const std::string& host, int port,
                                                                         const std::string& protocol,
                                                                         const std::string& realm) {
  return HCHTTPAuthController::savedCredentials(kProxy, host, port, protocol, realm);
}

void HCHTTPProcessWide::removeCredentialsForHost(const std::string& host, int port,
                                                 const std::string& protocol, const std::string& realm) {
  HCHTTPAuthController::removeCredentials(kServer, host, port, protocol, realm);
}

void HCHTTPProcessWide::removeCredentialsForProxy(const std::string& host, int port,
                                                  const std::string& realm) {
  HCHTTPAuthController::removeCredentials(kProxy, host, port, "", realm);
}

// Plain Base64 of the raw bytes; the Basic header below feeds it "user:password".
std::string HCHTTPProcessWide::base64forData(std::string_view data) {
  return base::base64Encode(data);
}

// ---- Session stores

std::vector<HCSessionCredentials> HCHTTPProcessWide::sessionCredentialsStore() {
  // The result is a vector returned by value, which the caller owns.
  return HCHTTPAuthController::sessionStore(kServer);
}

std::vector<HCSessionCredentials> HCHTTPProcessWide::sessionProxyCredentialsStore() {
  return HCHTTPAuthController::sessionStore(kProxy);
}

void HCHTTPProcessWide::storeAuthenticationCredentialsInSessionStore(HCSessionCredentials record) {
  HCHTTPAuthController::storeSessionRecord(kServer, std::move(record));
}

void HCHTTPProcessWide::storeProxyAuthenticationCredentialsInSessionStore(HCSessionCredentials record) {
  HCHTTPAuthController::storeSessionRecord(kProxy, std::move(record));
}

void HCHTTPProcessWide::removeAuthenticationCredentialsFromSessionStore(const HCSessionCredentials& record) {
  HCHTTPAuthController::removeSessionRecord(kServer, record);
}

void HCHTTPProcessWide::removeProxyAuthenticationCredentialsFromSessionStore(
    const HCSessionCredentials& record) {
  HCHTTPAuthController::removeSessionRecord(kProxy, record);
}

// ---- This request's controllers

std::optional<HCCredentials> HCHTTPRequest::requestCredentials() const {
  // These accessors read or set state kept in the two challenge controllers. The server scheme
  // alone lives on the request itself and is set by setAuthenticationScheme.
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

// The proxy host and port are filled in even for a server space. Only the scheme depends on the
// proxy flag.
HCAuthSpace HCHTTPRequest::authSpace(bool proxy) const {
  HCAuthSpace space;
  space.url = url();
  space.proxyHost = proxyHost();
  space.proxyPort = settings_.proxyPort;
  space.scheme = proxy ? proxyAuth_.scheme() : authenticationScheme();
  return space;
}

std::optional<HCSessionCredentials> HCHTTPRequest::findSessionAuthenticationCredentials() const {
  // Session records are matched on the space together with the request's own username and
  // password.
  return serverAuth_.findSessionRecord(authSpace(false), username(), password());
}

// Candidates are collected in this order. For a proxy: the main request's proxy credentials, then
// this request's, then, when the proxy scheme is NTLM, the server username and password; the
// domain is proxyDomain, with domain() as fallback. For a server: credentials in the URL, then the
// main request's, then this request's. mainRequest_ is a weak pointer, so a main request that has
// gone adds nothing.
HCCredentialCandidates HCHTTPRequest::credentialCandidates(bool proxy) const {
  HCCredentialCandidates c;
  auto main = mainRequest_.lock();
  if (proxy) {
    if (main) c.offered.push_back({main->proxyUsername(), main->proxyPassword(), ""});
    c.offered.push_back({proxyUsername(), proxyPassword(), ""});
    if (proxyAuth_.scheme() == net::kAuthenticationSchemeNTLM)
      c.offered.push_back({username(), password(), ""});
    c.domain = proxyDomain();
    c.fallbackDomain = domain();
    return c;
  }
  const auto here = url();
  if (here && here->user() && here->password()) c.offered.push_back({*here->user(), *here->password(), ""});
  // After a redirect to another origin only the stores and the listeners answer.
  if (main && main->credentialsAnswerFor(here)) c.offered.push_back({main->username(), main->password(), ""});
  if (credentialsAnswerFor(here)) c.offered.push_back({username(), password(), ""});
  c.domain = domain();
  return c;
}

bool HCHTTPRequest::credentialsAnswerFor(const std::optional<base::URL>& here) const {
  std::optional<base::URL> owner;
  {
    std::lock_guard lock(fieldsMu_);
    // The owner is the URL for which credentials were last supplied through
    // retryUsingSuppliedCredentials, else the original URL. It is copied under fieldsMu_.
    owner = suppliedCredentialsURL_ ? suppliedCredentialsURL_ : originalURL_;
  }
  // If either URL is unknown, the credentials are offered.
  return !owner || !here || hchttp::detail::sameOrigin(*owner, *here);
}

// Before a challenge: a record that carries its challenge is applied to the message (Digest answers
// the new URI, NTLM opens a handshake); a record that failed to apply goes from the store.
void HCHTTPRequest::applySessionCredentialsBeforeChallenge(bool& sentServerCredentials) {
  // Works only on a message that has been built, and only with session persistence on. The server
  // record is skipped when credentials were already sent; the proxy record is always tried.
  if (!request_ || !settings_.useSessionPersistence) return;
  auto toAuth = [](const HCCredentials& c) { return net::AuthCredentials{c.username, c.password, c.domain}; };
  if (!sentServerCredentials) {
    if (auto record = findSessionAuthenticationCredentials(); record && record->authentication) {
      if (record->authentication->apply(*request_, toAuth(record->credentials))) {
        // A server record that applies sets the scheme and reports through sentServerCredentials
        // that credentials went out. The proxy branch reports nothing back.
        setAuthenticationScheme(record->authenticationScheme);
        sentServerCredentials = true;
      } else {
        removeAuthenticationCredentialsFromSessionStore(*record);
      }
    }
  }
  if (auto record = proxyAuth_.findSessionRecord(authSpace(true), "", ""); record && record->authentication) {
    if (!record->authentication->apply(*request_, toAuth(record->credentials)))
      removeProxyAuthenticationCredentialsFromSessionStore(*record);
  }
}

void HCHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& user,
                                                             const std::string& password) {
  // Example: user "u" with password "p" gives "Authorization: Basic dTpw".
  addRequestHeader("Authorization", "Basic " + base64forData(base::format("%@:%@", user, password)));
  setAuthenticationScheme(net::kAuthenticationSchemeBasic);
}

// ---- The roads

void HCHTTPRequest::attemptToApplyCredentialsAndResume() {
  // attemptToApplyProxyCredentialsAndResume takes the same lock again on this thread, so
  // cancelledLock_ must allow re-entry.
  std::lock_guard lock(*cancelledLock_);
  if (error() || cancelled_) return;
  if (authenticationNeeded_ == AuthenticationNeededProxy) {
    attemptToApplyProxyCredentialsAndResume();
    return;
  }
  authenticationRoad(false);
}

void HCHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
  std::lock_guard lock(*cancelledLock_);
  if (error() || cancelled_) return;
  authenticationRoad(true);
}

void HCHTTPRequest::authenticationRoad(bool proxy) {
  HCHTTPAuthController& auth = proxy ? proxyAuth_ : serverAuth_;
  // With no challenge to work from in the reply headers, the load is cancelled and the request
  // fails.
  if (!auth.prepareChallenge()) {
    cancelLoad();
    failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType,
                                    "Failed to get authentication object from response headers"));
    return;
  }
  // Records the server scheme from the challenge, so that authSpace and the session lookups below
  // see it.
  if (!proxy) setAuthenticationScheme(auth.challenge()->method());
  auto session = [&] { return auth.findSessionRecord(authSpace(proxy), username(), password()); };
  auto apply = [&](const HCCredentials& c) {
    return auth.apply(request_ ? &*request_ : nullptr, c, authSpace(proxy), settings_.useKeychainPersistence,
                      settings_.useSessionPersistence);
  };
  // The listener is asked first. The dialog is tried only when no listener will be asked.
  auto ask = [&] { return willAskDelegateFor(proxy) || showAuthenticationDialogFor(proxy); };
  const char* applyFailure =
      proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request";
  Shared& s = Shared::get();

  bool valid = false;
  // When the controller reports the challenge as not valid, the challenge is dropped. Only a
  // refusal then gets another round; any other case ends in the authentication error below.
  if (bool refused = auth.refused(valid); !valid) {
    auth.dropChallenge();
    if (refused) {
      // delegateAuthenticationLock comes from Shared::get() and is shared across requests. Store
      // lookups and asking therefore run one request at a time.
      std::unique_lock lock(s.delegateAuthenticationLock);
      // The refused credentials leave the session store before anyone is asked again.
      auth.forgetRefused(authSpace(proxy));
      // Checked again after taking the lock, since the request may have been cancelled or failed
      // while it waited.
      if (error() || cancelled_) return;
      // Asked again, the challenge starts over from the reply.
      auth.restartFromLastReply();
      if (settings_.useSessionPersistence && auth.challenge()) {
        if (auto record = session(); record && apply(record->credentials)) {
          // The lock is released before the request starts again, so other requests waiting on it
          // can go on.
          lock.unlock();
          cancelLoad();
          startRequest();
          return;
        }
      }
      watchdog_.forgetActivity();
      if (auth.challenge()) {
        // While the listener or the dialog decides, the request holds no stream: whether it comes
        // back with credentials (the message goes out again on a new run) or gives up, nothing is
        // left scheduled.
        cancelLoad();
        // When a listener or the dialog was asked, the request waits for
        // retryUsingSuppliedCredentials or cancelAuthentication.
        if (ask()) return;
      }
    }
    // Reached when the challenge was not a refusal, when no challenge is left after the restart,
    // or when nobody could be asked.
    cancelLoad();
    failWithError(hchttp::authenticationError());
    return;
  }

  cancelLoad();
  if (auto sent = auth.credentials()) {
    // A second challenge after credentials went out (Digest with a stale nonce, NTLM's server
    // challenge). NTLM gives up on its third round.
    bool ntlm = auth.challenge()->method() == net::kAuthenticationSchemeNTLM;
    int count = auth.retryCount();
    // Example: NTLM at retry counts 0 and 1 reapplies and sends again; at 2 it fails with the
    // authentication error; above 2, or when applying fails, it fails with the internal error.
    // Other schemes reapply at any count.
    if ((!ntlm || count < 2) && apply(*sent)) {
      startRequest();
    } else if (ntlm && count == 2) {
      failWithError(hchttp::authenticationError());
    } else {
      failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType, applyFailure));
    }
    return;
  }

  // A challenge that needs no username and password goes out again without looking for
  // credentials.
  if (!auth.challenge()->requiresUserNameAndPassword()) {
    startRequest();
    return;
  }
  std::unique_lock lock(s.delegateAuthenticationLock);
  if (error() || cancelled_) return;
  if (settings_.useSessionPersistence) {
    // Session persistence is tried first, then the offered candidates and, if keychain persistence
    // is on, the keychain, and only then a listener or the dialog.
    if (auto record = session(); record && apply(record->credentials)) {
      lock.unlock();
      startRequest();
      return;
    }
  }
  if (auto found =
          auth.find(credentialCandidates(proxy), authSpace(proxy), settings_.useKeychainPersistence)) {
    bool applied = apply(*found);
    lock.unlock();
    if (applied) {
      startRequest();
    } else {
      // Credentials that were found but could not be applied fail the request with the internal
      // error, not the authentication error.
      failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType, applyFailure));
    }
    return;
  }
  if (ask()) return;
  lock.unlock();
  failWithError(hchttp::authenticationError());
}

// ---- Asking

namespace {
// Who is asked for credentials: the request's delegate, else the queue running it.
std::shared_ptr<HCHTTPRequestDelegate> listenerOf(const HCHTTPRequest& r) {
  // Who is asked for credentials: the request's delegate if it has one, else the queue running the
  // request.
  auto d = r.delegate();
  return d ? d : r.queue();
}
}  // namespace

bool HCHTTPRequest::willAskDelegateFor(bool proxy) {
  // A synchronous request is never handed to a listener.
  if (isSynchronous_) return false;
  auto target = listenerOf(*this);
  // A listener is asked when the target answers the authentication protocol, or when a block is
  // set for this kind of challenge.
  if (!HCHTTPRequestAuthenticationDelegate::answering(target.get()) &&
      !listeners_.hasBlock(proxy ? &Blocks::proxyAuthenticationNeeded : &Blocks::authenticationNeeded))
    return false;
  // self() keeps the request alive until the main thread runs the call.
  auto keep = self();
  hchttp::detail::onMain([keep, proxy] { keep->askDelegateFor(proxy); });
  return true;
}

void HCHTTPRequest::askDelegateFor(bool proxy) {
  auto target = listenerOf(*this);
  // A delegate that answers takes precedence over the blocks.
  if (auto* asked = HCHTTPRequestAuthenticationDelegate::answering(target.get())) {
    if (proxy) {
      asked->proxyAuthenticationNeededForRequest(self());
    } else {
      asked->authenticationNeededForRequest(self());
    }
  } else if (auto b = listeners_.block(proxy ? &Blocks::proxyAuthenticationNeeded
                                             : &Blocks::authenticationNeeded)) {
    b();
  }
}

bool HCHTTPRequest::showAuthenticationDialogFor(bool proxy) {
  bool shows =
      proxy ? settings_.shouldPresentProxyAuthenticationDialog : settings_.shouldPresentAuthenticationDialog;
  // Synchronous requests never show the dialog either, whatever the setting.
  if (isSynchronous_ || !shows) return false;
  auto keep = self();
  hchttp::detail::onMain([keep] { HCAuthenticationDialog::presentAuthenticationDialogForRequest(keep); });
  return true;
}

// ---- Resuming

void HCHTTPRequest::retryUsingSuppliedCredentials() {
  // Runs on the request's thread. It records the URL the credentials were supplied for, so
  // credentialsAnswerFor uses that URL from now on.
  runOnRequestThread([this] {
    bool haveMessage;
    {
      std::lock_guard lock(*cancelledLock_);
      haveMessage = request_.has_value();
      std::lock_guard fields(fieldsMu_);
      suppliedCredentialsURL_ = url_;
    }
    // With a message already built, the request resumes on its authentication road; without one,
    // main() starts the request from the beginning.
    if (haveMessage) {
      attemptToApplyCredentialsAndResume();
    } else {
      main();
    }
  });
}

void HCHTTPRequest::cancelAuthentication() {
  // Runs on the request's thread, like the retry above.
  runOnRequestThread([this] { failAuthentication(); });
}

void HCHTTPRequest::failAuthentication() {
  std::lock_guard lock(*cancelledLock_);
  // An authentication failure keeps the connection for the credentials that may follow; here none do.
  cancelLoad();
  failWithError(hchttp::authenticationError());
}
