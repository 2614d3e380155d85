// Answering 401 and 407 replies: the server and proxy roads, finding credentials, the session
// credential stores, the permanent store (the keychain store), asking a listener or the dialog.

#include "platform/base/base64.h"
#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/security/keychain_store.h"
#include "src/Libs/HCHTTP/HCAuthenticationDialog.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/HCHTTPRequestShared.h"

using hchttp::detail::Shared;

namespace {

constexpr const char* kCredentialService = "HCHTTPRequest.credentials";

net::AuthCredentials toAuth(const HCCredentials& c) {
  return {c.username, c.password, c.domain};
}

// Ports compare equal when both are absent or both present and equal.
bool samePort(const std::optional<int>& a, const std::optional<int>& b) {
  return a == b;
}

// The keychain item of a protection space. The secret holds user, password and domain, NUL-separated.
std::string spaceAccount(const std::string& kind, const std::string& host, int port,
                         const std::string& protocol, const std::string& realm) {
  return base::format("%@ %@:%d %@ %@", kind, base::lowercaseString(host), port, protocol, realm);
}

void saveItem(const std::string& account, const HCCredentials& c) {
  auto& store = security::KeychainStore::shared();
  security::KeychainQuery query;
  query.service = kCredentialService;
  query.account = account;
  std::string secret = c.username + '\0' + c.password + '\0' + c.domain;
  security::KeychainChanges changes;
  changes.data = secret;
  if (store.update(query, changes) == security::errSecItemNotFound) {
    security::KeychainItem item;
    item.service = kCredentialService;
    item.account = account;
    item.data = secret;
    (void)store.add(item);
  }
}

std::optional<HCCredentials> loadItem(const std::string& account) {
  security::KeychainQuery query;
  query.service = kCredentialService;
  query.account = account;
  std::vector<security::KeychainItem> items;
  if (security::KeychainStore::shared().copyMatching(query, &items, 1) != security::errSecSuccess ||
      items.empty())
    return std::nullopt;
  auto parts = base::componentsSeparatedByString(items[0].data, std::string(1, '\0'));
  if (parts.size() != 3) return std::nullopt;
  return HCCredentials{parts[0], parts[1], parts[2]};
}

void removeItem(const std::string& account) {
  security::KeychainQuery query;
  query.service = kCredentialService;
  query.account = account;
  (void)security::KeychainStore::shared().remove(query);
}

// "DOMAIN\user" splits into its two parts; anything else does not.
bool splitDomain(const std::string& user, std::string& domain, std::string& name) {
  auto parts = base::componentsSeparatedByString(user, "\\");
  if (parts.size() != 2) return false;
  domain = parts[0];
  name = parts[1];
  return true;
}

}  // namespace

// ---- Permanent store

void HCHTTPRequest::saveCredentials(const HCCredentials& credentials, const std::string& host, int port,
                                    const std::string& protocol, const std::string& realm) {
  saveItem(spaceAccount("server", host, port, protocol, realm), credentials);
}

void HCHTTPRequest::saveCredentialsForProxy(const HCCredentials& credentials, const std::string& host,
                                            int port, const std::string& realm) {
  saveItem(spaceAccount("proxy", host, port, "", realm), credentials);
}

std::optional<HCCredentials> HCHTTPRequest::savedCredentialsForHost(const std::string& host, int port,
                                                                    const std::string& protocol,
                                                                    const std::string& realm) {
  return loadItem(spaceAccount("server", host, port, protocol, realm));
}

std::optional<HCCredentials> HCHTTPRequest::savedCredentialsForProxy(const std::string& host, int port,
                                                                     const std::string& /*protocol*/,
                                                                     const std::string& realm) {
  return loadItem(spaceAccount("proxy", host, port, "", realm));
}

void HCHTTPRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                             const std::string& realm) {
  removeItem(spaceAccount("server", host, port, protocol, realm));
}

void HCHTTPRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm) {
  removeItem(spaceAccount("proxy", host, port, "", realm));
}

void HCHTTPRequest::saveCredentialsToKeychain(const HCCredentials& credentials) {
  auto u = url();
  if (!u) return;
  saveCredentials(credentials, u->host(), u->port().value_or(0), u->scheme(), authenticationRealm());
}

void HCHTTPRequest::saveProxyCredentialsToKeychain(const HCCredentials& credentials) {
  saveCredentialsForProxy(credentials, proxyHost(), settings_.proxyPort, proxyAuthenticationRealm());
}

std::string HCHTTPRequest::base64forData(std::string_view data) {
  return base::base64Encode(data);
}

// ---- Session stores

namespace {
// Records are kept per protection space: a server record by the origin of its URL (scheme, host and
// port) and its realm, a proxy record by the proxy's host and port and its realm. The same user and
// password may be stored for any number of spaces.
bool sameServerSpace(const HCSessionCredentials& a, const HCSessionCredentials& b) {
  return a.url && b.url && hchttp::detail::sameOrigin(*a.url, *b.url);
}

bool sameProxySpace(const HCSessionCredentials& a, const HCSessionCredentials& b) {
  return base::lowercaseString(a.host) == base::lowercaseString(b.host) && a.port == b.port;
}

// Realms agree when they are equal or one of them is unknown (a record made from credentials sent
// before any challenge has none).
bool realmsAgree(const std::string& a, const std::string& b) {
  return a.empty() || b.empty() || a == b;
}
}  // namespace

void HCHTTPRequest::storeAuthenticationCredentialsInSessionStore(HCSessionCredentials record) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  std::erase_if(s.sessionCredentials, [&](const HCSessionCredentials& r) {
    return sameServerSpace(r, record) && r.authenticationRealm == record.authenticationRealm;
  });
  s.sessionCredentials.push_back(std::move(record));
}

void HCHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(HCSessionCredentials record) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  std::erase_if(s.sessionProxyCredentials, [&](const HCSessionCredentials& r) {
    return sameProxySpace(r, record) && r.authenticationRealm == record.authenticationRealm;
  });
  s.sessionProxyCredentials.push_back(std::move(record));
}

void HCHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const HCSessionCredentials& record) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  std::erase_if(s.sessionCredentials, [&](const HCSessionCredentials& r) {
    return sameServerSpace(r, record) && realmsAgree(r.authenticationRealm, record.authenticationRealm) &&
           r.credentials == record.credentials;
  });
}

void HCHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const HCSessionCredentials& record) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  std::erase_if(s.sessionProxyCredentials, [&](const HCSessionCredentials& r) {
    return sameProxySpace(r, record) && realmsAgree(r.authenticationRealm, record.authenticationRealm) &&
           r.credentials == record.credentials;
  });
}

HCSessionCredentials HCHTTPRequest::sessionRecordFor(bool proxy, const HCCredentials& credentials) const {
  HCSessionCredentials record;
  record.credentials = credentials;
  if (proxy) {
    record.host = proxyHost();
    record.port = settings_.proxyPort;
    record.authenticationScheme = proxyAuthenticationScheme();
    record.authenticationRealm = proxyAuthenticationRealm();
  } else {
    record.url = url();
    record.authenticationScheme = authenticationScheme();
    record.authenticationRealm = authenticationRealm();
  }
  return record;
}

std::optional<HCSessionCredentials> HCHTTPRequest::findSessionAuthenticationCredentials() const {
  auto u = url();
  if (!u) return std::nullopt;
  std::string realm = authenticationRealm(), user = username(), pass = password();
  bool haveBoth = !user.empty() && !pass.empty();
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  std::optional<HCSessionCredentials> close;
  for (const auto& r : s.sessionCredentials) {
    if (!r.url) continue;
    if (!realm.empty() && !r.authenticationRealm.empty() && r.authenticationRealm != realm) continue;
    if (haveBoth && (r.credentials.username != user || r.credentials.password != pass)) continue;
    if (r.url->absoluteString() == u->absoluteString()) return r;
    if (close) continue;
    if (base::lowercaseString(r.url->host()) == base::lowercaseString(u->host()) &&
        samePort(r.url->port(), u->port()) &&
        base::lowercaseString(r.url->scheme()) == base::lowercaseString(u->scheme())) {
      close = r;
    }
  }
  return close;
}

std::optional<HCSessionCredentials> HCHTTPRequest::findSessionProxyAuthenticationCredentials() const {
  std::string host = proxyHost();
  if (host.empty()) return std::nullopt;
  HCSessionCredentials space;
  space.host = host;
  space.port = settings_.proxyPort;
  std::string realm = proxyAuthenticationRealm();
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  for (const auto& r : s.sessionProxyCredentials)
    if (sameProxySpace(r, space) && realmsAgree(r.authenticationRealm, realm)) return r;
  return std::nullopt;
}

// Before a challenge: a record that carries its challenge is applied to the message (Digest answers
// the new URI, NTLM opens a handshake); a record that failed to apply goes from the store.
void HCHTTPRequest::applySessionCredentialsBeforeChallenge(bool& sentServerCredentials) {
  if (!request_ || !settings_.useSessionPersistence) return;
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
  if (auto record = findSessionProxyAuthenticationCredentials(); record && record->authentication) {
    if (!record->authentication->apply(*request_, toAuth(record->credentials)))
      removeProxyAuthenticationCredentialsFromSessionStore(*record);
  }
}

// ---- Finding credentials

std::optional<HCCredentials> HCHTTPRequest::findCredentials() {
  auto u = url();
  std::string user, pass;
  if (u && u->user() && u->password() && !u->user()->empty() && !u->password()->empty()) {
    user = *u->user();
    pass = *u->password();
  }
  auto main = mainRequest_.lock();
  if ((user.empty() || pass.empty()) && main && !main->username().empty() && !main->password().empty()) {
    user = main->username();
    pass = main->password();
  }
  if ((user.empty() || pass.empty()) && !username().empty() && !password().empty()) {
    user = username();
    pass = password();
  }
  if ((user.empty() || pass.empty()) && settings_.useKeychainPersistence && u) {
    if (auto saved =
            savedCredentialsForHost(u->host(), u->port().value_or(0), u->scheme(), authenticationRealm())) {
      user = saved->username;
      pass = saved->password;
    }
  }
  HCCredentials c{user, pass, ""};
  if (requestAuthentication_ && requestAuthentication_->requiresAccountDomain()) {
    std::string d = domain(), splitD, splitU;
    if (!d.empty()) {
      c.domain = d;
    } else if (splitDomain(user, splitD, splitU)) {
      c.domain = splitD;
      c.username = splitU;
    }
  }
  if (c.username.empty() || c.password.empty()) return std::nullopt;
  return c;
}

std::optional<HCCredentials> HCHTTPRequest::findProxyCredentials() {
  std::string user, pass;
  auto main = mainRequest_.lock();
  if (main && !main->proxyUsername().empty() && !main->proxyPassword().empty()) {
    user = main->proxyUsername();
    pass = main->proxyPassword();
  } else if (!proxyUsername().empty() && !proxyPassword().empty()) {
    user = proxyUsername();
    pass = proxyPassword();
  } else if (proxyAuthenticationScheme() == net::kAuthenticationSchemeNTLM && !username().empty() &&
             !password().empty()) {
    user = username();
    pass = password();
  } else if (auto u = url()) {
    if (auto saved = savedCredentialsForProxy(proxyHost(), settings_.proxyPort, u->scheme(),
                                              proxyAuthenticationRealm())) {
      user = saved->username;
      pass = saved->password;
    }
  }
  HCCredentials c{user, pass, ""};
  if (proxyAuthentication_ && proxyAuthentication_->requiresAccountDomain()) {
    std::string pd = proxyDomain(), splitD, splitU;
    if (!pd.empty()) {
      c.domain = pd;
    } else if (splitDomain(user, splitD, splitU)) {
      c.domain = splitD;
      c.username = splitU;
    } else {
      c.domain = domain();
    }
  }
  if (c.username.empty() || c.password.empty()) return std::nullopt;
  return c;
}

// ---- Applying

bool HCHTTPRequest::applyCredentials(const HCCredentials& credentials) {
  return applyCredentialsFor(false, credentials);
}

bool HCHTTPRequest::applyProxyCredentials(const HCCredentials& credentials) {
  return applyCredentialsFor(true, credentials);
}

bool HCHTTPRequest::applyCredentialsFor(bool proxy, const HCCredentials& credentials) {
  ++(proxy ? proxyAuthenticationRetryCount_ : authenticationRetryCount_);
  const auto& challenge = proxy ? proxyAuthentication_ : requestAuthentication_;
  if (!challenge || !request_) return false;
  if (!challenge->apply(*request_, toAuth(credentials))) {
    if (proxy) {
      removeProxyAuthenticationCredentialsFromSessionStore(sessionRecordFor(true, credentials));
    } else {
      removeAuthenticationCredentialsFromSessionStore(sessionRecordFor(false, credentials));
    }
    return false;
  }
  if (settings_.useKeychainPersistence) {
    if (proxy) {
      saveProxyCredentialsToKeychain(credentials);
    } else {
      saveCredentialsToKeychain(credentials);
    }
  }
  if (settings_.useSessionPersistence) {
    HCSessionCredentials record = sessionRecordFor(proxy, credentials);
    record.authentication = challenge;
    if (proxy) {
      storeProxyAuthenticationCredentialsInSessionStore(std::move(record));
    } else {
      storeAuthenticationCredentialsInSessionStore(std::move(record));
    }
  }
  if (proxy) {
    setProxyCredentials(credentials);
  } else {
    setRequestCredentials(credentials);
  }
  return true;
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
  authenticationRoad(false);
}

void HCHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
  std::lock_guard lock(*cancelledLock_);
  if (error() || cancelled_) return;
  authenticationRoad(true);
}

void HCHTTPRequest::authenticationRoad(bool proxy) {
  auto& challenge = proxy ? proxyAuthentication_ : requestAuthentication_;
  // A reply the challenge has not seen yet tells it whether the credentials it carried were taken.
  if (pendingAuthenticationResponse_) {
    lastAuthenticationResponse_ = std::move(pendingAuthenticationResponse_);
    if (challenge) challenge->update(*lastAuthenticationResponse_);
  }
  if (!challenge) {
    if (lastAuthenticationResponse_)
      challenge = net::AuthChallenge::fromResponse(*lastAuthenticationResponse_);
    if (!challenge) {
      cancelLoad();
      failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType,
                                      "Failed to get authentication object from response headers"));
      return;
    }
    std::lock_guard fields(fieldsMu_);
    if (proxy) proxyAuthenticationScheme_ = challenge->method();
  }
  if (!proxy) setAuthenticationScheme(challenge->method());
  {
    std::lock_guard fields(fieldsMu_);
    (proxy ? proxyAuthenticationRealm_ : authenticationRealm_) =
        challenge->requiresAccountDomain() ? std::string() : challenge->realm();
  }
  auto session = [&] {
    return proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
  };
  auto apply = [&](const HCCredentials& c) { return proxy ? applyProxyCredentials(c) : applyCredentials(c); };
  auto ask = [&] {
    return proxy ? (willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog())
                 : (willAskDelegateForCredentials() || showAuthenticationDialog());
  };
  const char* applyFailure =
      proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request";
  Shared& s = Shared::get();

  base::ErrorPtr reason;
  if (!challenge->isValid(&reason)) {
    challenge.reset();
    if (reason && reason->domain() == net::kHTTPErrorDomain &&
        (reason->code() == net::kHTTPAuthenticationBadUserName ||
         reason->code() == net::kHTTPAuthenticationBadPassword)) {
      std::unique_lock auth(s.delegateAuthenticationLock);
      // The refused credentials leave the session store before anyone is asked again.
      if (auto refused = proxy ? proxyCredentials() : requestCredentials()) {
        if (proxy) {
          removeProxyAuthenticationCredentialsFromSessionStore(sessionRecordFor(true, *refused));
          setProxyCredentials(std::nullopt);
        } else {
          removeAuthenticationCredentialsFromSessionStore(sessionRecordFor(false, *refused));
          setRequestCredentials(std::nullopt);
        }
      }
      if (error() || cancelled_) return;
      // Asked again, the challenge starts over from the reply.
      if (lastAuthenticationResponse_)
        challenge = net::AuthChallenge::fromResponse(*lastAuthenticationResponse_);
      if (settings_.useSessionPersistence && challenge) {
        if (auto record = session(); record && apply(record->credentials)) {
          auth.unlock();
          cancelLoad();
          startRequest();
          return;
        }
      }
      lastActivityTime_.reset();
      if (challenge) {
        // While the listener or the dialog decides, the request holds no stream: whether it comes
        // back with credentials (the message goes out again on a new run) or gives up, nothing is
        // left scheduled.
        cancelLoad();
        if (ask()) return;
      }
    }
    cancelLoad();
    failWithError(hchttp::authenticationError());
    return;
  }

  cancelLoad();
  if (auto sent = proxy ? proxyCredentials() : requestCredentials()) {
    // A second challenge after credentials went out (Digest with a stale nonce, NTLM's server
    // challenge). NTLM gives up on its third round.
    bool ntlm = challenge->method() == net::kAuthenticationSchemeNTLM;
    int count = proxy ? proxyAuthenticationRetryCount_ : authenticationRetryCount_;
    if ((!ntlm || count < 2) && apply(*sent)) {
      startRequest();
    } else if (ntlm && count == 2) {
      failWithError(hchttp::authenticationError());
    } else {
      failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType, applyFailure));
    }
    return;
  }

  if (!challenge->requiresUserNameAndPassword()) {
    startRequest();
    return;
  }
  std::unique_lock auth(s.delegateAuthenticationLock);
  if (error() || cancelled_) return;
  if (settings_.useSessionPersistence) {
    if (auto record = session(); record && apply(record->credentials)) {
      auth.unlock();
      startRequest();
      return;
    }
  }
  if (auto found = proxy ? findProxyCredentials() : findCredentials()) {
    bool applied = apply(*found);
    auth.unlock();
    if (applied) {
      startRequest();
    } else {
      failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType, applyFailure));
    }
    return;
  }
  if (ask()) return;
  auth.unlock();
  failWithError(hchttp::authenticationError());
}

// ---- Asking

namespace {
// Who is asked for credentials: the request's delegate, else the queue running it.
std::shared_ptr<HCHTTPRequestDelegate> listenerOf(const HCHTTPRequest& r) {
  auto d = r.delegate();
  return d ? d : r.queue();
}
}  // namespace

bool HCHTTPRequest::willAskDelegateForCredentials() {
  return willAskDelegateFor(false);
}

bool HCHTTPRequest::willAskDelegateForProxyCredentials() {
  return willAskDelegateFor(true);
}

bool HCHTTPRequest::willAskDelegateFor(bool proxy) {
  if (isSynchronous_) return false;
  auto target = listenerOf(*this);
  if (!HCHTTPRequestAuthenticationDelegate::answering(target.get()) &&
      !hasBlock(proxy ? &Blocks::proxyAuthenticationNeeded : &Blocks::authenticationNeeded))
    return false;
  auto keep = self();
  hchttp::detail::onMain([keep, proxy] { keep->askDelegateFor(proxy); });
  return true;
}

void HCHTTPRequest::askDelegateForCredentials() {
  askDelegateFor(false);
}

void HCHTTPRequest::askDelegateForProxyCredentials() {
  askDelegateFor(true);
}

void HCHTTPRequest::askDelegateFor(bool proxy) {
  auto target = listenerOf(*this);
  if (auto* asked = HCHTTPRequestAuthenticationDelegate::answering(target.get())) {
    if (proxy) {
      asked->proxyAuthenticationNeededForRequest(self());
    } else {
      asked->authenticationNeededForRequest(self());
    }
  } else if (auto b = block(proxy ? &Blocks::proxyAuthenticationNeeded : &Blocks::authenticationNeeded)) {
    b();
  }
}

bool HCHTTPRequest::showAuthenticationDialog() {
  if (isSynchronous_ || !settings_.shouldPresentAuthenticationDialog) return false;
  auto keep = self();
  hchttp::detail::onMain([keep] { HCAuthenticationDialog::presentAuthenticationDialogForRequest(keep); });
  return true;
}

bool HCHTTPRequest::showProxyAuthenticationDialog() {
  if (isSynchronous_ || !settings_.shouldPresentProxyAuthenticationDialog) return false;
  auto keep = self();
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
