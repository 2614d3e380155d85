// A challenge controller on its own, with replies made by hand: the challenge it makes and judges,
// the order it finds credentials in, the header it builds, the retry count, and what it keeps in and
// drops from the session and permanent stores.

#include "src/Libs/HCHTTP/request/HCHTTPAuthController.h"

#include <gtest/gtest.h>

#include "platform/security/keychain_store.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "tests/support/temp_dir.h"

namespace {

using Target = HCHTTPAuthController::Target;

// Builds a reply that carries a challenge: a 407 puts it in Proxy-Authenticate, and any other
// status puts it in WWW-Authenticate.
net::ResponsePtr challengeReply(int status, const std::string& header) {
  auto reply = net::HTTPMessage::response(status, "HTTP/1.1 " + std::to_string(status) + " Challenge");
  reply.addHeaderField(status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", header);
  return std::make_shared<const net::HTTPMessage>(std::move(reply));
}

class AuthController : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the permanent store at a fresh temp folder and clears the process-wide session
    // stores, so no test sees credentials saved by another; TearDown undoes both.
    security::KeychainStore::setSharedFolderForTesting(keychain_.path());
    HCHTTPAuthController::clearSessionStores();
  }
  void TearDown() override {
    HCHTTPAuthController::clearSessionStores();
    security::KeychainStore::setSharedFolderForTesting({});
  }
  // A request to the space's server URL, for apply() to add its header to.
  net::HTTPMessage message() { return net::HTTPMessage::request("GET", *space_.url); }

  testsupport::TempDir keychain_{"hc-auth-controller"};
  // The space pairs a server URL on port 8080 with a proxy at proxy.example:3128 and "Basic".
  HCAuthSpace space_{base::URL::parse("http://h.example:8080/p"), "proxy.example", 3128, "Basic"};
};

TEST_F(AuthController, ChallengeComesFromTheReplyAndIsJudgedByTheNext) {
  HCHTTPAuthController server(Target::Server);
  EXPECT_FALSE(server.prepareChallenge());  // no reply yet: nothing to answer

  server.takeReply(challengeReply(401, "Basic realm=\"Office\""));
  ASSERT_TRUE(server.prepareChallenge());
  EXPECT_EQ(server.scheme(), "Basic");
  EXPECT_EQ(server.realm(), "Office");
  bool valid = false;
  // On a first challenge, refused() returns false and sets valid to true.
  EXPECT_FALSE(server.refused(valid));
  EXPECT_TRUE(valid);

  auto m = message();
  // With the last argument true, the credentials are also kept in the session store; the proxy
  // test below passes false, and its store stays empty.
  ASSERT_TRUE(server.apply(&m, {"alice", "wonder", ""}, space_, false, true));
  EXPECT_EQ(m.headerField("Authorization"), "Basic YWxpY2U6d29uZGVy");
  EXPECT_EQ(server.retryCount(), 1);
  EXPECT_EQ(server.credentials(), (HCCredentials{"alice", "wonder", ""}));
  auto stored = HCHTTPAuthController::sessionStore(Target::Server);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].authenticationRealm, "Office");
  EXPECT_TRUE(stored[0].authentication);

  // The same challenge again after the credentials went out: they were refused.
  server.takeReply(challengeReply(401, "Basic realm=\"Office\""));
  ASSERT_TRUE(server.prepareChallenge());
  EXPECT_TRUE(server.refused(valid));
  EXPECT_FALSE(valid);
  // Forgetting drops both the controller's own credentials and the session record made by the
  // apply above.
  server.forgetRefused(space_);
  EXPECT_FALSE(server.credentials());
  EXPECT_TRUE(HCHTTPAuthController::sessionStore(Target::Server).empty());
  // Started over from the last reply, the challenge is fresh again.
  server.restartFromLastReply();
  ASSERT_TRUE(server.challenge());
  EXPECT_TRUE(server.challenge()->isValid());
}

TEST_F(AuthController, RetryCountGrowsEvenWhenNothingCanBeApplied) {
  HCHTTPAuthController proxy(Target::Proxy);
  // Without a challenge or a message, apply fails, yet every call is counted: two failed calls and
  // one successful call leave the count at 3.
  EXPECT_FALSE(proxy.apply(nullptr, {"u", "p", ""}, space_, false, false));  // no challenge, no message
  proxy.takeReply(challengeReply(407, "Basic realm=\"Gate\""));
  ASSERT_TRUE(proxy.prepareChallenge());
  EXPECT_FALSE(proxy.apply(nullptr, {"u", "p", ""}, space_, false, false));
  auto m = message();
  EXPECT_TRUE(proxy.apply(&m, {"u", "p", ""}, space_, false, false));
  EXPECT_TRUE(m.hasHeaderField("Proxy-Authorization"));
  // A proxy target writes only Proxy-Authorization.
  EXPECT_FALSE(m.hasHeaderField("Authorization"));
  EXPECT_EQ(proxy.retryCount(), 3);
  EXPECT_TRUE(HCHTTPAuthController::sessionStore(Target::Proxy).empty());  // session store not in use
}

TEST_F(AuthController, CredentialsAreFoundInOrderThenInThePermanentStore) {
  HCHTTPAuthController server(Target::Server);
  server.takeReply(challengeReply(401, "Basic realm=\"Office\""));
  ASSERT_TRUE(server.prepareChallenge());

  // Offered pairs are tried in order, and the first one with both a user and a password wins. The
  // permanent store is consulted only when keychain is true and no offered pair is complete.
  struct Case {
    const char* name;
    std::vector<HCCredentials> offered;
    bool keychain;
    std::optional<HCCredentials> found;
  } cases[] = {
      {"first complete pair",
       {{"a", "", ""}, {"", "b", ""}, {"c", "d", ""}, {"e", "f", ""}},
       false,
       {{"c", "d", ""}}},
      {"none complete", {{"a", "", ""}}, false, std::nullopt},
      {"offered before stored", {{"c", "d", ""}}, true, {{"c", "d", ""}}},
      {"stored", {{"a", "", ""}}, true, {{"kept", "secret", ""}}},
  };
  // The item is saved under the space's host, port, "http" and the challenge's realm, so the
  // "stored" case can find it.
  HCHTTPAuthController::saveCredentials(Target::Server, {"kept", "secret", ""}, "h.example", 8080, "http",
                                        "Office");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server.find({c.offered, "", ""}, space_, c.keychain), c.found);
  }
  // Another realm's item is not this space's.
  HCHTTPAuthController::removeCredentials(Target::Server, "h.example", 8080, "http", "Office");
  HCHTTPAuthController::saveCredentials(Target::Server, {"kept", "secret", ""}, "h.example", 8080, "http",
                                        "Lab");
  // The same item saved under another realm is not found, so the realm has to match the challenge.
  EXPECT_FALSE(server.find({{}, "", ""}, space_, true));
}

// A proxy's credentials come from the permanent store whether or not the request keeps credentials
// there (a server's only when it does, above); the caller's own pair still comes first, and another
// proxy's item is not this one's.
TEST_F(AuthController, ProxyCredentialsComeFromThePermanentStoreWhateverThePersistence) {
  HCHTTPAuthController proxy(Target::Proxy);
  proxy.takeReply(challengeReply(407, "Basic realm=\"Gate\""));
  ASSERT_TRUE(proxy.prepareChallenge());
  // A proxy item is keyed by the proxy's host and port, with an empty scheme.
  HCHTTPAuthController::saveCredentials(Target::Proxy, {"gate", "keeper", ""}, "proxy.example", 3128, "",
                                        "Gate");
  for (bool keychain : {false, true}) {
    SCOPED_TRACE(keychain);
    EXPECT_EQ(proxy.find({{}, "", ""}, space_, keychain), (HCCredentials{"gate", "keeper", ""}));
    EXPECT_EQ(proxy.find({{{"own", "pw", ""}}, "", ""}, space_, keychain), (HCCredentials{"own", "pw", ""}));
  }
  HCAuthSpace otherProxy = space_;
  otherProxy.proxyPort = 8888;
  EXPECT_FALSE(proxy.find({{}, "", ""}, otherProxy, false));
}

TEST_F(AuthController, AccountDomainForSchemesThatNeedOne) {
  HCHTTPAuthController proxy(Target::Proxy);
  proxy.takeReply(challengeReply(407, "NTLM"));
  ASSERT_TRUE(proxy.prepareChallenge());
  EXPECT_EQ(proxy.scheme(), "NTLM");
  EXPECT_EQ(proxy.realm(), "");
  // A domain given with the candidates wins, and the user name is kept whole. Without one, a
  // "CORP\bob" name is split at the backslash into user and domain. With neither, the last value,
  // "SERVER", becomes the domain.
  struct Case {
    HCCredentialCandidates candidates;
    HCCredentials found;
  } cases[] = {
      {{{{"CORP\\bob", "pw", ""}}, "SET", "SERVER"}, {"CORP\\bob", "pw", "SET"}},
      {{{{"CORP\\bob", "pw", ""}}, "", "SERVER"}, {"bob", "pw", "CORP"}},
      {{{{"bob", "pw", ""}}, "", "SERVER"}, {"bob", "pw", "SERVER"}},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy.find(c.candidates, space_, false), c.found);

  // Basic needs no domain: none is added.
  HCHTTPAuthController server(Target::Server);
  server.takeReply(challengeReply(401, "Basic realm=\"x\""));
  ASSERT_TRUE(server.prepareChallenge());
  // With Basic, the "SET" domain is not filled in, so the third field stays empty.
  EXPECT_EQ(server.find({{{"CORP\\bob", "pw", ""}}, "SET", ""}, space_, false),
            (HCCredentials{"CORP\\bob", "pw", ""}));
}

TEST_F(AuthController, SessionRecordsAreFoundForTheirSpace) {
  HCHTTPAuthController server(Target::Server), proxy(Target::Proxy);
  HCSessionCredentials record = server.sessionRecord(space_, {"u", "p", ""});
  HCHTTPAuthController::storeSessionRecord(Target::Server, record);
  HCHTTPAuthController::storeSessionRecord(Target::Proxy, proxy.sessionRecord(space_, {"pu", "pp", ""}));

  // An empty user and password match any record for the space, while a given pair has to equal the
  // stored one.
  EXPECT_TRUE(server.findSessionRecord(space_, "", ""));
  EXPECT_TRUE(server.findSessionRecord(space_, "u", "p"));
  EXPECT_FALSE(server.findSessionRecord(space_, "u", "other"));  // the caller's own pair must match
  HCAuthSpace otherPort = space_;
  otherPort.url = base::URL::parse("http://h.example:8081/p");
  // The port is part of the server space, so a record stored for 8080 is not found on 8081.
  EXPECT_FALSE(server.findSessionRecord(otherPort, "", ""));

  auto found = proxy.findSessionRecord(space_, "", "");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->credentials.username, "pu");
  HCAuthSpace otherProxy = space_;
  otherProxy.proxyPort = 8888;
  // Proxy records are matched by the proxy's host and port; changing either, or leaving out the
  // proxy host, finds nothing.
  EXPECT_FALSE(proxy.findSessionRecord(otherProxy, "", ""));
  HCAuthSpace noProxy = space_;
  noProxy.proxyHost.clear();
  EXPECT_FALSE(proxy.findSessionRecord(noProxy, "", ""));
}

}  // namespace
