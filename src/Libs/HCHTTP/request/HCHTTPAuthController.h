#pragma once
// HCHTTPAuthController: the answering of challenges for one target of one request, the server (401,
// "Authorization") or the proxy (407, "Proxy-Authorization"). A request holds one of each.
//
// It owns the challenge being answered, the 401/407 replies (the one the challenge has not seen yet
// and the last one, from which a challenge is made anew), the credentials it put on the message, the
// number of times it applied credentials, and the scheme and realm of the challenge. It finds
// credentials (the session store, the caller's candidates, the permanent store), applies them to the
// message, keeps accepted ones (session store, permanent store) and drops refused ones.
//
// Threads. The road (takeReply, prepareChallenge, apply, ...) is driven on the request's thread
// with the request's cancelledLock held. scheme(), realm(), credentials() and retryCount() may be
// read from any thread (the authentication dialog reads them on the main thread); they have their
// own lock.
//
// The process-wide stores it uses are static members here: the session credential stores (under the
// shared session-credentials lock) and the permanent store (the keychain store).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/field_lock.h"
#include "platform/base/url.h"
#include "platform/net/auth_challenge.h"
#include "platform/net/http_message.h"

class HCHTTPRequest;

// Credentials for a server or a proxy: a user name, a password and, for schemes that need one (NTLM),
// the account domain.
struct HCCredentials {
  std::string username, password, domain;
  bool operator==(const HCCredentials&) const = default;
};

// A record of the session credential stores: credentials a server (or proxy) accepted, sent again to
// it before it asks. `authentication` is the challenge they answered (none for Basic credentials that
// were accepted without one); the server store keys records by the origin of `url` and the realm, the
// proxy store by host, port and realm.
struct HCSessionCredentials {
  std::shared_ptr<net::AuthChallenge> authentication;
  HCCredentials credentials;
  std::optional<base::URL> url;  // server store
  std::string host;              // proxy store
  int port = 0;                  // proxy store
  std::string authenticationScheme;
  std::string authenticationRealm;  // empty when unknown (or for a scheme with an account domain)
};

// Where credentials belong: the request's URL (the server's space; for a proxy, only its scheme is
// used, by the permanent store), the proxy's host and port, and the scheme records are stored with.
struct HCAuthSpace {
  std::optional<base::URL> url;
  std::string proxyHost;
  int proxyPort = 0;
  std::string scheme;
};

// What the caller offered, in the order it is tried: the first pair with both a user name and a
// password wins; without one the permanent store is asked (when it is in use). `domain` is the
// account domain set for the target; without it a "DOMAIN\user" name is split, else `fallbackDomain`
// is taken (the server's domain, for a proxy).
struct HCCredentialCandidates {
  std::vector<HCCredentials> offered;
  std::string domain;
  std::string fallbackDomain;
};

class HCHTTPAuthController {
 public:
  enum class Target { Server, Proxy };
  explicit HCHTTPAuthController(Target target) : target_(target) {}
  HCHTTPAuthController(const HCHTTPAuthController&) = delete;
  HCHTTPAuthController& operator=(const HCHTTPAuthController&) = delete;

  bool isProxy() const { return target_ == Target::Proxy; }

  // ---- The challenge ----
  // A 401 (or 407) reply read whole: kept until the road runs.
  void takeReply(net::ResponsePtr reply) { pendingReply_ = std::move(reply); }
  // The first step of a road: a reply the challenge has not seen yet tells it whether the credentials
  // it carried were taken; without a challenge one is made from the last reply (its scheme becomes
  // scheme()). The realm follows the challenge (empty for a scheme with an account domain). False
  // when there is no challenge to answer.
  bool prepareChallenge();
  const std::shared_ptr<net::AuthChallenge>& challenge() const { return challenge_; }
  // After a refusal: the challenge starts over from the last reply (none without one).
  void restartFromLastReply();
  // The challenge belongs to a URL: a new URL, or a challenge that went invalid, drops it.
  void dropChallenge() { challenge_.reset(); }
  // Whether the challenge's verdict is a refusal of the credentials sent (bad user name or
  // password); false for a challenge that is still valid or invalid for another reason. Answers the
  // verdict in `valid` too.
  bool refused(bool& valid) const;

  // ---- Credentials ----
  // The credentials this controller last applied (or that were set on the request for it).
  std::optional<HCCredentials> credentials() const;
  void setCredentials(std::optional<HCCredentials> credentials);
  int retryCount() const { return retryCount_.load(); }
  std::string scheme() const;
  std::string realm() const;

  // Credentials for the challenge from `candidates`, then the permanent store (a server's item when
  // `useKeychain`, a proxy's always); none without a complete pair.
  std::optional<HCCredentials> find(const HCCredentialCandidates& candidates, const HCAuthSpace& space,
                                    bool useKeychain) const;
  // Puts credentials on the message (none: nothing to put them on) with the challenge (the retry
  // count grows either way). On
  // success keeps them: the permanent store (when `useKeychain`), the session store with the
  // challenge (when `useSession`), credentials(). Credentials that cannot be applied leave the
  // session store.
  bool apply(net::HTTPMessage* message, const HCCredentials& credentials, const HCAuthSpace& space,
             bool useKeychain, bool useSession);
  // The credentials sent were refused: they leave the session store and are forgotten.
  void forgetRefused(const HCAuthSpace& space);

  // The session record of `credentials` for this target's space.
  HCSessionCredentials sessionRecord(const HCAuthSpace& space, const HCCredentials& credentials) const;
  // Whether the session store holds any record of this controller's kind (server or proxy): when
  // none, no look-up needs the request's space.
  bool hasSessionRecords() const;
  // The session store's record for the space (for a server, the exact URL before another of its
  // origin; `user` and `password`, when both given, must match). None without one.
  std::optional<HCSessionCredentials> findSessionRecord(const HCAuthSpace& space, const std::string& user,
                                                        const std::string& password) const;

  // ---- The road over a request (HCHTTPAuthController.cpp) ----
  // A 401 (this controller a server's) or 407 (a proxy's) reply was read whole: find credentials for
  // `r` (the session store, the caller's, the permanent store, then a listener or the dialog), apply
  // them and run `r` again, or fail it (HCAuthenticationErrorType). The request's thread, with its
  // cancelledLock held.
  void authenticationRoad(HCHTTPRequest& r);
  // Where `r`'s credentials for this target belong, and what its caller offered for it.
  HCAuthSpace authSpace(const HCHTTPRequest& r) const;
  HCCredentialCandidates credentialCandidates(const HCHTTPRequest& r) const;
  // Asks `r`'s delegate (else its queue) or its authentication-needed block for this target's
  // credentials on the main thread; false (nothing asked) for a synchronous request or when no
  // listener answers. askListener is the main-thread half.
  bool willAskListener(HCHTTPRequest& r);
  void askListener(HCHTTPRequest& r);
  // Presents the authentication dialog for `r` on the main thread when its settings ask for it for
  // this target (never for a synchronous request).
  bool showAuthenticationDialog(HCHTTPRequest& r);

  // ---- Process-wide stores ----
  // Session stores: one record per protection space (see HCHTTPRequest's accessors of the same names).
  static std::vector<HCSessionCredentials> sessionStore(Target target);
  static void storeSessionRecord(Target target, HCSessionCredentials record);
  static void removeSessionRecord(Target target, const HCSessionCredentials& record);
  static void clearSessionStores();
  // The permanent store, keyed by host, port, protocol and realm (a proxy by host, port and realm).
  static void saveCredentials(Target target, const HCCredentials& credentials, const std::string& host,
                              int port, const std::string& protocol, const std::string& realm);
  static std::optional<HCCredentials> savedCredentials(Target target, const std::string& host, int port,
                                                       const std::string& protocol, const std::string& realm);
  static void removeCredentials(Target target, const std::string& host, int port, const std::string& protocol,
                                const std::string& realm);

 private:
  const Target target_;
  // Road state: the request's thread only.
  std::shared_ptr<net::AuthChallenge> challenge_;
  net::ResponsePtr pendingReply_, lastReply_;
  // Read from any thread.
  mutable base::FieldLock mu_;
  std::optional<HCCredentials> credentials_;
  std::string scheme_, realm_;
  std::atomic<int> retryCount_{0};
};
