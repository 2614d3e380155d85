// The challenge engine: header parsing and scheme choice, Basic and Digest answers against published
// examples, NTLMv2 against the protocol's known answers, and the verdicts on a peer's next reply.

#include "platform/net/auth_challenge.h"

#include <gtest/gtest.h>

#include "platform/base/base64.h"
#include "platform/base/hex.h"

namespace {

using net::AuthChallenge;
using net::AuthCredentials;
using net::HTTPMessage;

HTTPMessage reply(int status, std::vector<std::string> challenges) {
  auto m = HTTPMessage::response(status, "HTTP/1.1 " + std::to_string(status) + " X");
  for (const auto& c : challenges)
    m.addHeaderField(status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", c);
  return m;
}

HTTPMessage get(const std::string& url) {
  return HTTPMessage::request("GET", *base::URL::parse(url));
}

std::string hex(std::string_view s) {
  return base::hexEncode(s);
}

TEST(AuthChallenge, PicksTheStrongestSchemeItSpeaks) {
  const struct {
    std::vector<std::string> headers;
    const char* method;  // "" : none readable
    const char* realm;
  } cases[] = {
      {{"Basic realm=\"files\""}, "Basic", "files"},
      {{"Basic realm=\"a\", Digest realm=\"b\", nonce=\"n\", qop=\"auth,auth-int\""}, "Digest", "b"},
      {{"Digest realm=\"b\", nonce=\"n\"", "NTLM"}, "NTLM", ""},
      {{"Negotiate", "Basic realm=\"x, y\""}, "Basic", "x, y"},
      {{"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512"}, "", ""},
      {{"Negotiate abc="}, "", ""},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers[0]);
    auto challenge = AuthChallenge::fromResponse(reply(401, c.headers));
    if (!*c.method) {
      EXPECT_FALSE(challenge);
      continue;
    }
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->method(), c.method);
    EXPECT_EQ(challenge->realm(), c.realm);
    EXPECT_EQ(challenge->requiresAccountDomain(), std::string(c.method) == "NTLM");
  }
  EXPECT_FALSE(AuthChallenge::fromResponse(reply(200, {"Basic realm=\"x\""})));
}

TEST(AuthChallenge, BasicAndDigestAnswers) {
  auto basic = AuthChallenge::fromResponse(reply(407, {"Basic realm=\"proxy\""}));
  auto m = get("http://example.com/");
  ASSERT_TRUE(basic->apply(m, {"Aladdin", "open sesame", ""}));
  EXPECT_EQ(m.headerField("Proxy-Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_FALSE(m.hasHeaderField("Authorization"));

  // The example exchange of RFC 2617, section 3.5.
  auto digest = AuthChallenge::fromResponse(reply(
      401, {"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""}));
  ASSERT_TRUE(digest);
  digest->setClientNonceForTesting("0a4f113b", 0);
  auto d = get("http://www.nowhere.org/dir/index.html");
  ASSERT_TRUE(digest->apply(d, {"Mufasa", "Circle Of Life", ""}));
  EXPECT_EQ(d.headerField("Authorization"),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
            "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", "
            "qop=auth, nc=00000001, cnonce=\"0a4f113b\"");

  // A user name with a quote cannot break out of its quoted string; one with a line break is refused.
  auto q = get("http://www.nowhere.org/");
  ASSERT_TRUE(digest->apply(q, {"a\"b", "p", ""}));
  EXPECT_NE(q.headerField("Authorization")->find("username=\"a\\\"b\""), std::string::npos);
  auto bad = get("http://www.nowhere.org/");
  EXPECT_FALSE(basic->apply(bad, {"x", "p\r\nX-Evil: 1", ""}) && bad.hasHeaderField("X-Evil"));
}

// Known answers of the protocol document's NTLMv2 examples (user "User", domain
// "Domain", password "Password", server challenge 0123456789abcdef, client challenge aa x 8, time 0,
// target info naming the domain "Domain" and the server "Server").
TEST(AuthChallenge, NTLMv2KnownAnswers) {
  const std::string server = *base::hexDecode("0123456789abcdef");
  const std::string client(8, '\xaa');
  std::string key = net::ntlm::ntowfv2("Password", "User", "Domain");
  EXPECT_EQ(hex(key), "0c868a403bfd7a93a3001ef22ef02e3f");
  EXPECT_EQ(hex(net::ntlm::lmv2Response(key, server, client)),
            "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  std::string targetInfo =
      *base::hexDecode("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
  std::string blob = net::ntlm::clientBlob(0, client, targetInfo);
  EXPECT_EQ(hex(net::ntlm::ntProof(key, server, blob)), "68cd0ab851e51c96aabc927bebef6a1c");
}

// A scripted handshake: negotiate, the server's challenge, the answer built from it; then a refusal.
TEST(AuthChallenge, NTLMHandshakeAndVerdicts) {
  auto c = AuthChallenge::fromResponse(reply(401, {"NTLM"}));
  ASSERT_TRUE(c);
  c->setClientNonceForTesting(std::string(8, '\xaa'), 0);
  auto m = get("http://intranet/");
  ASSERT_TRUE(c->apply(m, {"User", "Password", "Domain"}));
  auto type1 = base::base64Decode(m.headerField("Authorization")->substr(5));
  ASSERT_TRUE(type1);
  EXPECT_EQ(*type1, net::ntlm::negotiateMessage());

  // Challenge message: signature, type 2, empty target name, flags, server challenge, reserved, and
  // the target info at offset 48.
  std::string targetInfo =
      *base::hexDecode("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
  std::string type2 =
      *base::hexDecode("4e544c4d53535000020000000000000030000000358288e00123456789abcdef0000000000000000");
  type2 += std::string{
      static_cast<char>(targetInfo.size()), 0, static_cast<char>(targetInfo.size()), 0, 48, 0, 0, 0};
  type2 += targetInfo;
  c->update(reply(401, {"NTLM " + base::base64Encode(type2)}));
  ASSERT_TRUE(c->isValid());
  ASSERT_TRUE(c->apply(m, {"User", "Password", "Domain"}));
  auto type3 = base::base64Decode(m.headerField("Authorization")->substr(5));
  ASSERT_TRUE(type3);
  // The NT response (at the offset its field gives) starts with the known NTProofStr.
  auto le16 = [&](size_t at) {
    return static_cast<unsigned char>((*type3)[at]) | static_cast<unsigned char>((*type3)[at + 1]) << 8;
  };
  size_t ntOffset = le16(24) | le16(26) << 16;
  EXPECT_EQ(hex(type3->substr(ntOffset, 16)), "68cd0ab851e51c96aabc927bebef6a1c");

  // The server says no: the challenge is refused with the bad-password verdict.
  c->update(reply(401, {"NTLM"}));
  base::ErrorPtr reason;
  EXPECT_FALSE(c->isValid(&reason));
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->domain(), net::kHTTPErrorDomain);
  EXPECT_EQ(reason->code(), net::kHTTPAuthenticationBadPassword)
      << net::to_string(net::HTTPAuthenticationError(reason->code()));
}

TEST(AuthChallenge, DigestStaleNonceIsRenewedAFewTimesThenRefused) {
  auto c = AuthChallenge::fromResponse(reply(401, {"Digest realm=\"r\", nonce=\"n0\", qop=\"auth\""}));
  auto m = get("http://h/x");
  for (int i = 1; i <= AuthChallenge::kMaxStaleRenewals; ++i) {
    ASSERT_TRUE(c->apply(m, {"u", "p", ""}));
    c->update(
        reply(401, {"Digest realm=\"r\", nonce=\"n" + std::to_string(i) + "\", qop=\"auth\", stale=true"}));
    ASSERT_TRUE(c->isValid()) << i;
    EXPECT_NE(m.headerField("Authorization")->find("nc=00000001"), std::string::npos);
  }
  ASSERT_TRUE(c->apply(m, {"u", "p", ""}));
  EXPECT_NE(m.headerField("Authorization")->find("nonce=\"n3\""), std::string::npos);
  c->update(reply(401, {"Digest realm=\"r\", nonce=\"n9\", qop=\"auth\", stale=true"}));
  EXPECT_FALSE(c->isValid());

  // Basic: any second challenge after credentials is a refusal; an empty user name is the verdict.
  auto b = AuthChallenge::fromResponse(reply(401, {"Basic realm=\"r\""}));
  b->update(reply(401, {"Basic realm=\"r\""}));
  EXPECT_TRUE(b->isValid());  // nothing was sent yet
  ASSERT_TRUE(b->apply(m, {"", "p", ""}));
  b->update(reply(401, {"Basic realm=\"r\""}));
  base::ErrorPtr reason;
  ASSERT_FALSE(b->isValid(&reason));
  EXPECT_EQ(reason->code(), net::kHTTPAuthenticationBadUserName);
}

}  // namespace
