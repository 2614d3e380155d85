/*
 * Checks the request and response transfer objects: that each factory builds its own class, which
 * way each kind may travel and which response class answers a request, the limits enforced before
 * sending and after receiving, how objects flatten to and load from dictionaries, and that a debug
 * build aborts when a record is touched off the main thread. Every check identifies objects by
 * their className() string, so renaming a class changes the expected text here.
 */
#include "src/WeiboSDK/core/WBBaseRequest.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/sequence_checker.h"
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"
#include "tests/src/WeiboSDK/weibo_env.h"

namespace {

using WBRequestTest = WeiboTest;

// The plain factories make an object of the class they are called on, not of the base.
TEST(WBRequestKinds, EachClassMakesItsOwnKind) {
  // Each entry pairs the object a factory returned with the class name it must report. The array
  // is typed on the common base, so one loop covers requests and responses alike.
  const std::pair<std::shared_ptr<WBDataTransferObject>, const char*> cases[] = {
      {WBBaseRequest::request(), "WBBaseRequest"},
      {WBAuthorizeRequest::request(), "WBAuthorizeRequest"},
      {WBSendMessageToWeiboRequest::request(), "WBSendMessageToWeiboRequest"},
      {WBProvideMessageForWeiboRequest::request(), "WBProvideMessageForWeiboRequest"},
      {WBPaymentRequest::request(), "WBPaymentRequest"},
      {WBSDKAppRecommendRequest::request(), "WBSDKAppRecommendRequest"},
      {WBSDKNormalWebRequest::request(), "WBSDKNormalWebRequest"},
      {WBBaseResponse::response(), "WBBaseResponse"},
      {WBAuthorizeResponse::response(), "WBAuthorizeResponse"},
      {WBSendMessageToWeiboResponse::response(), "WBSendMessageToWeiboResponse"},
      {WBProvideMessageForWeiboResponse::response(), "WBProvideMessageForWeiboResponse"},
      {WBPaymentResponse::response(), "WBPaymentResponse"},
      {WBSDKAppRecommendResponse::response(), "WBSDKAppRecommendResponse"},
      {WBSDKNormalWebResponse::response(), "WBSDKNormalWebResponse"},
  };
  for (const auto& [made, name] : cases) {
    // ASSERT ends the test at the first null object, before className() would be called on it.
    ASSERT_TRUE(made) << name;
    EXPECT_EQ(made->className(), name);
  }
}

TEST_F(WBRequestTest, DirectionsAndAnsweringClasses) {
  struct Case {
    std::shared_ptr<WBDataTransferObject> object;
    // The expected canBeSent and canBeReceived answers. Both are false only for the two base
    // classes, and the provide-message pair runs opposite to the rest: its request is received and
    // its response is sent.
    bool sent, received;
  } cases[] = {
      {std::make_shared<WBBaseRequest>(), false, false},
      {std::make_shared<WBAuthorizeRequest>(), true, false},
      {std::make_shared<WBSendMessageToWeiboRequest>(), true, false},
      {std::make_shared<WBProvideMessageForWeiboRequest>(), false, true},
      {std::make_shared<WBPaymentRequest>(), true, false},
      {std::make_shared<WBSDKAppRecommendRequest>(), true, false},
      {std::make_shared<WBBaseResponse>(), false, false},
      {std::make_shared<WBAuthorizeResponse>(), false, true},
      {std::make_shared<WBSendMessageToWeiboResponse>(), false, true},
      {std::make_shared<WBProvideMessageForWeiboResponse>(), true, false},
      {std::make_shared<WBPaymentResponse>(), false, true},
      {std::make_shared<WBSDKAppRecommendResponse>(), false, true},
  };
  for (const auto& c : cases) {
    // Streaming the class name tells which case failed.
    EXPECT_EQ(c.object->canBeSent(), c.sent) << c.object->className();
    EXPECT_EQ(c.object->canBeReceived(), c.received) << c.object->className();
  }
  // Only the class of the built response is compared, on temporaries that are dropped at once.
  EXPECT_EQ(WBAuthorizeRequest().makeAssociatedResponse()->className(), "WBAuthorizeResponse");
  EXPECT_EQ(WBPaymentRequest().makeAssociatedResponse()->className(), "WBPaymentResponse");
  EXPECT_EQ(WBProvideMessageForWeiboRequest().makeAssociatedResponse()->className(),
            "WBProvideMessageForWeiboResponse");
  // The recommend request can be sent, yet it reports that the client app cannot handle it.
  EXPECT_FALSE(WBSDKAppRecommendRequest().canHandleByWeiboClientApp());
  // The base classes fail validation in both directions, with a message ending in their own class
  // name.
  EXPECT_EQ(WBBaseRequest().validateBeforeSend(), "不允许发送此种类型的数据 WBBaseRequest");
  EXPECT_EQ(WBBaseResponse().validateAfterReceive(), "不允许接收此种类型的数据 WBBaseResponse");

  // Association: the answering class, and apps both absent or equal.
  WBSendMessageToWeiboRequest share;
  WBSendMessageToWeiboResponse answer;
  EXPECT_TRUE(share.canAssociateWithResponse(answer));
  // A response of another class never associates, even with no apps set.
  EXPECT_FALSE(share.canAssociateWithResponse(WBAuthorizeResponse()));
  share.app = std::make_shared<WeiboSDK3rdApp>();
  share.app->appKey = "1";
  share.app->bundleID = "b";
  // Once the request carries an app, a response without one no longer matches. Copying the same
  // key and bundle ID into the response restores the match.
  EXPECT_FALSE(share.canAssociateWithResponse(answer));
  answer.app = std::make_shared<WeiboSDK3rdApp>(*share.app);
  EXPECT_TRUE(share.canAssociateWithResponse(answer));
}

TEST_F(WBRequestTest, ValidationLimitsOfRequestsAndResponses) {
  WBAuthorizeRequest auth;
  EXPECT_EQ(auth.validateBeforeSend(), "认证请求中的redirectURI不能为空且长度不能大于1K");
  // 1024 characters is the longest redirect URI accepted and 1025 the shortest refused. The
  // default empty URI is refused too, with the same message.
  auth.redirectURI = std::string(1024, 'r');
  EXPECT_EQ(auth.validateBeforeSend(), std::nullopt);  // a nil scope passes
  auth.redirectURI = std::string(1025, 'r');
  EXPECT_EQ(auth.validateBeforeSend(), "认证请求中的redirectURI不能为空且长度不能大于1K");
  auth.redirectURI = "http://r";
  // The scope has its own check with the same 1025 cutoff, reported separately from the URI.
  auth.scope = std::string(1025, 's');
  EXPECT_EQ(auth.validateBeforeSend(), "认证请求中的scope长度不能大于1K");

  EXPECT_EQ(WBSendMessageToWeiboRequest().validateBeforeSend(), "请求中的消息体不能为空");
  EXPECT_EQ(WBPaymentRequest().validateBeforeSend(), "请求中的订单结构不能为空");
  // An order built by the plain factory is no longer absent, so it gets past the first check but
  // fails on its own parameters with a different message.
  EXPECT_EQ(WBPaymentRequest::requestWithOrder(WBOrderObject::order())->validateBeforeSend(),
            "必须传递订单参数串");

  // User info: archivable, at most 10 MB archived.
  WBAuthorizeRequest withInfo;
  withInfo.redirectURI = "http://r";
  // 0xA00000 is 10 × 1048576 = 10485760 bytes, so the data alone reaches the 10 MB limit before
  // any archive overhead and is refused.
  withInfo.userInfo = base::Dictionary::create({{"blob", base::Data(std::string(0xA00000, 'x'))}});
  EXPECT_EQ(withInfo.validateBeforeSend(), "userInfo中的数据序列化后必须小于10M");
  // A custom base::Object subclass is not archivable, so validation reports that instead of a size
  // error.
  struct Foreign : base::Object {
    std::string className() const override { return "Foreign"; }
  };
  withInfo.userInfo = base::Dictionary::create({{"x", base::Value(std::make_shared<Foreign>())}});
  EXPECT_EQ(withInfo.validateBeforeSend(), "userInfo中的数据必须是可序列化的");

  // A non-zero status skips validation both ways.
  WBAuthorizeResponse response;
  // userID is checked first. With userID and the access token set, the next field named is
  // expirationDate.
  EXPECT_EQ(response.validateAfterReceive(), "认证响应中的userID不能为空");
  response.userID = "u";
  response.accessToken = "t";
  EXPECT_EQ(response.validateAfterReceive(), "认证响应中的expirationDate不能为空");
  WBAuthorizeResponse cancelled;
  cancelled.statusCode = WBResponseStatusUserCancel;
  // The cancelled response has none of those fields but still passes, because its non-zero status
  // skips the checks.
  EXPECT_EQ(cancelled.validateAfterReceive(), std::nullopt);
  WBBaseResponse unsupported;
  unsupported.statusCode = WBResponseStatusUnsupported;
  // The skip also applies when sending, even for the base response, which otherwise refuses.
  EXPECT_EQ(unsupported.validateBeforeSend(), std::nullopt);
  EXPECT_EQ(WBProvideMessageForWeiboResponse().validateBeforeSend(), "响应中的消息体不能为空");
}

TEST_F(WBRequestTest, DictionaryFormsKeepAppOnlyFieldsInside) {
  auto message = WBMessageObject::message();
  message->text = "t";
  auto auth = WBAuthorizeRequest::request();
  auth->redirectURI = "http://r";
  // Supplying an auth request and a token turns on the composer fallback, while the message-only
  // form leaves it off.
  auto withAuth = WBSendMessageToWeiboRequest::requestWithMessage(message, auth, "token");
  EXPECT_TRUE(withAuth->shouldShowComposerIfCannotShareInWBApp);
  EXPECT_FALSE(
      WBSendMessageToWeiboRequest::requestWithMessage(message)->shouldShowComposerIfCannotShareInWBApp);
  auto dict = withAuth->dictionary();
  std::vector<std::string> keys;
  for (const auto& k : dict->allKeys()) keys.push_back(k.str());
  std::sort(keys.begin(), keys.end());
  // Keys are sorted so the order of allKeys() does not matter. The auth request and token are not
  // among them.
  EXPECT_EQ(keys, (std::vector<std::string>{"__class", "message", "requestID"}));

  // "statusCode" always, as a number; the authorisation part only with its user id.
  auto response = std::make_shared<WBSendMessageToWeiboResponse>();
  EXPECT_EQ(response->dictionary()->valueForKey("statusCode"), base::Value(0));
  auto noUser = base::Dictionary::create(
      {{"__class", "WBSendMessageToWeiboResponse"}, {"authResponse.accessToken", "t"}, {"statusCode", 0}});
  auto loaded = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(
      WBDataTransferObject::mappedObjectWithDictionary(*noUser));
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->authResponse);
  noUser->setObject(base::Value("u1"), base::Value("authResponse.userID"));
  // The date value 1e9 comes back as the plain number 1e9 in expirationDate.
  noUser->setObject(base::Value::date(1e9), base::Value("authResponse.expirationDate"));
  loaded = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(
      WBDataTransferObject::mappedObjectWithDictionary(*noUser));
  ASSERT_TRUE(loaded && loaded->authResponse);
  EXPECT_EQ(loaded->authResponse->userID, "u1");
  EXPECT_EQ(loaded->authResponse->accessToken, "t");
  EXPECT_EQ(loaded->authResponse->expirationDate, 1e9);
}

// The records are main-thread only and say so: a debug build stops a worker at the entry it called.
// Registered only where the checks exist.
#if LW_DCHECK_IS_ON()
TEST(WBRequestThreadTest, EntriesAbortOnAWorker) {
  // The threadsafe style re-runs the test binary for the death check, which suits a test that
  // starts its own thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto request = WBAuthorizeRequest::request();
  // On the main thread the call is allowed and returns an error, since the redirect URI is empty.
  EXPECT_TRUE(request->validate()) << "no redirect URI";
  // The same call from a worker must abort, with a message naming the method and the thread
  // mismatch.
  EXPECT_DEATH(std::thread([&] { request->validate(); }).join(),
               "WBAuthorizeRequest::validate.*expected the main thread .*called on thread");
}
#endif

}  // namespace
