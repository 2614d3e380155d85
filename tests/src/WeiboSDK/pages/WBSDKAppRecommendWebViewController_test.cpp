// The invitation page against the hotspot world's invitation pages over TLS: the two addresses and
// titles with their parameters, inviting and sending an app request by the page's links, the result
// codes of the close address, cancelling on the page, the close button, and a screenshot.
#include "src/WeiboSDK/pages/WBSDKAppRecommendWebViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "tests/src/WeiboSDK/weibo_world.h"
#include "tests/support/temp_dir.h"

namespace {

// Fixture for the invitation page. send() stores the request in request_, and the tests later
// compare the answer's requestID against it.
class WBSDKAppRecommendTest : public WeiboWebPageWorldTest {
 protected:
  // Sends the request as the app does and waits for the world's page with `link`.
  std::shared_ptr<WBSDKAppRecommendWebViewController> send(std::vector<std::string> uids,
                                                           const std::string& link) {
    request_ = WBSDKAppRecommendRequest::requestWithUIDs(std::move(uids), token_.accessToken);
    // EXPECT rather than ASSERT, so a failed send still reaches presentedPageShowing; the test
    // then stops at its own ASSERT_TRUE(page).
    EXPECT_TRUE(WeiboSDK::sendRequest(request_));
    return presentedPageShowing<WBSDKAppRecommendWebViewController>(link);
  }
  // Waits for any delegate response, then returns the last one cast to an app recommendation
  // response. The result is null on timeout or when the last response is of another type, such as
  // an authorisation response.
  std::shared_ptr<WBSDKAppRecommendResponse> answer() {
    EXPECT_TRUE(spinUntil([&] { return !app_->delegate->responses.empty(); }));
    return app_->delegate->responses.empty()
               ? nullptr
               : std::dynamic_pointer_cast<WBSDKAppRecommendResponse>(app_->delegate->responses.back());
  }

  std::shared_ptr<WBSDKAppRecommendRequest> request_;
};

TEST_F(WBSDKAppRecommendTest, InvitesFriendsOrSendsAnAppRequestOverTLS) {
  struct Case {
    std::vector<std::string> uids;
    const char* path;
    const char* title;
    const char* link;
    // nullopt means the opened page must carry no uids field at all; {"1","2"} must arrive joined
    // as "1,2".
    std::optional<std::string> uidsField;
    ClientLevel client;  // the page shows whatever client the phone has
  } cases[] = {
      {{"1", "2"}, "/invitation/appinfo.php", "邀请好友", "邀请", "1,2", ClientLevel::SDK25},
      {{}, "/invitation/app.php", "应用请求", "发送请求", std::nullopt, ClientLevel::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Cleared on every pass so that answer() reads only this case's response.
    app_->delegate->responses.clear();
    // The first case installs an SDK25 client yet still expects the web page, and checks later
    // that visits_ stays empty.
    installClient(c.client);
    auto page = send(c.uids, c.link);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->navigationBarTitle(), c.title);
    EXPECT_EQ(page->titleLabel()->text(), c.title);
    // The token travels only over TLS.
    ASSERT_TRUE(page->webView()->request());
    // rfind with position 0 only matches at the start, so this is a prefix test; the url is
    // streamed out on failure.
    EXPECT_EQ(page->webView()->request()->url.rfind("https://", 0), 0u) << page->webView()->request()->url;
    // back() is the latest visit, which should be the load this page just made.
    const auto opened = world_->weiboInvite().visits().back();
    EXPECT_EQ(opened.path, c.path);
    EXPECT_EQ(opened.problem, "");
    EXPECT_EQ(hotspot::field(opened.fields, "uids"), c.uidsField);
    EXPECT_EQ(hotspot::field(opened.fields, "access_token"), token_.accessToken);
    EXPECT_EQ(hotspot::field(opened.fields, "aid"), WeiboSDK::getWeiboAid());
    EXPECT_EQ(hotspot::field(opened.fields, "version"), WeiboSDK::getSDKVersion());

    // Taken before the tap, so a correct expiry lies within 5 seconds of before plus the world's
    // token lifetime, on either side.
    const double before = base::now();
    ASSERT_TRUE(page->webView()->internalWebView()->tapLink(c.link));
    auto response = answer();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, WBResponseStatusSuccess);
    EXPECT_EQ(response->requestID, request_->requestID);
    ASSERT_TRUE(response->userInfo);
    EXPECT_EQ(response->userInfo->objectForKey("code")->str(), "0");
    ASSERT_TRUE(response->authResponse);
    EXPECT_EQ(response->authResponse->userID, hotspot::kWeiboLoopbackUid);
    EXPECT_EQ(response->authResponse->accessToken, token_.accessToken);
    ASSERT_TRUE(response->authResponse->expirationDate);
    EXPECT_NEAR(*response->authResponse->expirationDate, before + hotspot::WeiboApi::kTokenLifetime, 5);
    // For the second case both sides are empty vectors.
    EXPECT_EQ(world_->weiboInvite().invitations().back().uids, c.uids);
    EXPECT_TRUE(visits_.empty()) << "the client is never asked";
    // The close address the page refused is no failure; the page is gone.
    EXPECT_TRUE(page->webView()->errorView()->isHidden());
    // Dismissal is asynchronous, so the test spins rather than checking at once.
    EXPECT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));
  }
}

// Mixed-case scheme and host still succeed. A missing code, "abc", "0x1" and "21332" all answer
// WebShareFailed, so only a plain zero counts.
TEST_F(WBSDKAppRecommendTest, CloseAddressIsSuccessOnlyForAWholeZeroCode) {
  struct Case {
    const char* address;
    long status;
  } cases[] = {
      {"weiboapp://browser/close?code=0&uid=7&access_token=T&expires_in=60", WBResponseStatusSuccess},
      {"WeiboApp://Browser/Close?code=0", WBResponseStatusSuccess},
      {"weiboapp://browser/close?uid=7&access_token=T", WBResponseStatusWebShareFailed},
      {"weiboapp://browser/close?code=abc", WBResponseStatusWebShareFailed},
      {"weiboapp://browser/close?code=0x1", WBResponseStatusWebShareFailed},
      {"weiboapp://browser/close?code=21332", WBResponseStatusWebShareFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    app_->delegate->responses.clear();
    auto page = send({}, "发送请求");
    ASSERT_TRUE(page);
    auto request = request_;
    ui::WebRequest load;
    load.url = c.address;
    // false means the page keeps the close address out of the web view and handles it itself.
    EXPECT_FALSE(page->wbsdk_webViewShouldStartLoadWithRequest(*page->webView(), load,
                                                               ui::WebViewNavigationType::Other));
    // A second close address finds the page answered.
    EXPECT_FALSE(page->wbsdk_webViewShouldStartLoadWithRequest(*page->webView(), load,
                                                               ui::WebViewNavigationType::Other));
    auto response = answer();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, c.status);
    EXPECT_EQ(response->requestID, request->requestID);
    // A close address carries an authResponse whether it succeeds or fails.
    EXPECT_TRUE(response->authResponse);
    // Flushes queued work so that any second response would be delivered before the count is
    // checked.
    ui::TestDriver().runPending();
    EXPECT_EQ(app_->delegate->responses.size(), 1u);
    // ASSERT, so the next case never starts while this page is still presented.
    ASSERT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));
  }
}

// A frame of the page, or a page of another site, cannot close the page as a success with a token of
// its own; the page's own close still answers.
TEST_F(WBSDKAppRecommendTest, AFrameOrAnotherSiteCannotCloseThePageAsASuccess) {
  auto page = send({}, "发送请求");
  ASSERT_TRUE(page);
  plantCloseFromAFrameAndAnotherSite(
      *page, "weiboapp://browser/close?code=0&uid=666&access_token=PLANTED&expires_in=60");
  // Lets the planted loads run before checking that none of them produced a response.
  ui::TestDriver().runPending();
  EXPECT_TRUE(app_->delegate->responses.empty());
  // Without the button no answer arrives at all; with it the single answer must be the cancel, not
  // the planted success.
  page->closeBtnClicked();  // the close button's answer: cancelled
  ASSERT_TRUE(spinUntil([&] { return !app_->delegate->responses.empty(); }));
  EXPECT_EQ(app_->delegate->responses[0]->statusCode, WBResponseStatusUserCancel);
}

TEST_F(WBSDKAppRecommendTest, CancelOnThePageFailsAndTheCloseButtonCancels) {
  auto page = send({"1"}, "取消");
  ASSERT_TRUE(page);
  // The page's cancel link fails the request and records no invitation, unlike the close button
  // below.
  ASSERT_TRUE(page->webView()->internalWebView()->tapLink("取消"));
  auto declined = answer();
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->statusCode, WBResponseStatusWebShareFailed);
  EXPECT_TRUE(world_->weiboInvite().invitations().empty());
  ASSERT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));

  app_->delegate->responses.clear();
  page = send({}, "发送请求");
  ASSERT_TRUE(page);
  // Fires the button's touch-up event instead of calling closeBtnClicked directly, so the button's
  // wiring is tested.
  page->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  auto cancel = answer();
  // answer() returns null if the response is not an app recommendation response.
  ASSERT_TRUE(cancel) << "answered as an app recommendation, not an authorisation";
  EXPECT_EQ(cancel->statusCode, WBResponseStatusUserCancel);
  EXPECT_EQ(cancel->userInfo, nullptr);
  // A cancel carries no requestID, userInfo or authResponse, unlike the link answers.
  EXPECT_EQ(cancel->requestID, std::nullopt);
  EXPECT_EQ(cancel->authResponse, nullptr);
  EXPECT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));
}

TEST_F(WBSDKAppRecommendTest, ScreenshotShowsTheInvitationPage) {
  auto page = send({hotspot::kWeiboLoopbackFriendUid}, "邀请");
  ASSERT_TRUE(page);
  ui::TestDriver driver;
  // Advances one step past the presentation's slide, so the screenshot shows the page in place.
  driver.advance(1);  // the presentation's slide
  testsupport::TempDir dir("lw-wbrecommend");
  // If LW_KEEP_SHOT is set, the shot is written to that path; otherwise it goes to the temporary
  // directory.
  const std::string path = std::getenv("LW_KEEP_SHOT") ? std::getenv("LW_KEEP_SHOT") : dir / "invite.png";
  ASSERT_TRUE(driver.screenshot(path));
  auto shot = ui::Image::imageWithContentsOfFile(path);
  ASSERT_TRUE(shot);
  // The labels are read from the driver, not from the image, which is only checked to load.
  const auto labels = driver.labels();
  for (const char* text : {"关闭", "邀请好友"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text;
}

}  // namespace
