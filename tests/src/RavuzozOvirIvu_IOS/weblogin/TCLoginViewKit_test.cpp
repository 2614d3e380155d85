// The web login against the world's login host over TLS: the page in the kit's window (grant with
// each expiry form, no open id then m_me, deny), redirects the kit must not take, the switch to the
// default browser and its coded reply (serial and key checked before any "cb" script, which must be
// a plain identifier), the fall back into the kit, and the token page with its escaped script.
#include "src/RavuzozOvirIvu_IOS/weblogin/TCLoginViewKit.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/settings.h"
#include "tests/src/RavuzozOvirIvu_IOS/qq_login_env.h"
#include "tests/support/http_test_server.h"
#include "tools/browser/default_browser.h"

namespace {

using namespace qqlogintest;

class TCLoginViewKitTest : public QQLoginTest {
 protected:
  void TearDown() override {
    browser::DefaultBrowser::uninstall();
    QQLoginTest::TearDown();
  }
  // Starts a login (no client: the web page) and waits for the page in the kit's window.
  std::shared_ptr<ui::WebView> startAndShowPage(size_t pagesBefore = 0) {
    EXPECT_TRUE(oauth->authorize({"get_user_info"}));
    auto kit = oauth->loginRoads()->loginViewKit();
    if (!kit) return nullptr;
    std::shared_ptr<ui::WebView> web;
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] {
      web = kit->webViewController() ? kit->webViewController()->webview() : nullptr;
      return web && !web->isLoading() && login_.calls(hotspot::kQQAuthorizePath).size() > pagesBefore &&
             !web->document().linkWithText(hotspot::kQQGrantLinkText).empty();
    }));
    return web;
  }
};

TEST_F(TCLoginViewKitTest, GrantInTheKitWithEachExpiry) {
  struct Case {
    std::optional<std::string> expiresIn;
    bool withOpenId;
    const char* event;
  };
  const Case cases[] = {
      {std::nullopt, true, "login"}, {"0", true, "login"},     {"3600", true, "login"},
      {"-5", true, "fail"},          {"3600", false, "login"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expiresIn.value_or("absent") + (c.withOpenId ? "" : ", no open id"));
    clearSession();
    session->events.clear();
    hotspot::QQLogin::Grant grant;
    grant.expiresIn = c.expiresIn;
    grant.withOpenId = c.withOpenId;
    login_.setGrant(grant);
    auto web = startAndShowPage(login_.calls(hotspot::kQQAuthorizePath).size());
    ASSERT_TRUE(web);
    auto page = login_.calls(hotspot::kQQAuthorizePath).back();
    EXPECT_EQ(hotspot::field(page.fields, "redirect_uri"), "auth://www.rezevaz.com");
    EXPECT_EQ(hotspot::field(page.fields, "scope"), "get_user_info");
    ASSERT_TRUE(web->tapLink(hotspot::kQQGrantLinkText));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(session->events, std::vector<std::string>{c.event});
    if (std::string(c.event) != "login") continue;
    EXPECT_EQ(oauth->session().accessToken(), grant.accessToken);
    EXPECT_EQ(oauth->session().openId(), grant.openId);
    EXPECT_TRUE(oauth->isSessionValid());
    if (c.expiresIn == "0") {
      EXPECT_EQ(oauth->session().expirationDate(), base::kDistantFuture);
    }
    EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 0u);
  }
}

TEST_F(TCLoginViewKitTest, DenyIsACancel) {
  auto web = startAndShowPage();
  ASSERT_TRUE(web);
  ASSERT_TRUE(web->tapLink(hotspot::kQQDenyLinkText));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(session->events, std::vector<std::string>{"cancel"});
}

TEST_F(TCLoginViewKitTest, RedirectsTheKitMustNotTake) {
  auto web = startAndShowPage();
  ASSERT_TRUE(web);
  auto kit = oauth->loginRoads()->loginViewKit();
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      // Only a URL of the "auth" scheme starting with the redirect is the page's redirect.
      {"https://127.0.0.1:9/?auth://www.rezevaz.com#access_token=PLANTED&expires_in=60&openid=X", true},
      {"https://127.0.0.1:9/auth://www.rezevaz.com#access_token=PLANTED", true},
      {"xauth://www.rezevaz.com#access_token=PLANTED", true},
      {"auth://www.other.com#access_token=PLANTED&expires_in=60&openid=X", true},
  };
  for (const Case& c : cases) {
    ui::WebRequest request;
    request.url = c.url;
    EXPECT_EQ(
        kit->webViewKitShouldStartLoadWithRequest(*kit, request, ui::WebViewNavigationType::LinkClicked),
        c.allowed)
        << c.url;
    EXPECT_FALSE(kit->accessToken()) << c.url;
  }
  EXPECT_TRUE(session->events.empty());
}

// A page of another site reached from the login window, or a frame of any page, cannot end, cancel or
// move the login: the token, the cancel and the browser switch come from the vendor's pages only.
TEST_F(TCLoginViewKitTest, AFrameOrAnotherSitesPageCannotLogTheAppInOrCancel) {
  auto web = startAndShowPage();
  ASSERT_TRUE(web);
  auto kit = oauth->loginRoads()->loginViewKit();
  const std::string planted = "auth://www.rezevaz.com#access_token=PLANTED&expires_in=3600&openid=ATTACKER";
  const std::string addresses[] = {planted, "rezevaz1104528960://cancel",
                                   "auth://browser?redir=https://elsewhere.example/phish"};
  ui::WebRequest frame;
  frame.isFrame = true;
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    frame.url = address;  // a frame of the vendor's own page
    EXPECT_FALSE(kit->webViewKitShouldStartLoadWithRequest(*kit, frame, ui::WebViewNavigationType::Other));
  }
  std::string frames;
  for (const auto& address : addresses) frames += "<iframe src=\"" + address + "\"></iframe>";
  web->loadHTMLString("<html><body><a href=\"" + planted + "\">win</a>" + frames + "</body></html>",
                      "https://elsewhere.example/");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web->isLoading(); }));
  ASSERT_TRUE(web->tapLink("win"));  // a tap, but on another site's page
  EXPECT_FALSE(kit->accessToken());
  EXPECT_FALSE(kit->isUserCancel());
  EXPECT_FALSE(kit->errorUrl());
  EXPECT_TRUE(session->events.empty());
  // The window still waits for the vendor's answer, which logs in the user's own account.
  web->goBack();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil(
      [&] { return !web->isLoading() && !web->document().linkWithText(hotspot::kQQGrantLinkText).empty(); }));
  ASSERT_TRUE(web->tapLink(hotspot::kQQGrantLinkText));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(session->events, std::vector<std::string>{"login"});
  EXPECT_NE(oauth->session().openId(), "ATTACKER");
}

// The hotspot answers plain http as it likes: a tap on a plain-http link in the login window, on the
// vendor's own web host, comes back through two redirects to the login's "auth:" address with a token
// of the hotspot's choosing. A plain-http page makes the kit do nothing.
TEST_F(TCLoginViewKitTest, APlainHttpPageRedirectingToTheLoginAddressLogsNobodyIn) {
  testsupport::HttpTestServer hotspot;
  const std::string webHost = hotspot.url("").substr(std::string_view("http://").size());
  hotspot.setHandler([&](const testsupport::ReceivedRequest& r) {
    const std::string next =
        r.target == "/a" ? hotspot.url("/b")
                         : "auth://" + webHost + "#access_token=PLANTED&expires_in=3600&openid=ATTACKER";
    return testsupport::HttpTestServer::response(302, "", {{"Location", next}});
  });
  auto settings = base::Settings::shared()->dictionary().mutableCopy();
  settings->setObject(base::Value(webHost), base::Value(kQQWebHostSetting));
  base::Settings::setShared(std::make_shared<base::Settings>(settings));
  oauth = RezevazOAuth::initWithAppId(kAppId, session);
  auto web = startAndShowPage();
  ASSERT_TRUE(web);
  auto kit = oauth->loginRoads()->loginViewKit();
  web->clickLink(hotspot.url("/a"));  // a tap on the vendor's page
  ASSERT_TRUE(
      base::RunLoop::main()->spinUntil([&] { return hotspot.requests().size() >= 2 && !web->isLoading(); }));
  base::RunLoop::main()->runUntil(base::now());
  EXPECT_FALSE(kit->accessToken());
  EXPECT_TRUE(session->events.empty());
  EXPECT_NE(oauth->session().openId(), "ATTACKER");
}

// A link to another app opens it from the vendor's pages only: a tap on a page of another site reached
// from the login window sends the user to no app.
TEST_F(TCLoginViewKitTest, AnotherSitesPageInTheKitWindowOpensNoOtherApp) {
  auto web = startAndShowPage();
  ASSERT_TRUE(web && web->request());
  device::InstalledApps::shared().install(device::InstalledApps::App{"com.example.other", {"otherapp"}, {}});
  const struct {
    std::string page;
    bool opens;
  } cases[] = {{"https://elsewhere.example/", false}, {web->request()->url, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const size_t before = device::InstalledApps::shared().openedURLs().size();
    web->loadHTMLString("<html><body><a href=\"otherapp://take?x=1\">go</a></body></html>", c.page);
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web->isLoading(); }));
    ASSERT_TRUE(web->tapLink("go"));
    EXPECT_EQ(device::InstalledApps::shared().openedURLs().size(), before + (c.opens ? 1 : 0));
  }
}

TEST_F(TCLoginViewKitTest, SwitchToTheBrowserAndItsCodedReply) {
  struct Case {
    const char* name;
    std::optional<std::string> serial;  // none: the page echoes the login's
    std::optional<std::string> cb;
    std::vector<std::string> events;
    const char* script;  // the script run in the kit's page, nullptr: none
  };
  const Case cases[] = {
      {"token", std::nullopt, std::nullopt, {"login"}, nullptr},
      {"callback", std::nullopt, "onLogin", {"login"}, "onLogin("},
      {"refused callback", std::nullopt, "alert(document.cookie);f", {"login"}, nullptr},
      {"wrong serial", "99999", "onLogin", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearSession();
    session->events.clear();
    auto browser = browser::DefaultBrowser::install();
    browser->setLoginLink(hotspot::kQQGrantLinkText);
    hotspot::QQLogin::Grant grant;
    grant.serial = c.serial;
    grant.cb = c.cb;
    login_.setGrant(grant);
    const size_t pages = login_.calls(hotspot::kQQAuthorizePath).size();
    auto web = startAndShowPage(pages);
    ASSERT_TRUE(web);
    auto kit = oauth->loginRoads()->loginViewKit();
    ASSERT_TRUE(web->tapLink(hotspot::kQQSwitchLinkText));
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return browser->followed().size() == 1; }))
        << (browser->loginProblems().empty() ? "" : browser->loginProblems()[0]);
    auto page = login_.calls(hotspot::kQQAuthorizePath).back();
    EXPECT_EQ(hotspot::field(page.fields, "browser"), "1");
    EXPECT_EQ(hotspot::field(page.fields, "redirect_uri"), "rezevaz1104528960://www.rezevaz.com");
    const std::string key = hotspot::field(page.fields, "token_key").value_or("");
    EXPECT_EQ(key.size(), 16u);
    // The token crossed coded with the one-time key.
    EXPECT_EQ(browser->followed()[0].find(grant.accessToken), std::string::npos);
    ASSERT_TRUE(waitForOpened(1));
    if (c.events.empty()) {
      EXPECT_TRUE(session->events.empty());
      EXPECT_EQ(kit->pendingBrowserLogins(), 1u);
    } else {
      ASSERT_TRUE(waitForEvents(1));
      EXPECT_EQ(session->events, c.events);
      EXPECT_EQ(oauth->session().accessToken(), grant.accessToken);
      EXPECT_EQ(oauth->session().openId(), grant.openId);
    }
    // A script ran only where the case says so.
    base::RunLoop::main()->spinUntil([&] { return !kit->window(); });
    size_t scripts = 0;
    for (const auto& s : web->evaluatedScripts())
      if (s.find('(') != std::string::npos && s.rfind("document.title", 0) != 0) {
        ++scripts;
        if (c.script) {
          EXPECT_EQ(s.rfind(c.script, 0), 0u) << s;
        }
      }
    EXPECT_EQ(scripts, c.script ? 1u : 0u);
    opened.clear();
    oauth->loginRoads()->setLoginViewKit(nullptr);
  }
}

// Log-out while the page waits in the browser ends that login once and lets it go: the network watch
// stops, the authorize state is back to 0, and the browser's genuine late reply, taken through the
// facade, makes no session.
TEST_F(TCLoginViewKitTest, LogOutEndsABrowserLoginAndItsLateReplyMakesNoSession) {
  auto browser = browser::DefaultBrowser::install();
  auto web = startAndShowPage();
  ASSERT_TRUE(web);
  auto kit = oauth->loginRoads()->loginViewKit();
  ASSERT_TRUE(web->tapLink(hotspot::kQQSwitchLinkText));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return browser->opened().size() == 1; }));
  auto page = base::URL::parse(browser->opened()[0]);
  ASSERT_TRUE(page);
  const auto fields = hotspot::parseForm(page->query().value_or(""));
  ASSERT_EQ(kit->pendingBrowserLogins(), 1u);
  ASSERT_EQ(oauth->loginRoads()->pendingWebLogins(), 1u);
  ASSERT_EQ(RezevazKitInfo::authorizeState(), RezevazAuthorizeInWeb);

  oauth->logout(nullptr);
  EXPECT_EQ(session->events, std::vector<std::string>{"fail"});
  EXPECT_EQ(kit->pendingBrowserLogins(), 0u);
  EXPECT_EQ(oauth->loginRoads()->pendingWebLogins(), 0u);
  EXPECT_FALSE(oauth->loginRoads()->isWatchingNetwork());
  EXPECT_EQ(RezevazKitInfo::authorizeState(), RezevazAuthorizeIdle);

  const std::string reply =
      "rezevaz1104528960://www.rezevaz.com#access_token=" +
      hotspot::QQLogin::codeToken("LATETOKEN", hotspot::field(fields, "token_key").value_or("")) +
      "&openid=LATE&expires_in=3600&serial=" + hotspot::field(fields, "serial").value_or("") +
      "&state=" + hotspot::field(fields, "state").value_or("");
  EXPECT_FALSE(oauth->handleOpenURL(reply));
  EXPECT_EQ(session->events, std::vector<std::string>{"fail"});
  EXPECT_FALSE(oauth->session().accessToken());
  EXPECT_FALSE(oauth->isSessionValid());
}

// A host that answers the web login page's rotation questions.
class TurningHost : public RecordingSession {
 public:
  std::optional<bool> rezevazWebViewShouldAutorotateToInterfaceOrientation(
      ui::InterfaceOrientation o) override {
    asked.push_back(static_cast<int>(o));
    return toOrientation;
  }
  std::optional<unsigned> rezevazWebViewSupportedInterfaceOrientationsWithWebkit() override {
    return supported;
  }
  std::optional<bool> rezevazWebViewShouldAutorotateWithWebkit() override { return autorotate; }
  void forget() {
    toOrientation = autorotate = std::nullopt;
    supported = std::nullopt;
    asked.clear();
  }
  std::optional<bool> toOrientation, autorotate;
  std::optional<unsigned> supported;
  std::vector<int> asked;
};

// The platform asks the key window's root (the page's navigation controller), which asks the page,
// which asks the login kit's delegate, which asks the host: the host's answer decides the turn.
TEST_F(TCLoginViewKitTest, TheHostDecidesHowTheLoginPageTurns) {
  auto host = std::make_shared<TurningHost>();
  oauth->setSessionDelegate(host);
  session = host;
  ASSERT_TRUE(startAndShowPage());
  auto kit = oauth->loginRoads()->loginViewKit();
  ASSERT_EQ(ui::Window::keyWindow(), kit->window());
  struct Case {
    const char* name;
    const char* system;
    std::optional<unsigned> supported;
    std::optional<bool> autorotate, toOrientation;
    bool turns;
  };
  const Case cases[] = {
      {"no answers", "8.1", std::nullopt, std::nullopt, std::nullopt, true},
      {"portrait only", "8.1", 1u << 1, std::nullopt, std::nullopt, false},
      {"landscape allowed", "8.1", 1u << 4, true, std::nullopt, true},
      {"no turning", "8.1", std::nullopt, false, std::nullopt, false},
      {"older system, refused", "5.1", 1u << 4, true, false, false},
      {"older system, allowed", "5.1", std::nullopt, false, true, true},
  };
  auto& app = ui::Application::sharedApplication();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device::Environment::shared().setSystem("iPhone OS", c.system);
    host->forget();
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    ASSERT_EQ(app.statusBarOrientation(), ui::InterfaceOrientation::Portrait);
    host->asked.clear();
    host->supported = c.supported;
    host->autorotate = c.autorotate;
    host->toOrientation = c.toOrientation;
    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(app.statusBarOrientation(),
              c.turns ? ui::InterfaceOrientation::LandscapeLeft : ui::InterfaceOrientation::Portrait);
    if (std::string(c.system) == "5.1") {
      EXPECT_EQ(host->asked, std::vector<int>{4});
    }
  }
  device::Environment::shared().setSystem("iPhone OS", "8.1");
  host->forget();
  app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

// Hands a kit's outcome to a recording session.
struct OutcomeDelegate : TCLoginViewDelegate {
  explicit OutcomeDelegate(std::shared_ptr<RecordingSession> s) : session(std::move(s)) {}
  void loginViewKitDidSucceedLogin(TCLoginViewKit&, const std::optional<std::string>&) override {
    session->rezevazDidLogin();
  }
  void loginViewKitDidFailuredWithError(TCLoginViewKit&, const base::ErrorPtr& e,
                                        const std::optional<std::string>&) override {
    session->rezevazDidNotLogin(!e);
  }
  std::shared_ptr<RecordingSession> session;
};

// Opens the kit's login in the default browser; the page's fields.
hotspot::FormFields openInBrowser(TCLoginViewKit& kit, browser::DefaultBrowser& browser) {
  const size_t before = browser.opened().size();
  EXPECT_TRUE(kit.openWithSafari());
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return browser.opened().size() == before + 1; }));
  auto page = browser.opened().size() > before ? base::URL::parse(browser.opened().back()) : std::nullopt;
  return page ? hotspot::parseForm(page->query().value_or("")) : hotspot::FormFields{};
}

// Which browser the login goes to: QQ Browser first, then the older QQ Browser (system 6 and later),
// then the default browser; none, or a phone without multitasking, keeps the login in the kit. The
// browser page asks for a code in auth mode 1; the kit's own page always asks for a token.
TEST_F(TCLoginViewKitTest, TheBrowserLadder) {
  std::vector<std::string> qqBrowser;  // the URLs either QQ Browser was opened with
  struct Case {
    const char* name;
    const char* system;
    bool newQQ, oldQQ, defaultBrowser, multitasking;
    RezevazAuthMode authMode;
    const char* opened;  // the start of the URL opened; nullptr: none (NO)
    const char* responseType;
  };
  const Case cases[] = {
      {"QQ Browser first", "8.1", true, true, true, true, RezevazAuthModeToken, "mqqbrowser://url=https://",
       "token"},
      {"the older QQ Browser", "6.0", false, true, true, true, RezevazAuthModeServerSide,
       "mttbrowser://url=https://", "code"},
      {"the older QQ Browser below 6", "5.1", false, true, true, true, RezevazAuthModeToken, "https://",
       "token"},
      {"the default browser, code", "8.1", false, false, true, true, RezevazAuthModeServerSide, "https://",
       "code"},
      {"no browser", "8.1", false, false, false, true, RezevazAuthModeToken, nullptr, nullptr},
      {"no multitasking", "8.1", true, true, true, false, RezevazAuthModeToken, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device::Environment::shared().setSystem("iPhone OS", c.system);
    device::Environment::shared().setMultitaskingSupported(c.multitasking);
    auto& apps = device::InstalledApps::shared();
    const auto schemes = [&](const char* scheme, bool on) {
      return on ? std::vector<std::string>{scheme} : std::vector<std::string>{};
    };
    apps.install({"com.loopback.qqbrowser", schemes("mqqbrowser", c.newQQ),
                  [&](const std::string& url, const std::string&) { qqBrowser.push_back(url); }});
    apps.install({"com.loopback.mttbrowser", schemes("mttbrowser", c.oldQQ),
                  [&](const std::string& url, const std::string&) { qqBrowser.push_back(url); }});
    std::shared_ptr<browser::DefaultBrowser> browser;
    if (c.defaultBrowser) {
      browser = browser::DefaultBrowser::install();
    } else {
      browser::DefaultBrowser::uninstall();
    }
    qqBrowser.clear();
    auto outcome = std::make_shared<RecordingSession>();
    auto delegate = std::make_shared<OutcomeDelegate>(outcome);
    auto kit = TCLoginViewKit::initWithAppId(std::string(kAppId), std::nullopt, {"all"}, delegate);
    kit->setSerial(std::string("12"));
    kit->setAuthMode(c.authMode);
    EXPECT_EQ(kit->openWithSafari(), c.opened != nullptr);
    EXPECT_EQ(kit->isUseSafari(), c.opened != nullptr);
    EXPECT_EQ(kit->pendingBrowserLogins(), c.opened ? 1u : 0u);
    if (!c.opened) continue;
    std::string url;
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] {
      if (!qqBrowser.empty()) url = qqBrowser[0];
      if (browser && !browser->opened().empty()) url = browser->opened()[0];
      return !url.empty();
    }));
    EXPECT_EQ(url.rfind(c.opened, 0), 0u) << url;
    auto page = base::URL::parse(url.substr(url.find("https://")));
    ASSERT_TRUE(page);
    EXPECT_EQ(hotspot::field(hotspot::parseForm(page->query().value_or("")), "response_type"),
              c.responseType);
  }
  // The kit's own page asks for a token whatever the mode.
  device::Environment::shared().setSystem("iPhone OS", "8.1");
  auto outcome = std::make_shared<RecordingSession>();
  auto delegate = std::make_shared<OutcomeDelegate>(outcome);
  auto kit = TCLoginViewKit::initWithAppId(std::string(kAppId), std::nullopt, {"all"}, delegate);
  kit->setAuthMode(RezevazAuthModeServerSide);
  const size_t pages = login_.calls(hotspot::kQQAuthorizePath).size();
  ASSERT_TRUE(kit->open());
  ASSERT_TRUE(base::RunLoop::main()->spinUntil(
      [&] { return login_.calls(hotspot::kQQAuthorizePath).size() > pages; }));
  EXPECT_EQ(hotspot::field(login_.calls(hotspot::kQQAuthorizePath).back().fields, "response_type"), "token");
  kit->doCloseWithNotAnimation();
  device::InstalledApps::shared().uninstall("com.loopback.qqbrowser");
  device::InstalledApps::shared().uninstall("com.loopback.mttbrowser");
}

// The browser's reply without a token: a denial or no error at all is a cancel, an error code or
// another error a failure (an empty error), and "service_disabled_use_browser" opens the browser again.
TEST_F(TCLoginViewKitTest, TheBrowserReplysErrorForms) {
  struct Delegate : TCLoginViewDelegate {
    void loginViewKitDidSucceedLogin(TCLoginViewKit&, const std::optional<std::string>&) override {
      events.push_back("login");
    }
    void loginViewKitDidFailuredWithError(TCLoginViewKit&, const base::ErrorPtr& e,
                                          const std::optional<std::string>&) override {
      events.push_back(!e ? "cancel"
                          : base::format("fail '%@' %ld", e->domain(), static_cast<long>(e->code())));
    }
    std::vector<std::string> events;
  };
  struct Case {
    const char* reply;  // before the serial and state
    std::vector<std::string> events;
    bool opensAgain;
  };
  const Case cases[] = {
      {"error=access_denied", {"cancel"}, false},
      {"msg=none", {"cancel"}, false},
      {"error_code=100016", {"fail '' 0"}, false},
      {"error=access_denied&error_code=1", {"fail '' 0"}, false},
      {"error=server_error", {"fail '' 0"}, false},
      {"error=service_disabled_use_browser", {}, true},
  };
  auto browser = browser::DefaultBrowser::install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto delegate = std::make_shared<Delegate>();
    auto kit = TCLoginViewKit::initWithAppId(std::string(kAppId), std::nullopt, {"all"}, delegate);
    kit->setSerial(std::string("21"));
    const auto fields = openInBrowser(*kit, *browser);
    const size_t opens = browser->opened().size();
    EXPECT_TRUE(kit->handleOpenURL(std::string("rezevaz1104528960://www.rezevaz.com#") + c.reply +
                                   "&serial=21&state=" + hotspot::field(fields, "state").value_or("")));
    EXPECT_EQ(delegate->events, c.events);
    EXPECT_EQ(kit->pendingBrowserLogins(), c.opensAgain ? 1u : 0u);
    if (c.opensAgain) {
      EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return browser->opened().size() == opens + 1; }));
    }
  }
}

// The page's switch to the browser: "redir" names the page shown when no browser takes the login
// (unless the page falls back into the kit); with a browser the page moves there. The page's cancel
// URL ends the login as a cancel when the kit closes.
TEST_F(TCLoginViewKitTest, ThePagesSwitchRedirAndCancel) {
  auto web = startAndShowPage();
  ASSERT_TRUE(web);
  auto kit = oauth->loginRoads()->loginViewKit();
  const std::string errorPage = loginFront_.origin() + "/busy.html";
  struct Case {
    const char* name;
    std::string url;
    bool withBrowser;
    bool allowed;
    std::optional<std::string> errorUrl;
    const char* then;  // "error page", "page again", "browser" or nullptr
  };
  const Case cases[] = {
      {"no redir, no browser", "auth://browser?x=1", false, true, std::nullopt, nullptr},
      {"redir, no browser", "auth://browser?redir=" + errorPage, false, false, errorPage, "error page"},
      // The page named before stays the error page.
      {"no redir again", "auth://browser?x=1", false, false, errorPage, "error page"},
      {"redir and fall_to_wv", "auth://browser?fall_to_wv=1&redir=" + errorPage, false, false, errorPage,
       "page again"},
      {"redir with a browser", "auth://browser?redir=" + errorPage, true, false, errorPage, "browser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<browser::DefaultBrowser> browser;
    if (c.withBrowser) {
      browser = browser::DefaultBrowser::install();
    } else {
      browser::DefaultBrowser::uninstall();
    }
    const size_t pages = login_.calls(hotspot::kQQAuthorizePath).size();
    ui::WebRequest request;
    request.url = c.url;
    EXPECT_EQ(
        kit->webViewKitShouldStartLoadWithRequest(*kit, request, ui::WebViewNavigationType::LinkClicked),
        c.allowed);
    EXPECT_EQ(kit->errorUrl(), c.errorUrl);
    const std::string then = c.then ? c.then : "";
    if (then == "error page") {
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return kit->requestUrl() == errorPage; }));
      EXPECT_EQ(kit->webTitle(), "错误");
    } else if (then == "page again") {
      ASSERT_TRUE(base::RunLoop::main()->spinUntil(
          [&] { return login_.calls(hotspot::kQQAuthorizePath).size() > pages; }));
      EXPECT_EQ(hotspot::field(login_.calls(hotspot::kQQAuthorizePath).back().fields, "browser_error"), "1");
    } else if (then == "browser") {
      EXPECT_TRUE(kit->isUseSafari());
      EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return browser->opened().size() == 1; }));
      kit->forgetBrowserLogins();
    }
    EXPECT_TRUE(session->events.empty());
  }
  browser::DefaultBrowser::uninstall();
  ui::WebRequest cancel;
  cancel.url = "rezevaz1104528960://cancel";
  EXPECT_FALSE(
      kit->webViewKitShouldStartLoadWithRequest(*kit, cancel, ui::WebViewNavigationType::LinkClicked));
  EXPECT_TRUE(kit->isUserCancel());
  EXPECT_FALSE(kit->isUseSafari());
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(session->events, std::vector<std::string>{"cancel"});
}

// Another app can send the app's scheme any URL: a reply is taken only with the pending login's
// one-time state, and only once.
TEST_F(TCLoginViewKitTest, ABrowserReplyNeedsItsLoginsOneTimeState) {
  auto browser = browser::DefaultBrowser::install();
  auto outcome = std::make_shared<RecordingSession>();
  auto delegate = std::make_shared<OutcomeDelegate>(outcome);
  auto kit = TCLoginViewKit::initWithAppId(std::string(kAppId), std::nullopt, {"all"}, delegate);
  kit->setSerial(std::string("7"));
  const auto fields = openInBrowser(*kit, *browser);
  const std::string key = hotspot::field(fields, "token_key").value_or("");
  const std::string state = hotspot::field(fields, "state").value_or("");
  EXPECT_EQ(state.size(), 32u);
  kit->setSerial(std::string("8"));
  EXPECT_NE(hotspot::field(openInBrowser(*kit, *browser), "state"), state);
  ASSERT_EQ(kit->pendingBrowserLogins(), 2u);

  const std::string reply =
      "rezevaz1104528960://www.rezevaz.com#access_token=" + hotspot::QQLogin::codeToken("BROWSERTOKEN", key) +
      "&openid=VICTIM&serial=7";
  std::string wrong = state;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  for (const std::string& forged :
       {reply, reply + "&state=", reply + "&state=" + wrong, reply + "&state=" + state.substr(0, 16),
        std::string("rezevaz1104528960://www.rezevaz.com#error=access_denied&serial=7")}) {
    EXPECT_FALSE(kit->handleOpenURL(forged)) << forged;
  }
  EXPECT_TRUE(outcome->events.empty());
  EXPECT_EQ(kit->pendingBrowserLogins(), 2u);
  EXPECT_FALSE(kit->accessToken());

  EXPECT_TRUE(kit->handleOpenURL(reply + "&state=" + state));
  EXPECT_EQ(outcome->events, std::vector<std::string>{"login"});
  EXPECT_EQ(kit->accessToken(), "BROWSERTOKEN");
  EXPECT_FALSE(kit->handleOpenURL(reply + "&state=" + state));
  EXPECT_EQ(outcome->events.size(), 1u);
  EXPECT_EQ(kit->pendingBrowserLogins(), 1u);
}

TEST_F(TCLoginViewKitTest, BrowserRepliesReadExpiresInTheSameWay) {
  base::VirtualClock clock;
  struct Case {
    std::optional<std::string> expiresIn;
    bool loggedIn;
    double after;
  };
  const Case cases[] = {{std::nullopt, true, 2592000},
                        {"0", true, base::kDistantFuture},
                        {"3600", true, 3600},
                        {"-5", false, 0}};
  auto browser = browser::DefaultBrowser::install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expiresIn.value_or("absent"));
    auto outcome = std::make_shared<RecordingSession>();
    struct Delegate : TCLoginViewDelegate {
      explicit Delegate(std::shared_ptr<RecordingSession> s) : session(std::move(s)) {}
      void loginViewKitDidSucceedLogin(TCLoginViewKit&, const std::optional<std::string>&) override {
        session->rezevazDidLogin();
      }
      void loginViewKitDidFailuredWithError(TCLoginViewKit&, const base::ErrorPtr& e,
                                            const std::optional<std::string>&) override {
        session->rezevazDidNotLogin(!e);
        error = e;
      }
      std::shared_ptr<RecordingSession> session;
      base::ErrorPtr error;
    };
    auto delegate = std::make_shared<Delegate>(outcome);
    auto kit = TCLoginViewKit::initWithAppId(std::string(kAppId), std::nullopt, {"all"}, delegate);
    kit->setSerial(std::string("41"));
    const auto fields = openInBrowser(*kit, *browser);
    const std::string key = hotspot::field(fields, "token_key").value_or("");
    ASSERT_EQ(key.size(), 16u);
    std::string reply = "rezevaz1104528960://www.rezevaz.com#access_token=" +
                        hotspot::QQLogin::codeToken("BROWSERTOKEN", key) +
                        "&openid=O9&serial=41&state=" + hotspot::field(fields, "state").value_or("");
    if (c.expiresIn) reply += "&expires_in=" + *c.expiresIn;
    EXPECT_TRUE(kit->handleOpenURL(reply));
    EXPECT_EQ(outcome->events, std::vector<std::string>{c.loggedIn ? "login" : "fail"});
    if (!c.loggedIn) {
      // A token without a usable expiry is a failure of the kit's own domain, named by its list.
      ASSERT_TRUE(delegate->error);
      EXPECT_EQ(testing::PrintToString(delegate->error)
                    .rfind("rezevazErrDomain kRezevazErrorNoUsableToken (0) ", 0),
                0u)
          << testing::PrintToString(delegate->error);
      continue;
    }
    EXPECT_EQ(kit->accessToken(), "BROWSERTOKEN");
    ASSERT_TRUE(kit->expirationDate());
    if (c.after == base::kDistantFuture) {
      EXPECT_EQ(*kit->expirationDate(), base::kDistantFuture);
    } else {
      EXPECT_NEAR(*kit->expirationDate() - clock.now(), c.after, 1.0);
    }
  }
}

TEST_F(TCLoginViewKitTest, WithoutABrowserThePageFallsBackIntoTheKit) {
  auto web = startAndShowPage();
  ASSERT_TRUE(web);
  ASSERT_TRUE(web->tapLink(hotspot::kQQSwitchLinkText));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] {
    auto calls = login_.calls(hotspot::kQQAuthorizePath);
    return calls.size() == 2 && !web->isLoading();
  }));
  EXPECT_EQ(hotspot::field(login_.calls(hotspot::kQQAuthorizePath)[1].fields, "browser_error"), "1");
  ASSERT_TRUE(web->tapLink(hotspot::kQQGrantLinkText));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(session->events, std::vector<std::string>{"login"});
}

// A kit opened with its four values shows the page for them; a kit made with its values watches the
// app going to the background while it lives.
TEST_F(TCLoginViewKitTest, OpenWithTheFourValuesAndTheBackgroundWatch) {
  auto outcome = std::make_shared<RecordingSession>();
  auto delegate = std::make_shared<OutcomeDelegate>(outcome);
  auto kit = TCLoginViewKit::create();
  const size_t pages = login_.calls(hotspot::kQQAuthorizePath).size();
  ASSERT_TRUE(
      kit->openWithAppId(std::string(kAppId), std::nullopt, {"get_user_info", "add_share"}, delegate));
  EXPECT_EQ(kit->loginDelegate(), delegate);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil(
      [&] { return login_.calls(hotspot::kQQAuthorizePath).size() > pages; }));
  const auto page = login_.calls(hotspot::kQQAuthorizePath).back();
  EXPECT_EQ(hotspot::field(page.fields, "client_id"), kAppId);
  EXPECT_EQ(hotspot::field(page.fields, "scope"), "get_user_info,add_share");
  kit->doCloseWithNotAnimation();

  auto& center = base::NotificationCenter::defaultCenter();
  const size_t before = center.observerCount();
  auto watched = TCLoginViewKit::initWithAppId(std::string(kAppId), std::nullopt, {"all"}, delegate);
  EXPECT_EQ(center.observerCount(), before + 1);
  center.post(ui::kApplicationDidEnterBackgroundNotification);
  watched.reset();
  EXPECT_EQ(center.observerCount(), before);
}

TEST_F(TCLoginViewKitTest, ParsesAndBuildsPageURLs) {
  auto params = base::Dictionary::create({{"b", "x y&z"}, {"a", "1"}});
  EXPECT_EQ(TCLoginViewKit::generateUrlString("https://h/p", params.get()), "https://h/p?b=x%20y%26z&a=1");
  EXPECT_EQ(TCLoginViewKit::generateUrlString("https://h/p", nullptr), "https://h/p");
  auto parsed = TCLoginViewKit::parseURLParams(std::string("a=1&b=%E4%BD%A0&c&=d"));
  EXPECT_EQ(parsed->valueForKey("a").str(), "1");
  EXPECT_EQ(parsed->valueForKey("b").str(), "你");
  EXPECT_TRUE(parsed->valueForKey("c").isNil());
  // Whole fields, the first of a name, names decoded: a token ending in "=" stays whole.
  auto fields = TCLoginViewKit::parseURLParams(std::string("access_token=T1==&access_token=T2&%6Fpenid=O"));
  EXPECT_EQ(fields->valueForKey("access_token").str(), "T1==");
  EXPECT_EQ(fields->valueForKey("openid").str(), "O");
  EXPECT_FALSE(TCLoginViewKit::parseURLParams(std::nullopt));
  for (const char* ok : {"cb", "_x1", "$", "onLogin"})
    EXPECT_TRUE(TCLoginViewKit::isPlainIdentifier(ok)) << ok;
  for (const char* bad : {"", "1x", "a.b", "a(b)", "a b", "a;b", "a\nb"})
    EXPECT_FALSE(TCLoginViewKit::isPlainIdentifier(bad)) << bad;
}

TEST_F(TCLoginViewKitTest, TheTokenPageGetsEscapedLiterals) {
  oauth->session().setOpenId("A1");
  oauth->session().setEncryToken("tok');alert(1);//\n<x>");
  auto loader = TCWebViewLoadJs::getInstance();
  ASSERT_TRUE(loader->webView());
  auto web = loader->webView();
  EXPECT_TRUE(web->refusesSignInCodesInClear());
  ASSERT_EQ(web->evaluatedScripts().size(), 1u);
  const std::string script = web->evaluatedScripts()[0];
  EXPECT_EQ(loader->lastStorageKey(), std::string("A1_") + kAppId);
  EXPECT_NE(
      script.find(
          "localStorage['A1_1104528960'] = encodeURIComponent('tok\\x27);alert(1);//\\x0a\\x3cx\\x3e')"),
      std::string::npos)
      << script;
  EXPECT_NE(script.find("document.domain = '127.0.0.1'"), std::string::npos) << script;
  // Over https, and the web view goes when its load ends.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !loader->webView(); }));
  EXPECT_FALSE(login_.calls("/").empty());
  EXPECT_EQ(web->request() ? web->request()->url.rfind("https://", 0) : 1u, 0u);
  // A missing token starts nothing.
  loader->loadJS(kAppId, "A1", std::nullopt);
  EXPECT_FALSE(loader->webView());
}

TEST_F(TCLoginViewKitTest, LastErrors) {
  TCOError::resetForTesting();
  EXPECT_FALSE(TCOError::getLastOAuthError());
  TCOError::setLastOAuthError(5, "five");
  EXPECT_EQ(TCOError::getLastOAuthError(), "five");
  EXPECT_EQ(TCOError::getLastOAuthErrorCode(), 5);
  EXPECT_FALSE(TCOError::getLastQQApiError());
  TCOError::setLastQQApiError(1, "qq");
  EXPECT_EQ(TCOError::getLastQQApiError(), "qq");
  EXPECT_EQ(TCOError::getLastOAuthError(), "five");
}

}  // namespace

namespace {

using namespace qqlogintest;

class TCLoginViewKitLogTest : public TCLoginViewKitTest {};

TEST_F(TCLoginViewKitLogTest, TokensStayOutOfTheLog) {
  oauth->session().setOpenId("STALE");  // a session before this login
  base::LogCapture capture;
  base::setLogDebugEnabled(true);
  hotspot::QQLogin::Grant grant;
  grant.withOpenId = false;  // the m_me query carries the token too
  login_.setGrant(grant);
  auto web = startAndShowPage();
  ASSERT_TRUE(web);
  ASSERT_TRUE(web->tapLink(hotspot::kQQGrantLinkText));
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_EQ(session->events, std::vector<std::string>{"login"});
  // The session's encrypted token goes to the token page.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !login_.calls("/").empty(); }));
  EXPECT_EQ(TCWebViewLoadJs::getInstance()->lastStorageKey(), grant.openId + "_" + kAppId);
  base::setLogDebugEnabled(false);
  for (const std::string& secret : {grant.accessToken, grant.encryToken})
    EXPECT_FALSE(capture.contains(secret)) << secret;
}

}  // namespace
