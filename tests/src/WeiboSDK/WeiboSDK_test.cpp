#include "src/WeiboSDK/core/WeiboSDK.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/base/keyed_archive.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/network/WBHttpRequest.h"
#include "src/WeiboSDK/storage/WBSDKDBManager.h"
#include "src/WeiboSDK/storage/WBSDKDBObjectStore.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecordManager.h"
#include "tests/src/WeiboSDK/weibo_env.h"

namespace {

const std::string kCallback = std::string("wb") + kTestAppKey + "://";

class WeiboSDKTest : public WeiboTest {
 protected:
  void SetUp() override {
    WeiboTest::SetUp();
    ASSERT_TRUE(WeiboSDK::registerApp(std::string(kTestAppKey)));
  }

  // A share's answer carrying a grant (with its user, or a token alone), left on the general pasteboard
  // as the client leaves it for `requestID`.
  static std::shared_ptr<WBSendMessageToWeiboResponse> leaveGrant(const std::string& requestID,
                                                                  bool withUser = true) {
    auto token = WBAuthorizeResponse::response();
    if (withUser) token->userID = "6000000001";
    token->accessToken = "ACCESS-TOKEN";
    token->expirationDate = 2000000000;
    auto share = WBSendMessageToWeiboResponse::response();
    share->authResponse = token;
    share->requestID = requestID;
    auto items = share->transferObjectsForPasteboard();
    EXPECT_TRUE(items);
    if (items) device::Pasteboard::general()->setItems(*items);
    return share;
  }

  // What the app's task screen sends: a web page, an authorisation request, the user info.
  static std::shared_ptr<WBSendMessageToWeiboRequest> shareRequest() {
    auto page = WBWebpageObject::object();
    page->objectID = "identifier1";
    page->title = "小翎WiFi";
    page->description = "免费上网";
    page->thumbnailData = base::Data("png");
    page->webpageUrl = "http://example.test/share";
    auto message = WBMessageObject::message();
    message->mediaObject = page;
    auto auth = WBAuthorizeRequest::request();
    auth->redirectURI = "http://example.test/cb";
    auth->scope = "all";
    auto request = WBSendMessageToWeiboRequest::requestWithMessage(message, auth, std::nullopt);
    request->userInfo =
        base::Dictionary::create({{"ShareMessageFrom", "ShareTaskVC"}, {"Other_Info_1", 123}});
    return request;
  }

  // The fake client answers each request it is opened with: the answering response with `status`,
  // naming `answeredID` (default: the request's own id), left on the response's pasteboard.
  void answerRequests(long status, std::optional<std::string> answeredID = std::nullopt) {
    device::InstalledApps::shared().install(device::InstalledApps::App{
        kFakeClientBundle, {"weiboapp", "weibosdk"}, [=, this](const std::string& url, const std::string&) {
          visits_.push_back(url);
          auto id = WeiboSDK::queryValueWithName("id", url);
          if (!url.starts_with("weibosdk://request") || !id) return;
          auto request = std::dynamic_pointer_cast<WBBaseRequest>(
              WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, *id));
          ASSERT_TRUE(request);
          auto response = request->makeAssociatedResponse();
          response->statusCode = status;
          response->requestID = answeredID.value_or(request->requestID);
          auto items = response->transferObjectsForPasteboard();
          ASSERT_TRUE(items);
          WeiboSDK::pasteboardWithName(response->pasteboardName(), true)->setItems(*items);
          ui::Application::sharedApplication().handleOpenURL(
              response->open3rdAppSchemeWithAppKey(kTestAppKey), kFakeClientBundle);
        }});
  }

  std::vector<std::shared_ptr<WBBaseResponse>>& responses() { return app_->delegate->responses; }
};

TEST_F(WeiboSDKTest, RegistryReplacesItsKeysEntryInPlaceAndPutsANewKeyFirst) {
  auto registry = device::Pasteboard::withName(kWeiboRegistryPasteboardName, false);
  ASSERT_TRUE(registry);
  EXPECT_TRUE(registry->isPersistent());
  auto keysOf = [&] {
    std::vector<std::string> keys;
    for (const auto& item : registry->items()) keys.push_back(item.begin()->first);
    return keys;
  };
  EXPECT_EQ(keysOf(), std::vector<std::string>{kTestAppKey});

  registry->setItems({{{"a", "1"}}, {{"b", "1"}}, {{"x", "first x"}}, {{"x", "second x"}}, {{"e", "1"}}});
  ASSERT_TRUE(WeiboSDK::registerApp(std::string("x")));
  auto items = registry->items();
  EXPECT_EQ(keysOf(), (std::vector<std::string>{"a", "b", "x", "x", "e"}));
  EXPECT_EQ(items[2].at("x"), base::Value("first x"));  // the later one was replaced
  auto entry = wbUnarchiveDictionary(items[3].at("x"));
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)->valueForKey("appKey").str(), "x");
  EXPECT_FALSE(WeiboSDK::registerApp(std::nullopt));
  ASSERT_TRUE(WeiboSDK::registerApp(std::string("new")));
  EXPECT_EQ(keysOf().front(), "new");
  EXPECT_EQ(keysOf().size(), 6u);
  EXPECT_EQ(WeiboSDK::callbackSchemePrefix(), "wbnew://");
}

// Registration makes the statistics manager in every case; its start record only while enabled.
TEST_F(WeiboSDKTest, RegistrationStartsTheStatistics) {
  auto startRecords = [] {
    auto manager = WBSDKStatisticsRecordManager::existingManager();
    if (!manager) return -1;
    manager->waitUntilIdle();
    int count = 0;
    WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass())
        ->objectsFromTime(0, base::kDistantFuture, [&](std::vector<WBSDKDBObjectStore::Object> records) {
          for (auto& r : records)
            count += std::static_pointer_cast<WBSDKStatisticsRecord>(r)->recordType ==
                     WBSDKStatisticsRecordTypeAppStart;
        });
    WBSDKDBManager::sharedManager()->waitUntilIdle();
    return count;
  };
  EXPECT_EQ(startRecords(), 0);  // registered in SetUp, disabled
  WeiboSDK::setStatisticsEnabled(true);
  ASSERT_TRUE(WeiboSDK::registerApp(std::string(kTestAppKey)));
  EXPECT_EQ(startRecords(), 1);
}

// The kit's pages carry the user's token and sign-in answer: a page host that is not https, or the Open
// API URL they fall back to, refuses the set-up by name (an earlier registration does not stand), and
// every call then fails at once with that refusal, nothing sent.
TEST_F(WeiboSDKTest, APageHostNotOverTLSRefusesTheSetUpAndEveryCallFailsWithIt) {
  const struct {
    const char* key;
    const char* value;
  } refused[] = {
      {kWeiboAuthorizeWebURLSetting, "http://127.0.0.1:9/"},
      {kWeiboWidgetWebURLSetting, "HTTP://127.0.0.1:9/"},
      {kWeiboShareWebURLSetting, "127.0.0.1:9/"},
      {kWeiboOpenApiURLSetting, "http://127.0.0.1:9/"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.key);
    base::Settings::setShared(
        std::make_shared<base::Settings>(base::Dictionary::create({{c.key, std::string(c.value)}})));
    base::LogCapture log;
    EXPECT_FALSE(WeiboSDK::registerApp(std::string(kTestAppKey)));
    EXPECT_TRUE(log.contains(c.key));
    EXPECT_FALSE(WeiboSDK::registeredAppKey());
    // The pages' road: a share the client cannot take shows no page.
    EXPECT_FALSE(WeiboSDK::sendRequest(shareRequest()));
    bool answered = false;
    base::ErrorPtr error;
    WBHttpRequest::requestWithURL("https://127.0.0.1:9/2/users/show.json", "GET", base::Dictionary::create(),
                                  nullptr, [&](WBHttpRequest&, const base::Value&, const base::ErrorPtr& e) {
                                    answered = true;
                                    error = e;
                                  });
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kWBHttpRequestErrorDomain);
    EXPECT_EQ(error->code(), kWBHttpKitNotSetUp);
    EXPECT_NE(error->description().find(c.key), std::string::npos) << error->description();
  }
  // Over TLS the kit is set up again, and its calls go out.
  base::Settings::setShared(std::make_shared<base::Settings>(
      base::Dictionary::create({{kWeiboShareWebURLSetting, std::string("https://127.0.0.1:9/")}})));
  EXPECT_TRUE(WeiboSDK::registerApp(std::string(kTestAppKey)));
  EXPECT_EQ(WeiboSDK::registeredAppKey(), kTestAppKey);
}

TEST_F(WeiboSDKTest, ProbesFollowTheClientsVersion) {
  struct Case {
    ClientLevel level;
    bool installed, share, pay;
    std::optional<std::string> support;
  } cases[] = {
      {ClientLevel::None, false, false, false, std::nullopt},
      {ClientLevel::Basic, true, false, false, "1.0"},
      {ClientLevel::SDK21, true, true, false, "2.1"},
      {ClientLevel::SDK25, true, true, true, "2.5"},
  };
  for (const auto& c : cases) {
    installClient(c.level);
    SCOPED_TRACE(static_cast<int>(c.level));
    EXPECT_EQ(WeiboSDK::isWeiboAppInstalled(), c.installed);
    EXPECT_EQ(WeiboSDK::isCanShareInWeiboAPP(), c.share);
    EXPECT_EQ(WeiboSDK::isCanPayInWeiboApp(), c.pay);
    EXPECT_EQ(WeiboSDK::getWeiboAppSupportMaxSDKVersion(), c.support);
  }
  // Only the HD client: installed.
  device::InstalledApps::shared().install({"hd", {"weiboapphd"}, {}});
  installClient(ClientLevel::None);
  EXPECT_TRUE(WeiboSDK::isWeiboAppInstalled());
  EXPECT_EQ(WeiboSDK::getWeiboAppSupportMaxSDKVersion(), "1.0");
}

TEST_F(WeiboSDKTest, PasteboardsAreNamedBelowSystem7AndTheGeneralOneFrom7On) {
  useSystem("6.1.3");
  EXPECT_TRUE(WeiboSDK::canAccessPrivatePasteboard());
  auto named = WeiboSDK::pasteboardWithName("weibosdk_request_X", true);
  EXPECT_EQ(named->name(), "weibosdk_request_X");
  EXPECT_NE(named, device::Pasteboard::general());
  EXPECT_FALSE(WeiboSDK::pasteboardWithName("weibosdk_response_Y", false));
  useSystem("7.0");
  EXPECT_FALSE(WeiboSDK::canAccessPrivatePasteboard());
  EXPECT_EQ(WeiboSDK::pasteboardWithName("weibosdk_response_Y", false), device::Pasteboard::general());
}

TEST_F(WeiboSDKTest, QueryHelpers) {
  // Whole fields, the first of a name: "xid" is another field, and no later "id" stands in for the first.
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::string("http://h/p?xid=1&id=2")), "2");
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::string("http://h/p?id=1&id=2")), "1");
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::string("http://h/p?id&id=2")), std::nullopt);
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::string("http://h/p?a=1#id=3")), "3");
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::string("http://h/p/id=4")), std::nullopt);
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::string("http://h/p?ID=7")), "7");
  EXPECT_EQ(WeiboSDK::queryValueWithName("id=", std::string("http://h/p?id=a%20b#frag")), "a b");
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::string("id=first&x")), "first");
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::string("?id=%zz")), std::nullopt);
  EXPECT_EQ(WeiboSDK::queryValueWithName("id", std::nullopt), std::nullopt);

  auto pair = base::Dictionary::create({{"a", "b&c"}});
  EXPECT_EQ(WeiboSDK::serializeURLString(std::string("page#top"), *pair), "page?a=b%26c#top");
  EXPECT_EQ(WeiboSDK::serializeURLString(std::string("http://h/p?q=1"), *pair), "http://h/p?q=1&a=b%26c");
  EXPECT_EQ(WeiboSDK::serializeURLString(std::string("http://h/p"), *base::Dictionary::create()),
            "http://h/p?");
  EXPECT_EQ(WeiboSDK::serializeURLString(std::nullopt, *pair), std::nullopt);

  auto query = WeiboSDK::queryDictionaryOfURLQuery("a=1;b=2&&c&d=x=y&e=%zz");
  EXPECT_EQ(query->count(), 2u);
  EXPECT_EQ(query->valueForKey("a").str(), "1");
  EXPECT_EQ(query->valueForKey("b").str(), "2");
  // The first field of a name is the one read, as queryValueWithName reads it.
  auto first = WeiboSDK::queryDictionaryOfURLQuery("a=1&a=2&b=x=y&b=3");
  EXPECT_EQ(first->count(), 1u);
  EXPECT_EQ(first->valueForKey("a").str(), "1");

  auto dict = base::Dictionary::create({{"k", "kept"}});
  wbsdk_setSafeObject(*dict, base::Value(""), "k");
  EXPECT_EQ(dict->valueForKey("k").str(), "kept");
  wbsdk_setObject(*dict, base::Value(), "k");
  EXPECT_FALSE(dict->objectForKey("k"));
  EXPECT_EQ(WBSDKUtil::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(WeiboSDKTest, AShareRoundTripBringsTheStatusAndTheUserInfoBackOnBothSystems) {
  for (const char* system : {"6.1", "7.1"}) {
    for (long status : {WBResponseStatusSuccess, WBResponseStatusUserCancel}) {
      SCOPED_TRACE(std::string(system) + " status " + std::to_string(status));
      useSystem(system);
      responses().clear();
      answerRequests(status);
      auto request = shareRequest();
      ASSERT_TRUE(WeiboSDK::sendRequest(request));
      ASSERT_TRUE(spinUntil([&] { return !responses().empty(); }));
      EXPECT_EQ(visits_.back(), "weibosdk://request?id=" + request->requestID + "&sdkversion=003123000");
      auto response = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(responses()[0]);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->statusCode, status);
      EXPECT_EQ(response->requestID, request->requestID);
      ASSERT_TRUE(response->requestUserInfo);
      EXPECT_EQ(response->requestUserInfo->valueForKey("ShareMessageFrom").str(), "ShareTaskVC");
      EXPECT_EQ(response->requestUserInfo->valueForKey("Other_Info_1"), base::Value(123));
      EXPECT_TRUE(WeiboSDK::requestUserInfoCache().empty());
      // Delivered responses leave no pasteboard behind.
      EXPECT_FALSE(device::Pasteboard::withName(request->pasteboardName(), false));
      EXPECT_TRUE(device::Pasteboard::general()->items().empty());
    }
  }
}

TEST_F(WeiboSDKTest, OnlyAnAnswerToARequestTheClientWasOpenedWithIsTakenAndOnceOnBothSystems) {
  for (const char* system : {"6.1", "7.1"}) {
    SCOPED_TRACE(system);
    useSystem(system);
    responses().clear();
    visits_.clear();
    installClient(ClientLevel::SDK21);  // takes the request, answers nothing by itself
    auto request = shareRequest();
    ASSERT_TRUE(WeiboSDK::sendRequest(request));
    ASSERT_TRUE(spinUntil([&] { return !visits_.empty(); }));
    auto neverSent = shareRequest();
    struct Step {
      const char* what;
      std::string requestID;  // the request the answer names
      bool taken;
    } steps[] = {
        {"an answer naming another request", "someone-elses-request", false},
        {"an answer naming a request the client was never opened with", neverSent->requestID, false},
        {"an answer naming no request", "", false},
        {"the answer to the request sent", request->requestID, true},
        {"a second answer to it", request->requestID, false},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      // Until its answer is taken, the request's user info waits for it.
      if (step.taken && std::string(system) == "7.1") {
        EXPECT_EQ(WeiboSDK::requestUserInfoCache().count(request->requestID), 1u);
      }
      // Another app (or the client) leaves an authorisation with its own token and opens the app.
      auto token = WBAuthorizeResponse::response();
      token->userID = "6000000001";
      token->accessToken = "someone's token";
      token->expirationDate = 2000000000;
      std::shared_ptr<WBBaseResponse> answer = token;
      if (step.requestID == request->requestID) {
        auto share = WBSendMessageToWeiboResponse::response();
        share->authResponse = token;
        answer = share;
      }
      if (!step.requestID.empty()) answer->requestID = step.requestID;
      auto items = answer->transferObjectsForPasteboard();
      ASSERT_TRUE(items);
      WeiboSDK::pasteboardWithName(answer->pasteboardName(), true)->setItems(*items);
      const size_t before = responses().size();
      EXPECT_TRUE(WeiboSDK::handleOpenURL(answer->open3rdAppSchemeWithAppKey(kTestAppKey), app_->delegate));
      ASSERT_EQ(responses().size(), before + (step.taken ? 1 : 0));
      if (!step.taken) continue;
      auto taken = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(responses().back());
      ASSERT_TRUE(taken);
      EXPECT_EQ(taken->requestID, request->requestID);
      ASSERT_TRUE(taken->requestUserInfo);
      EXPECT_EQ(taken->requestUserInfo->valueForKey("ShareMessageFrom").str(), "ShareTaskVC");
    }
  }
}

// The client answers only while it is in front: the user back in the app without its answer after
// the grace ends the request's wait, and a late answer is refused.
TEST_F(WeiboSDKTest, ARequestEndsWhenTheUserIsBackWithoutAnAnswer) {
  installClient(ClientLevel::SDK21);
  auto request = shareRequest();
  ASSERT_TRUE(WeiboSDK::sendRequest(request));
  ASSERT_TRUE(spinUntil([&] { return !visits_.empty(); }));
  ui::Application::sharedApplication().becomeActive();
  base::RunLoop::main()->runUntil(base::now() + kAnswerReturnGrace + 1);
  auto answer = WBSendMessageToWeiboResponse::response();
  answer->requestID = request->requestID;
  auto items = answer->transferObjectsForPasteboard();
  ASSERT_TRUE(items);
  WeiboSDK::pasteboardWithName(answer->pasteboardName(), true)->setItems(*items);
  const size_t before = responses().size();
  EXPECT_TRUE(WeiboSDK::handleOpenURL(answer->open3rdAppSchemeWithAppKey(kTestAppKey), app_->delegate));
  EXPECT_EQ(responses().size(), before);
}

// A request's wait is written before the client is opened, as on every road, and dropped when the
// open fails: the newer request the user made replaces the one before even so, and nothing of it waits.
TEST_F(WeiboSDKTest, ARequestThatCouldNotBeOpenedLeavesNothingWaiting) {
  installClient(ClientLevel::SDK21);
  auto earlier = shareRequest();
  ASSERT_TRUE(WeiboSDK::sendRequest(earlier));
  ASSERT_TRUE(spinUntil([&] { return !visits_.empty(); }));
  device::InstalledApps::shared().install(
      {kFakeClientBundle, {"weiboapp", "weibosdk"}, [](auto&, auto&) {}, /*refusesOpen=*/true});
  auto refused = shareRequest();
  EXPECT_FALSE(WeiboSDK::sendRequest(refused));
  for (const auto& request : {earlier, refused}) {
    auto answer = WBSendMessageToWeiboResponse::response();
    answer->requestID = request->requestID;
    auto items = answer->transferObjectsForPasteboard();
    ASSERT_TRUE(items);
    WeiboSDK::pasteboardWithName(answer->pasteboardName(), true)->setItems(*items);
    EXPECT_TRUE(WeiboSDK::handleOpenURL(answer->open3rdAppSchemeWithAppKey(kTestAppKey), app_->delegate));
  }
  EXPECT_TRUE(responses().empty());
}

TEST_F(WeiboSDKTest, TheKitsOwnRequestWaitingForTheClientIsNoRequestFromIt) {
  for (const char* system : {"6.1", "7.1"}) {
    SCOPED_TRACE(system);
    useSystem(system);
    visits_.clear();
    app_->delegate->requests.clear();
    installClient(ClientLevel::SDK21);  // takes the request, answers nothing by itself
    auto request = shareRequest();
    ASSERT_TRUE(WeiboSDK::sendRequest(request));
    ASSERT_TRUE(spinUntil([&] { return !visits_.empty(); }));
    // Any app opens the request road naming the kit's own request before the client took it.
    const size_t sent = visits_.size();
    const double start = clock_.now();
    EXPECT_TRUE(WeiboSDK::handleOpenURL(kCallback + "request?id=" + request->requestID, app_->delegate));
    // Neither handed to the app nor answered as unsupported once the answer's delay has passed.
    ASSERT_TRUE(spinUntil([&] { return clock_.now() - start >= 1.0; }));
    EXPECT_TRUE(app_->delegate->requests.empty());
    EXPECT_EQ(visits_.size(), sent);
    // The request stays where the client looks for it.
    auto left = std::dynamic_pointer_cast<WBBaseRequest>(
        WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, request->requestID));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->requestID, request->requestID);
  }
}

// A grant the client leaves on the general pasteboard lies there only while the request it answers
// waits: the kit's registration or the user's return erases one that no living wait takes, and leaves
// the answer a living wait takes for its road.
TEST_F(WeiboSDKTest, AGrantNoWaitTakesGoesAtRegistrationOrReturn) {
  useSystem("7.1");
  installClient(ClientLevel::SDK21);  // takes the request, answers nothing by itself
  auto general = device::Pasteboard::general();
  const std::pair<const char*, std::function<void()>> moments[] = {
      {"registered again", [] { ASSERT_TRUE(WeiboSDK::registerApp(std::string(kTestAppKey))); }},
      {"the user back", [] { ui::Application::sharedApplication().becomeActive(); }},
  };
  for (const auto& [moment, happen] : moments) {
    SCOPED_TRACE(moment);
    leaveGrant("a request nobody waits for");
    happen();
    EXPECT_TRUE(general->items().empty());
    // A token without its user is still a token.
    leaveGrant("a request nobody waits for", false);
    happen();
    EXPECT_TRUE(general->items().empty());

    auto request = shareRequest();
    const size_t seen = visits_.size();
    ASSERT_TRUE(WeiboSDK::sendRequest(request));
    ASSERT_TRUE(spinUntil([&] { return visits_.size() > seen; }));
    auto answer = leaveGrant(request->requestID);
    happen();
    EXPECT_FALSE(general->items().empty());
    const size_t before = responses().size();
    EXPECT_TRUE(WeiboSDK::handleOpenURL(answer->open3rdAppSchemeWithAppKey(kTestAppKey), app_->delegate));
    EXPECT_EQ(responses().size(), before + 1);
  }
}

// The user back without the client's answer: the request's wait ends once the grace for its road is
// over, and a grant the client left for it goes then, not at some later return while other apps read
// the general pasteboard.
TEST_F(WeiboSDKTest, AGrantLeftForAWaitTheReturnEndsGoesWithTheWait) {
  useSystem("7.1");
  installClient(ClientLevel::SDK21);  // takes the request, answers nothing by itself
  auto request = shareRequest();
  ASSERT_TRUE(WeiboSDK::sendRequest(request));
  ASSERT_TRUE(spinUntil([&] { return !visits_.empty(); }));
  auto share = leaveGrant(request->requestID);
  auto general = device::Pasteboard::general();
  ui::Application::sharedApplication().becomeActive();
  EXPECT_FALSE(general->items().empty()) << "its road may still bring it within the grace";
  base::RunLoop::main()->runUntil(base::now() + kAnswerReturnGrace + 1);
  EXPECT_TRUE(general->items().empty());
  // Its answer, late, ends nothing.
  EXPECT_TRUE(WeiboSDK::handleOpenURL(share->open3rdAppSchemeWithAppKey(kTestAppKey), app_->delegate));
  EXPECT_TRUE(responses().empty());
}

TEST_F(WeiboSDKTest, UnsupportedAnswerShowsTheUpdateAlertAndLeavesTheGeneralPasteboardAlone) {
  useSystem("7.1");
  installClient(ClientLevel::SDK21);  // no "weibosdk2.5"
  auto order = WBOrderObject::order();
  order->orderString = "id=1";
  auto payment = WBPaymentRequest::requestWithOrder(order);
  ASSERT_TRUE(WeiboSDK::sendRequest(payment));
  // The user copies something meanwhile; the kit's answer comes in process.
  device::Pasteboard::general()->setString("copied");
  ASSERT_TRUE(spinUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }));
  EXPECT_TRUE(visits_.empty());
  EXPECT_TRUE(responses().empty());
  auto alert = ui::AlertView::visibleAlerts()[0];
  EXPECT_EQ(alert->message(), "微博客户端版本过低不支持此功能，\n是否现在去更新？");
  EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "以后再说");
  EXPECT_EQ(alert->buttonTitleAtIndex(alert->firstOtherButtonIndex()), "现在更新");
  auto pending = std::dynamic_pointer_cast<WBPaymentResponse>(WeiboSDK::installAlert()->transferObject);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->statusCode, WBResponseStatusUnsupported);
  EXPECT_EQ(pending->requestID, payment->requestID);

  device::InstalledApps::shared().install({"browser", {"http"}, {}});
  ASSERT_TRUE(alert->clickButtonAtIndex(alert->firstOtherButtonIndex()));
  EXPECT_EQ(device::InstalledApps::shared().openedURLs().back(),
            "http://download.example.test/appdetail.php?appID=84560");
  EXPECT_FALSE(WeiboSDK::installAlert()->transferObject);
  EXPECT_EQ(device::Pasteboard::general()->string(), "copied");
}

TEST_F(WeiboSDKTest, WithoutTheClientAShareAsksToInstallAndDeclinedAnswersMinus4) {
  useSystem("7.1");
  auto request = shareRequest();
  request->shouldShowComposerIfCannotShareInWBApp = false;
  ASSERT_TRUE(WeiboSDK::sendRequest(request));
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  auto alert = ui::AlertView::visibleAlerts()[0];
  EXPECT_EQ(alert->message(), "未安装微博客户端，\n是否现在去下载？");
  EXPECT_EQ(alert->buttonTitleAtIndex(alert->firstOtherButtonIndex()), "现在下载");
  ASSERT_TRUE(alert->clickButtonAtIndex(alert->cancelButtonIndex()));
  ASSERT_TRUE(spinUntil([&] { return !responses().empty(); }));
  auto response = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(responses()[0]);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode, WBResponseStatusInstallDeclined);
  EXPECT_EQ(response->requestID, request->requestID);
  ASSERT_TRUE(response->requestUserInfo);
  EXPECT_EQ(response->requestUserInfo->valueForKey("ShareMessageFrom").str(), "ShareTaskVC");

  // Without the install flag: no alert, no.
  request = shareRequest();
  request->shouldShowComposerIfCannotShareInWBApp = false;
  request->shouldOpenWeiboAppInstallPageIfNotInstalled = false;
  EXPECT_FALSE(WeiboSDK::sendRequest(request));
}

TEST_F(WeiboSDKTest, AFallbackWithNothingToPresentAnswersNo) {
  auto auth = WBAuthorizeRequest::request();
  auth->redirectURI = "http://example.test/cb";
  EXPECT_FALSE(WeiboSDK::sendRequest(auth));
  EXPECT_FALSE(WeiboSDK::sendRequest(shareRequest()));
  EXPECT_FALSE(WeiboSDK::sendRequest(WBSDKAppRecommendRequest::requestWithUIDs({"1"}, std::nullopt)));
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

  std::vector<std::string> presented;
  WeiboSDK::setPagePresenter([&](const std::shared_ptr<WBBaseRequest>& r) {
    presented.push_back(r->className());
    return true;
  });
  EXPECT_TRUE(WeiboSDK::sendRequest(auth));
  EXPECT_TRUE(WeiboSDK::sendRequest(WBSDKAppRecommendRequest::requestWithUIDs({"1"}, std::nullopt)));
  EXPECT_EQ(presented, (std::vector<std::string>{"WBAuthorizeRequest", "WBSDKAppRecommendRequest"}));
}

// From system 7 on, a request that ends at a kit page or the install alert leaves what the user
// copied on the general pasteboard.
TEST_F(WeiboSDKTest, RoadsEndingInTheKitLeaveTheGeneralPasteboardAlone) {
  useSystem("7.1");
  WeiboSDK::setPagePresenter([](const std::shared_ptr<WBBaseRequest>&) { return true; });
  auto page = shareRequest();
  auto alerted = WBAuthorizeRequest::request();
  alerted->redirectURI = "http://example.test/cb";
  alerted->shouldShowWebViewForAuthIfCannotSSO = false;
  const std::pair<const char*, std::shared_ptr<WBBaseRequest>> cases[] = {
      {"composer page", page},
      {"recommendation page", WBSDKAppRecommendRequest::requestWithUIDs({"1"}, std::nullopt)},
      {"install alert", alerted},
  };
  for (const auto& [name, request] : cases) {
    device::Pasteboard::general()->setString("copied");
    ASSERT_TRUE(WeiboSDK::sendRequest(request)) << name;
    EXPECT_EQ(device::Pasteboard::general()->string(), "copied") << name;
  }
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_TRUE(visits_.empty());
}

TEST_F(WeiboSDKTest, RequestsFromTheClientReachTheDelegateOrAreAnsweredMinus99HalfASecondLater) {
  installClient(ClientLevel::SDK21);
  auto clientApp = std::make_shared<WeiboSDK3rdApp>();
  clientApp->appKey = "client";
  clientApp->bundleID = kFakeClientBundle;
  auto leave = [&](const base::Value& transferItem, const std::string& id) {
    auto app = wbArchive(base::Value(WeiboSDK3rdApp::dictionaryWithApp(*clientApp)));
    ASSERT_TRUE(app);
    WeiboSDK::pasteboardWithName(WBDataTransferObject::pasteboardNameWithID(WBTransferKind::Request, id),
                                 true)
        ->setItems({{{"transferObject", transferItem}}, {{"app", base::Value(*app)}}});
  };
  WBProvideMessageForWeiboRequest provide;
  leave(*wbArchive(base::Value(provide.dictionary())), provide.requestID);
  EXPECT_TRUE(WeiboSDK::handleOpenURL(kCallback + "request?id=" + provide.requestID + "&sdkversion=003123000",
                                      app_->delegate));
  ASSERT_EQ(app_->delegate->requests.size(), 1u);
  EXPECT_EQ(app_->delegate->requests[0]->className(), "WBProvideMessageForWeiboRequest");
  EXPECT_EQ(app_->delegate->requests[0]->app->bundleID, kFakeClientBundle);

  leave(*wbArchive(
            base::Value(base::Dictionary::create({{"__class", "WBFutureRequest"}, {"requestID", "F1"}}))),
        "F1");
  const double start = clock_.now();
  EXPECT_TRUE(WeiboSDK::handleOpenURL(kCallback + "request?id=F1", app_->delegate));
  EXPECT_EQ(app_->delegate->requests.size(), 1u);
  ASSERT_TRUE(spinUntil([&] { return !visits_.empty(); }));
  EXPECT_GE(clock_.now() - start, 0.5);
  const std::string url = visits_[0];
  EXPECT_TRUE(url.starts_with("weibosdk://response?id=")) << url;
  auto answer = std::dynamic_pointer_cast<WBBaseResponse>(WBDataTransferObject::objectFromPasteboardWithID(
      WBTransferKind::Response, *WeiboSDK::queryValueWithName("id", url)));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->className(), "WBBaseResponse");
  EXPECT_EQ(answer->statusCode, WBResponseStatusUnsupported);
  EXPECT_EQ(answer->requestID, "F1");
}

TEST_F(WeiboSDKTest, UrlsOfOtherSchemesAreNotTheKitsAndOnesWithoutIdDoNothing) {
  EXPECT_FALSE(WeiboSDK::handleOpenURL("wb999://response?id=1", app_->delegate));
  EXPECT_FALSE(WeiboSDK::handleOpenURL("http://example.test/", app_->delegate));
  EXPECT_TRUE(WeiboSDK::handleOpenURL(kCallback + "response", app_->delegate));
  EXPECT_TRUE(WeiboSDK::handleOpenURL(kCallback + "response?id=missing", app_->delegate));
  EXPECT_TRUE(WeiboSDK::handleOpenURL(kCallback + "elsewhere?id=1", app_->delegate));
  EXPECT_TRUE(responses().empty());
  EXPECT_TRUE(app_->delegate->requests.empty());
}

}  // namespace

namespace {

TEST_F(WeiboSDKTest, PagesArePresentedOnTheNormalWindowsTopmostController) {
  EXPECT_FALSE(WeiboSDK::activityViewController());
  auto window = ui::Window::create();
  auto root = std::make_shared<ui::ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  EXPECT_EQ(WeiboSDK::activityViewController(), root);
  auto presented = std::make_shared<ui::ViewController>();
  root->presentViewController(presented, false, nullptr);
  EXPECT_EQ(WeiboSDK::activityViewController(), presented);
  // A key window above the normal level gives way to the normal one.
  auto overlay = ui::Window::create();
  overlay->setWindowLevel(ui::kWindowLevelAlert);
  overlay->setRootViewController(std::make_shared<ui::ViewController>());
  overlay->makeKeyAndVisible();
  EXPECT_EQ(WeiboSDK::activityViewController(), presented);
  overlay->setHidden(true);

  // The first subview's controller comes first; a plain view there leaves the root.
  auto other = ui::Window::create();
  auto first = std::make_shared<ui::ViewController>();
  other->setRootViewController(std::make_shared<ui::ViewController>());
  other->insertSubview(first->view(), 0);
  other->makeKeyAndVisible();
  ASSERT_EQ(other->subviews().front(), first->view());
  EXPECT_EQ(WeiboSDK::activityViewController(), first);
  auto plain = ui::Window::create();
  auto plainRoot = std::make_shared<ui::ViewController>();
  plain->setRootViewController(plainRoot);
  plain->insertSubview(std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10)), 0);
  plain->makeKeyAndVisible();
  EXPECT_EQ(WeiboSDK::activityViewController(), plainRoot);
}

// The facade is main-thread only and says so at every entry: a debug build stops a worker at the
// entry it called, in each of the files the facade is defined in. The statistics are for any thread.
// Registered only where the checks exist.
#if LW_DCHECK_IS_ON()
TEST_F(WeiboSDKTest, EntriesAbortOnAWorkerExceptTheAnyThreadOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* entry;
    std::function<void()> call;
  } cases[] = {
      {"registeredAppKey", [] { (void)WeiboSDK::registeredAppKey(); }},
      {"isCanShareInWeiboAPP", [] { (void)WeiboSDK::isCanShareInWeiboAPP(); }},
      {"setPagePresenter", [] { WeiboSDK::setPagePresenter({}); }},
      {"pasteboardWithName", [] { (void)WeiboSDK::pasteboardWithName("p", false); }},
      {"queryValueWithName", [] { (void)WeiboSDK::queryValueWithName("id", std::string("id=1")); }},
      {"logOutWithToken", [] { WeiboSDK::logOutWithToken(std::nullopt, {}, "tag"); }},
  };
  for (const auto& c : cases)
    EXPECT_DEATH(std::thread(c.call).join(),
                 std::string("WeiboSDK::") + c.entry + ".*expected the main thread .*called on thread")
        << c.entry;
  std::thread([] {
    EXPECT_FALSE(WeiboSDK::isDebugModeEnabled());
    WeiboSDK::setUploadFrequecy(1);  // refused, on the caller's thread
  }).join();
}
#endif

}  // namespace
