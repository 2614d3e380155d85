/*
 * Tests a simulated Weibo client against WeiboSDK in both directions. The fixture registers the
 * test app key, installs the client and uninstalls it afterwards. A share sent through
 * WeiboSDK::sendRequest is recorded in the client's received() list, and the client's answer lands
 * in the app delegate's responses list. Requests the client starts itself arrive in the delegate's
 * requests list. Because delivery is asynchronous, each test waits with spinUntil before checking
 * either list.
 */
#include "tools/weibo_client/weibo_client.h"

#include <gtest/gtest.h>

#include "tests/src/WeiboSDK/weibo_env.h"

namespace {

using weiboclient::WeiboClient;

class WeiboClientTest : public WeiboTest {
 protected:
  // If registration fails, the assert returns before install, so client_ stays null for that test.
  void SetUp() override {
    WeiboTest::SetUp();
    ASSERT_TRUE(WeiboSDK::registerApp(std::string(kTestAppKey)));
    client_ = WeiboClient::install();
  }
  // Teardown runs in the reverse order of SetUp, removing the client before the base fixture is
  // torn down.
  void TearDown() override {
    WeiboClient::uninstall();
    WeiboTest::TearDown();
  }

  // The 32768-byte thumbnail, the title and the userInfo tag are what the share test later expects
  // back from the client and the response.
  static std::shared_ptr<WBSendMessageToWeiboRequest> share() {
    auto page = WBWebpageObject::object();
    page->objectID = "identifier1";
    page->title = "小翎WiFi";
    page->thumbnailData = base::Data(std::string(32768, 'p'));
    page->webpageUrl = "http://example.test/download";
    auto message = WBMessageObject::message();
    message->mediaObject = page;
    auto auth = WBAuthorizeRequest::request();
    auth->redirectURI = "http://example.test/cb";
    auth->scope = "all";
    auto request = WBSendMessageToWeiboRequest::requestWithMessage(message, auth, std::nullopt);
    request->userInfo = base::Dictionary::create({{"ShareMessageFrom", "SendMessageToWeiboViewController"}});
    return request;
  }

  // Returns a reference so tests can clear the delegate's list between iterations.
  std::vector<std::shared_ptr<WBBaseResponse>>& responses() { return app_->delegate->responses; }

  std::shared_ptr<WeiboClient> client_;
};

// Calling install again without uninstall replaces the version that the SDK's probes report.
TEST_F(WeiboClientTest, ProbeSchemesFollowTheInstalledVersion) {
  EXPECT_EQ(WeiboSDK::getWeiboAppSupportMaxSDKVersion(), "2.5");
  WeiboClient::install(weiboclient::Version::SDK21);
  EXPECT_EQ(WeiboSDK::getWeiboAppSupportMaxSDKVersion(), "2.1");
  WeiboClient::install(weiboclient::Version::Basic);
  EXPECT_TRUE(WeiboSDK::isWeiboAppInstalled());
  EXPECT_FALSE(WeiboSDK::isCanShareInWeiboAPP());
  WeiboClient::uninstall();
  EXPECT_FALSE(WeiboSDK::isWeiboAppInstalled());
}

TEST_F(WeiboClientTest, AShareReachesTheClientAndItsAnswerTheDelegateOnBothSystems) {
  // Covers four cases: two system versions, each with success (0) and failure (-1) status.
  for (const char* system : {"6.1", "8.1"}) {
    for (long status : {0L, -1L}) {
      SCOPED_TRACE(std::string(system) + " status " + std::to_string(status));
      useSystem(system);
      // Clearing both lists makes index 0 refer to this iteration's share.
      client_->clearReceived();
      client_->setStatus(status);
      responses().clear();
      auto request = share();
      ASSERT_TRUE(WeiboSDK::sendRequest(request));
      ASSERT_TRUE(spinUntil([&] { return !responses().empty(); }));
      ASSERT_EQ(client_->received().size(), 1u);
      const auto& got = client_->received()[0];
      EXPECT_TRUE(got.accepted) << got.refusal;
      EXPECT_EQ(got.className, "WBSendMessageToWeiboRequest");
      EXPECT_EQ(got.appKey, kTestAppKey);
      EXPECT_EQ(got.title, "小翎WiFi");
      EXPECT_EQ(got.thumbBytes, 32768u);
      auto response = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(responses()[0]);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->statusCode, status);
      EXPECT_EQ(response->requestID, request->requestID);
      ASSERT_TRUE(response->requestUserInfo);
      EXPECT_EQ(response->requestUserInfo->valueForKey("ShareMessageFrom").str(),
                "SendMessageToWeiboViewController");
      // An auth response comes back only with status 0.
      EXPECT_EQ(response->authResponse != nullptr, status == 0);
      if (response->authResponse) {
        EXPECT_EQ(response->authResponse->userID, weiboclient::kClientUserID);
      }
    }
  }
}

TEST_F(WeiboClientTest, RequestsFromTheClientValidAndOfAnUnknownClass) {
  useSystem("8.1");
  // The returned id is empty for an unregistered key, as the final check shows.
  auto id = client_->requestFromClient(kTestAppKey, WeiboClient::Request::ProvideMessage);
  ASSERT_TRUE(id);
  ASSERT_TRUE(spinUntil([&] { return !app_->delegate->requests.empty(); }));
  EXPECT_EQ(app_->delegate->requests[0]->className(), "WBProvideMessageForWeiboRequest");
  EXPECT_EQ(app_->delegate->requests[0]->requestID, *id);
  EXPECT_EQ(app_->delegate->requests[0]->app->bundleID, weiboclient::kBundleId);

  // An Unknown request never reaches the delegate. The client instead receives a WBBaseResponse
  // with status -99, so the delegate still holds one request.
  auto unknown = client_->requestFromClient(kTestAppKey, WeiboClient::Request::Unknown);
  ASSERT_TRUE(unknown);
  ASSERT_TRUE(spinUntil([&] { return !client_->received().empty(); }));
  const auto& answer = client_->received()[0];
  EXPECT_EQ(answer.kind, "response");
  EXPECT_TRUE(answer.hadObject);
  EXPECT_EQ(answer.className, "WBBaseResponse");
  EXPECT_EQ(answer.statusCode, -99);
  EXPECT_EQ(answer.requestID, *unknown);
  EXPECT_EQ(app_->delegate->requests.size(), 1u);
  EXPECT_FALSE(client_->requestFromClient("nobody", WeiboClient::Request::ProvideMessage));
}

TEST_F(WeiboClientTest, AnUnregisteredAppsShareIsAnsweredAsFailed) {
  // Emptying the registry pasteboard leaves the key unregistered, so the client refuses the share
  // and reports the web-share-failed status.
  device::Pasteboard::withName(kWeiboRegistryPasteboardName, false)->setItems({});
  ASSERT_TRUE(WeiboSDK::sendRequest(share()));
  ASSERT_TRUE(spinUntil([&] { return !responses().empty(); }));
  EXPECT_EQ(client_->received()[0].refusal, "the app key is not registered");
  EXPECT_EQ(responses()[0]->statusCode, WBResponseStatusWebShareFailed);
}

}  // namespace
