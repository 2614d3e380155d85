#pragma once
// net::AuthChallenge: the platform's challenge engine. It reads a 401 ("WWW-Authenticate") or 407
// ("Proxy-Authenticate") reply, picks the strongest scheme it speaks (NTLM, then Digest, then Basic),
// applies credentials to a request message ("Authorization" / "Proxy-Authorization") and judges the
// peer's next reply to such a message: a challenge becomes invalid once the peer refused the
// credentials it carried, with the verdict bad user name or bad password.
//
// Digest: qop "auth" (or none), algorithms MD5, MD5-sess, SHA-256 and SHA-256-sess; a "stale" reply
// renews the nonce (at most kMaxStaleRenewals times in a row). NTLM: NTLMv2 (negotiate, then the
// answer to the server's challenge on the same connection).
//
// One challenge object may serve several requests at once (the session credential store hands it to
// later requests of the same server); every member may be called from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/error_list.h"
#include "platform/net/http_message.h"

namespace net {

inline constexpr const char* kAuthenticationSchemeBasic = "Basic";
inline constexpr const char* kAuthenticationSchemeDigest = "Digest";
inline constexpr const char* kAuthenticationSchemeNTLM = "NTLM";

// The domain of the verdicts on a refused challenge.
inline constexpr const char* kHTTPErrorDomain = "kCFStreamErrorDomainHTTP";
#define LW_HTTP_AUTHENTICATION_ERRORS(X)                                                      \
  /* The reply names no scheme this engine speaks. */                                         \
  X(kHTTPAuthenticationTypeUnsupported, -1000, "The authentication scheme is not supported.") \
  /* The peer refused the credentials and the user name was empty. */                         \
  X(kHTTPAuthenticationBadUserName, -1001, "The user name was refused.")                      \
  /* The peer refused the credentials. */                                                     \
  X(kHTTPAuthenticationBadPassword, -1002, "The credentials were refused.")
enum HTTPAuthenticationError : long { LW_HTTP_AUTHENTICATION_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(HTTPAuthenticationError, kHTTPAuthenticationErrorCodes, LW_HTTP_AUTHENTICATION_ERRORS)
LW_ERROR_DOMAIN(kHTTPAuthenticationErrorCodes, kHTTPErrorDomain)

struct AuthCredentials {
  std::string username;
  std::string password;
  std::string accountDomain;  // NTLM only
  bool operator==(const AuthCredentials&) const = default;
};

class AuthChallenge {
 public:
  static constexpr int kMaxStaleRenewals = 3;

  // The challenge of a 401 or 407 reply; null when it carries none this engine can read.
  static std::shared_ptr<AuthChallenge> fromResponse(const HTTPMessage& response);

  // "Basic", "Digest" or "NTLM".
  std::string method() const;
  // The realm the peer named; empty when none (NTLM has none).
  std::string realm() const;
  bool requiresAccountDomain() const;
  bool requiresUserNameAndPassword() const { return true; }

  // False once the peer refused credentials sent with this challenge; `reason` then holds the verdict
  // (kHTTPErrorDomain, bad user name or bad password).
  bool isValid(base::ErrorPtr* reason = nullptr) const;
  // The peer's next 401/407 reply to a message this challenge was applied to: a Digest nonce that
  // went stale is renewed, an NTLM server challenge is taken in, anything else after credentials
  // were sent is a refusal.
  void update(const HTTPMessage& response);

  // Puts the credentials on the message ("Authorization" for a 401, "Proxy-Authorization" for a 407).
  // False when they cannot be sent (a scheme that needs a server challenge it has not got, a text
  // that cannot go into a header).
  bool apply(HTTPMessage& request, const AuthCredentials& credentials);

  // Tests: fixes the client nonce (the Digest cnonce text; the NTLM client challenge, 8 bytes) and the
  // NTLM time.
  void setClientNonceForTesting(std::string nonce, uint64_t ntlmTime);

  AuthChallenge() = default;

 private:
  enum class Scheme { Basic, Digest, NTLM };
  enum class NTLMPhase { Initial, NegotiateSent, ChallengeReceived, AuthenticateSent };
  bool parse(const HTTPMessage& response, bool keepScheme);
  std::string clientNonce(size_t bytes);

  mutable std::mutex mu_;
  Scheme scheme_ = Scheme::Basic;
  bool proxy_ = false;
  bool applied_ = false;
  bool valid_ = true;
  long verdict_ = 0;
  std::string appliedUser_;
  // Digest.
  std::string realm_, nonce_, opaque_, algorithm_, qop_;
  uint32_t nonceCount_ = 0;
  int staleRenewals_ = 0;
  // NTLM.
  NTLMPhase ntlmPhase_ = NTLMPhase::Initial;
  std::string ntlmServerChallenge_, ntlmTargetInfo_;
  uint32_t ntlmFlags_ = 0;
  std::optional<std::string> fixedNonce_;
  std::optional<uint64_t> fixedTime_;
};

// NTLMv2 pieces, for the engine and its known-answer tests. Texts are UTF-8; the user name is
// upper-cased (ASCII letters) as the protocol asks.
namespace ntlm {
std::string md4(std::string_view bytes);
std::string hmacMd5(std::string_view key, std::string_view bytes);
// NTOWFv2(password, user, domain).
std::string ntowfv2(std::string_view password, std::string_view user, std::string_view domain);
// The client blob ("temp"): version, time (Windows file time), client challenge, target info.
std::string clientBlob(uint64_t time, std::string_view clientChallenge, std::string_view targetInfo);
// NTProofStr = HMAC-MD5(NTOWFv2, server challenge + blob).
std::string ntProof(std::string_view ntowf, std::string_view serverChallenge, std::string_view blob);
// LMv2 response = HMAC-MD5(NTOWFv2, server challenge + client challenge) + client challenge.
std::string lmv2Response(std::string_view ntowf, std::string_view serverChallenge,
                         std::string_view clientChallenge);
// The negotiate message (type 1) a client opens with.
std::string negotiateMessage();
}  // namespace ntlm

}  // namespace net
