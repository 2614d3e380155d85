// The read stream's connection target on its own: which pooled connections a request may share (by
// host, scheme, port and, for https, the trust settings), and a target that keeps no connection.

#include "src/Libs/HCHTTP/request/HCRequestStreams.h"

#include <gtest/gtest.h>

namespace {

HCConnectionPool::Target targetFor(const char* url, bool validates, HCRequestIdentity identity = {}) {
  return HCRequestStreams::connectionTarget(*base::URL::parse(url), validates,
                                            HCGuarded<HCRequestIdentity>(std::move(identity)));
}

TEST(RequestStreams, ConnectionTargetsShareOnlyWhatTheyTrustAlike) {
  auto plain = targetFor("HTTP://example.com:8080/a", true);
  EXPECT_EQ(plain.host, "example.com");
  EXPECT_EQ(plain.scheme, "http");
  EXPECT_EQ(plain.port, 8080);
  EXPECT_TRUE(plain.trust.empty());  // only https carries trust settings
  EXPECT_EQ(targetFor("http://example.com:8080/a", false).trust, plain.trust);

  HCRequestIdentity withCertificate;
  withCertificate.clientCertificateIdentity = net::ClientIdentity{"client.pem", "client.key"};
  auto validating = targetFor("https://example.com/", true);
  auto any = targetFor("https://example.com/", false);
  auto identified = targetFor("https://example.com/", true, withCertificate);
  EXPECT_FALSE(validating.trust.empty());
  EXPECT_NE(validating.trust, any.trust);
  EXPECT_NE(validating.trust, identified.trust);
  EXPECT_EQ(targetFor("https://example.com/other", true).trust, validating.trust);
}

TEST(RequestStreams, ATargetWithoutAHostKeepsNoConnection) {
  HCRequestConnection connection;
  bool attemptPersistent = true;
  auto last = HCRequestStreams::chooseConnection(connection, HCConnectionPool::Target{}, attemptPersistent);
  EXPECT_FALSE(attemptPersistent);
  EXPECT_FALSE(last.stream);
  EXPECT_FALSE(connection.connectionID());
}

}  // namespace
