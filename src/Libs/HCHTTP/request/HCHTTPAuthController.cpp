/*
 * Answers an HTTP authentication challenge for one request, as a server (401) or proxy (407)
 * controller chosen by target_. authenticationRoad drives everything: prepareChallenge must run
 * first to parse the reply, then refused() decides whether earlier credentials were rejected.
 * Credentials are sought in a fixed order: the process-wide session stores, then candidates from
 * the request and its URL, then the keychain. If none is found, the delegate, a block or a dialog
 * is asked on the main thread. The session stores live in Shared under sessionCredentialsLock, and
 * asking is serialized across requests by delegateAuthenticationLock.
 */
#include "src/Libs/HCHTTP/request/HCHTTPAuthController.h"

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/security/keychain_store.h"
#include "src/Libs/HCHTTP/request/HCAuthenticationDialog.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"

using hchttp::detail::Shared;

namespace {

// Every keychain item shares this service; the account string from spaceAccount tells protection
// spaces apart.
constexpr const char* kCredentialService = "HCHTTPRequest.credentials";

net::AuthCredentials toAuth(const HCCredentials& c) {
  return {c.username, c.password, c.domain};
}

// The keychain item of a protection space. The secret holds user, password and domain, NUL-separated.
std::string spaceAccount(HCHTTPAuthController::Target target, const std::string& host, int port,
                         const std::string& protocol, const std::string& realm) {
  // Example: a server on host "HOST", port 443, protocol "https", realm "R" gives "server host:443
  // https R"; a proxy on 8080 gives "proxy host:8080  R", with two spaces because the protocol is
  // blanked.
  bool proxy = target == HCHTTPAuthController::Target::Proxy;
  return base::format("%@ %@:%d %@ %@", proxy ? "proxy" : "server", base::lowercaseString(host), port,
                      proxy ? std::string() : protocol, realm);
}

// "DOMAIN\user" splits into its two parts; anything else does not.
bool splitDomain(const std::string& user, std::string& domain, std::string& name) {
  auto parts = base::componentsSeparatedByString(user, "\\");
  if (parts.size() != 2) return false;
  domain = parts[0];
  name = parts[1];
  return true;
}

// Records are kept per protection space: a server record by the origin of its URL (scheme, host and
// port) and its realm, a proxy record by the proxy's host and port and its realm. The same user and
// password may be stored for any number of spaces.
bool sameSpace(HCHTTPAuthController::Target target, const HCSessionCredentials& a,
               const HCSessionCredentials& b) {
  // Only the location is compared here; callers check the realm themselves, with realmsAgree or
  // exact equality.
  if (target == HCHTTPAuthController::Target::Server)
    return a.url && b.url && hchttp::detail::sameOrigin(*a.url, *b.url);
  return base::lowercaseString(a.host) == base::lowercaseString(b.host) && a.port == b.port;
}

// Realms agree when they are equal or one of them is unknown (a record made from credentials sent
// before any challenge has none).
bool realmsAgree(const std::string& a, const std::string& b) {
  // Example: a record with realm "" agrees with a challenge realm "R", but "R1" and "R2" do not
  // agree.
  return a.empty() || b.empty() || a == b;
}

// Returns a reference into Shared, so the caller must already hold sessionCredentialsLock.
std::vector<HCSessionCredentials>& storeOf(Shared& s, HCHTTPAuthController::Target target) {
  return target == HCHTTPAuthController::Target::Server ? s.sessionCredentials : s.sessionProxyCredentials;
}

}  // namespace

// ---- The challenge

bool HCHTTPAuthController::prepareChallenge() {
  // A newer reply replaces lastReply_, and an existing challenge is updated from it rather than
  // rebuilt, so its per-round state carries into the next round.
  if (pendingReply_) {
    lastReply_ = std::move(pendingReply_);
    if (challenge_) challenge_->update(*lastReply_);
  }
  // Only the first challenge is parsed from the reply and sets scheme_; a reply with no usable
  // challenge makes the road fail.
  if (!challenge_) {
    if (lastReply_) challenge_ = net::AuthChallenge::fromResponse(*lastReply_);
    if (!challenge_) return false;
    std::lock_guard lock(mu_);
    scheme_ = challenge_->method();
  }
  std::lock_guard lock(mu_);
  // A challenge that needs an account domain is keyed with an empty realm, which realmsAgree
  // matches against any realm.
  realm_ = challenge_->requiresAccountDomain() ? std::string() : challenge_->realm();
  return true;
}

void HCHTTPAuthController::restartFromLastReply() {
  // Yields nullptr when there is no reply, and the callers then skip the session retry and the
  // asking.
  challenge_ = lastReply_ ? net::AuthChallenge::fromResponse(*lastReply_) : nullptr;
}

// valid is false with no challenge. The result is true only for the two HTTP bad-credential codes;
// any other invalid reason fails without asking again.
bool HCHTTPAuthController::refused(bool& valid) const {
  base::ErrorPtr reason;
  valid = challenge_ && challenge_->isValid(&reason);
  return !valid && reason && reason->domain() == net::kHTTPErrorDomain &&
         (reason->code() == net::kHTTPAuthenticationBadUserName ||
          reason->code() == net::kHTTPAuthenticationBadPassword);
}

// ---- Credentials

std::optional<HCCredentials> HCHTTPAuthController::credentials() const {
  // mu_ guards credentials_, scheme_ and realm_; the challenge fields are not guarded by it.
  std::lock_guard lock(mu_);
  return credentials_;
}

void HCHTTPAuthController::setCredentials(std::optional<HCCredentials> credentials) {
  std::lock_guard lock(mu_);
  credentials_ = std::move(credentials);
}

std::string HCHTTPAuthController::scheme() const {
  std::lock_guard lock(mu_);
  return scheme_;
}

std::string HCHTTPAuthController::realm() const {
  std::lock_guard lock(mu_);
  return realm_;
}

std::optional<HCCredentials> HCHTTPAuthController::find(const HCCredentialCandidates& candidates,
                                                        const HCAuthSpace& space, bool useKeychain) const {
  // The candidate order is the priority order built by credentialCandidates, and the first entry
  // with both user and password non-empty wins.
  std::string user, pass;
  for (const auto& offered : candidates.offered) {
    if (!offered.username.empty() && !offered.password.empty()) {
      user = offered.username;
      pass = offered.password;
      break;
    }
  }
  // A proxy's item is looked up whatever the request's persistence: it is keyed by the proxy's host,
  // port and realm, so it goes only to the proxy it was saved for.
  if ((user.empty() || pass.empty()) && (useKeychain || isProxy()) && space.url) {
    // The proxy lookup passes the URL's scheme, but spaceAccount blanks the protocol for proxies,
    // so it still finds items saved with "". A server URL without an explicit port is keyed as
    // port 0.
    std::optional<HCCredentials> saved =
        isProxy() ? savedCredentials(target_, space.proxyHost, space.proxyPort, space.url->scheme(), realm())
                  : savedCredentials(target_, space.url->host(), space.url->port().value_or(0),
                                     space.url->scheme(), realm());
    if (saved) {
      user = saved->username;
      pass = saved->password;
    }
  }
  HCCredentials c{user, pass, ""};
  // The domain comes from candidates.domain, else from splitting the user, else from
  // fallbackDomain. Example: the user "CORP\\alice" with no domain given becomes user "alice" and
  // domain "CORP". With a domain given, the user stays unsplit.
  if (challenge_ && challenge_->requiresAccountDomain()) {
    std::string splitD, splitU;
    if (!candidates.domain.empty()) {
      c.domain = candidates.domain;
    } else if (splitDomain(user, splitD, splitU)) {
      c.domain = splitD;
      c.username = splitU;
    } else {
      c.domain = candidates.fallbackDomain;
    }
  }
  // Both parts must be non-empty, so a keychain item or candidate with only a user yields nothing.
  if (c.username.empty() || c.password.empty()) return std::nullopt;
  return c;
}

bool HCHTTPAuthController::apply(net::HTTPMessage* message, const HCCredentials& credentials,
                                 const HCAuthSpace& space, bool useKeychain, bool useSession) {
  // The count rises on every call, even on the early false return; the NTLM round limit in
  // authenticationRoad depends on it.
  ++retryCount_;
  if (!challenge_ || !message) return false;
  // Credentials the challenge cannot use are dropped from the session store so they are not
  // offered again.
  if (!challenge_->apply(*message, toAuth(credentials))) {
    removeSessionRecord(target_, sessionRecord(space, credentials));
    return false;
  }
  if (useKeychain) {
    // Proxy items are saved with an empty protocol, which matches how spaceAccount keys them.
    if (isProxy()) {
      saveCredentials(target_, credentials, space.proxyHost, space.proxyPort, "", realm());
    } else if (space.url) {
      saveCredentials(target_, credentials, space.url->host(), space.url->port().value_or(0),
                      space.url->scheme(), realm());
    }
  }
  if (useSession) {
    HCSessionCredentials record = sessionRecord(space, credentials);
    // The record keeps the challenge object along with the credentials.
    record.authentication = challenge_;
    storeSessionRecord(target_, std::move(record));
  }
  // Remembering what was sent sends a later challenge on this controller down the "credentials
  // already sent" branch.
  setCredentials(credentials);
  return true;
}

void HCHTTPAuthController::forgetRefused(const HCAuthSpace& space) {
  // Does nothing when no credentials were sent.
  if (auto refused = credentials()) {
    removeSessionRecord(target_, sessionRecord(space, *refused));
    setCredentials(std::nullopt);
  }
}

// Server records are located by URL and proxy records by host and port; the realm comes from
// realm(), so it is empty for domain-requiring challenges.
HCSessionCredentials HCHTTPAuthController::sessionRecord(const HCAuthSpace& space,
                                                         const HCCredentials& credentials) const {
  HCSessionCredentials record;
  record.credentials = credentials;
  if (isProxy()) {
    record.host = space.proxyHost;
    record.port = space.proxyPort;
  } else {
    record.url = space.url;
  }
  record.authenticationScheme = space.scheme;
  record.authenticationRealm = realm();
  return record;
}

bool HCHTTPAuthController::hasSessionRecords() const {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  return !(isProxy() ? s.sessionProxyCredentials : s.sessionCredentials).empty();
}

std::optional<HCSessionCredentials> HCHTTPAuthController::findSessionRecord(
    const HCAuthSpace& space, const std::string& user, const std::string& password) const {
  // Proxy records match on host, port and an agreeing realm only; the user and password given are
  // ignored.
  std::string ownRealm = realm();
  Shared& s = Shared::get();
  if (isProxy()) {
    if (space.proxyHost.empty()) return std::nullopt;
    HCSessionCredentials probe;
    probe.host = space.proxyHost;
    probe.port = space.proxyPort;
    std::lock_guard lock(s.sessionCredentialsLock);
    for (const auto& r : s.sessionProxyCredentials)
      if (sameSpace(target_, r, probe) && realmsAgree(r.authenticationRealm, ownRealm)) return r;
    return std::nullopt;
  }
  if (!space.url) return std::nullopt;
  const base::URL& u = *space.url;
  // The user and password filter records only when both are supplied.
  bool haveBoth = !user.empty() && !password.empty();
  std::lock_guard lock(s.sessionCredentialsLock);
  std::optional<HCSessionCredentials> close;
  for (const auto& r : s.sessionCredentials) {
    if (!r.url) continue;
    // A realm mismatch excludes a record only when both realms are known.
    if (!ownRealm.empty() && !r.authenticationRealm.empty() && r.authenticationRealm != ownRealm) continue;
    if (haveBoth && (r.credentials.username != user || r.credentials.password != password)) continue;
    if (r.url->absoluteString() == u.absoluteString()) return r;
    if (close) continue;
    if (base::lowercaseString(r.url->host()) == base::lowercaseString(u.host()) &&
        r.url->port() == u.port() &&
        base::lowercaseString(r.url->scheme()) == base::lowercaseString(u.scheme())) {
      close = r;
    }
  }
  return close;
}

// ---- Session stores

std::vector<HCSessionCredentials> HCHTTPAuthController::sessionStore(Target target) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  // Returns a copy, because the lock is released on return.
  return storeOf(s, target);
}

void HCHTTPAuthController::storeSessionRecord(Target target, HCSessionCredentials record) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  auto& store = storeOf(s, target);
  // Exact realm equality, not realmsAgree, is used, so each space and realm keeps one record and
  // the newest goes last.
  std::erase_if(store, [&](const HCSessionCredentials& r) {
    return sameSpace(target, r, record) && r.authenticationRealm == record.authenticationRealm;
  });
  store.push_back(std::move(record));
}

void HCHTTPAuthController::removeSessionRecord(Target target, const HCSessionCredentials& record) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  // Only records with the same credentials are removed, so other users stored for the same space
  // survive; an empty realm on either side matches.
  std::erase_if(storeOf(s, target), [&](const HCSessionCredentials& r) {
    return sameSpace(target, r, record) && realmsAgree(r.authenticationRealm, record.authenticationRealm) &&
           r.credentials == record.credentials;
  });
}

void HCHTTPAuthController::clearSessionStores() {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCredentialsLock);
  s.sessionCredentials.clear();
  s.sessionProxyCredentials.clear();
}

// ---- Permanent store

void HCHTTPAuthController::saveCredentials(Target target, const HCCredentials& c, const std::string& host,
                                           int port, const std::string& protocol, const std::string& realm) {
  auto& store = security::KeychainStore::shared();
  std::string account = spaceAccount(target, host, port, protocol, realm);
  security::KeychainQuery query;
  query.service = kCredentialService;
  query.account = account;
  // std::string holds the embedded NUL separators, and savedCredentials splits on them.
  std::string secret = c.username + '\0' + c.password + '\0' + c.domain;
  security::KeychainChanges changes;
  changes.data = secret;
  // Only a missing item leads to an add, so each space ends up with at most one item.
  if (store.update(query, changes) == security::errSecItemNotFound) {
    security::KeychainItem item;
    item.service = kCredentialService;
    item.account = account;
    item.data = secret;
    (void)store.add(item);
  }
}

std::optional<HCCredentials> HCHTTPAuthController::savedCredentials(Target target, const std::string& host,
                                                                    int port, const std::string& protocol,
                                                                    const std::string& realm) {
  security::KeychainQuery query;
  query.service = kCredentialService;
  query.account = spaceAccount(target, host, port, protocol, realm);
  std::vector<security::KeychainItem> items;
  if (security::KeychainStore::shared().copyMatching(query, &items, 1) != security::errSecSuccess ||
      items.empty())
    return std::nullopt;
  // Exactly three parts are needed. Example: "u\0p\0" splits into "u", "p" and an empty domain.
  auto parts = base::componentsSeparatedByString(items[0].data, std::string(1, '\0'));
  if (parts.size() != 3) return std::nullopt;
  return HCCredentials{parts[0], parts[1], parts[2]};
}

void HCHTTPAuthController::removeCredentials(Target target, const std::string& host, int port,
                                             const std::string& protocol, const std::string& realm) {
  security::KeychainQuery query;
  query.service = kCredentialService;
  query.account = spaceAccount(target, host, port, protocol, realm);
  (void)security::KeychainStore::shared().remove(query);
}

// ---- The road over a request

HCAuthSpace HCHTTPAuthController::authSpace(const HCHTTPRequest& r) const {
  // The server scheme is read from the request, where authenticationRoad records it; the proxy
  // scheme comes from this controller's scheme_.
  const bool proxy = isProxy();
  HCAuthSpace space;
  space.url = r.url();
  space.proxyHost = r.proxyHost();
  space.proxyPort = r.settings_.proxyPort;
  space.scheme = proxy ? scheme() : r.authenticationScheme();
  return space;
}

HCCredentialCandidates HCHTTPAuthController::credentialCandidates(const HCHTTPRequest& r) const {
  const bool proxy = isProxy();
  HCCredentialCandidates c;
  // mainRequest_ is weak, so the main request may be gone and is then skipped.
  auto main = r.mainRequest_.lock();
  if (proxy) {
    // Proxy candidates in priority order: the main request's proxy login, this request's proxy
    // login, and for an NTLM proxy also the server login.
    if (main) c.offered.push_back({main->proxyUsername(), main->proxyPassword(), ""});
    c.offered.push_back({r.proxyUsername(), r.proxyPassword(), ""});
    if (r.proxyAuth_.scheme() == net::kAuthenticationSchemeNTLM)
      c.offered.push_back({r.username(), r.password(), ""});
    c.domain = r.proxyDomain();
    c.fallbackDomain = r.domain();
    return c;
  }
  const auto here = r.url();
  // Credentials embedded in the URL outrank those set on either request.
  if (here && here->user() && here->password()) c.offered.push_back({*here->user(), *here->password(), ""});
  // After a redirect to another origin only the stores and the listeners answer.
  if (main && main->credentialsAnswerFor(here)) c.offered.push_back({main->username(), main->password(), ""});
  if (r.credentialsAnswerFor(here)) c.offered.push_back({r.username(), r.password(), ""});
  c.domain = r.domain();
  return c;
}

void HCHTTPAuthController::authenticationRoad(HCHTTPRequest& r) {
  const bool proxy = isProxy();
  HCHTTPAuthController& auth = *this;
  // A reply without a parsable challenge cannot be answered at all.
  if (!auth.prepareChallenge()) {
    r.cancelLoad();
    r.failWithError(hchttp::makeError(HCInternalErrorWhileApplyingCredentialsType,
                                      "Failed to get authentication object from response headers"));
    return;
  }
  // Set before the lambdas run, because authSpace reads the server scheme back from the request.
  if (!proxy) r.setAuthenticationScheme(auth.challenge()->method());
  // Each lambda recomputes the space from the request's current state at the time it is called.
  auto session = [&] { return auth.findSessionRecord(authSpace(r), r.username(), r.password()); };
  auto apply = [&](const HCCredentials& c) {
    return auth.apply(r.request_ ? &*r.request_ : nullptr, c, authSpace(r),
                      r.settings_.useKeychainPersistence, r.settings_.useSessionPersistence);
  };
  // The dialog is tried only when no delegate or block will answer.
  auto ask = [&] { return willAskListener(r) || showAuthenticationDialog(r); };
  const char* applyFailure =
      proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request";
  Shared& s = Shared::get();

  bool valid = false;
  // valid and refused come from one check, and an invalid challenge never reaches the retry branch
  // below.
  if (bool refused = auth.refused(valid); !valid) {
    auth.dropChallenge();
    if (refused) {
      // The lock is taken before asking, so requests wait for one another; the state is rechecked
      // after the wait.
      std::unique_lock lock(s.delegateAuthenticationLock);
      // The refused credentials leave the session store before anyone is asked again.
      auth.forgetRefused(authSpace(r));
      if (r.error() || r.cancelled_) return;
      // Asked again, the challenge starts over from the reply.
      auth.restartFromLastReply();
      if (r.settings_.useSessionPersistence && auth.challenge()) {
        // Another request may have stored newer credentials for this space while this one waited
        // for the lock.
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
    // An invalid challenge that is not a refusal, or a refusal nobody will answer, ends here.
    r.cancelLoad();
    r.failWithError(hchttp::authenticationError());
    return;
  }

  // The current load is cancelled before any restart or failure, so no stream remains open.
  r.cancelLoad();
  if (auto sent = auth.credentials()) {
    // A second challenge after credentials went out (Digest with a stale nonce, NTLM's server
    // challenge). NTLM gives up on its third round.
    bool ntlm = auth.challenge()->method() == net::kAuthenticationSchemeNTLM;
    // The count is read before this round's apply. Example for NTLM: find applies once (count 1);
    // the server challenge gives 1 < 2, so it applies again (count 2) and restarts; the next
    // challenge sees 2 and fails. Other schemes retry whenever apply succeeds.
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

  // Schemes that need no user and password simply restart without credentials.
  if (!auth.challenge()->requiresUserNameAndPassword()) {
    r.startRequest();
    return;
  }
  std::unique_lock lock(s.delegateAuthenticationLock);
  // Another party may have failed or cancelled the request while it waited for the lock.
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
  // True means someone answers asynchronously; the lock is then released as the function returns.
  if (ask()) return;
  lock.unlock();
  r.failWithError(hchttp::authenticationError());
}

// ---- Asking

namespace {
// Who is asked for credentials: the request's delegate, else the queue running it.
std::shared_ptr<HCHTTPRequestDelegate> listenerOf(const HCHTTPRequest& r) {
  // When there is no delegate, the queue running the request is the listener.
  auto d = r.delegate();
  return d ? d : r.queue();
}
}  // namespace

bool HCHTTPAuthController::willAskListener(HCHTTPRequest& r) {
  const bool proxy = isProxy();
  // Synchronous requests are never asked, so the road fails them with the authentication error.
  if (r.isSynchronous_) return false;
  auto target = listenerOf(r);
  // Asking needs either a listener that answers authentication or a registered block of the
  // matching kind.
  if (!HCHTTPRequestAuthenticationDelegate::answering(target.get()) &&
      !r.listeners_.hasBlock(proxy ? &HCHTTPRequest::Blocks::proxyAuthenticationNeeded
                                   : &HCHTTPRequest::Blocks::authenticationNeeded))
    return false;
  // keep holds the request alive until the posted call runs on the main thread.
  auto keep = r.self();
  hchttp::detail::onMain([this, keep] { askListener(*keep); });
  return true;
}

void HCHTTPAuthController::askListener(HCHTTPRequest& r) {
  const bool proxy = isProxy();
  auto target = listenerOf(r);
  // A delegate takes precedence; the block is called only when no delegate answers.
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
  // The dialog is used only for asynchronous requests whose setting for this target is on.
  bool shows = proxy ? r.settings_.shouldPresentProxyAuthenticationDialog
                     : r.settings_.shouldPresentAuthenticationDialog;
  if (r.isSynchronous_ || !shows) return false;
  auto keep = r.self();
  hchttp::detail::onMain([keep] { HCAuthenticationDialog::presentAuthenticationDialogForRequest(keep); });
  return true;
}
