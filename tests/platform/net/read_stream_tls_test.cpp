/*
 * Runs HTTPS exchanges against a local test server whose certificate comes from a shared test CA.
 * It checks that a stream trusts an extra CA file and reuses a connection per host. It checks that
 * each certificate problem is reported with its own code in the OS status domain. It also checks
 * that the name checked can be overridden, and that the handshake fails when the server speaks
 * plain HTTP. Each test sets up its stream through the callback passed to Exchange.
 */
#include <gtest/gtest.h>

#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "tests/platform/net/net_test_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_ca.h"

namespace net {
namespace {

using testing::Exchange;
using testing::get;
using testsupport::HttpTestServer;
using testsupport::TestCA;

// Turns a CA-issued certificate and key pair into the server's TLS setting.
HttpTestServer::TLS serverFiles(const testsupport::CertificateFiles& f) {
  return {f.certFile, f.keyFile};
}

// Echoes the request target back, so each body proves which request the server answered.
std::string okReply(const testsupport::ReceivedRequest& r) {
  return HttpTestServer::response(200, "secure " + r.target);
}

TEST(ReadStreamTLS, TrustsTheExtraCAAndReusesTheConnection) {
  const auto& ca = TestCA::shared();
  HttpTestServer server(HttpTestServer::TLS{ca.serverCertFile(), ca.serverKeyFile()});
  server.setHandler(okReply);
  auto trustCA = [&](ReadStream& s) { s.setExtraCAFile(ca.caFile()); };
  // Both hosts reach the same server, but as the final count shows, each gets its own connection.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::string base = "https://" + std::string(host) + ":" + std::to_string(server.port());
    Exchange a(get(base + "/a"), 11, nullptr, trustCA);
    ASSERT_TRUE(a.run());
    EXPECT_EQ(a.body, "secure /a") << a.errorText();
    Exchange b(get(base + "/b"), 11, nullptr, trustCA);
    // Stream a is closed before b runs, and b is then expected to report a reused connection. So
    // each host costs one connection, and the server counts two in all.
    a.stream->close();
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.body, "secure /b") << b.errorText();
    EXPECT_TRUE(b.stream->connectionWasReused());
    b.stream->close();
  }
  EXPECT_EQ(server.connectionCount(), 2u);
}

TEST(ReadStreamTLS, CertificateProblemsGiveTheirCodesUnlessAnyIsAccepted) {
  const auto& ca = TestCA::shared();
  const auto wrongName = ca.issue({"DNS:other.test"}, "other");
  const auto selfSigned = ca.selfSigned({"IP:127.0.0.1"}, "self");
  const struct {
    const char* name;
    testsupport::CertificateFiles cert;
    bool trustCA;
    long code;
  } cases[] = {
      {"name mismatch", wrongName, true, kSSLHostNameMismatch},
      {"issuer unknown", {ca.serverCertFile(), ca.serverKeyFile()}, false, kSSLNoRootCert},
      {"self-signed", selfSigned, true, kSSLUnknownRootCert},
  };
  // Each case starts its own server with that case's certificate. A failing exchange still returns
  // true from run(); the failure is read from the stream's error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server(serverFiles(c.cert));
    server.setHandler(okReply);
    {
      Exchange x(get(server.url("/")), std::nullopt, nullptr, [&](ReadStream& s) {
        if (c.trustCA) s.setExtraCAFile(ca.caFile());
      });
      ASSERT_TRUE(x.run());
      auto e = x.stream->error();
      ASSERT_TRUE(e);
      EXPECT_EQ(e->domain(), kOSStatusErrorDomain);
      EXPECT_EQ(e->code(), c.code) << e->localizedDescription();
    }
    // The same server then answers once chain validation is off, which shows the code above came
    // from the certificate check alone.
    Exchange any(get(server.url("/any")), std::nullopt, nullptr,
                 [](ReadStream& s) { s.setValidatesCertificateChain(false); });
    ASSERT_TRUE(any.run());
    EXPECT_EQ(any.body, "secure /any") << any.errorText();
  }
}

TEST(ReadStreamTLS, PeerNameOverridesTheNameChecked) {
  const auto& ca = TestCA::shared();
  const auto other = ca.issue({"DNS:other.test"}, "other-peer");
  HttpTestServer server(serverFiles(other));
  server.setHandler(okReply);
  // The certificate names only other.test. Setting the peer name makes that the name checked, so
  // the exchange succeeds whatever host the URL holds.
  Exchange x(get(server.url("/p")), std::nullopt, nullptr, [&](ReadStream& s) {
    s.setExtraCAFile(ca.caFile());
    s.setPeerName("other.test");
  });
  ASSERT_TRUE(x.run());
  EXPECT_EQ(x.body, "secure /p") << x.errorText();
}

TEST(ReadStreamTLS, PlainServerFailsTheHandshake) {
  HttpTestServer server;
  // This server speaks no TLS: it answers the client's handshake bytes with a plain HTTP reply and
  // then closes.
  server.addConnectionScript(
      {HttpTestServer::Step::send("HTTP/1.1 400 Bad Request\r\n\r\n"), HttpTestServer::Step::close()});
  Exchange x(get("https://127.0.0.1:" + std::to_string(server.port()) + "/"));
  ASSERT_TRUE(x.run());
  auto e = x.stream->error();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->domain(), kOSStatusErrorDomain);
  EXPECT_LE(e->code(), -9800);
}

}  // namespace
}  // namespace net
