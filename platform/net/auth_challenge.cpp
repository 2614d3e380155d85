/*
 * Turns 401 and 407 responses into an authentication challenge and answers it on a request with
 * Basic, Digest or NTLMv2 credentials. parseChallenges() splits each WWW-Authenticate or
 * Proxy-Authenticate value into schemes, each carrying a token68 or parameters. parse() picks the
 * highest-ranked supported one (NTLM, then SHA-256 Digest, then MD5 Digest, then Basic) and stores
 * its state. apply() builds the authorization header from that state, and update() reads the next
 * response to tell a refusal apart from a stale nonce or NTLM's challenge. NTLM takes three steps:
 * apply() sends a negotiate message, update() or parse() take the server's challenge, and the next
 * apply() sends the authenticate message.
 */
#include "platform/net/auth_challenge.h"

#define OPENSSL_SUPPRESS_DEPRECATED  // MD4 is only in the low-level interface without the legacy provider
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/base64.h"
#include "platform/base/hex.h"
#include "platform/base/strings.h"

namespace net {
namespace {

// One challenge of a header line: its scheme, a token68 (NTLM's message) or its parameters.
struct ParsedChallenge {
  std::string scheme;
  std::string token;
  std::vector<std::pair<std::string, std::string>> params;
  // Parameter names compare without regard to case; when a name repeats, the first one wins.
  std::optional<std::string> param(std::string_view name) const {
    for (const auto& [n, v] : params)
      if (base::equalsIgnoringASCIICase(n, name)) return v;
    return std::nullopt;
  }
};

// Token characters of HTTP; '/' and '+' are not among them, so the token68 scan adds them itself.
bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Parses one header value into its challenges (RFC 7235: challenges separated by commas, each a
// scheme followed by a token68 or by name=value parameters that are themselves comma-separated).
std::vector<ParsedChallenge> parseChallenges(std::string_view s) {
  std::vector<ParsedChallenge> out;
  size_t i = 0, n = s.size();
  auto skipSpace = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  auto token = [&] {
    size_t from = i;
    while (i < n && isTokenChar(s[i])) ++i;
    return std::string(s.substr(from, i - from));
  };
  // At most 16 challenges are taken from one header value; the rest of the value is ignored.
  while (i < n && out.size() < 16) {
    skipSpace();
    // Empty list elements, as in ", ,", are skipped.
    if (i < n && s[i] == ',') {
      ++i;
      continue;
    }
    std::string scheme = token();
    // Anything that cannot start a scheme stops the parse and drops the rest of the value.
    if (scheme.empty()) break;
    ParsedChallenge c{scheme, {}, {}};
    skipSpace();
    // A token68 (letters, digits, "-._~+/" and trailing "=") not followed by "=value".
    size_t mark = i;
    std::string first;
    while (i < n && (isTokenChar(s[i]) || s[i] == '/' || s[i] == '+')) first.push_back(s[i++]);
    size_t eqs = i;
    while (i < n && s[i] == '=') ++i;
    size_t afterEq = i;
    skipSpace();
    // Example: in "Basic realm=x", first is "realm" and one '=' is followed by 'x', so it is a
    // parameter. In "NTLM TlRM==", two '=' follow, so it is the token68 "TlRM==". A single '=' at
    // the end or before a comma also makes a token68.
    bool isParam = afterEq == eqs + 1 && i < n && s[i] != ',' && !first.empty();
    if (!first.empty() && !isParam) {
      c.token = first + std::string(afterEq - eqs, '=');
      out.push_back(std::move(c));
      continue;
    }
    // Not a token68: rewind and read the same text as parameters.
    i = mark;
    // Parameters until the next "token" that is not followed by "=" (the next scheme).
    while (i < n) {
      skipSpace();
      size_t start = i;
      std::string name = token();
      skipSpace();
      // A name without '=' is the next challenge's scheme; rewinding leaves it to the outer loop.
      if (name.empty() || i >= n || s[i] != '=') {
        i = start;
        break;
      }
      ++i;
      skipSpace();
      std::string value;
      if (i < n && s[i] == '"') {
        ++i;
        while (i < n && s[i] != '"') {
          // Inside quotes a backslash takes the next character as it is; an unterminated quote
          // ends at the end of the value.
          if (s[i] == '\\' && i + 1 < n) ++i;
          value.push_back(s[i++]);
        }
        if (i < n) ++i;
      } else {
        value = token();
      }
      c.params.emplace_back(std::move(name), std::move(value));
      skipSpace();
      // The comma after a parameter is consumed here, so the next turn starts at the next name or
      // scheme.
      if (i < n && s[i] == ',') ++i;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<ParsedChallenge> challengesOf(const HTTPMessage& response) {
  // A 407 reads the proxy's header and any other status reads the server's; every header line of
  // that name is parsed, so challenges split across lines are all seen.
  const char* header = response.statusCode() == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
  std::vector<ParsedChallenge> all;
  for (const auto& [name, value] : response.allHeaderFields()) {
    if (!base::equalsIgnoringASCIICase(name, header)) continue;
    for (auto& c : parseChallenges(value)) all.push_back(std::move(c));
  }
  return all;
}

std::string digest(const EVP_MD* md, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  // Gives the raw digest bytes (16 for MD5, 32 for SHA-256); Digest hex-encodes them.
  EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

// Escapes '"' and '\' so that a user name or realm holding them stays one quoted-string.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Each UTF-16 code unit becomes its low byte then its high byte, so "A" becomes 0x41 0x00.
std::string utf16le(std::string_view utf8) {
  std::u16string u = base::utf8ToUTF16(utf8);
  std::string out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    out.push_back(static_cast<char>(c & 0xff));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// These write into bytes the caller has already sized; they never grow the string.
void putLE16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>(v >> 8);
}
void putLE32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
}
// Reads four bytes from at; callers check the length first.
uint32_t getLE32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + k])) << (8 * k);
  return v;
}
uint16_t getLE16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               (static_cast<unsigned char>(s[at + 1]) << 8));
}

constexpr char kNTLMSignature[] = "NTLMSSP";  // with its NUL: 8 bytes
constexpr uint32_t kNTLMUnicode = 0x1, kNTLMOEM = 0x2, kNTLMRequestTarget = 0x4, kNTLMNTLM = 0x200,
                   kNTLMAlwaysSign = 0x8000, kNTLMExtendedSecurity = 0x80000;
// Windows file time (100 ns since 1601) of the Unix epoch.
constexpr uint64_t kFileTimeEpoch = 116444736000000000ull;

// The server challenge and target info of a challenge message (type 2); false when malformed.
bool readChallengeMessage(std::string_view m, std::string& challenge, std::string& targetInfo,
                          uint32_t& flags) {
  // A challenge message has at least 32 bytes: signature, type 2 at offset 8, flags at 20 and the
  // 8-byte server challenge at 24.
  if (m.size() < 32 || std::memcmp(m.data(), kNTLMSignature, 8) != 0 || getLE32(m, 8) != 2) return false;
  flags = getLE32(m, 20);
  challenge = std::string(m.substr(24, 8));
  targetInfo.clear();
  // Target info is read only from a message long enough to hold its length (at 40) and offset (at
  // 44). Comparing len with size minus off keeps off plus len from overflowing. Example: a 60-byte
  // message with offset 56 and length 8 is malformed, because 8 > 60 − 56.
  if (m.size() >= 48) {
    uint16_t len = getLE16(m, 40);
    uint32_t off = getLE32(m, 44);
    if (len > 0) {
      if (off > m.size() || len > m.size() - off) return false;
      targetInfo = std::string(m.substr(off, len));
    }
  }
  return true;
}

}  // namespace

// ---- NTLMv2

namespace ntlm {

std::string md4(std::string_view bytes) {
  unsigned char out[MD4_DIGEST_LENGTH];
  MD4(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string hmacMd5(std::string_view key, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

// The key is HMAC-MD5 keyed by the MD4 of the UTF-16LE password, taken over the UTF-16LE of the
// ASCII-upper-cased user name followed by the domain as given.
std::string ntowfv2(std::string_view password, std::string_view user, std::string_view domain) {
  return hmacMd5(md4(utf16le(password)), utf16le(base::asciiUpper(user) + std::string(domain)));
}

std::string clientBlob(uint64_t time, std::string_view clientChallenge, std::string_view targetInfo) {
  // Layout: two version bytes of 1, zeros, the file time little-endian at 8, the client challenge
  // at 16, zeros up to 28, then the server's target info and four closing zero bytes.
  std::string blob(28, '\0');
  blob[0] = 1;
  blob[1] = 1;
  for (int k = 0; k < 8; ++k) blob[8 + k] = static_cast<char>((time >> (8 * k)) & 0xff);
  blob.replace(16, 8, std::string(clientChallenge.substr(0, 8)));
  blob.append(targetInfo);
  blob.append(4, '\0');
  return blob;
}

// apply() appends the blob to this 16-byte proof to make the NT response.
std::string ntProof(std::string_view ntowf, std::string_view serverChallenge, std::string_view blob) {
  return hmacMd5(ntowf, std::string(serverChallenge) + std::string(blob));
}

std::string lmv2Response(std::string_view ntowf, std::string_view serverChallenge,
                         std::string_view clientChallenge) {
  // The HMAC over both challenges plus the 8-byte client challenge: 24 bytes in all.
  return hmacMd5(ntowf, std::string(serverChallenge) + std::string(clientChallenge)) +
         std::string(clientChallenge);
}

std::string negotiateMessage() {
  // Signature, type 1 at 8 and flags at 12; the domain and workstation fields stay zero, which
  // gives 32 bytes.
  std::string m(32, '\0');
  std::memcpy(m.data(), kNTLMSignature, 8);
  putLE32(m, 8, 1);
  putLE32(m, 12,
          kNTLMUnicode | kNTLMOEM | kNTLMRequestTarget | kNTLMNTLM | kNTLMAlwaysSign | kNTLMExtendedSecurity);
  return m;
}

}  // namespace ntlm

// ---- Reading challenges

std::shared_ptr<AuthChallenge> AuthChallenge::fromResponse(const HTTPMessage& response) {
  // Only 401 and 407 carry challenges; a response offering no usable scheme also gives null.
  if (response.statusCode() != 401 && response.statusCode() != 407) return nullptr;
  auto c = std::make_shared<AuthChallenge>();
  if (!c->parse(response, false)) return nullptr;
  return c;
}

bool AuthChallenge::parse(const HTTPMessage& response, bool keepScheme) {
  auto all = challengesOf(response);
  const ParsedChallenge* best = nullptr;
  Scheme bestScheme = Scheme::Basic;
  int bestRank = -1;
  for (const auto& c : all) {
    Scheme s;
    int rank;
    if (base::equalsIgnoringASCIICase(c.scheme, "NTLM")) {
      s = Scheme::NTLM, rank = 3;
    } else if (base::equalsIgnoringASCIICase(c.scheme, "Digest")) {
      // A missing algorithm counts as MD5. A Digest offer with another algorithm or with no nonce
      // is skipped, so a lower-ranked offer can win.
      std::string alg = base::asciiUpper(c.param("algorithm").value_or("MD5"));
      if (alg != "MD5" && alg != "MD5-SESS" && alg != "SHA-256" && alg != "SHA-256-SESS") continue;
      if (!c.param("nonce")) continue;
      s = Scheme::Digest, rank = alg.starts_with("SHA-256") ? 2 : 1;
    } else if (base::equalsIgnoringASCIICase(c.scheme, "Basic")) {
      s = Scheme::Basic, rank = 0;
    } else {
      continue;
    }
    // With keepScheme set, only offers of the current scheme_ are considered; fromResponse()
    // passes false.
    if (keepScheme && s != scheme_) continue;
    // Strict '>' keeps the first of equal-ranked offers, so of two MD5 Digest offers the first
    // one's nonce is used.
    if (rank > bestRank) best = &c, bestScheme = s, bestRank = rank;
  }
  if (!best) return false;
  proxy_ = response.statusCode() == 407;
  scheme_ = bestScheme;
  switch (scheme_) {
    case Scheme::Basic:
      realm_ = best->param("realm").value_or("");
      break;
    case Scheme::Digest: {
      realm_ = best->param("realm").value_or("");
      nonce_ = best->param("nonce").value_or("");
      opaque_ = best->param("opaque").value_or("");
      algorithm_ = best->param("algorithm").value_or("");
      // Only "auth" is spoken; a server that offers "auth-int" alone is answered without qop.
      qop_.clear();
      for (const auto& q : base::componentsSeparatedByString(best->param("qop").value_or(""), ","))
        if (base::equalsIgnoringASCIICase(base::trim(q), "auth")) qop_ = "auth";
      // A new nonce starts the count again, so the next apply() sends nc=00000001.
      nonceCount_ = 0;
      break;
    }
    case Scheme::NTLM: {
      realm_.clear();
      // An NTLM offer with a token already holds the server's challenge message, and one that does
      // not decode fails the whole parse; a bare NTLM starts at the negotiate step.
      if (!best->token.empty()) {
        auto bytes = base::base64Decode(best->token);
        if (!bytes || !readChallengeMessage(*bytes, ntlmServerChallenge_, ntlmTargetInfo_, ntlmFlags_))
          return false;
        ntlmPhase_ = NTLMPhase::ChallengeReceived;
      } else {
        ntlmPhase_ = NTLMPhase::Initial;
      }
      break;
    }
  }
  return true;
}

std::string AuthChallenge::method() const {
  std::lock_guard lock(mu_);
  switch (scheme_) {
    case Scheme::Basic:
      return kAuthenticationSchemeBasic;
    case Scheme::Digest:
      return kAuthenticationSchemeDigest;
    case Scheme::NTLM:
      return kAuthenticationSchemeNTLM;
  }
  return {};
}

std::string AuthChallenge::realm() const {
  std::lock_guard lock(mu_);
  return realm_;
}

bool AuthChallenge::requiresAccountDomain() const {
  std::lock_guard lock(mu_);
  return scheme_ == Scheme::NTLM;
}

bool AuthChallenge::isValid(base::ErrorPtr* reason) const {
  std::lock_guard lock(mu_);
  // The error is built from verdict_ only when the challenge is invalid and the caller asked for a
  // reason.
  if (!valid_ && reason) *reason = std::make_shared<base::Error>(kHTTPErrorDomain, verdict_);
  return valid_;
}

void AuthChallenge::update(const HTTPMessage& response) {
  std::lock_guard lock(mu_);
  if (!valid_) return;
  // By default, any challenge that comes after credentials were applied means they were refused;
  // the branches below clear that for a stale Digest nonce or for NTLM's challenge message.
  bool refused = applied_;
  if (scheme_ == Scheme::Digest) {
    // A stale nonce is no refusal: the same credentials go again with the new nonce.
    for (const auto& c : challengesOf(response)) {
      if (!base::equalsIgnoringASCIICase(c.scheme, "Digest")) continue;
      // Only the first Digest challenge of the response is read. Renewals stop at
      // kMaxStaleRenewals, so a server that keeps sending stale=true ends in a refusal; a missing
      // new nonce or opaque keeps the old one.
      if (base::equalsIgnoringASCIICase(c.param("stale").value_or(""), "true") &&
          staleRenewals_ < kMaxStaleRenewals) {
        ++staleRenewals_;
        nonce_ = c.param("nonce").value_or(nonce_);
        opaque_ = c.param("opaque").value_or(opaque_);
        nonceCount_ = 0;
        refused = false;
        applied_ = false;
      }
      break;
    }
  } else if (scheme_ == Scheme::NTLM && ntlmPhase_ == NTLMPhase::NegotiateSent) {
    // The server's challenge answers the negotiate message.
    refused = true;
    for (const auto& c : challengesOf(response)) {
      // The first NTLM challenge with a token decides; if it does not decode, refused stays true.
      if (!base::equalsIgnoringASCIICase(c.scheme, "NTLM") || c.token.empty()) continue;
      auto bytes = base::base64Decode(c.token);
      if (bytes && readChallengeMessage(*bytes, ntlmServerChallenge_, ntlmTargetInfo_, ntlmFlags_)) {
        ntlmPhase_ = NTLMPhase::ChallengeReceived;
        refused = false;
        applied_ = false;
      }
      break;
    }
  }
  if (refused) {
    valid_ = false;
    // The verdict blames the user name when the applied one was empty, and the password otherwise.
    verdict_ = appliedUser_.empty() ? kHTTPAuthenticationBadUserName : kHTTPAuthenticationBadPassword;
  }
}

void AuthChallenge::setClientNonceForTesting(std::string nonce, uint64_t ntlmTime) {
  std::lock_guard lock(mu_);
  fixedNonce_ = std::move(nonce);
  fixedTime_ = ntlmTime;
}

std::string AuthChallenge::clientNonce(size_t bytes) {
  // Called with mu_ held; a test nonce is cut to the requested length.
  if (fixedNonce_) return fixedNonce_->substr(0, bytes);
  std::string out(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(bytes));
  return out;
}

// ---- Applying credentials

bool AuthChallenge::apply(HTTPMessage& request, const AuthCredentials& credentials) {
  std::lock_guard lock(mu_);
  // A request without a URL is refused before any state changes.
  if (!request.requestURL()) return false;
  const char* header = proxy_ ? "Proxy-Authorization" : "Authorization";
  std::string value;
  switch (scheme_) {
    case Scheme::Basic:
      value = "Basic " + base::base64Encode(credentials.username + ":" + credentials.password);
      break;
    case Scheme::Digest: {
      std::string alg = base::asciiUpper(algorithm_.empty() ? "MD5" : algorithm_);
      // Any SHA-256 variant selects SHA-256 and everything else MD5; a -SESS suffix changes only
      // HA1 below.
      const EVP_MD* md = alg.starts_with("SHA-256") ? EVP_sha256() : EVP_md5();
      auto H = [&](std::string_view s) { return base::hexEncode(digest(md, s)); };
      const base::URL& url = *request.requestURL();
      // The request target as sent: origin form to a server; to a proxy, the absolute form (http) or
      // the tunnel's authority (https).
      std::string uri = url.rawPath().empty() ? "/" : url.rawPath();
      if (auto q = url.query()) uri += "?" + *q;
      if (proxy_ && base::lowercaseString(url.scheme()) == "https") {
        uri = url.host() + ":" + std::to_string(url.port().value_or(443));
      } else if (proxy_) {
        uri = url.absoluteString();
        if (size_t hash = uri.find('#'); hash != std::string::npos) uri.resize(hash);
      }
      // A test nonce is used whole here, unlike in clientNonce(); otherwise 8 random bytes give 16
      // hex characters.
      std::string cnonce = fixedNonce_ ? *fixedNonce_ : base::hexEncode(clientNonce(8));
      std::string ha1 = H(credentials.username + ":" + realm_ + ":" + credentials.password);
      if (alg.ends_with("-SESS")) ha1 = H(ha1 + ":" + nonce_ + ":" + cnonce);
      std::string ha2 = H(request.requestMethod() + ":" + uri);
      char nc[9];
      // The count rises with every apply under this nonce and is written as 8 hex digits, so the
      // third request sends nc=00000003.
      std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
      // Without qop the response covers HA1, the nonce and HA2 only; with qop=auth, nc, cnonce and
      // qop are added.
      std::string response = qop_.empty()
                                 ? H(ha1 + ":" + nonce_ + ":" + ha2)
                                 : H(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":" + qop_ + ":" + ha2);
      value = "Digest username=" + quoted(credentials.username) + ", realm=" + quoted(realm_) +
              ", nonce=" + quoted(nonce_) + ", uri=" + quoted(uri) + ", response=" + quoted(response);
      // algorithm is sent back unquoted, spelled as the server spelled it, and left out when the
      // server named none.
      if (!algorithm_.empty()) value += ", algorithm=" + algorithm_;
      if (!opaque_.empty()) value += ", opaque=" + quoted(opaque_);
      if (!qop_.empty()) value += ", qop=" + qop_ + ", nc=" + nc + ", cnonce=" + quoted(cnonce);
      break;
    }
    case Scheme::NTLM: {
      // Every phase other than ChallengeReceived starts a new handshake, including the phase after
      // an authenticate message was sent.
      if (ntlmPhase_ != NTLMPhase::ChallengeReceived) {
        // A new handshake (the first one, or one for another request of a server that knows us).
        value = "NTLM " + base::base64Encode(ntlm::negotiateMessage());
        ntlmPhase_ = NTLMPhase::NegotiateSent;
        break;
      }
      std::string clientChallenge = clientNonce(8);
      // File time counts 100 ns units, so it is the microseconds since 1970 times 10 plus the
      // offset of 1970 from 1601; a test time replaces it.
      uint64_t time = fixedTime_.value_or(
          kFileTimeEpoch + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count()) *
                               10);
      std::string key = ntlm::ntowfv2(credentials.password, credentials.username, credentials.accountDomain);
      std::string blob = ntlm::clientBlob(time, clientChallenge, ntlmTargetInfo_);
      std::string nt = ntlm::ntProof(key, ntlmServerChallenge_, blob) + blob;
      std::string lm = ntlm::lmv2Response(key, ntlmServerChallenge_, clientChallenge);
      // The workstation name is fixed.
      std::string domain = utf16le(credentials.accountDomain), user = utf16le(credentials.username),
                  host = utf16le("WORKSTATION");
      // The 64-byte header holds six buffer descriptors (length, maximum length, offset) at 12,
      // 20, 28, 36, 44 and 52. Their payloads follow in the same order from offset 64, so with a
      // 24-byte LM response the NT response starts at 88.
      std::string m(64, '\0');
      std::memcpy(m.data(), kNTLMSignature, 8);
      putLE32(m, 8, 3);
      size_t offset = 64;
      auto field = [&](size_t at, const std::string& bytes) {
        putLE16(m, at, static_cast<uint16_t>(bytes.size()));
        putLE16(m, at + 2, static_cast<uint16_t>(bytes.size()));
        putLE32(m, at + 4, static_cast<uint32_t>(offset));
        offset += bytes.size();
      };
      // Descriptor lengths are 16 bits; a field too long for one makes apply() fail before the
      // request is touched.
      if (nt.size() > 0xffff || domain.size() > 0xffff || user.size() > 0xffff) return false;
      field(12, lm);
      field(20, nt);
      field(28, domain);
      field(36, user);
      field(44, host);
      field(52, std::string());
      // Flags: Unicode, request target, NTLM and always-sign, plus extended security only when the
      // server's challenge had it.
      putLE32(m, 60,
              kNTLMUnicode | kNTLMRequestTarget | kNTLMNTLM | kNTLMAlwaysSign |
                  (ntlmFlags_ & kNTLMExtendedSecurity));
      m += lm + nt + domain + user + host;
      value = "NTLM " + base::base64Encode(m);
      ntlmPhase_ = NTLMPhase::AuthenticateSent;
      break;
    }
  }
  // applied_ and appliedUser_ change only once the header is set; update() reads them to judge the
  // next response.
  if (!request.setHeaderField(header, value)) return false;
  applied_ = true;
  appliedUser_ = credentials.username;
  return true;
}

}  // namespace net
