// The facade's login side with a web login kit it drives: client-then-web dispatch and its reports,
// starts that cannot call back, the web outcome (with and without open id, then "m_me" over TLS as
// JSON or JSONP), the network watch on the virtual clock, and incremental authorisation outcomes.
#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_login_env.h"

namespace {

using namespace qqlogintest;

// A web login kit whose page the test plays: it opens at once and reports what the test says.
class PlayedKit : public TCLoginViewKit {
 public:
  // Counts every open and keeps the extras, so a test can check whether the facade asked for one
  // and what it passed (for example "isadd" on an incremental start). Returning opensFine lets a
  // case make the kit refuse to open.
  bool openWithExtraParams(const std::shared_ptr<base::Dictionary>& extras) override {
    ++opens;
    lastExtras = extras;
    return opensFine;
  }
  // Stores the token, open id and expiry in the kit's own fields before telling the delegate, so
  // the outcome is in place by the time the delegate reports. It passes the kit's current serial_,
  // which is why a repeated call with the same serial finds no pending login.
  void succeed(std::optional<std::string> token, std::optional<std::string> openId,
               std::optional<double> expiry) {
    accessToken_ = std::move(token);
    openId_ = std::move(openId);
    expirationDate_ = expiry;
    // The delegate is looked up on each report, so a kit with no delegate set reports nothing.
    if (auto d = loginDelegate()) d->loginViewKitDidSucceedLogin(*this, serial_);
  }
  // Cases play a user cancel with a null error, a lost connection with an NSURLErrorDomain error
  // of code -1009, and a plain failure with any other error.
  void failWith(const base::ErrorPtr& error) {
    if (auto d = loginDelegate()) d->loginViewKitDidFailuredWithError(*this, error, serial_);
  }
  // Incremented by each openWithExtraParams call; it is never reset, so each test checks it
  // against its own starts.
  int opens = 0;
  // Starts true; a case sets it false to make the kit answer NO to the facade's open.
  bool opensFine = true;
  // Tests set this to null before a start, so finding it still null afterwards proves no extras
  // were passed.
  std::shared_ptr<base::Dictionary> lastExtras;
};

// Wires both directions between the facade and the played kit: the facade's login roads drive the
// kit, and the kit reports back to them.
class RezevazOAuthLoginTest : public QQLoginTest {
 protected:
  void SetUp() override {
    // Runs first because it creates the oauth facade used on the next lines.
    QQLoginTest::SetUp();
    kit = std::make_shared<PlayedKit>();
    kit->setLoginDelegate(oauth->loginRoads());
    oauth->loginRoads()->setLoginViewKit(kit);
  }
  std::shared_ptr<PlayedKit> kit;
};

// With no client to take the login, authorize goes to the web. It opens the kit once, sets the
// in-web state, holds one pending login and watches the network until the kit's report clears all
// of them.
TEST_F(RezevazOAuthLoginTest, WithoutTheClientTheWebLoginStartsAndIsReported) {
  ASSERT_TRUE(oauth->authorize({"get_user_info"}));
  EXPECT_EQ(kit->opens, 1);
  EXPECT_EQ(RezevazKitInfo::authorizeState(), RezevazAuthorizeInWeb);
  EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 1u);
  EXPECT_TRUE(oauth->loginRoads()->isWatchingNetwork());
  // Blocks until one stats report reaches the host; the web start reports with report_type "1".
  auto reports = waitForCalls(hotspot::kQQStatsReportPath, 1);
  EXPECT_EQ(hotspot::field(reports.back().fields, "report_type"), "1");
  // An expiry one minute ahead keeps the token valid, so the outcome is "login".
  kit->succeed("TOKEN-W", "OPEN-W", base::now() + 60);
  EXPECT_EQ(session->events, std::vector<std::string>{"login"});
  EXPECT_EQ(oauth->session().openId(), "OPEN-W");
  EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 0u);
  EXPECT_FALSE(oauth->loginRoads()->isWatchingNetwork());
  EXPECT_EQ(RezevazKitInfo::authorizeState(), RezevazAuthorizeIdle);
  // A second report of the same serial finds nothing.
  kit->succeed("TOKEN-W", "OPEN-W", base::now() + 60);
  EXPECT_EQ(session->events.size(), 1u);
}

// authorize with a local app id keeps it and the permissions and forgets the nickname; auth mode 1
// adds "server_side" to the scope on either road and takes a client grant without open id, which
// mode 0 refuses.
TEST_F(RezevazOAuthLoginTest, TheRequestOnEitherRoadAndServerSideMode) {
  struct Case {
    bool client;
    RezevazAuthMode authMode;
    std::optional<std::string> localAppId;
    const char* scope;
    const char* outcome;
  };
  // The one refusal is mode 0 on the client road, where the client's grant carries an empty open
  // id. On the web the kit always reports an open id, so both modes log in there.
  const Case cases[] = {
      {false, RezevazAuthModeToken, "LOCAL1", "get_user_info,add_share", "login"},
      {false, RezevazAuthModeServerSide, std::nullopt, "get_user_info,add_share,server_side", "login"},
      {true, RezevazAuthModeToken, "LOCAL2", "get_user_info,add_share", "fail"},
      {true, RezevazAuthModeServerSide, std::nullopt, "get_user_info,add_share,server_side", "login"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.client ? "client" : "web") << ", mode " << c.authMode);
    // Each round starts from a cleared session. The nickname is set only so the test can see
    // authorize drop it.
    clearSession();
    session->events.clear();
    oauth->session().setAuthMode(c.authMode);
    oauth->session().setUserNick("NICK");
    std::shared_ptr<qqclient::QQClient> qq;
    if (c.client) {
      // Installs a 6.0 client whose login answer is a grant with an empty "openid".
      qq = qqclient::QQClient::installVersions(6, 0);
      qqclient::LoginAnswer noOpenId;
      noOpenId.grant["openid"] = "";
      qq->setLoginAnswer(noOpenId);
    } else {
      qqclient::QQClient::uninstall();
    }
    ASSERT_TRUE(oauth->authorize({"get_user_info", "add_share"}, c.localAppId, true));
    EXPECT_EQ(oauth->session().localAppId(), c.localAppId);
    EXPECT_EQ(oauth->session().permissions(), (std::vector<std::string>{"get_user_info", "add_share"}));
    EXPECT_FALSE(oauth->session().userNick());
    if (c.client) {
      ASSERT_TRUE(waitForEvents(1));
      ASSERT_EQ(qq->logins().size(), 1u);
      EXPECT_EQ(qq->logins()[0].request.at("scope"), c.scope);
    } else {
      std::string scope;
      // Joins the kit's permissions with commas, so they compare with the scope string the client
      // receives.
      for (const auto& p : kit->permissions()) scope += (scope.empty() ? "" : ",") + p;
      EXPECT_EQ(scope, c.scope);
      EXPECT_EQ(kit->authMode(), c.authMode);
      kit->succeed("T6", "O6", base::now() + 60);
    }
    EXPECT_EQ(session->events, std::vector<std::string>{c.outcome});
    // The session counts as valid exactly in the rounds that ended in "login".
    EXPECT_EQ(oauth->isSessionValid(), std::string(c.outcome) == "login");
  }
  // Restores the shared state for later tests: no client installed and the auth mode back to
  // token.
  qqclient::QQClient::uninstall();
  oauth->session().setAuthMode(RezevazAuthModeToken);
}

// In each case the start cannot reach a point that would call back. authorize still returns true,
// but the outcome event arrives before it returns, and the state, pending list and network watch
// are all back to rest.
TEST_F(RezevazOAuthLoginTest, AStartThatCannotCallBackEndsTheLogin) {
  struct Case {
    const char* name;
    bool declareScheme;
    bool reachable;
    bool kitOpens;
    std::vector<std::string> events;
    const char* alert;  // nullptr: none
  };
  // Only an undeclared scheme raises an alert. An unreachable host ends with a "network" event and
  // no alert.
  const Case cases[] = {
      {"scheme not declared", false, true, true, {"fail"}, "配置错误"},
      {"host not reachable", true, false, true, {"network"}, nullptr},
      {"the kit answers NO", true, true, false, {"fail"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session->events.clear();
    // Alerts are cleared each round, so the count below reflects this case only.
    ui::AlertView::removeAllAlerts();
    // The package either declares the app's URL scheme or leaves it out, depending on the case.
    ASSERT_TRUE(sandbox_->installPackage(packagePlist(c.declareScheme)));
    // Reachability flags of 0 make the host count as unreachable.
    reach_->setFlags(c.reachable ? kReachabilityFlagReachable : 0);
    kit->opensFine = c.kitOpens;
    EXPECT_TRUE(oauth->authorize({"all"}));
    EXPECT_EQ(session->events, c.events);
    EXPECT_EQ(RezevazKitInfo::authorizeState(), RezevazAuthorizeIdle);
    EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 0u);
    EXPECT_FALSE(oauth->loginRoads()->isWatchingNetwork());
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(alerts[0]->title(), c.alert);
      EXPECT_EQ(alerts[0]->message(),
                "应用工程配置错误，scheme(rezevaz1104528960)没有配置，请检查appid并参考SDK使用文档");
      EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "我知道啦");
    }
  }
}

TEST_F(RezevazOAuthLoginTest, WebOutcomes) {
  struct Case {
    const char* name;
    std::function<void(PlayedKit&)> play;
    std::vector<std::string> events;
    const char* networkAlert;
  };
  // A token that expired five seconds ago fails like a missing token, even when an open id is
  // present. A null error counts as a cancel, not a failure.
  const Case cases[] = {
      {"token and open id",
       [](PlayedKit& k) { k.succeed("T1", "O1", base::now() + 3600); },
       {"login"},
       nullptr},
      {"expired token", [](PlayedKit& k) { k.succeed("T1", "O1", base::now() - 5); }, {"fail"}, nullptr},
      {"no token", [](PlayedKit& k) { k.succeed(std::nullopt, "O1", base::now() + 60); }, {"fail"}, nullptr},
      {"cancel", [](PlayedKit& k) { k.failWith(nullptr); }, {"cancel"}, nullptr},
      {"no connection",
       [](PlayedKit& k) { k.failWith(std::make_shared<base::Error>("NSURLErrorDomain", -1009)); },
       {"network"},
       "网络错误"},
      {"other error",
       [](PlayedKit& k) { k.failWith(std::make_shared<base::Error>("NSURLErrorDomain", -1001)); },
       {"fail"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearSession();
    session->events.clear();
    ui::AlertView::removeAllAlerts();
    ASSERT_TRUE(oauth->authorize({"all"}));
    c.play(*kit);
    EXPECT_EQ(session->events, c.events);
    // Every outcome, whether success, refusal or error, removes the pending login.
    EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 0u);
    auto alerts = ui::AlertView::visibleAlerts();
    // Only the no-connection case raises an alert.
    ASSERT_EQ(alerts.size(), c.networkAlert ? 1u : 0u);
    if (c.networkAlert) {
      EXPECT_EQ(alerts[0]->message(), "网络连接不可用。");
    }
  }
}

// The kit succeeds with a token but no open id, so the roads must fetch the open id from the
// host's m_me path. The JSON and JSONP answer forms have to yield the same open id.
TEST_F(RezevazOAuthLoginTest, OpenIdCompletedByMeOverTLS) {
  for (bool jsonp : {false, true}) {
    SCOPED_TRACE(jsonp ? "JSONP" : "JSON");
    clearSession();
    session->events.clear();
    hotspot::QQLogin::Grant grant;
    // The default grant is what the host hands out. setJsonp switches the host's answer to the
    // callback-wrapped form.
    login_.setGrant(grant);
    login_.setJsonp(jsonp);
    ASSERT_TRUE(oauth->authorize({"all"}));
    kit->succeed(grant.accessToken, std::nullopt, base::now() + 3600);
    EXPECT_TRUE(session->events.empty());  // not before the open id
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(session->events, std::vector<std::string>{"login"});
    EXPECT_EQ(oauth->session().openId(), grant.openId);
    // The open id query must carry the kit's token and the app id as oauth_consumer_key.
    auto calls = login_.calls(hotspot::kQQMePath);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(hotspot::field(calls.back().fields, "access_token"), grant.accessToken);
    EXPECT_EQ(hotspot::field(calls.back().fields, "oauth_consumer_key"), kAppId);
  }
  // A token the host does not know: the login fails instead of hanging, and takes its token along.
  clearSession();
  session->events.clear();
  ASSERT_TRUE(oauth->authorize({"all"}));
  // The host does not know this token, so the open id query fails. The login ends with "fail"
  // instead of waiting forever.
  kit->succeed("UNKNOWN", std::nullopt, base::now() + 3600);
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(session->events, std::vector<std::string>{"fail"});
  EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 0u);
  EXPECT_FALSE(oauth->session().accessToken());
  EXPECT_FALSE(oauth->isSessionValid());
}

// A web login waiting for its open id has put its token into the session; when it ends without
// success (replaced by a newer login, or by a log-out) the token goes with it.
TEST_F(RezevazOAuthLoginTest, ALoginEndedWhileItsOpenIdIsAskedLeavesNoToken) {
  for (const bool byLogout : {false, true}) {
    SCOPED_TRACE(byLogout ? "log-out" : "newer login");
    clearSession();
    session->events.clear();
    hotspot::QQLogin::Grant grant;
    login_.setGrant(grant);
    // After this success, the login waits for its open id with its token already in the session.
    ASSERT_TRUE(oauth->authorize({"all"}));
    kit->succeed(grant.accessToken, std::nullopt, base::now() + 3600);
    ASSERT_TRUE(session->events.empty());
    if (byLogout) {
      oauth->logout(nullptr);
    } else {
      // A second authorize while the first one waits ends the first.
      ASSERT_TRUE(oauth->authorize({"all"}));
    }
    EXPECT_EQ(session->events, std::vector<std::string>{"fail"});
    EXPECT_FALSE(oauth->session().accessToken());
    EXPECT_FALSE(oauth->isSessionValid());
    // A newer login leaves its own pending entry, network watch and in-web state in place; a
    // log-out leaves none of them.
    EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), byLogout ? 0u : 1u);
    EXPECT_EQ(oauth->loginRoads()->isWatchingNetwork(), !byLogout);
    EXPECT_EQ(RezevazKitInfo::authorizeState(), byLogout ? RezevazAuthorizeIdle : RezevazAuthorizeInWeb);
    if (!byLogout) {
      // The replacing login still completes normally, so the events read "fail" then "login".
      kit->succeed("T5", "O5", base::now() + 60);
      EXPECT_EQ(session->events, (std::vector<std::string>{"fail", "login"}));
    }
    // Clears whatever is still pending, so the next round starts empty.
    oauth->loginRoads()->endPendingWebLogins();
  }
}

// Log-out ends every web login's network watch, also that of a login started without a login
// delegate (which holds no pending entry).
TEST_F(RezevazOAuthLoginTest, LogOutStopsTheNetworkWatchOfEveryWebLogin) {
  const struct {
    const char* name;
    bool withDelegate;
  } cases[] = {{"with a login delegate", true}, {"without a login delegate", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session->events.clear();
    // An empty pointer means the start runs with no login delegate at all.
    auto delegate = c.withDelegate ? std::static_pointer_cast<RezevazLoginDelegate>(oauth->loginRoads())
                                   : std::shared_ptr<RezevazLoginDelegate>();
    // Goes straight to the roads' web start; the network watch must begin with or without a
    // delegate.
    ASSERT_TRUE(oauth->loginRoads()->authorizeWithRezevazAppAuthInSafari(false, {"all"}, nullptr, delegate));
    ASSERT_TRUE(oauth->loginRoads()->isWatchingNetwork());
    oauth->logout(nullptr);
    EXPECT_FALSE(oauth->loginRoads()->isWatchingNetwork());
    EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 0u);
    EXPECT_EQ(RezevazKitInfo::authorizeState(), RezevazAuthorizeIdle);
  }
}

// openIdJSON takes either plain JSON or a "callback( ... );" wrapper and gives no dictionary for
// anything else.
TEST_F(RezevazOAuthLoginTest, OpenIdTexts) {
  struct Case {
    std::string text;
    std::optional<std::string> openId;
  };
  const Case cases[] = {
      {R"({"openid":"A1"})", "A1"},
      {R"(callback( {"openid":"A1"} );)", "A1"},
      {"callback( {} );", std::nullopt},
      {"callback(  );", std::nullopt},  // 13 characters: nothing inside
      {"callback( );", std::nullopt},   // 12 characters: no JSON
      {"callback", std::nullopt},
      {"call", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto json = RezevazLoginRoads::openIdJSON(c.text);
    // A missing dictionary, a missing "openid" key or a non-string value all count as no open id.
    const base::Value* v = json ? json->objectForKey(std::string_view("openid")) : nullptr;
    EXPECT_EQ(v && v->isString() ? std::optional<std::string>(v->str()) : std::nullopt, c.openId) << c.text;
  }
}

// In server-side mode the kit's success without an open id already logs in, and the m_me path is
// never asked.
TEST_F(RezevazOAuthLoginTest, ServerSideModeNeedsNoOpenId) {
  oauth->session().setAuthMode(RezevazAuthModeServerSide);
  ASSERT_TRUE(oauth->authorize({"all"}));
  kit->succeed("CODE", std::nullopt, base::now() + 60);
  EXPECT_EQ(session->events, std::vector<std::string>{"login"});
  EXPECT_TRUE(login_.calls(hotspot::kQQMePath).empty());
}

TEST_F(RezevazOAuthLoginTest, ARefusedOpenIdQueryEndsTheLogin) {
  ASSERT_TRUE(oauth->authorize({"all"}));
  // The serial is taken before succeed, because it names the login that is now waiting for its
  // open id.
  const auto serial = kit->serial();
  kit->succeed("T", std::nullopt, base::now() + 60);
  ASSERT_TRUE(serial);
  // The same serial again after the session went: the query cannot be made.
  EXPECT_FALSE(oauth->loginRoads()->getOpenId("0"));
  clearSession();
  // With the session cleared, the query for the real serial has no token to send, and that refusal
  // ends the waiting login with "fail".
  EXPECT_FALSE(oauth->loginRoads()->getOpenId(*serial));
  EXPECT_EQ(session->events, std::vector<std::string>{"fail"});
  EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 0u);
}

TEST_F(RezevazOAuthLoginTest, NetworkLostAlertsEverySecond) {
  // Time runs on the virtual clock, so the one-second alert interval can be measured without
  // waiting in real time.
  base::VirtualClock clock;
  ASSERT_TRUE(oauth->authorize({"all"}));
  ASSERT_TRUE(oauth->loginRoads()->isWatchingNetwork());
  reach_->setFlags(0);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
  const size_t first = ui::AlertView::visibleAlerts().size();
  const double start = clock.now();
  ASSERT_TRUE(
      base::RunLoop::main()->spinUntil([&] { return ui::AlertView::visibleAlerts().size() >= first + 3; }));
  // Three further alerts should take about three virtual seconds, one per second, allowing one
  // second either way.
  EXPECT_NEAR(clock.now() - start, 3.0, 1.0);
  for (const auto& alert : ui::AlertView::visibleAlerts()) EXPECT_EQ(alert->title(), "网络错误");
  // The login ends; the watch with it.
  kit->failWith(std::make_shared<base::Error>("NSURLErrorDomain", -1009));
  EXPECT_EQ(session->events, std::vector<std::string>{"network"});
  EXPECT_FALSE(oauth->loginRoads()->isWatchingNetwork());
  const size_t after = ui::AlertView::visibleAlerts().size();
  // Runs five more virtual seconds after the login ended. No new alert may appear, which shows the
  // repeating alert stopped along with the watch.
  base::RunLoop::main()->runModeUntil(
      base::kDefaultRunLoopMode, [] { return false; }, clock.now() + 5);
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), after);
}

// A login started while another waits ends the one it replaces, on either road; only the newer one
// stays pending.
TEST_F(RezevazOAuthLoginTest, ANewerLoginEndsTheOneItReplaces) {
  struct Case {
    const char* name;
    bool client;
    bool incremental;  // the first is an incremental authorisation
    const char* ended;
  };
  // When the replaced login was an incremental authorisation, it ends with "failedUpdate 1"
  // instead of "fail".
  const Case cases[] = {
      {"web, then web", false, false, "fail"},
      {"incremental on the web, then web", false, true, "failedUpdate 1"},
      {"client, then client", true, false, "fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round starts with no client. Client rounds then install only the bundle and its login
    // schemes, so the client takes the login but never answers.
    qqclient::QQClient::uninstall();
    // A client that takes the login and never answers.
    if (c.client)
      device::InstalledApps::shared().install({qqclient::kBundleId, qqclient::loginSchemesFor(6, 0), {}});
    session->events.clear();
    // Each round starts with a current token, and nothing of this old session appears among the
    // events.
    oauth->session().setAccessToken("OLD");
    oauth->session().setExpirationDate(base::now() + 60);
    ASSERT_TRUE(c.incremental ? oauth->incrAuthWithPermissions({"add_share"}) : oauth->authorize({"all"}));
    EXPECT_TRUE(session->events.empty());
    ASSERT_TRUE(oauth->authorize({"all"}));
    EXPECT_EQ(session->events, std::vector<std::string>{c.ended});
    // A newer web login stays pending in the roads, while a newer client login is held by
    // OpenApi's pending login.
    EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), c.client ? 0u : 1u);
    EXPECT_EQ(OpenApi::hasPendingLogin(), c.client);
    if (c.client) {
      // Ending the client's pending login reports "fail" for the newer login.
      OpenApi::endPendingLogin();
    } else {
      kit->succeed("T3", "O3", base::now() + 60);
    }
    EXPECT_EQ(session->events, (std::vector<std::string>{c.ended, c.client ? "fail" : "login"}));
    // Removes the bundle so the next round chooses its road afresh.
    device::InstalledApps::shared().uninstall(qqclient::kBundleId);
  }
}

// A re-authorisation logs in again for exactly the permissions asked, on either road, without the
// incremental extras, and ends with the update callbacks; it needs no session before.
TEST_F(RezevazOAuthLoginTest, ReauthorisationOnBothRoads) {
  for (const bool client : {true, false}) {
    SCOPED_TRACE(client ? "client" : "web");
    clearSession();
    session->events.clear();
    if (client) {
      qqclient::QQClient::installVersions(6, 0);
    } else {
      qqclient::QQClient::uninstall();
    }
    // Cleared so the check after the start shows that a re-authorisation passes no extras to the
    // kit.
    kit->lastExtras = nullptr;
    ASSERT_TRUE(oauth->reauthorizeWithPermissions({"get_user_info", "add_album"}));
    EXPECT_EQ(oauth->session().permissions(), (std::vector<std::string>{"get_user_info", "add_album"}));
    if (!client) {
      EXPECT_FALSE(kit->lastExtras);
      kit->succeed("T4", "O4", base::now() + 60);
    }
    // Both roads end with one "update" event and a valid session.
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(session->events, std::vector<std::string>{"update"});
    EXPECT_TRUE(oauth->isSessionValid());
  }
}

// Incremental outcomes become update events: "update" on a grant, then failedUpdate 2 for a
// cancel, 1 for a failure and 3 for a lost connection on the web.
TEST_F(RezevazOAuthLoginTest, IncrementalAuthorisationOutcomesOnBothRoads) {
  struct Case {
    const char* name;
    bool client;
    qqclient::LoginAnswer answer;
    std::function<void(PlayedKit&)> play;
    const char* event;
  };
  const Case cases[] = {
      {"client grant", true, {}, nullptr, "update"},
      {"client cancel", true, qqclient::LoginAnswer::cancelled(), nullptr, "failedUpdate 2"},
      {"client failure", true,
       [] {
         qqclient::LoginAnswer a;
         // An expires_in of "-5" makes the client's grant already expired, which counts as a
         // failure.
         a.grant["expires_in"] = "-5";
         return a;
       }(),
       nullptr, "failedUpdate 1"},
      {"web grant", false, {}, [](PlayedKit& k) { k.succeed("T2", "O2", base::now() + 60); }, "update"},
      {"web cancel", false, {}, [](PlayedKit& k) { k.failWith(nullptr); }, "failedUpdate 2"},
      {"web failure",
       false,
       {},
       [](PlayedKit& k) { k.failWith(std::make_shared<base::Error>("x", 5)); },
       "failedUpdate 1"},
      {"web no connection",
       false,
       {},
       [](PlayedKit& k) { k.failWith(std::make_shared<base::Error>("NSURLErrorDomain", -1009)); },
       "failedUpdate 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session->events.clear();
    oauth->session().setAccessToken("OLD");
    oauth->session().setExpirationDate(base::now() + 60);
    if (c.client) {
      // installVersions returns the installed client, so its answer for this case is set before
      // the start.
      qqclient::QQClient::installVersions(6, 0)->setLoginAnswer(c.answer);
    } else {
      qqclient::QQClient::uninstall();
    }
    ASSERT_TRUE(oauth->incrAuthWithPermissions({"add_share"}));
    if (c.play) {
      // Every web case must have passed extras with "isadd" set to "1" when it opened the kit.
      ASSERT_TRUE(kit->lastExtras);
      EXPECT_EQ(kit->lastExtras->valueForKey("isadd").str(), "1");
      c.play(*kit);
    }
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(session->events, std::vector<std::string>{c.event});
  }
  // An empty permission list is refused at the start.
  EXPECT_FALSE(oauth->incrAuthWithPermissions({}));
}

}  // namespace
