// The share composer against the hotspot world's share page and picture upload over TLS: a text
// share, a picture share (shrunk into 1600 x 1600, JPEG in Base64, its reference in the page), the
// page's result code, a failed upload, and closing.
#include "src/WeiboSDK/pages/WBSDKComposerWebViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/src/WeiboSDK/weibo_world.h"

namespace {

// Fixture on the hotspot world; `request_` keeps the share last sent so an answer's request id can
// be checked against it.
class WBSDKComposerTest : public WeiboWebPageWorldTest {
 protected:
  // Builds a share with the given text and, when picture bytes are given, an image object holding
  // them unchanged, plus an authorisation request and the world's access token, so the share page
  // opens with a token and answers with an account.
  std::shared_ptr<WBSendMessageToWeiboRequest> shareOf(const char* text,
                                                       std::optional<base::Data> picture = {}) {
    auto message = WBMessageObject::message();
    message->text = std::string(text);
    if (picture) {
      message->imageObject = WBImageObject::object();
      message->imageObject->imageData = *picture;
    }
    auto auth = WBAuthorizeRequest::request();
    auth->redirectURI = "https://app.example/cb";
    return WBSendMessageToWeiboRequest::requestWithMessage(message, auth, token_.accessToken);
  }
  // Sends the share as the app does and waits for the composer's page.
  std::shared_ptr<WBSDKComposerWebViewController> send(
      const std::shared_ptr<WBSendMessageToWeiboRequest>& share) {
    // Remembered before sending, because the answer may arrive while the page is still opening.
    request_ = share;
    EXPECT_TRUE(WeiboSDK::sendRequest(share));
    return presentedPageShowing<WBSDKComposerWebViewController>("发送");
  }
  // Waits for the app delegate's answer and returns the latest one; it returns null when none
  // arrives in time, so callers must assert on it before use.
  std::shared_ptr<WBBaseResponse> answer() {
    EXPECT_TRUE(spinUntil([&] { return !app_->delegate->responses.empty(); }));
    return app_->delegate->responses.empty() ? nullptr : app_->delegate->responses.back();
  }

  std::shared_ptr<WBSendMessageToWeiboRequest> request_;
};

TEST_F(WBSDKComposerTest, TextShareEndsWithTheCodeOfThePage) {
  struct Case {
    const char* code;
    long status;
  } cases[] = {{"0", WBResponseStatusSuccess}, {"abc", WBResponseStatusWebShareFailed}, {"20019", -8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Cleared for each case so that answer() returns this case's response and not one from the
    // case before.
    app_->delegate->responses.clear();
    world_->weiboPages().setShareCode(c.code);
    auto page = send(shareOf("连上了免费 Wi-Fi"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->navigationBarTitle(), "微博分享");
    // The latest visit the world recorded is the composer's own page load, carrying the share's
    // title, token and app key as fields.
    const auto opened = world_->weiboPages().visits().back();
    EXPECT_EQ(opened.path, "/share/mobilesdk.php");
    EXPECT_EQ(hotspot::field(opened.fields, "title"), "连上了免费 Wi-Fi");
    EXPECT_EQ(hotspot::field(opened.fields, "access_token"), token_.accessToken);
    EXPECT_EQ(hotspot::field(opened.fields, "source"), hotspot::kLoopbackWeiboAppKey);
    ASSERT_TRUE(page->webView()->internalWebView()->tapLink("发送"));
    auto response = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(answer());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, c.status);
    EXPECT_EQ(response->requestID, request_->requestID);
    ASSERT_TRUE(response->authResponse);  // also when the share failed
    EXPECT_EQ(response->authResponse->userID, hotspot::kWeiboLoopbackUid);
    EXPECT_EQ(response->authResponse->accessToken, token_.accessToken);
    EXPECT_TRUE(page->webView()->errorView()->isHidden());
    ASSERT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));
  }
  EXPECT_EQ(api().statuses().size(), 1u);  // only the share the page accepted
}

// A frame of the share page, or a page of another site, cannot end the share as a success with the
// share's request id and an account of its own.
TEST_F(WBSDKComposerTest, AFrameOrAnotherSiteCannotEndTheShareAsASuccess) {
  auto page = send(shareOf("连上了免费 Wi-Fi"));
  ASSERT_TRUE(page);
  // The planted close address has code 0 and an account of its own; it arrives once from a frame
  // and once from another site's page, and the page must ignore both.
  plantCloseFromAFrameAndAnotherSite(
      *page, "weiboapp://browser/close?code=0&uid=666&access_token=PLANTED&expires_in=60");
  // Runs the work already queued without waiting, so a wrongly accepted close would have answered
  // by now.
  base::RunLoop::main()->runUntil(base::now());
  EXPECT_TRUE(app_->delegate->responses.empty());
  EXPECT_TRUE(root_->presentedViewController());
  page->closeBtnClicked();  // the close button's answer: cancelled
  auto response = answer();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode, WBResponseStatusUserCancel);
  EXPECT_TRUE(api().statuses().empty());
}

TEST_F(WBSDKComposerTest, PictureIsShrunkUploadedAsJPEGAndReferencedInThePage) {
  // 3200 x 1200 pixels of one colour; fitting them into 1600 x 1600 halves both sides (1600 / 3200
  // is smaller than 1600 / 1200), giving the 1600 x 600 checked below.
  std::vector<uint32_t> pixels(3200u * 1200u, 0xFF3366CC);
  auto big = ui::Image::create(3200, 1200, 1, std::move(pixels), false);
  auto page = send(shareOf("图", *ui::pngRepresentation(*big)));
  ASSERT_TRUE(page);
  // The upload is already recorded once the page shows, so the picture went up before the share
  // page opened.
  auto uploads = world_->weiboPages().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& up = uploads[0];
  EXPECT_EQ(up.target, "/share/mobilesdk_uppic.php");  // no query: the parameters travel in the body
  for (const char* absent : {"oauth_sign", "oauth_timestamp"})
    EXPECT_EQ(hotspot::field(up.fields, absent), std::nullopt) << absent;
  EXPECT_EQ(hotspot::field(up.fields, "title"), "图");
  auto agent = std::find_if(up.headers.begin(), up.headers.end(),
                            [](const auto& h) { return h.first == "X-User-Agent"; });
  ASSERT_NE(agent, up.headers.end());
  EXPECT_EQ(agent->second, WBSDKPages::agentString());
  auto jpeg = ui::Image::imageWithData(base::Data(up.jpeg));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->pixelWidth(), 1600);
  EXPECT_EQ(jpeg->pixelHeight(), 600);
  const auto opened = world_->weiboPages().visits().back();
  // The world's reference for the uploaded picture is passed on to the share page, and the posted
  // status carries the same reference.
  EXPECT_EQ(hotspot::field(opened.fields, "picinfo"), "loopback-pic-1");
  ASSERT_TRUE(page->webView()->internalWebView()->tapLink("发送"));
  auto response = answer();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode, WBResponseStatusSuccess);
  ASSERT_FALSE(api().statuses().empty());
  EXPECT_EQ(api().statuses().back().picture, "loopback-pic-1");
}

TEST_F(WBSDKComposerTest, AnUploadAnswerWithoutTextDataFailsAndClosingCancels) {
  // The world answers the upload with a number, so the upload fails before any share page opens.
  world_->weiboPages().setUploadAnswersNumber(true);
  std::vector<uint32_t> pixels(40u * 20u, 0xFF000000);
  auto picture = *ui::pngRepresentation(*ui::Image::create(40, 20, 1, std::move(pixels), false));
  auto share = shareOf("图", picture);
  // Sent directly rather than through send(), which would wait for a page that never appears.
  request_ = share;
  ASSERT_TRUE(WeiboSDK::sendRequest(share));
  auto failed = answer();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->statusCode, WBResponseStatusWebShareFailed);
  EXPECT_EQ(failed->requestID, share->requestID);
  // Unlike a failed share from the page, a failed upload answers without an authorisation
  // response.
  EXPECT_FALSE(std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(failed)->authResponse);
  ASSERT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));

  // Cleared so the next answer() returns the cancel and not the earlier failure.
  app_->delegate->responses.clear();
  auto page = send(shareOf("关掉"));
  ASSERT_TRUE(page);
  page->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  // Closing answers as the page base does: an authorisation response with user cancel and no
  // request id.
  auto cancel = std::dynamic_pointer_cast<WBAuthorizeResponse>(answer());
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->statusCode, WBResponseStatusUserCancel);
  EXPECT_EQ(cancel->requestID, std::nullopt);
}

}  // namespace
