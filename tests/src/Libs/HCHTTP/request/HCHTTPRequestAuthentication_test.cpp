// Answering 401 and 407 against real peers: apache2 (Digest and Basic), nginx (Basic) and squid
// (Basic and Digest proxy log-ins); the listener and the dialog being asked; the session stores.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/base64.h"
#include "platform/base/hex.h"
#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"
#include "platform/security/keychain_store.h"
#include "src/Libs/HCHTTP/request/HCAuthenticationDialog.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "tests/src/Libs/HCHTTP/hc_peers.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace {

using hctest::errorOf;

using hctest::describe;
using hctest::run;
using hctest::watch;

// The fixture resets app-scope shared instances both before and after each case, so no dialog,
// queue or handler crosses tests. SetUp also points the keychain store at a fresh temporary folder
// and clears the session credential stores. keychain_ is a member, so its folder exists before
// SetUp runs.
class Authentication : public ::testing::Test {
 protected:
  // The dialogs start and end each case as a start of the app leaves them.
  void SetUp() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    // Keychain writes from PermanentCredentialsGoToTheKeychainStore land in this per-test folder.
    // TearDown unsets it again.
    security::KeychainStore::setSharedFolderForTesting(keychain_.path());
    HCHTTPRequest::clearSession();
  }
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    security::KeychainStore::setSharedFolderForTesting({});
  }
  // The Apache peer is started with the user and password that the digest and basic cases use. Its
  // output is printed when the start fails.
  void startApache() { ASSERT_TRUE(hctest::startApache(apache_, "alice", "wonder")) << apache_.output(); }
  void startSquid(const std::string& scheme) {
    ASSERT_TRUE(hctest::startSquid(squid_, scheme, "carol", "secret")) << squid_.output();
  }
  // Builds a loopback URL on the port the Apache peer is listening on.
  std::shared_ptr<HCHTTPRequest> apacheRequest(const std::string& path) {
    return HCHTTPRequest::requestWithURL(
        base::URL::parse("http://127.0.0.1:" + std::to_string(apache_.port()) + path));
  }
  // Sends the request through the squid peer on loopback by setting an explicit proxy host and
  // port.
  void viaSquid(const std::shared_ptr<HCHTTPRequest>& r) {
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(squid_.port());
  }

  testsupport::TempDir keychain_{"hc-keychain"};
  testsupport::PeerProcess apache_, squid_;
};

TEST_F(Authentication, ServerChallengesWithGoodWrongAndMissingCredentials) {
  startApache();
  // nginx must be installed on the machine. Without it the test stops here with a message.
  std::string nginx = testsupport::NginxServer::findBinary();
  ASSERT_FALSE(nginx.empty()) << "nginx is not installed";
  testsupport::TempDir pw("hc-nginx-pw");
  { std::ofstream(pw / "users") << "dave:{PLAIN}pass\n"; }
  testsupport::NginxServer nginxServer;
  // The configuration snippet puts Basic protection, with this realm and user file, on everything
  // nginx serves.
  ASSERT_TRUE(nginxServer.start(
      nginx, "hc-nginx-auth", "auth_basic \"nginx realm\"; auth_basic_user_file " + (pw / "users") + ";\n"));
  nginxServer.write("a.txt", "nginx a");

  const struct {
    const char* name;
    std::string url;
    const char *user, *password;
    int status;
    HCNetworkErrorType error;
    // retries is the expected authenticationRetryCount. Cases without a password expect 0: nothing
    // is sent, and the 401 ends the request.
    int retries;
    const char* scheme;
  } cases[] = {
      {"digest good", "http://127.0.0.1:" + std::to_string(apache_.port()) + "/digest/a.txt", "alice",
       "wonder", 200, HCNetworkErrorType(0), 1, "Digest"},
      {"digest wrong", "http://127.0.0.1:" + std::to_string(apache_.port()) + "/digest/a.txt", "alice",
       "nope", 401, HCAuthenticationErrorType, 1, "Digest"},
      {"digest missing", "http://127.0.0.1:" + std::to_string(apache_.port()) + "/digest/a.txt", "", "", 401,
       HCAuthenticationErrorType, 0, "Digest"},
      {"apache basic good", "http://127.0.0.1:" + std::to_string(apache_.port()) + "/basic/a.txt", "alice",
       "wonder", 200, HCNetworkErrorType(0), 1, "Basic"},
      {"nginx basic good", nginxServer.url("/a.txt"), "dave", "pass", 200, HCNetworkErrorType(0), 1, "Basic"},
      {"nginx basic wrong", nginxServer.url("/a.txt"), "dave", "wrong", 401, HCAuthenticationErrorType, 1,
       "Basic"},
      // The request layer's requests: a user name (a notification name) without a password.
      {"user name only", nginxServer.url("/a.txt"), "Notif_result", "", 401, HCAuthenticationErrorType, 0,
       "Basic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The session is cleared for every case. Otherwise credentials accepted by an earlier case
    // would be sent ahead of the challenge and change the retry counts.
    HCHTTPRequest::clearSession();
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(c.url));
    r->setUsername(c.user);
    r->setPassword(c.password);
    bool ok = run(r);
    // HCNetworkErrorType(0) means no error, so success is expected exactly when the case lists no
    // error.
    EXPECT_EQ(ok, c.error == 0) << describe(*r);
    EXPECT_EQ(errorOf(*r), c.error) << describe(*r);
    EXPECT_EQ(r->responseStatusCode(), c.status);
    EXPECT_EQ(r->authenticationRetryCount(), c.retries);
    EXPECT_EQ(r->authenticationScheme(), c.scheme);
    // No case enables the server dialog, so a challenge must never open one.
    EXPECT_FALSE(HCAuthenticationDialog::currentDialog());  // the server dialog is off by default
    if (ok) {
      // The expected body is picked from the first letter of the case name. Names starting with
      // 'n' mean nginx and 'd' means the digest folder; anything else is Apache Basic. Renaming a
      // case can therefore change its expected body.
      EXPECT_EQ(*r->responseString(), c.name[0] == 'n'   ? "nginx a"
                                      : c.name[0] == 'd' ? "digest a"
                                                         : "basic a");
    }
    // Refused credentials do not stay in the session store.
    if (c.error) {
      // Checked only for failing cases, and the session is cleared first. An empty store therefore
      // shows that nothing from the refused attempt was kept.
      EXPECT_TRUE(HCHTTPRequest::sessionCredentialsStore().empty());
    }
  }
}

// After a Digest log-in, a request to another path of the same server answers before it is asked.
TEST_F(Authentication, SessionStoreSendsDigestCredentialsBeforeTheChallenge) {
  startApache();
  auto first = apacheRequest("/digest/a.txt");
  first->setUsername("alice");
  first->setPassword("wonder");
  ASSERT_TRUE(run(first)) << describe(*first);
  // A single accepted log-in leaves exactly one record, keyed by the realm the Apache peer
  // announces.
  ASSERT_EQ(HCHTTPRequest::sessionCredentialsStore().size(), 1u);
  EXPECT_EQ(HCHTTPRequest::sessionCredentialsStore()[0].authenticationRealm, "digest realm");

  auto second = apacheRequest("/digest/b.txt");
  ASSERT_TRUE(run(second)) << describe(*second);
  EXPECT_EQ(*second->responseString(), "digest b");
  // A retry count of 0 with the Digest scheme shows that the stored credentials went out with the
  // first request, without a 401 round trip.
  EXPECT_EQ(second->authenticationRetryCount(), 0);  // never challenged
  EXPECT_EQ(second->authenticationScheme(), "Digest");

  // Another port is another server: nothing is sent there.
  auto elsewhere = HCHTTPRequest::requestWithURL(base::URL::parse("http://127.0.0.1:1/digest/a.txt"));
  // Port 1 on loopback is expected to refuse the connection. The request fails as a connection
  // failure, not as an authentication error.
  EXPECT_FALSE(run(elsewhere));
  EXPECT_EQ(errorOf(*elsewhere), HCConnectionFailureErrorType);
}

// Asker stands in for a listener. It counts how often it is asked and checks that it is called on
// the main thread. With no password set it calls cancelAuthentication; otherwise it supplies
// credentials and retries. These tests use no proxy, so a proxy challenge fails the test.
class Asker : public HCHTTPRequestDelegate, public HCHTTPRequestAuthenticationDelegate {
 public:
  void authenticationNeededForRequest(const HCHTTPRequestPtr& r) override {
    ++asked;
    EXPECT_TRUE(base::RunLoop::isMainThread());
    if (password.empty()) {
      r->cancelAuthentication();
      return;
    }
    r->setUsername("alice");
    r->setPassword(password);
    r->retryUsingSuppliedCredentials();
  }
  void proxyAuthenticationNeededForRequest(const HCHTTPRequestPtr&) override { ADD_FAILURE(); }
  std::string password;
  int asked = 0;
};

// The first request has no credentials of its own, so the server's challenge goes straight to the
// listener. The listener answers it once.
TEST_F(Authentication, ListenerIsAskedAgainAfterARefusal) {
  startApache();
  auto asker = std::make_shared<Asker>();
  asker->password = "wonder";
  auto r = apacheRequest("/digest/a.txt");
  r->setDelegate(asker);
  ASSERT_TRUE(run(r)) << describe(*r);
  EXPECT_EQ(asker->asked, 1);

  // Wrong credentials first: refused, the listener is asked again, and gives up.
  HCHTTPRequest::clearSession();
  auto wrong = apacheRequest("/digest/a.txt");
  wrong->setUsername("alice");
  wrong->setPassword("nope");
  // This asker has an empty password. After the request's own wrong password is refused, it is
  // asked once and cancels, which ends the request with an authentication error.
  auto cancelling = std::make_shared<Asker>();
  wrong->setDelegate(cancelling);
  EXPECT_FALSE(run(wrong));
  EXPECT_EQ(errorOf(*wrong), HCAuthenticationErrorType);
  EXPECT_EQ(cancelling->asked, 1);

  // Without a listener the block is run.
  HCHTTPRequest::clearSession();
  auto withBlock = apacheRequest("/digest/a.txt");
  // The block is stored on the request itself. Capturing a weak_ptr keeps the block from owning
  // the request and forming a reference cycle.
  std::weak_ptr<HCHTTPRequest> weak = withBlock;
  withBlock->setAuthenticationNeededBlock([weak] {
    auto r = weak.lock();
    r->setUsername("alice");
    r->setPassword("wonder");
    r->retryUsingSuppliedCredentials();
  });
  ASSERT_TRUE(run(withBlock)) << describe(*withBlock);
}

// Answers a server's challenge with fixed credentials, whatever the origin.
class FixedAsker : public HCHTTPRequestDelegate, public HCHTTPRequestAuthenticationDelegate {
 public:
  void authenticationNeededForRequest(const HCHTTPRequestPtr& r) override {
    ++asked;
    r->setUsername("bob");
    r->setPassword("b-pass");
    r->retryUsingSuppliedCredentials();
  }
  void proxyAuthenticationNeededForRequest(const HCHTTPRequestPtr&) override { ADD_FAILURE(); }
  int asked = 0;
};

// The user name and password set on a request belong to the origin it was made for: after a redirect
// to another origin they answer none of its challenges, whether or not the first origin asked for
// them; a listener asked there may answer.
TEST_F(Authentication, RequestCredentialsAnswerOnlyTheFirstOrigin) {
  // These are the exact Authorization values Basic sends: base64 of "user:password". One is for
  // the request's own credentials and one for the listener's.
  const std::string mine = "Basic " + base::base64Encode("user:secret");
  const std::string bobs = "Basic " + base::base64Encode("bob:b-pass");
  const struct {
    const char* name;
    bool firstAsks;  // the first origin challenges before it redirects
    bool listener;
  } cases[] = {
      {"redirected at once", false, false},
      {"redirected after a log-in", true, false},
      {"a listener answers the second origin", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HCHTTPRequest::clearSession();
    testsupport::HttpTestServer second;
    // The second origin accepts only the listener's credentials. Every other request, including
    // one carrying the request's own header, gets a Basic challenge.
    second.setHandler([&](const testsupport::ReceivedRequest& req) {
      if (req.header("Authorization") == bobs) return testsupport::HttpTestServer::response(200, "second");
      return testsupport::HttpTestServer::response(401, "", {{"WWW-Authenticate", "Basic realm=\"second\""}});
    });
    testsupport::HttpTestServer first;
    // The first origin challenges only when the case asks for it and the request's own credentials
    // are absent. Otherwise it redirects with 302 to the second server, whose URL is captured by
    // reference.
    first.setHandler([&](const testsupport::ReceivedRequest& req) {
      if (c.firstAsks && req.header("Authorization") != mine)
        return testsupport::HttpTestServer::response(401, "",
                                                     {{"WWW-Authenticate", "Basic realm=\"first\""}});
      return testsupport::HttpTestServer::response(302, "", {{"Location", second.url("/b")}});
    });
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(first.url("/a")));
    r->setUsername("user");
    r->setPassword("secret");
    auto asker = std::make_shared<FixedAsker>();
    if (c.listener) r->setDelegate(asker);
    const bool ok = run(r);
    // Success is expected only when a listener is present. Without one, the second origin's
    // challenge has no credentials allowed to answer it, and the request ends with an
    // authentication error.
    EXPECT_EQ(ok, c.listener) << describe(*r);
    if (!c.listener) {
      EXPECT_EQ(errorOf(*r), HCAuthenticationErrorType);
    }
    EXPECT_EQ(asker->asked, c.listener ? 1 : 0);
    // In every case, no request reaching the second origin carried the first origin's credentials.
    for (const auto& req : second.requests()) EXPECT_NE(req.header("Authorization"), mine);
    if (c.firstAsks) {
      // When the first origin challenged, its last request did carry the request's own
      // credentials. They were used at their own origin before the redirect.
      EXPECT_EQ(first.requests().back().header("Authorization"), mine);
    }
  }
}

TEST_F(Authentication, ProxyChallengesWithBasicAndDigest) {
  startApache();
  for (const char* scheme : {"basic", "digest"}) {
    SCOPED_TRACE(scheme);
    // The peer is stopped before each start so the digest-configured squid replaces the basic one.
    squid_.stop();
    startSquid(scheme);
    const struct {
      const char* password;
      HCNetworkErrorType error;
    } cases[] = {{"secret", HCNetworkErrorType(0)}, {"wrong", HCAuthenticationErrorType}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.password);
      HCHTTPRequest::clearSession();
      auto r = apacheRequest("/open.txt");
      viaSquid(r);
      r->setProxyUsername("carol");
      r->setProxyPassword(c.password);
      // With the dialog off, a refused proxy password ends the request instead of waiting for a
      // dialog.
      r->setShouldPresentProxyAuthenticationDialog(false);
      EXPECT_EQ(run(r), c.error == 0) << describe(*r);
      EXPECT_EQ(errorOf(*r), c.error);
      // One retry in both cases. Good credentials are accepted on the first answer, and wrong ones
      // are refused without another attempt.
      EXPECT_EQ(r->proxyAuthenticationRetryCount(), 1);
      EXPECT_EQ(r->proxyAuthenticationScheme(), std::string(scheme) == "basic" ? "Basic" : "Digest");
      if (!c.error) {
        EXPECT_EQ(*r->responseString(), "open");
        ASSERT_EQ(HCHTTPRequest::sessionProxyCredentialsStore().size(), 1u);
        // The proxy record is keyed by the proxy's own port, not the target server's.
        EXPECT_EQ(HCHTTPRequest::sessionProxyCredentialsStore()[0].port, squid_.port());
      }
    }
  }
}

// The proxy asks first, then the server, on one request.
TEST_F(Authentication, ProxyThenServerOnOneRequest) {
  startApache();
  startSquid("basic");
  auto r = apacheRequest("/digest/a.txt");
  viaSquid(r);
  r->setProxyUsername("carol");
  r->setProxyPassword("secret");
  r->setUsername("alice");
  r->setPassword("wonder");
  ASSERT_TRUE(run(r)) << describe(*r);
  EXPECT_EQ(*r->responseString(), "digest a");
  // The proxy's 407 and then the server's 401 were each answered once with the credentials set on
  // the request.
  EXPECT_EQ(r->proxyAuthenticationRetryCount(), 1);
  EXPECT_EQ(r->authenticationRetryCount(), 1);
}

// Two requests to one proxy realm share one dialog: logging in resumes both, cancelling fails both.
TEST_F(Authentication, DialogQueueAnswersEveryRequestOfTheRealm) {
  startApache();
  startSquid("basic");
  // Each pass runs once with a log-in and once with a cancel, clearing the session between them so
  // the second pass is challenged again.
  for (bool login : {true, false}) {
    SCOPED_TRACE(login ? "login" : "cancel");
    HCHTTPRequest::clearSession();
    auto a = apacheRequest("/open.txt"), b = apacheRequest("/open.txt");
    // watch returns a record whose done and failed flags are set as each request finishes.
    auto ea = watch(a), eb = watch(b);
    viaSquid(a);
    viaSquid(b);
    a->startAsynchronous();
    b->startAsynchronous();
    // Neither request has proxy credentials. The test waits until a dialog is up and one request
    // is counted as waiting, while the dialog holds both requests of the realm.
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([] {
      return HCAuthenticationDialog::currentDialog() && HCAuthenticationDialog::waitingRequestCount() == 1;
    }));
    auto dialog = HCAuthenticationDialog::currentDialog();
    EXPECT_EQ(dialog->type(), DialogTypeProxy);
    EXPECT_EQ(dialog->title(), "127.0.0.1");
    EXPECT_EQ(dialog->prompt(), "Login to this secure proxy server.");
    EXPECT_EQ(dialog->numberOfSections(), 1);
    EXPECT_EQ(dialog->placeholderForRow(0, 0), "User");
    EXPECT_EQ(dialog->placeholderForRow(1, 0), "Password");
    EXPECT_TRUE(dialog->isSecureTextEntry(1, 0));
    // Both requests are attached to the one dialog, so a single answer below settles both.
    EXPECT_EQ(dialog->requestsRequiringTheseCredentials().size(), 2u);
    if (login) {
      dialog->setUsername("carol");
      dialog->setPassword("secret");
      dialog->loginWithCredentialsFromDialog();
    } else {
      dialog->cancelAuthenticationFromDialog();
    }
    // One login or cancel finishes both requests. Both succeed or both fail with an authentication
    // error.
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return ea->done && eb->done; }));
    EXPECT_EQ(ea->failed, !login) << describe(*a);
    EXPECT_EQ(eb->failed, !login) << describe(*b);
    if (!login) {
      EXPECT_EQ(errorOf(*a), HCAuthenticationErrorType);
      EXPECT_EQ(errorOf(*b), HCAuthenticationErrorType);
    }
    // After the answer the dialog is gone and nothing is left waiting.
    EXPECT_FALSE(HCAuthenticationDialog::currentDialog());
    EXPECT_EQ(HCAuthenticationDialog::waitingRequestCount(), 0u);
  }
}

// The session stores hold one record per protection space: the same user and password accepted by
// two servers (or proxies) stay for both, a second realm of one server is a record of its own, and a
// record is replaced or removed only within its space.
TEST_F(Authentication, SessionStoresKeepRecordsPerServerAndRealm) {
  // Both test servers run this handler and announce the same realm. They accept only the same
  // Basic user and password.
  auto basicServer = [](const testsupport::ReceivedRequest& req) {
    using testsupport::HttpTestServer;
    if (req.header("Authorization") == "Basic " + base::base64Encode("alice:wonder"))
      return HttpTestServer::response(200, "in");
    return HttpTestServer::response(401, "no", {{"WWW-Authenticate", "Basic realm=\"shared\""}});
  };
  testsupport::HttpTestServer x, y;
  x.setHandler(basicServer);
  y.setHandler(basicServer);
  for (auto* server : {&x, &y}) {
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server->url("/a")));
    r->setUsername("alice");
    r->setPassword("wonder");
    ASSERT_TRUE(run(r)) << describe(*r);
  }
  // The realm and credentials are identical, yet each server gets its own record.
  EXPECT_EQ(HCHTTPRequest::sessionCredentialsStore().size(), 2u);
  // Both servers get the credentials again before they ask.
  for (auto* server : {&x, &y}) {
    SCOPED_TRACE(server->port());
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server->url("/b")));
    ASSERT_TRUE(run(r)) << describe(*r);
    // A retry count of 0 shows that each server's record was sent before any challenge.
    EXPECT_EQ(r->authenticationRetryCount(), 0);
  }

  // From here records are built by hand and stored directly, without network traffic. A server
  // record is keyed by URL and realm; a proxy record by host, port and realm.
  HCHTTPRequest::clearSession();
  auto server = [](const char* url, const char* realm, const char* password) {
    HCSessionCredentials r;
    r.url = base::URL::parse(url);
    r.authenticationRealm = realm;
    r.credentials = {"alice", password, ""};
    return r;
  };
  auto proxy = [](const char* host, int port, const char* realm, const char* password) {
    HCSessionCredentials r;
    r.host = host;
    r.port = port;
    r.authenticationRealm = realm;
    r.credentials = {"alice", password, ""};
    return r;
  };
  // What the stores hold: "<where> <realm> <password>" per record, in order.
  auto servers = [] {
    std::vector<std::string> out;
    for (const auto& r : HCHTTPRequest::sessionCredentialsStore())
      out.push_back(r.url->absoluteString() + " " + r.authenticationRealm + " " + r.credentials.password);
    return out;
  };
  auto proxies = [] {
    std::vector<std::string> out;
    for (const auto& r : HCHTTPRequest::sessionProxyCredentialsStore())
      out.push_back(r.host + ":" + std::to_string(r.port) + " " + r.authenticationRealm + " " +
                    r.credentials.password);
    return out;
  };
  using V = std::vector<std::string>;
  // These four records differ by host, by scheme, or by realm with another path. None replaces
  // another.
  HCHTTPRequest::storeAuthenticationCredentialsInSessionStore(server("http://x.test/a", "r", "pw"));
  HCHTTPRequest::storeAuthenticationCredentialsInSessionStore(server("http://y.test/a", "r", "pw"));
  HCHTTPRequest::storeAuthenticationCredentialsInSessionStore(server("https://x.test/a", "r", "pw"));
  HCHTTPRequest::storeAuthenticationCredentialsInSessionStore(server("http://x.test/b", "other", "pw"));
  EXPECT_EQ(servers(), (V{"http://x.test/a r pw", "http://y.test/a r pw", "https://x.test/a r pw",
                          "http://x.test/b other pw"}));
  // The same origin and realm (the default port written out): replaced.
  HCHTTPRequest::storeAuthenticationCredentialsInSessionStore(server("http://X.test:80/c", "r", "new"));
  EXPECT_EQ(servers(), (V{"http://y.test/a r pw", "https://x.test/a r pw", "http://x.test/b other pw",
                          "http://X.test:80/c r new"}));
  // Refused at y: only y's record goes; x keeps the same credentials.
  HCHTTPRequest::removeAuthenticationCredentialsFromSessionStore(server("http://y.test/z", "r", "pw"));
  // This removal matches x's origin and realm but carries a password the record does not hold. The
  // record holding "new" stays.
  HCHTTPRequest::removeAuthenticationCredentialsFromSessionStore(server("http://x.test/z", "r", "old"));
  EXPECT_EQ(servers(), (V{"https://x.test/a r pw", "http://x.test/b other pw", "http://X.test:80/c r new"}));

  HCHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(proxy("p.test", 3128, "pr", "pw"));
  HCHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(proxy("p.test", 3129, "pr", "pw"));
  HCHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(proxy("q.test", 3128, "pr", "pw"));
  HCHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(proxy("p.test", 3128, "other", "pw"));
  // P.test matches p.test regardless of case, and port and realm match too. The first record is
  // replaced and the new one goes last. Records differing only in port, host or realm stay.
  HCHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(proxy("P.test", 3128, "pr", "new"));
  EXPECT_EQ(proxies(),
            (V{"p.test:3129 pr pw", "q.test:3128 pr pw", "p.test:3128 other pw", "P.test:3128 pr new"}));
  // Only the q.test record matches, so the other proxy records are untouched.
  HCHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(proxy("q.test", 3128, "pr", "pw"));
  EXPECT_EQ(proxies(), (V{"p.test:3129 pr pw", "p.test:3128 other pw", "P.test:3128 pr new"}));
}

// A scripted NTLM server: it opens with "NTLM", answers the negotiate message with its challenge and
// checks the NTLMv2 answer against the password "Password"; "/basic" asks for Basic.
std::string scriptedServer(const testsupport::ReceivedRequest& req) {
  using testsupport::HttpTestServer;
  // "/basic" answers with a Basic challenge under realm "scripted". Every other path is treated as
  // NTLM.
  if (req.target == "/basic") {
    return HttpTestServer::response(401, "no", {{"WWW-Authenticate", "Basic realm=\"scripted\""}});
  }
  std::string auth = req.header("Authorization");
  auto refuse = [] { return HttpTestServer::response(401, "no", {{"WWW-Authenticate", "NTLM"}}); };
  // Anything that is not an "NTLM " header with a decodable message of at least 32 bytes gets the
  // plain NTLM challenge again.
  if (auth.rfind("NTLM ", 0) != 0) return refuse();
  auto m = base::base64Decode(auth.substr(5));
  if (!m || m->size() < 32) return refuse();
  // Reads a 16-bit little-endian value. Each byte goes through unsigned char so values above 0x7f
  // do not sign-extend.
  auto le16 = [&](size_t at) {
    return size_t(static_cast<unsigned char>((*m)[at])) | size_t(static_cast<unsigned char>((*m)[at + 1]))
                                                              << 8;
  };
  // Reads a length/offset field: a 16-bit length followed by a 32-bit offset. A field that runs
  // past the end of the message yields an empty string, which the checks below refuse.
  auto field = [&](size_t at) {
    size_t len = le16(at), off = le16(at + 4) | le16(at + 6) << 16;
    return off + len <= m->size() ? m->substr(off, len) : std::string();
  };
  std::string serverChallenge = *base::hexDecode("0123456789abcdef");
  // A message type of 1, the negotiate message, is answered with a 401 carrying the server's
  // challenge message.
  if ((*m)[8] == 1) {
    std::string info = *base::hexDecode("02000c0044006f006d00610069006e0000000000");
    std::string type2 = *base::hexDecode("4e544c4d53535000020000000000000030000000358288e0") +
                        serverChallenge + std::string(8, '\0');
    // Appends the target-info field: the length twice, then an offset of 48. That is the 24-byte
    // header, 8 challenge bytes, 8 reserved bytes and this 8-byte field, so the info bytes follow
    // right after it. The single-byte length holds while info stays under 256 bytes.
    type2 += std::string{static_cast<char>(info.size()), 0, static_cast<char>(info.size()), 0, 48, 0, 0, 0};
    type2 += info;
    return HttpTestServer::response(401, "again",
                                    {{"WWW-Authenticate", "NTLM " + base::base64Encode(type2)}});
  }
  // Keeps every other byte of a UTF-16LE string, which is enough for ASCII names such as "Domain".
  auto text = [](const std::string& utf16) {
    std::string out;
    for (size_t i = 0; i < utf16.size(); i += 2) out.push_back(utf16[i]);
    return out;
  };
  // Anything else must be the answer message. Its NT response, domain and user fields are read at
  // offsets 20, 28 and 36.
  if (m->size() < 64) return refuse();
  std::string nt = field(20), domain = text(field(28)), user = text(field(36));
  // The response must be longer than the 16-byte proof, so substr(16) leaves a non-empty blob to
  // check.
  if (nt.size() <= 16) return refuse();
  std::string key = net::ntlm::ntowfv2("Password", user, domain);
  // The answer is accepted only for the domain "Domain" and when the proof recomputed from the
  // password "Password", the user, the challenge and the client's blob equals the first 16 bytes
  // sent.
  if (domain != "Domain" || net::ntlm::ntProof(key, serverChallenge, nt.substr(16)) != nt.substr(0, 16))
    return refuse();
  return HttpTestServer::response(200, "welcome " + domain + "\\" + user);
}

TEST_F(Authentication, NTLMTakesTheDomainFromTheUserName) {
  testsupport::HttpTestServer server;
  server.setHandler(scriptedServer);
  const struct {
    const char *user, *password;
    HCNetworkErrorType error;
  } cases[] = {{"Domain\\User", "Password", HCNetworkErrorType(0)},
               {"Domain\\User", "wrong", HCAuthenticationErrorType}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    HCHTTPRequest::clearSession();
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url("/ntlm")));
    // The username carries the domain before the backslash. The success case checks that the
    // request split it into domain and user.
    r->setUsername(c.user);
    r->setPassword(c.password);
    EXPECT_EQ(run(r), c.error == 0) << describe(*r);
    EXPECT_EQ(errorOf(*r), c.error);
    EXPECT_EQ(r->authenticationScheme(), "NTLM");
    if (!c.error) {
      EXPECT_EQ(*r->responseString(), "welcome Domain\\User");
      EXPECT_EQ(r->authenticationRetryCount(), 2);  // negotiate, then the answer
      ASSERT_TRUE(r->requestCredentials());
      EXPECT_EQ(r->requestCredentials()->domain, "Domain");
      EXPECT_EQ(r->requestCredentials()->username, "User");
    }
  }
}

// The server dialog, when a request asks for it: NTLM has a "Domain" section; Basic over http warns.
// A restart of the app forgets the dialog on screen, the requests waiting for one and the handler.
TEST_F(Authentication, RestartForgetsTheDialogsAndTheirHandler) {
  // The handler counts how many dialogs were shown. The counter is captured by reference, so it
  // must not be called after this test returns.
  int presented = 0;
  HCAuthenticationDialog::setPresentationHandler(
      [&](const std::shared_ptr<HCAuthenticationDialog>&) { ++presented; });
  auto present = [](const char* url) {
    HCAuthenticationDialog::presentAuthenticationDialogForRequest(
        HCHTTPRequest::requestWithURL(base::URL::parse(url)));
  };
  present("http://127.0.0.1:9/a");
  // The second request to the same origin queues behind the dialog already shown. The handler runs
  // once and one request waits.
  present("http://127.0.0.1:9/b");
  ASSERT_TRUE(HCAuthenticationDialog::currentDialog());
  ASSERT_EQ(HCAuthenticationDialog::waitingRequestCount(), 1u);
  ASSERT_EQ(presented, 1);

  // Resetting the app scope forgets the dialog, the waiting queue and the handler together.
  base::resetSharedInstances(base::SharedScope::kApp);
  EXPECT_FALSE(HCAuthenticationDialog::currentDialog());
  EXPECT_EQ(HCAuthenticationDialog::waitingRequestCount(), 0u);
  // A new dialog appears, but the count stays 1, because the handler registered before the reset
  // is no longer called.
  present("http://127.0.0.1:9/c");
  EXPECT_TRUE(HCAuthenticationDialog::currentDialog());
  EXPECT_EQ(presented, 1);
}

TEST_F(Authentication, ServerDialogTexts) {
  testsupport::HttpTestServer server;
  server.setHandler(scriptedServer);
  const struct {
    const char* path;
    int sections;
    const char* footer;
    const char* realm;
  } cases[] = {{"/ntlm", 2, "Password will be sent securely.", ""},
               {"/basic", 1, "Password will be sent in the clear.", "scripted"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url(c.path)));
    r->setShouldPresentAuthenticationDialog(true);
    auto e = watch(r);
    r->startAsynchronous();
    ASSERT_TRUE(
        base::RunLoop::main()->spinUntil([] { return HCAuthenticationDialog::currentDialog() != nullptr; }));
    auto d = HCAuthenticationDialog::currentDialog();
    EXPECT_EQ(d->type(), DialogTypeServer);
    EXPECT_EQ(d->title(), "127.0.0.1");
    EXPECT_EQ(d->prompt(), "Login to this secure server.");
    EXPECT_EQ(d->numberOfSections(), c.sections);
    EXPECT_EQ(d->titleForHeaderInSection(0), c.realm);
    EXPECT_EQ(d->titleForFooterInSection(c.sections - 1), c.footer);
    // With two sections the footer sits only on the last one. The first section must have none.
    EXPECT_FALSE(d->titleForFooterInSection(0) && c.sections == 2);
    if (c.sections == 2) {
      EXPECT_EQ(d->placeholderForRow(0, 1), "Domain");
      d->setUsername("User");
      d->setPassword("Password");
      d->setDomain("Domain");
      d->loginWithCredentialsFromDialog();
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return e->done; }));
      EXPECT_FALSE(e->failed) << describe(*r);
      // The domain typed into the dialog is copied onto the request that is resumed.
      EXPECT_EQ(r->domain(), "Domain");
    } else {
      d->cancelAuthenticationFromDialog();
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return e->done; }));
      EXPECT_EQ(errorOf(*r), HCAuthenticationErrorType);
    }
  }
}

// Credentials the server refused, then the listener (through cancelAuthentication or cancel) or the
// dialog gives up: the request fails and its stream is let go, so the network is no longer in use
// and the activity indicator goes off.
TEST_F(Authentication, GivingUpAfterARefusalLeavesTheNetworkIdle) {
  testsupport::HttpTestServer server;
  server.setHandler(scriptedServer);
  // Giver answers a refusal in one of two ways: cancelling the whole request, which reports a
  // cancelled request, or only its authentication, which reports an authentication error.
  class Giver : public HCHTTPRequestDelegate, public HCHTTPRequestAuthenticationDelegate {
   public:
    explicit Giver(bool cancelRequest) : cancelRequest_(cancelRequest) {}
    void authenticationNeededForRequest(const HCHTTPRequestPtr& r) override {
      if (cancelRequest_) {
        r->cancel();
      } else {
        r->cancelAuthentication();
      }
    }
    void proxyAuthenticationNeededForRequest(const HCHTTPRequestPtr&) override { ADD_FAILURE(); }

   private:
    bool cancelRequest_;
  };
  enum class Way { ListenerCancelsAuthentication, ListenerCancelsRequest, Dialog };
  const struct {
    const char* name;
    Way way;
    HCNetworkErrorType error;
  } cases[] = {
      {"listener cancels the authentication", Way::ListenerCancelsAuthentication, HCAuthenticationErrorType},
      {"listener cancels the request", Way::ListenerCancelsRequest, HCRequestCancelledErrorType},
      {"dialog", Way::Dialog, HCAuthenticationErrorType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HCHTTPRequest::clearSession();
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url("/basic")));
    r->setUsername("alice");
    // The server never accepts this password, so every case reaches the giving-up point after
    // exactly one refused attempt.
    r->setPassword("refused");
    std::shared_ptr<Giver> giver;
    if (c.way == Way::Dialog) {
      r->setShouldPresentAuthenticationDialog(true);
    } else {
      giver = std::make_shared<Giver>(c.way == Way::ListenerCancelsRequest);
      r->setDelegate(giver);
    }
    auto e = watch(r);
    r->startAsynchronous();
    if (c.way == Way::Dialog) {
      ASSERT_TRUE(base::RunLoop::main()->spinUntil(
          [] { return HCAuthenticationDialog::currentDialog() != nullptr; }));
      // The dialog opens only after the request's own credentials were sent and refused, which
      // counts as one retry.
      EXPECT_EQ(r->authenticationRetryCount(), 1);  // the dialog comes after the refusal
      HCAuthenticationDialog::currentDialog()->cancelAuthenticationFromDialog();
    }
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return e->done; }));
    EXPECT_EQ(errorOf(*r), c.error) << describe(*r);
    EXPECT_EQ(r->authenticationRetryCount(), 1);
    // These states are polled rather than read at once after done, so the test waits until the
    // network is idle and the indicator is off.
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([] { return !HCHTTPRequest::isNetworkInUse(); }));
    EXPECT_TRUE(
        base::RunLoop::main()->spinUntil([] { return !HCHTTPRequest::isNetworkActivityIndicatorVisible(); }));
  }
}

TEST_F(Authentication, PermanentCredentialsGoToTheKeychainStore) {
  startApache();
  auto r = apacheRequest("/basic/a.txt");
  r->setUsername("alice");
  r->setPassword("wonder");
  // With persistence on, accepted credentials go to the keychain store, which SetUp pointed at the
  // fixture's temporary folder.
  r->setUseKeychainPersistence(true);
  ASSERT_TRUE(run(r)) << describe(*r);
  // Saved credentials are looked up by host, port, scheme and realm.
  auto saved = HCHTTPRequest::savedCredentialsForHost("127.0.0.1", apache_.port(), "http", "basic realm");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->username, "alice");
  EXPECT_EQ(saved->password, "wonder");

  // A later request with nothing of its own finds them there.
  HCHTTPRequest::clearSession();
  // This request sets no credentials. After clearSession, its success can only come from the
  // keychain entry.
  auto later = apacheRequest("/basic/a.txt");
  later->setUseKeychainPersistence(true);
  ASSERT_TRUE(run(later)) << describe(*later);
  // Removing the entry under the same four keys leaves nothing to find.
  HCHTTPRequest::removeCredentialsForHost("127.0.0.1", apache_.port(), "http", "basic realm");
  EXPECT_FALSE(HCHTTPRequest::savedCredentialsForHost("127.0.0.1", apache_.port(), "http", "basic realm"));
}

}  // namespace
