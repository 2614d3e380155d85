// The authorisation page against the hotspot world's authorisation page over TLS (grant and deny by
// its links, the token pair in the fragment or the query), closing it, and the address parser's rules.
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/net/errors.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/network/WBOpenAPI.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "tests/src/WeiboSDK/weibo_world.h"

namespace {

using Caught = WBSDKAuthorizeWebViewController::Caught;

class WBSDKAuthorizePageTest : public WeiboPageWorldTest {
 protected:
  // Presents the page for a fresh request, as the kit does, and waits for the world's page.
  std::shared_ptr<WBSDKAuthorizeWebViewController> present(
      const std::string& redirect = "https://app.example/cb") {
    request_ = WBAuthorizeRequest::request();
    request_->redirectURI = redirect;
    request_->scope = "all";
    request_->app = WeiboSDK3rdApp::currentApp();
    auto page = std::make_shared<WBSDKAuthorizeWebViewController>(request_);
    root_->presentViewController(ui::NavigationController::create(page), false);
    EXPECT_TRUE(spinUntil([&] {
      auto web = page->webView()->internalWebView();
      return !web->isLoading() && web->html().find("授权") != std::string::npos;
    }));
    return page;
  }
  std::shared_ptr<WBAuthorizeResponse> answer() {
    EXPECT_TRUE(spinUntil([&] { return !app_->delegate->responses.empty(); }));
    return app_->delegate->responses.empty()
               ? nullptr
               : std::dynamic_pointer_cast<WBAuthorizeResponse>(app_->delegate->responses.back());
  }

  std::shared_ptr<WBAuthorizeRequest> request_;
};

TEST_F(WBSDKAuthorizePageTest, PageCarriesTheAppsIdentityAndGrantAnswersTheTokenPair) {
  for (auto place : {hotspot::WeiboPages::TokenPlace::Fragment, hotspot::WeiboPages::TokenPlace::Query}) {
    SCOPED_TRACE(place == hotspot::WeiboPages::TokenPlace::Fragment ? "fragment" : "query");
    app_->delegate->responses.clear();
    world_->weiboPages().setAuthorizeAnswer(place);
    auto page = present();
    const auto opened = world_->weiboPages().visits().back();
    EXPECT_EQ(opened.problem, "");
    EXPECT_EQ(hotspot::field(opened.fields, "response_type"), "code");
    EXPECT_EQ(hotspot::field(opened.fields, "redirect_uri"), "https://app.example/cb");
    EXPECT_EQ(hotspot::field(opened.fields, "scope"), "all");
    EXPECT_EQ(hotspot::field(opened.fields, "aid"), WeiboSDK::getWeiboAid());
    EXPECT_EQ(hotspot::field(opened.fields, "version"), WeiboSDK::getSDKVersion());
    EXPECT_EQ(page->navigationBarTitle(), "微博登录");

    const double before = base::now();
    ASSERT_TRUE(page->webView()->internalWebView()->tapLink("授权"));
    auto response = answer();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, WBResponseStatusSuccess);
    EXPECT_EQ(response->userID, hotspot::kWeiboLoopbackUid);
    ASSERT_TRUE(response->accessToken);
    EXPECT_TRUE(api().isTokenValid(*response->accessToken));
    EXPECT_TRUE(response->refreshToken);
    ASSERT_TRUE(response->expirationDate);
    EXPECT_NEAR(*response->expirationDate, before + hotspot::WeiboApi::kTokenLifetime, 5);
    EXPECT_EQ(response->requestID, request_->requestID);
    EXPECT_EQ(response->userInfo->objectForKey("remind_in")->str(),
              std::to_string(long(hotspot::WeiboApi::kTokenLifetime)));
    // The redirect the page refused is no failure; the page is gone.
    EXPECT_TRUE(page->webView()->errorView()->isHidden());
    EXPECT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));
  }
}

TEST_F(WBSDKAuthorizePageTest, DenyAnswersAuthDeniedAndCloseAnswersCancel) {
  auto page = present();
  ASSERT_TRUE(page->webView()->internalWebView()->tapLink("取消"));
  auto denied = answer();
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->statusCode, WBResponseStatusAuthDenied);
  EXPECT_EQ(denied->accessToken, std::nullopt);
  EXPECT_EQ(denied->userInfo->objectForKey("error_code")->str(), "21330");
  EXPECT_EQ(denied->requestID, request_->requestID);
  ASSERT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));

  app_->delegate->responses.clear();
  auto closed = present();
  closed->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  auto cancel = answer();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->statusCode, WBResponseStatusUserCancel);
  EXPECT_EQ(cancel->requestID, std::nullopt);
  EXPECT_EQ(cancel->userInfo, nullptr);
}

// A field whose name holds another ("xerror") does not hide the error of a deny redirect that also
// names a token: the app hears a refusal, never a grant.
TEST_F(WBSDKAuthorizePageTest, AnErrorAfterAnXerrorFieldStaysARefusal) {
  auto page = present();
  auto web = page->webView()->internalWebView();
  const std::string deny =
      "https://app.example/cb?xerror=1&error=access_denied&error_code=21330&access_token=PLANTED"
      "&expires_in=3600&uid=ATTACKER";
  web->loadHTMLString("<a href=\"" + deny + "\">deny</a>", web->request()->url);
  ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
  ASSERT_TRUE(web->tapLink("deny"));
  auto denied = answer();
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->statusCode, WBResponseStatusAuthDenied);
  EXPECT_EQ(denied->accessToken, std::nullopt);
  EXPECT_EQ(denied->userID, std::nullopt);
}

// Only the authorisation server answers: a frame that names the redirect address with a token of its
// own, on the authorisation page itself or on another site's page, and a link on another site's page,
// are refused; the user's grant (or close) is what the app hears.
TEST_F(WBSDKAuthorizePageTest, AnAnswerFromAFrameOrAnotherSitesPageIsRefused) {
  const std::string planted = "https://app.example/cb?access_token=PLANTED&expires_in=3600&uid=1";
  const std::string markup = "<iframe src=\"" + planted + "\"></iframe><a href=\"" + planted + "\">claim</a>";

  auto page = present();
  auto web = page->webView()->internalWebView();
  web->loadHTMLString(markup, "https://other.example/page");
  ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
  ASSERT_TRUE(web->tapLink("claim"));
  page->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  auto cancel = answer();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->statusCode, WBResponseStatusUserCancel);
  ASSERT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));

  app_->delegate->responses.clear();
  page = present();
  web = page->webView()->internalWebView();
  const std::string grant = web->document().linkWithText("授权");
  ASSERT_FALSE(grant.empty());
  web->loadHTMLString("<iframe src=\"" + planted + "\"></iframe><a href=\"" + grant + "\">授权</a>",
                      web->request()->url);
  ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
  ASSERT_TRUE(web->tapLink("授权"));
  auto granted = answer();
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->statusCode, WBResponseStatusSuccess);
  ASSERT_TRUE(granted->accessToken);
  EXPECT_NE(*granted->accessToken, "PLANTED");
  EXPECT_TRUE(api().isTokenValid(*granted->accessToken));
  EXPECT_EQ(app_->delegate->responses.size(), 1u);
}

TEST(WBSDKAuthorizeAddressTest, CatchesPairsFromTheFragmentOverTheQuery) {
  struct Case {
    const char* address;
    std::optional<long> status;
    const char* key;  // a parameter the answer's info must hold
  } cases[] = {
      {"https://app.example/cb#access_token=T&expires_in=60&uid=1&refresh_token=R", 0, "refresh_token"},
      {"https://app.example/cb?error=access_denied&error_code=21330", -3, "error_code"},
      {"https://app.example/cb?error=e&error_code=1#access_token=T", -3, "error"},
      {"https://app.example/cb#error=e&error_code=1&access_token=T&expires_in=6", -3, "access_token"},
      {"https://app.example/cb#access_token=T&expires_in=6?error=e&error_code=1", -3, "error_code"},
      {"https://app.example/cb?access_token=T&expires_in=6", 0, "access_token"},
      // A name inside another is another field: the deny redirect's error stays an error.
      {"https://app.example/cb?xerror=1&error=access_denied&error_code=21330&access_token=PLANTED"
       "&expires_in=3600&uid=ATTACKER",
       -3, "error_code"},
      {"https://app.example/cb?error&error=access_denied&error_code=21330&access_token=P&expires_in=6", -3,
       "error_code"},
      {"https://app.example/cb?error=%zz&error_code=1&access_token=P&expires_in=6", -3, "error_code"},
      {"https://app.example/cb?xerror=1&xerror_code=2&access_token=T&expires_in=6", 0, "access_token"},
      // An error in the query is the answer even where the fragment carries a token (a server that
      // puts the deny redirect's fields before a fragment the redirect address already held).
      {"https://app.example/cb?error=access_denied&error_code=21330#access_token=PLANTED&expires_in=3600"
       "&uid=ATTACKER",
       -3, "error_code"},
      {"https://app.example/cb?state=1&error=access_denied&error_code=21330#x=1&access_token=PLANTED"
       "&expires_in=3600",
       -3, "error"},
      {"https://any.example/page?x=1#access_token=T&expires_in=60", 0, "expires_in"},
      {"https://app.example/cb#only=1", std::nullopt, nullptr},
      {"https://app.example/cb?access_token=T", std::nullopt, nullptr},
      {"https://app.example/plain", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    auto caught = WBSDKAuthorizeWebViewController::catchResult(c.address);
    ASSERT_EQ(caught.has_value(), c.status.has_value()) << c.address;
    if (!caught) continue;
    EXPECT_EQ(caught->status, *c.status) << c.address;
    ASSERT_TRUE(caught->info) << c.address;
    EXPECT_TRUE(caught->info->objectForKey(c.key)) << c.address;
  }
  EXPECT_EQ(WBSDKAuthorizeWebViewController::fixedUrlStringFromURL("a#b#c=1", "#"),
            std::string(kWBSDKAuthorizePlaceholderPrefix) + "c=1");
  EXPECT_EQ(WBSDKAuthorizeWebViewController::fixedUrlStringFromURL("no-separator", "#"), std::nullopt);
}

// The pairs are tested and the answer's parameters read from one reading of the part: what decided the
// verdict is what the app hears, and nothing the verdict did not see.
TEST(WBSDKAuthorizeAddressTest, TheVerdictAndTheParametersComeFromOneReading) {
  struct Case {
    const char* address;
    long status;
    std::vector<std::pair<const char*, const char*>> info;  // the whole of it
  } cases[] = {
      {"https://app.example/cb?access_token=T&expires_in=9&x=1;error=access_denied",
       0,
       {{"access_token", "T"}, {"expires_in", "9"}, {"x", "1;error=access_denied"}}},
      {"https://app.example/cb?ACCESS_TOKEN=T&Expires_In=9&UID=7",
       0,
       {{"access_token", "T"}, {"expires_in", "9"}, {"uid", "7"}}},
      {"https://app.example/cb#access_token=T?expires_in=9&uid=1",
       0,
       {{"access_token", "T"}, {"expires_in", "9"}, {"uid", "1"}}},
      {"https://app.example/cb?access_token=T&expires_in=9&access_token=PLANTED&bare&odd=%zz",
       0,
       {{"access_token", "T"}, {"expires_in", "9"}}},
      {"https://app.example/cb?Error=e&ERROR_CODE=1&access_token=T&expires_in=9",
       -3,
       {{"error", "e"}, {"error_code", "1"}, {"access_token", "T"}, {"expires_in", "9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto caught = WBSDKAuthorizeWebViewController::catchResult(c.address);
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->status, c.status);
    ASSERT_TRUE(caught->info);
    EXPECT_EQ(caught->info->count(), c.info.size());
    for (const auto& [key, value] : c.info) {
      const base::Value* v = caught->info->objectForKey(key);
      EXPECT_TRUE(v && v->str() == value) << key;
    }
  }
}

TEST_F(WBSDKAuthorizePageTest, NonNumericExpiryExpiresNow) {
  auto page = std::make_shared<WBSDKAuthorizeWebViewController>(WBAuthorizeRequest::request());
  const double before = base::now();
  page->authorizeDidFinishWithResponseCode(0,
                                           base::Dictionary::create({{"access_token", base::Value("T")},
                                                                     {"uid", base::Value("1")},
                                                                     {"expires_in", base::Value("soon")}}));
  auto response = answer();
  ASSERT_TRUE(response && response->expirationDate);
  EXPECT_NEAR(*response->expirationDate, before, 1);
}

}  // namespace

namespace {

TEST_F(WBSDKAuthorizePageTest, WithoutTheClientSendingAnAuthorisationPresentsThePage) {
  installClient(ClientLevel::None);
  auto request = WBAuthorizeRequest::request();
  request->redirectURI = "https://app.example/cb";
  ASSERT_TRUE(WeiboSDK::sendRequest(request));
  auto page = presentedPageShowing<WBSDKAuthorizeWebViewController>("授权");
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->webView()->internalWebView()->tapLink("授权"));
  auto response = answer();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode, WBResponseStatusSuccess);
  EXPECT_EQ(response->requestID, request->requestID);
  EXPECT_TRUE(visits_.empty());  // the client was never asked
}

}  // namespace

namespace {

TEST_F(WBSDKAuthorizePageTest, TokensNeverReachTheLog) {
  WeiboSDK::enableDebugMode(true);
  base::LogCapture capture;
  auto page = present();
  ASSERT_TRUE(page->webView()->internalWebView()->tapLink("授权"));
  auto response = answer();
  ASSERT_TRUE(response && response->accessToken && response->refreshToken);
  bool renewed = false;
  WBOpenAPI::requestForRenewAccessTokenWithRefreshToken(
      response->refreshToken, nullptr,
      [&](WBHttpRequest&, const base::Value&, const base::ErrorPtr&) { renewed = true; });
  ASSERT_TRUE(spinUntil([&] { return renewed; }));
  bool profiled = false;
  WBOpenAPI::requestForUserProfile(
      std::string(hotspot::kWeiboLoopbackUid),
      {response->accessToken, nullptr, nullptr,
       [&](WBHttpRequest&, const base::Value&, const base::ErrorPtr&) { profiled = true; }});
  ASSERT_TRUE(spinUntil([&] { return profiled; }));
  EXPECT_FALSE(capture.lines().empty());
  EXPECT_FALSE(capture.contains(*response->accessToken));
  EXPECT_FALSE(capture.contains(*response->refreshToken));
  WeiboSDK::enableDebugMode(false);
}

}  // namespace

namespace {

// Answers two addresses itself, as a hostile hotspot and an open redirect of the authorisation host
// would: the plain-http link redirects to the open redirect, whose connection is cut the first time;
// then the open redirect sends on to the redirect address with a token and user of its own. Any other
// address goes over the network to the world.
class HotspotLoader : public ui::WebViewLoader {
 public:
  HotspotLoader(std::string link, std::string openRedirect, std::string answer)
      : link_(std::move(link)), openRedirect_(std::move(openRedirect)), answer_(std::move(answer)) {}
  std::shared_ptr<ui::WebViewLoad> load(const ui::WebRequest& request, Client client) override {
    if (request.url != link_ && request.url != openRedirect_)
      return network_->load(request, std::move(client));
    ui::WebRequest next = request;
    next.url = request.url == link_ ? openRedirect_ : answer_;
    const bool cut = request.url == link_;
    base::RunLoop::main()->perform([client, next, cut] {
      if (!client.willRedirect(next)) return;
      client.completion(next.url, "",
                        cut ? base::Error::make(net::kURLErrorDomain, net::kURLErrorNetworkConnectionLost,
                                                "the network connection was lost")
                            : nullptr);
    });
    return nullptr;
  }

 private:
  std::string link_, openRedirect_, answer_;
  std::shared_ptr<ui::WebViewLoader> network_ = ui::WebViewLoader::network();
};

// A plain-http link on the authorisation page, answered by the hotspot with a redirect to an open
// redirect of the authorisation origin; that connection is cut, the kit's error view shows, and the
// user taps its reload button. The reload repeats the whole load, the plain-http hop with it: the open
// redirect's answer ends nothing, and the page is still the user's to close.
TEST_F(WBSDKAuthorizePageTest, AReloadAfterACutKeepsThePlainHttpHopOfItsLoad) {
  auto page = present();
  auto web = page->webView()->internalWebView();
  const std::string link = "http://hotspot.example/terms";
  const std::string planted = "https://app.example/cb?access_token=PLANTED&expires_in=3600&uid=ATTACKER";
  const std::string openRedirect = WBSDKHosts::urlFor(kWeiboAuthorizeWebURLSetting, "redirect") +
                                   "?to=" + base::percentEscapeForQuery(planted);
  ui::WebView::setLoader(std::make_shared<HotspotLoader>(link, openRedirect, planted));
  struct Restore {
    ~Restore() { ui::WebView::setLoader(nullptr); }
  } restore;
  web->loadHTMLString("<a href=\"" + link + "\">协议</a>", web->request()->url);
  ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
  ASSERT_TRUE(web->tapLink("协议"));
  ASSERT_TRUE(spinUntil([&] { return !page->webView()->errorView()->isHidden() && !web->isLoading(); }));
  ASSERT_EQ(web->request()->url, openRedirect);
  page->webView()->errorView()->retryButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
  base::RunLoop::main()->runUntil(base::now());
  EXPECT_TRUE(app_->delegate->responses.empty());
  page->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  auto cancel = answer();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->statusCode, WBResponseStatusUserCancel);
  EXPECT_NE(cancel->accessToken, std::optional<std::string>("PLANTED"));
}

}  // namespace
