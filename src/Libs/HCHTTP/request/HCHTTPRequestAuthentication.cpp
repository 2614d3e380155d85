// Answering 401 and 407 replies: the server and proxy roads over their challenge controllers, and
// asking a listener or the dialog for credentials.

#include "platform/base/base64.h"
#include "platform/base/format.h"
#include "src/Libs/HCHTTP/request/HCAuthenticationDialog.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

using hchttp::detail::Shared;

namespace {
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

std::string HCHTTPProcessWide::base64forData(std::string_view data) {
  return base::base64Encode(data);
}

// ---- Session stores

std::vector<HCSessionCredentials> HCHTTPProcessWide::sessionCredentialsStore() {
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

HCAuthSpace HCHTTPAuthController::authSpace(const HCHTTPRequest& r) const {
  const bool proxy = isProxy();
  HCAuthSpace space;
  space.url = r.url();
  space.proxyHost = r.proxyHost();
  space.proxyPort = r.settings_.proxyPort;
  space.scheme = proxy ? scheme() : r.authenticationScheme();
  return space;
}

std::optional<HCSessionCredentials> HCHTTPRequest::findSessionAuthenticationCredentials() const {
  if (!serverAuth_.hasSessionRecords()) return std::nullopt;
  return serverAuth_.findSessionRecord(serverAuth_.authSpace(*this), username(), password());
}

HCCredentialCandidates HCHTTPAuthController::credentialCandidates(const HCHTTPRequest& r) const {
  const bool proxy = isProxy();
  HCCredentialCandidates c;
  auto main = r.mainRequest_.lock();
  if (proxy) {
    if (main) c.offered.push_back({main->proxyUsername(), main->proxyPassword(), ""});
    c.offered.push_back({r.proxyUsername(), r.proxyPassword(), ""});
    if (r.proxyAuth_.scheme() == net::kAuthenticationSchemeNTLM)
      c.offered.push_back({r.username(), r.password(), ""});
    c.domain = r.proxyDomain();
    c.fallbackDomain = r.domain();
    return c;
  }
  const auto here = r.url();
  if (here && here->user() && here->password()) c.offered.push_back({*here->user(), *here->password(), ""});
  // After a redirect to another origin only the stores and the listeners answer.
  if (main && main->credentialsAnswerFor(here)) c.offered.push_back({main->username(), main->password(), ""});
  if (r.credentialsAnswerFor(here)) c.offered.push_back({r.username(), r.password(), ""});
  c.domain = r.domain();
  return c;
}

bool HCHTTPRequest::credentialsAnswerFor(const std::optional<base::URL>& here) const {
  std::optional<base::URL> owner;
  {
    std::lock_guard lock(fieldsMu_);
    owner = suppliedCredentialsURL_ ? suppliedCredentialsURL_ : originalURL_;
  }
  return !owner || !here || hchttp::detail::sameOrigin(*owner, *here);
}

// Before a challenge: a record that carries its challenge is applied to the message (Digest answers
// the new URI, NTLM opens a handshake); a record that failed to apply goes from the store.
void HCHTTPRequest::applySessionCredentialsBeforeChallenge(bool& sentServerCredentials) {
  if (!request_ || !settings_.useSessionPersistence) return;
  auto toAuth = [](const HCCredentials& c) { return net::AuthCredentials{c.username, c.password, c.domain}; };
  if (!sentServerCredentials) {
    if (auto record = findSessionAuthenticationCredentials(); record && record->authentication) {
      if (record->authentication->apply(*request_, toAuth(record->credentials))) {
        setAuthenticationScheme(record->authenticationScheme);
        sentServerCredentials = true;
      } else {
        removeAuthenticationCredentialsFromSessionStore(*record);
      }
    }
  }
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
  std::lock_guard lock(*cancelledLock_);
  if (error() || cancelled_) return;
  if (authenticationNeeded_ == AuthenticationNeededProxy) {
    attemptToApplyProxyCredentialsAndResume();
    return;
  }
  serverAuth_.authenticationRoad(*this);
}

void HCHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
  std::lock_guard lock(*cancelledLock_);
  if (error() || cancelled_) return;
  proxyAuth_.authenticationRoad(*this);
}

void HCHTTPAuthController::authenticationRoad(HCHTTPRequest& r) {
  const bool proxy = isProxy();
  HCHTTPAuthController& auth = *this;
  if (!auth.prepareChallenge()) {
    r.cancelLoad();
    r.failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType,
                                      "Failed to get authentication object from response headers"));
    return;
  }
  if (!proxy) r.setAuthenticationScheme(auth.challenge()->method());
  auto session = [&] { return auth.findSessionRecord(authSpace(r), r.username(), r.password()); };
  auto apply = [&](const HCCredentials& c) {
    return auth.apply(r.request_ ? &*r.request_ : nullptr, c, authSpace(r),
                      r.settings_.useKeychainPersistence, r.settings_.useSessionPersistence);
  };
  auto ask = [&] { return willAskListener(r) || showAuthenticationDialog(r); };
  const char* applyFailure =
      proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request";
  Shared& s = Shared::get();

  bool valid = false;
  if (bool refused = auth.refused(valid); !valid) {
    auth.dropChallenge();
    if (refused) {
      std::unique_lock lock(s.delegateAuthenticationLock);
      // The refused credentials leave the session store before anyone is asked again.
      auth.forgetRefused(authSpace(r));
      if (r.error() || r.cancelled_) return;
      // Asked again, the challenge starts over from the reply.
      auth.restartFromLastReply();
      if (r.settings_.useSessionPersistence && auth.challenge()) {
        if (auto record = session(); record && apply(record->credentials)) {
          lock.unlock();
          r.cancelLoad();
          r.startRequest();
          return;
        }
      }
      r.watchdog_.forgetActivity();
      if (auth.challenge()) {
        // While the listener or the dialog decides, the request holds no stream: whether it comes
        // back with credentials (the message goes out again on a new run) or gives up, nothing is
        // left scheduled.
        r.cancelLoad();
        if (ask()) return;
      }
    }
    r.cancelLoad();
    r.failWithError(hchttp::authenticationError());
    return;
  }

  r.cancelLoad();
  if (auto sent = auth.credentials()) {
    // A second challenge after credentials went out (Digest with a stale nonce, NTLM's server
    // challenge). NTLM gives up on its third round.
    bool ntlm = auth.challenge()->method() == net::kAuthenticationSchemeNTLM;
    int count = auth.retryCount();
    if ((!ntlm || count < 2) && apply(*sent)) {
      r.startRequest();
    } else if (ntlm && count == 2) {
      r.failWithError(hchttp::authenticationError());
    } else {
      r.failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType, applyFailure));
    }
    return;
  }

  if (!auth.challenge()->requiresUserNameAndPassword()) {
    r.startRequest();
    return;
  }
  std::unique_lock lock(s.delegateAuthenticationLock);
  if (r.error() || r.cancelled_) return;
  if (r.settings_.useSessionPersistence) {
    if (auto record = session(); record && apply(record->credentials)) {
      lock.unlock();
      r.startRequest();
      return;
    }
  }
  if (auto found = auth.find(credentialCandidates(r), authSpace(r), r.settings_.useKeychainPersistence)) {
    bool applied = apply(*found);
    lock.unlock();
    if (applied) {
      r.startRequest();
    } else {
      r.failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType, applyFailure));
    }
    return;
  }
  if (ask()) return;
  lock.unlock();
  r.failWithError(hchttp::authenticationError());
}

// ---- Asking

namespace {
// Who is asked for credentials: the request's delegate, else the queue running it.
std::shared_ptr<HCHTTPRequestDelegate> listenerOf(const HCHTTPRequest& r) {
  auto d = r.delegate();
  return d ? d : r.queue();
}
}  // namespace

bool HCHTTPAuthController::willAskListener(HCHTTPRequest& r) {
  const bool proxy = isProxy();
  if (r.isSynchronous_) return false;
  auto target = listenerOf(r);
  if (!HCHTTPRequestAuthenticationDelegate::answering(target.get()) &&
      !r.listeners_.hasBlock(proxy ? &HCHTTPRequest::Blocks::proxyAuthenticationNeeded
                                   : &HCHTTPRequest::Blocks::authenticationNeeded))
    return false;
  auto keep = r.self();
  hchttp::detail::onMain([this, keep] { askListener(*keep); });
  return true;
}

void HCHTTPAuthController::askListener(HCHTTPRequest& r) {
  const bool proxy = isProxy();
  auto target = listenerOf(r);
  if (auto* asked = HCHTTPRequestAuthenticationDelegate::answering(target.get())) {
    if (proxy) {
      asked->proxyAuthenticationNeededForRequest(r.self());
    } else {
      asked->authenticationNeededForRequest(r.self());
    }
  } else if (auto b = r.listeners_.block(proxy ? &HCHTTPRequest::Blocks::proxyAuthenticationNeeded
                                               : &HCHTTPRequest::Blocks::authenticationNeeded)) {
    b();
  }
}

bool HCHTTPAuthController::showAuthenticationDialog(HCHTTPRequest& r) {
  const bool proxy = isProxy();
  bool shows = proxy ? r.settings_.shouldPresentProxyAuthenticationDialog
                     : r.settings_.shouldPresentAuthenticationDialog;
  if (r.isSynchronous_ || !shows) return false;
  auto keep = r.self();
  hchttp::detail::onMain([keep] { HCAuthenticationDialog::presentAuthenticationDialogForRequest(keep); });
  return true;
}

// ---- Resuming

void HCHTTPRequest::retryUsingSuppliedCredentials() {
  runOnRequestThread([this] {
    bool haveMessage;
    {
      std::lock_guard lock(*cancelledLock_);
      haveMessage = request_.has_value();
      std::lock_guard fields(fieldsMu_);
      suppliedCredentialsURL_ = url_;
    }
    if (haveMessage) {
      attemptToApplyCredentialsAndResume();
    } else {
      main();
    }
  });
}

void HCHTTPRequest::cancelAuthentication() {
  runOnRequestThread([this] { failAuthentication(); });
}

void HCHTTPRequest::failAuthentication() {
  std::lock_guard lock(*cancelledLock_);
  // An authentication failure keeps the connection for the credentials that may follow; here none do.
  cancelLoad();
  failWithError(hchttp::authenticationError());
}
