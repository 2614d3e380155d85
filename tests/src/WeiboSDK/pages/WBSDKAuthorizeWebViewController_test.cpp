// The authorisation page against the hotspot world's authorisation page over TLS (grant and deny by
// its links, the token pair in the fragment or the query), closing it, and the address parser's rules.
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "src/WeiboSDK/network/WBOpenAPI.h"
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
