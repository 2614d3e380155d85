// The quick authorisation: its callbacks driven one by one (a 200, a 302 head, redirect targets of
// every kind, a failure, a callback after the finish) and its request against the hotspot world's
// authorisation host over TLS, which answers the grant and the denial with a 302 it does not follow.
#include "src/WeiboSDK/WBQuickAuth.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/net/errors.h"
#include "platform/ui/test_driver.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"
#include "tests/src/WeiboSDK/weibo_world.h"

namespace {

// Each test gets its own authorise request with a fixed redirect URI and scope, plus one request
// object. The callbacks below are handed that object only so they have a sender to name.
class WBQuickAuthTest : public WeiboWorldTest {
 protected:
  void SetUp() override {
    WeiboWorldTest::SetUp();
    // The request's requestID is what every answer is checked to carry back.
    request_ = WBAuthorizeRequest::request();
    request_->redirectURI = "https://app.example/cb";
    request_->scope = "all";
    // Some request over TLS for the callbacks to name; nobody hears its own answer.
    dummy_ = WBHttpRequest::createWithDelegate(WBSDKHosts::urlFor(kWeiboAuthorizeWebURLSetting, "x"), "GET",
                                               nullptr, {}, "");
  }
  // Runs queued UI work first so answers posted later reach the delegate. Then it downcasts every
  // recorded response; one of another type becomes a null entry instead of being dropped, so
  // counts stay exact.
  std::vector<std::shared_ptr<WBAuthorizeResponse>> answers() {
    ui::TestDriver().runPending();
    std::vector<std::shared_ptr<WBAuthorizeResponse>> out;
    for (const auto& r : app_->delegate->responses)
      out.push_back(std::dynamic_pointer_cast<WBAuthorizeResponse>(r));
    return out;
  }
  // Spins until at least one response is recorded. A timeout fails the test through EXPECT but
  // lets it go on, so the result is the latest response, or null when none came.
  std::shared_ptr<WBAuthorizeResponse> answer() {
    EXPECT_TRUE(spinUntil([&] { return !app_->delegate->responses.empty(); }));
    auto all = answers();
    return all.empty() ? nullptr : all.back();
  }
  // Reads the "URL" entry that answers put in userInfo. It gives an empty string when there is no
  // info or no such entry.
  static std::string urlOf(const WBBaseResponse& r) {
    const base::Value* v = r.userInfo ? r.userInfo->objectForKey("URL") : nullptr;
    return v ? v->str() : "";
  }

  std::shared_ptr<WBAuthorizeRequest> request_;
  std::shared_ptr<WBHttpRequest> dummy_;
};

// Each target goes straight to the redirect callback as if the request had been redirected there,
// with no network. Status 0 rows carry a full grant (token, expires_in, uid); an error beats a
// token in the same fragment; a bare code or a token without expiry and uid is answered with the
// whole URL.
TEST_F(WBQuickAuthTest, RedirectTargetsAnswerAsTheAuthorisationPageReadsThem) {
  struct Case {
    const char* target;
    long status;
    const char* key;  // a parameter the answer's info holds
    std::optional<std::string> token;
  } cases[] = {
      {"https://app.example/cb#access_token=T&expires_in=60&uid=9&refresh_token=R", 0, "refresh_token", "T"},
      {"https://app.example/cb?access_token=T&expires_in=60&uid=9", 0, "uid", "T"},
      {"https://app.example/cb?error=access_denied&error_code=21330", -3, "error_code", std::nullopt},
      {"https://app.example/cb#error=e&error_code=1&access_token=T&expires_in=6", -3, "error", std::nullopt},
      {"https://app.example/cb?code=abc", -3, "URL", std::nullopt},
      {"https://app.example/cb#access_token=T", -3, "URL", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Responses pile up on the app delegate across cases. Clearing them keeps answer() from
    // returning the previous row's response.
    app_->delegate->responses.clear();
    auto quick = std::make_shared<WBQuickAuth>(request_);
    // Taken before the callback so the expiry can be checked as before plus expires_in. With
    // expires_in=60 the date lands near before+60, and the 2 second slack covers dispatch.
    const double before = base::now();
    quick->requestDidReciveRedirectResponseWithURI(*dummy_, c.target);
    auto response = answer();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, c.status);
    EXPECT_EQ(response->requestID, request_->requestID);
    ASSERT_TRUE(response->userInfo);
    // Shows that the named parameter reached userInfo, e.g. refresh_token from the first row's
    // fragment.
    EXPECT_TRUE(response->userInfo->objectForKey(c.key));
    EXPECT_EQ(response->accessToken, c.token);
    if (c.status == 0) {
      EXPECT_EQ(response->userID, "9");
      ASSERT_TRUE(response->expirationDate);
      EXPECT_NEAR(*response->expirationDate, before + 60, 2);
    }
    // Rows answered with "URL" must keep the target verbatim.
    if (std::string(c.key) == "URL") {
      EXPECT_EQ(urlOf(*response), c.target);
    }
  }
}

TEST_F(WBQuickAuthTest, HeadsAndFailuresFinishOnceAndARedirectHeadWaits) {
  auto quick = std::make_shared<WBQuickAuth>(request_);
  // A 302 head alone gives no answer: it waits for the redirect callback with its target.
  quick->requestDidReceiveResponse(*dummy_, net::HTTPMessage::response(302, "Found"));
  EXPECT_TRUE(answers().empty()) << "a redirect head waits for its target";

  // A 200 head ends the auth as a denial with no info.
  quick->requestDidReceiveResponse(*dummy_, net::HTTPMessage::response(200, "OK"));
  auto ok = answer();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->statusCode, WBResponseStatusAuthDenied);
  EXPECT_EQ(ok->userInfo, nullptr);
  EXPECT_EQ(ok->requestID, request_->requestID);
  // Whatever comes after the finish is not answered.
  quick->requestDidFailWithError(*dummy_, base::Error::make("d", 1));
  quick->requestDidReciveRedirectResponseWithURI(*dummy_,
                                                 "https://app.example/cb#access_token=T&expires_in=6");
  // Only the 200's answer exists. The later failure and the redirect carrying a token were both
  // ignored after the finish.
  EXPECT_EQ(answers().size(), 1u);

  app_->delegate->responses.clear();
  // A fresh instance, since the first one has already finished.
  auto failing = std::make_shared<WBQuickAuth>(request_);
  failing->requestDidFailWithError(*dummy_, base::Error::make("NSURLErrorDomain", -1004, "no connection"));
  auto failed = answer();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->statusCode, WBResponseStatusAuthDenied);
  // The failure's URL entry starts with the fixed prefix and includes the error code, here
  // "-1004".
  EXPECT_EQ(urlOf(*failed).rfind("didFailWithError :", 0), 0u) << urlOf(*failed);
  EXPECT_NE(urlOf(*failed).find("-1004"), std::string::npos) << urlOf(*failed);
}

TEST_F(WBQuickAuthTest, AgainstTheWorldTheRedirectIsReadNotFollowed) {
  // The authorisation host comes from the settings and must be https, because the world serves it
  // over TLS.
  const std::string host = WBSDKHosts::baseURL(kWeiboAuthorizeWebURLSetting);
  ASSERT_EQ(host.rfind("https://", 0), 0u) << host;
  struct Case {
    const char* path;
    hotspot::WeiboPages::TokenPlace place;
    long status;
  } cases[] = {
      {"oauth2/authorize/grant", hotspot::WeiboPages::TokenPlace::Fragment, WBResponseStatusSuccess},
      {"oauth2/authorize/grant", hotspot::WeiboPages::TokenPlace::Query, WBResponseStatusSuccess},
      {"oauth2/authorize/deny", hotspot::WeiboPages::TokenPlace::Fragment, WBResponseStatusAuthDenied},
      // The page itself (200): no result.
      {"", hotspot::WeiboPages::TokenPlace::Fragment, WBResponseStatusAuthDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.place == hotspot::WeiboPages::TokenPlace::Query ? " query" : ""));
    app_->delegate->responses.clear();
    // The world puts the token in either the fragment or the query of its 302 Location, so both
    // readings are covered.
    world_->weiboPages().setAuthorizeAnswer(c.place);
    std::weak_ptr<WBQuickAuth> weak;
    const double before = base::now();
    {
      auto quick = std::make_shared<WBQuickAuth>(request_);
      // An empty path passes an empty string, which the last row expects to land on the page
      // itself and answer its 200 as a denial.
      quick->start(*c.path ? host + c.path : std::string());
      ASSERT_TRUE(quick->realRequest());
      weak = quick;
    }
    EXPECT_FALSE(weak.expired()) << "alive while its request runs";
    auto response = answer();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, c.status);
    EXPECT_EQ(response->requestID, request_->requestID);
    // The world's last recorded visit shows what was sent: no problem flagged, the loopback app
    // key as client_id and the request's redirect URI.
    const auto visit = world_->weiboPages().visits().back();
    EXPECT_EQ(visit.problem, "");
    EXPECT_EQ(hotspot::field(visit.fields, "client_id"), hotspot::kLoopbackWeiboAppKey);
    EXPECT_EQ(hotspot::field(visit.fields, "redirect_uri"), "https://app.example/cb");
    if (c.status == WBResponseStatusSuccess) {
      EXPECT_EQ(response->userID, hotspot::kWeiboLoopbackUid);
      ASSERT_TRUE(response->accessToken);
      // The token must be one the world's API accepts, not merely present.
      EXPECT_TRUE(api().isTokenValid(*response->accessToken));
      EXPECT_TRUE(response->refreshToken);
      ASSERT_TRUE(response->expirationDate);
      // The expiry is start time plus the world's token lifetime; 5 seconds of slack covers the
      // TLS round trip.
      EXPECT_NEAR(*response->expirationDate, before + hotspot::WeiboApi::kTokenLifetime, 5);
    } else if (*c.path) {
      ASSERT_TRUE(response->userInfo);
      EXPECT_EQ(response->userInfo->objectForKey("error_code")->str(), "21330");
    } else {
      EXPECT_EQ(response->userInfo, nullptr);
    }
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); })) << "let go once finished";
    // Exactly one answer, even after the instance finished and was released.
    EXPECT_EQ(answers().size(), 1u);
  }
}

// The hotspot answers a plain-http authorisation address with whatever it likes: a 302 to a planted
// grant is no answer.
TEST_F(WBQuickAuthTest, APlainHttpRedirectsTargetIsNoAnswer) {
  // A local plain-http server whose every reply is a 302 to a target carrying a complete grant.
  hotspot::HttpServer hotspot([](const hotspot::HttpRequest&) {
    hotspot::HttpResponse planted;
    planted.status = 302;
    planted.headers = {
        {"Location", "https://app.example/cb#access_token=PLANTED&expires_in=60&uid=ATTACKER"}};
    return planted;
  });
  std::string why;
  // Port 0 lets the server pick a free port; `why` receives the reason if start fails.
  ASSERT_TRUE(hotspot.start(0, &why)) << why;
  auto quick = std::make_shared<WBQuickAuth>(request_);
  quick->start(hotspot.origin() + "/oauth2/authorize");
  auto response = answer();
  ASSERT_TRUE(response);
  // Denied with no token, no user id and no info: nothing from the Location header reached the
  // answer.
  EXPECT_EQ(response->statusCode, WBResponseStatusAuthDenied);
  EXPECT_EQ(response->accessToken, std::nullopt);
  EXPECT_EQ(response->userID, std::nullopt);
  EXPECT_EQ(response->userInfo, nullptr);
  hotspot.stop();
}

TEST_F(WBQuickAuthTest, AFailedConnectionAnswersItsError) {
  auto quick = std::make_shared<WBQuickAuth>(request_);
  // A host that is no URL the connection can load.
  quick->start("nohost://x");
  // The unloadable scheme goes through the failure path, so the answer carries the same
  // "didFailWithError :" prefix as a direct failure.
  auto response = answer();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode, WBResponseStatusAuthDenied);
  EXPECT_EQ(urlOf(*response).rfind("didFailWithError :", 0), 0u) << urlOf(*response);
}

}  // namespace
