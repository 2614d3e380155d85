/*
 * Exercises WXApi end to end inside the WeChatTest fixture, which provides a fake clock, a
 * sandboxed app package, a fake client whose openings are recorded in client_.visits, and
 * pasteboards that stand in for the shared stores. Tests first call registerApp, which writes the
 * app's entry to the wechat_register pasteboard. They then send with sendReq or sendResp and wait
 * for the client to be opened. Finally they feed return URLs, or leave records, for handleOpenURL,
 * whose results reach a RecordingDelegate. Much of the file checks the kit's wait state: an answer
 * is taken when a matching request is outstanding, and refused when nothing waits, when it was
 * already answered, or when it is too old.
 */
#include "src/wechat/WXApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/wechat/MMApiRegister.h"
#include "src/wechat/WapAuthHandler.h"
#include "tests/src/wechat/wechat_env.h"

namespace {

// kApp turns the id into a std::string so URLs can be built by concatenation; kClientURL is the
// base that every opened client URL is compared against, followed by a path such as "sendreq/?".
const std::string kApp = kAppId;
const std::string kClientURL = "weixin://app/" + kApp + "/";

class WXApiTest : public WeChatTest {
 protected:
  // A fresh delegate for each test, so that requests and responses collected in one test cannot
  // show up in another.
  void SetUp() override {
    WeChatTest::SetUp();
    delegate_ = std::make_shared<RecordingDelegate>();
  }

  // Changes the reported system version and resets WeChatApiUtil's cached state so the next calls
  // see it; the tests switch between "6.1" and later versions to reach the two record stores.
  void useSystem(const char* version) {
    device::Environment::shared().setSystem("iPhone OS", version);
    WeChatApiUtil::resetForTesting();
  }

  // A share of a web page, which the record later shows as objectType 5; scene selects where the
  // share goes.
  static std::shared_ptr<SendMessageToWXReq> webShare(int scene) {
    auto page = WXWebpageObject::object();
    page->setWebpageUrl("http://example.test/share");
    auto message = WXMediaMessage::message();
    message->title = "Share";
    message->mediaObject = page;
    auto req = std::make_shared<SendMessageToWXReq>();
    req->message = message;
    req->scene = scene;
    return req;
  }

  // state may be nullopt, which several tests use for an authorisation sent without a state.
  static std::shared_ptr<SendAuthReq> authRequest(WXText state) {
    auto req = std::make_shared<SendAuthReq>();
    req->scope = "snsapi_userinfo";
    req->state = std::move(state);
    return req;
  }

  // A payment with every field filled, so sendReq accepts it; the direct-road test shows that an
  // empty sign is refused.
  static std::shared_ptr<PayReq> payRequest() {
    auto req = std::make_shared<PayReq>();
    req->openID = kAppId;
    req->partnerId = "1234567890";
    req->prepayId = "wx2024";
    req->nonceStr = "n";
    req->timeStamp = 1700000000u;
    req->package = "Sign=WXPay";
    req->sign = "sig";
    return req;
  }

  // The smallest card request the kit sends: one card with only an id.
  static std::shared_ptr<AddCardToWXCardPackageReq> cardRequest() {
    auto card = std::make_shared<WXCardItem>();
    card->cardId = "c1";
    auto req = std::make_shared<AddCardToWXCardPackageReq>();
    req->cardAry = {card};
    return req;
  }

  // Sends the request and waits until the client was opened with it.
  void sendToClient(const std::shared_ptr<BaseReq>& req) {
    // Counting visits first means the wait is for this request's opening and not for one left by
    // an earlier step.
    const size_t visits = client_.visits.size();
    ASSERT_TRUE(WXApi::sendReq(req));
    waitForVisits(visits + 1);
  }

  static base::Value registerEntries() {
    // An empty Value comes back when the board or its kWXPasteboardType data is absent, so lookups
    // in the tests then find nothing.
    auto board = device::Pasteboard::withName("wechat_register", false);
    if (!board) return {};
    auto data = board->dataForType(kWXPasteboardType);
    return data ? WeChatApiUtil::propertyListFromData(*data) : base::Value();
  }

  std::shared_ptr<RecordingDelegate> delegate_;
};

// Returns false when the stream failed to open or to write.
bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

TEST_F(WXApiTest, RegistrationWritesTheEntryKeepsOtherAppsAndTheFirstLaunchAndObservesOnce) {
  // The package lists two icon files, and both are written to disk so registration can read the
  // bytes it stores as appIcon.
  ASSERT_TRUE(sandbox_->installPackage(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.hotspot</string>
<key>CFBundleName</key><string>Hotspot</string>
<key>CFBundleDisplayName</key><string>小翎WiFi</string>
<key>CFBundleIconFiles</key><array><string>Icon.png</string><string>Icon@2x.png</string></array>
</dict></plist>)"));
  ASSERT_TRUE(writeFile(sandbox_->packagePath() / "Icon.png", "small icon"));
  ASSERT_TRUE(writeFile(sandbox_->packagePath() / "Icon@2x.png", "large icon"));
  // Another app's entry is already there.
  auto other = base::Dictionary::create({{"wxother", base::Dictionary::create({{"appID", "wxother"}})}});
  device::Pasteboard::withName("wechat_register")
      ->setData(*WeChatApiUtil::dataFromPropertyList(base::Value(other)), kWXPasteboardType);

  // A missing app id is refused and leaves nothing registered.
  EXPECT_FALSE(WXApi::registerApp(std::nullopt, "x"));
  EXPECT_EQ(WXApi::registeredAppId(), std::nullopt);

  // Taken before registering: firstLaunchTime must keep this time even after the second
  // registration 100 seconds later.
  const double first = clock_.now();
  ASSERT_TRUE(WXApi::registerApp(kApp, "小翎WiFi"));
  // Taken after the first registration; the second one must not add another observer.
  size_t observers = base::NotificationCenter::defaultCenter().observerCount();
  clock_.advance(100);
  // The second registration moves laststLaunchTime to first + 100 but leaves firstLaunchTime, and
  // its 1025-character description is not stored.
  ASSERT_TRUE(WXApi::registerApp(kApp, std::string(1025, 'd')));
  EXPECT_EQ(base::NotificationCenter::defaultCenter().observerCount(), observers);

  EXPECT_TRUE(device::Pasteboard::withName("wechat_register")->isPersistent());
  base::Value all = registerEntries();
  ASSERT_TRUE(all.isDictionary());
  EXPECT_EQ(all["wxother"]["appID"], base::Value("wxother"));
  const base::Value& entry = all[kApp];
  EXPECT_EQ(entry["appID"], base::Value(kApp));
  EXPECT_EQ(entry["appIdentifier"], base::Value("com.example.hotspot"));
  EXPECT_EQ(entry["appName"], base::Value("小翎WiFi"));
  EXPECT_EQ(entry["appIcon"], base::Value(base::Data("large icon")));  // a scale-2 screen
  // Times are stored as decimal strings of whole seconds, e.g. a clock reading of 1000.7 is cast
  // to unsigned and stored as "1000".
  EXPECT_EQ(entry["firstLaunchTime"], base::Value(base::format("%u", static_cast<unsigned>(first))));
  EXPECT_EQ(entry["laststLaunchTime"], base::Value(base::format("%u", static_cast<unsigned>(first + 100))));
  // A description over 1024 characters is not stored; the earlier one went with the old entry.
  EXPECT_TRUE(entry["appDescriptionSDK"].isNil());

  // A valid description is stored, and a later empty one removes the key instead of storing an
  // empty string.
  ASSERT_TRUE(WXApi::registerApp(kApp, "小翎WiFi"));
  EXPECT_EQ(registerEntries()[kApp]["appDescriptionSDK"], base::Value("小翎WiFi"));
  ASSERT_TRUE(WXApi::registerApp(kApp, ""));
  EXPECT_TRUE(registerEntries()[kApp]["appDescriptionSDK"].isNil());
}

// The web sign-in's pages take the user's SMS code: a settings file that names them over plain http
// is refused at the kit's set-up, and the error names the setting. An earlier registration does not
// stand: the sign-in and the sends fail at once.
TEST_F(WXApiTest, RegistrationRefusesTheWebSignInPagesOverPlainHttpAndCallsThenFail) {
  // Replaces the shared settings with a dictionary that holds only the web sign-in base URL.
  auto origin = [](const char* value) {
    base::Settings::setShared(
        std::make_shared<base::Settings>(base::Dictionary::create({{kWXOpenBaseURLSetting, value}})));
  };
  // A registration that succeeds over https comes first, so the refusal below is shown to undo a
  // registration already made.
  origin("https://open.example.test");
  ASSERT_TRUE(WXApi::registerApp(kApp, "x"));
  origin("http://open.example.test");
  base::LogCapture capture;
  // The log is captured during the refused registration so its message can be checked for the
  // setting's name.
  EXPECT_FALSE(WXApi::registerApp(kApp, "x"));
  EXPECT_TRUE(capture.contains(kWXOpenBaseURLSetting));
  // checkTransport gives the refusal text here, and that text must also name the setting.
  auto insecure = WapAuthHandler::checkTransport();
  ASSERT_TRUE(insecure);
  EXPECT_NE(insecure->find(kWXOpenBaseURLSetting), std::string::npos) << *insecure;
  EXPECT_FALSE(WXApi::registeredAppId());
  auto req = std::make_shared<SendAuthReq>();
  req->scope = "snsapi_userinfo";
  req->state = "s";
  // With the registration dropped, the authorisation fails before the web sign-in starts, which
  // running() confirms.
  EXPECT_FALSE(WXApi::sendAuthReq(req, nullptr, nullptr));
  EXPECT_FALSE(WapAuthHandler::shareWapAuthHandlerInstance()->running());
  EXPECT_FALSE(WXApi::sendReq(req));
  // Going back to https lets registration succeed again, so the refusal does not persist.
  origin("https://open.example.test");
  EXPECT_TRUE(WXApi::registerApp(kApp, "x"));
}

TEST_F(WXApiTest, RegistrationReplacesWhatIsNoRegistrationDictionary) {
  // Three kinds of unusable content: bytes that are no property list, an array, and a dictionary
  // whose entry for this app is a string; each one is replaced by a registration dictionary that
  // holds the app's entry.
  for (const base::Data& junk :
       {base::Data("not a property list"),
        *WeChatApiUtil::dataFromPropertyList(base::Value(base::Array::create({1, 2}))),
        *WeChatApiUtil::dataFromPropertyList(
            base::Value(base::Dictionary::create({{kApp, "an entry that is no dictionary"}})))}) {
    device::Pasteboard::withName("wechat_register")->setData(junk, kWXPasteboardType);
    ASSERT_TRUE(WXApi::registerApp(kApp, std::nullopt));
    EXPECT_EQ(registerEntries()[kApp]["appID"], base::Value(kApp));
  }
}

TEST_F(WXApiTest, TheIconIsChosenByTheScreenScale) {
  struct Case {
    const char* files;  // the CFBundleIconFiles array's content, or null for none
    double scale;
    const char* expected;
  } cases[] = {
      {"<string>Icon.png</string><string>Icon@2x.png</string>", 2, "Icon@2x.png"},
      {"<string>Icon.png</string><string>Icon@2x.png</string>", 1, "Icon.png"},
      {"<string>Icon@2x.png</string>", 1, "Icon@2x.png"},
      {"", 2, "Icon@2x.png"},
      {"", 1, "Icon.png"},
      {nullptr, 1, "Icon.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.files ? c.files : "(none)") + " at scale " + std::to_string(c.scale));
    std::string plist = "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>x</string>";
    if (c.files) plist += std::string("<key>CFBundleIconFiles</key><array>") + c.files + "</array>";
    plist += "</dict></plist>";
    ASSERT_TRUE(sandbox_->installPackage(plist));
    // The screen scale is set and cached state reset before each case, so the icon is chosen
    // afresh.
    device::Environment::shared().setScreen({320, 568, c.scale});
    WeChatApiUtil::resetForTesting();
    // getIconString gives the full path inside the package, not just the file name.
    EXPECT_EQ(MMApiRegister::getIconString(), (sandbox_->packagePath() / c.expected).string());
  }
}

TEST_F(WXApiTest, ProbesAnswerByTheInstalledClient) {
  // The probes stay false until the client is installed and the app registered.
  EXPECT_FALSE(WXApi::isWXAppInstalled());
  client_.install();
  EXPECT_FALSE(WXApi::isWXAppInstalled());  // nothing registered yet
  EXPECT_FALSE(WXApi::openWXApp());
  ASSERT_TRUE(WXApi::registerApp(kApp));
  EXPECT_TRUE(WXApi::isWXAppInstalled());
  EXPECT_TRUE(WXApi::isWXAppSupportApi());
  EXPECT_TRUE(WXApi::openWXApp());
  waitForVisits(1);
  // openWXApp opens the bare client URL, with no command path after it.
  EXPECT_EQ(client_.visits[0].url, kClientURL);

  // With the client gone both probes fail and a share is refused at once.
  device::InstalledApps::shared().uninstall(kClientBundle);
  EXPECT_FALSE(WXApi::isWXAppInstalled());
  EXPECT_FALSE(WXApi::isWXAppSupportApi());
  EXPECT_FALSE(WXApi::sendReq(webShare(kSceneChat)));
  // Installed with {"weixin"} instead of the default, the client counts as installed but not as
  // supporting the API.
  client_.install({"weixin"});
  EXPECT_TRUE(WXApi::isWXAppInstalled());
  EXPECT_FALSE(WXApi::isWXAppSupportApi());
  EXPECT_EQ(WXApi::getWXAppInstallUrl(), "http://store.example.test/cn/app/id414478124?mt=8");
}

TEST_F(WXApiTest, ASharePassesTheRecordToTheClientAndItsAnswerReachesTheDelegate) {
  // Running the same flow at 8.1 and 6.1 covers both record stores.
  for (const char* system : {"8.1", "6.1"}) {
    SCOPED_TRACE(system);
    useSystem(system);
    // Cleared on each pass so that index 0 is this pass's first opening.
    client_.visits.clear();
    client_.install();
    ASSERT_TRUE(WXApi::registerApp(kApp));
    ASSERT_TRUE(WXApi::sendReq(webShare(kSceneShareTask)));
    waitForVisits(1);
    // A share travels in a record: the URL carries only the "sendreq/?" command path.
    EXPECT_EQ(client_.visits[0].url, kClientURL + "sendreq/?");
    auto record = client_.visits[0].record;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->command(), kAppCmdMediaMessage);
    EXPECT_EQ(record->scene(), kSceneShareTask);
    EXPECT_EQ(record->stringForKey("objectType"), "5");
    EXPECT_EQ(record->stringForKey("mediaUrl"), "http://example.test/share");
    // The client took the record: nothing is left for a second reader.
    EXPECT_FALSE(AppCommunicate::appCommunicateDataForAppID(kApp));

    // The client answers with a record and the app's URL.
    AppCommunicateData answer;
    // The client's answer: a cancel result, a flag marking it as a return, and an account the app
    // must keep.
    answer.setConversationAccount("chat-account");
    answer.setReturnFromApp(true);
    answer.setResult(kRespUserCancel);
    ASSERT_TRUE(answer.RespToData(std::make_shared<SendMessageToWXResp>()));
    ASSERT_TRUE(AppCommunicate::setAppCommunicateData(std::make_shared<AppCommunicateData>(answer), kApp));
    delegate_->resps.clear();
    // A URL of the form "<id>://platformId=wechat" makes handleOpenURL read the record left for
    // the app; the record's account is kept.
    ASSERT_TRUE(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_));
    ASSERT_EQ(delegate_->resps.size(), 1u);
    auto resp = std::dynamic_pointer_cast<SendMessageToWXResp>(delegate_->resps[0]);
    ASSERT_TRUE(resp);
    EXPECT_EQ(WXErrCode(resp->errCode), kRespUserCancel);
    EXPECT_EQ(WXApi::keptConversationAccount(), "chat-account");

    // The next record carries the account back, once.
    ASSERT_TRUE(WXApi::sendReq(webShare(kSceneChat)));
    waitForVisits(2);
    ASSERT_TRUE(client_.visits[1].record);
    EXPECT_EQ(client_.visits[1].record->conversationAccount(), "chat-account");
    // The kept account is cleared once the next share carries it, so no later record takes it
    // again.
    EXPECT_EQ(WXApi::keptConversationAccount(), std::nullopt);
  }
}

// A response goes by record under "sendresp/?": returnFromApp is set, errCode 3 becomes the
// record's result, and the text becomes textMessage.
TEST_F(WXApiTest, ResponsesToTheClientGoThroughTheRecord) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  auto resp = std::make_shared<GetMessageFromWXResp>();
  resp->bText = true;
  resp->text = "content";
  resp->errCode = 3;
  ASSERT_TRUE(WXApi::sendResp(resp));
  waitForVisits(1);
  EXPECT_EQ(client_.visits[0].url, kClientURL + "sendresp/?");
  auto record = client_.visits[0].record;
  ASSERT_TRUE(record);
  EXPECT_EQ(record->command(), kAppCmdTextMessage);
  EXPECT_TRUE(record->returnFromApp());
  EXPECT_EQ(record->result(), 3);
  EXPECT_EQ(record->textMessage(), "content");
  // A PayResp is refused as a response to the client.
  EXPECT_FALSE(WXApi::sendResp(std::make_shared<PayResp>()));
}

TEST_F(WXApiTest, DirectRoadsCarryTheirDataInTheClientURL) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  auto auth = [](WXText scope, WXText state) {
    auto r = std::make_shared<SendAuthReq>();
    r->scope = std::move(scope);
    r->state = std::move(state);
    return r;
  };
  auto pay = [](WXText sign) {
    auto r = std::make_shared<PayReq>();
    r->openID = kAppId;
    r->partnerId = "1234567890";
    r->prepayId = "wx2024";
    r->nonceStr = "n o";
    r->timeStamp = 1700000000u;
    r->package = "Sign=WXPay";
    r->sign = std::move(sign);
    return r;
  };
  auto profile = [](WXText user, WXText ext) {
    auto r = std::make_shared<JumpToBizProfileReq>();
    r->username = std::move(user);
    r->extMsg = std::move(ext);
    r->profileType = 1;
    return r;
  };
  auto web = [](int type, WXText user, WXText ext) {
    auto r = std::make_shared<JumpToBizWebviewReq>();
    r->webType = type;
    r->tousrname = std::move(user);
    r->extMsg = std::move(ext);
    return r;
  };
  // Worked values: state "a b&c=d" is escaped to a%20b%26c%3Dd, sign "abc/+=" to abc%2F%2B%3D, and
  // pay adds signType=SHA1; an empty scope, sign or username, an ext of 2049, a business page of
  // type 1 or a user name of 1025 is refused.
  struct Case {
    const char* what;
    std::shared_ptr<BaseReq> req;
    const char* url;  // after the client URL; null: nothing opened
  } cases[] = {
      {"auth", auth("snsapi_userinfo", "a b&c=d"), "auth/?scope=snsapi_userinfo&state=a%20b%26c%3Dd"},
      {"auth without state", auth("snsapi_base", std::nullopt), "auth/?scope=snsapi_base&state="},
      {"auth with an empty scope", auth("", "s"), nullptr},
      {"pay", pay("abc/+="),
       "pay/?nonceStr=n%20o&package=Sign%3DWXPay&partnerId=1234567890&prepayId=wx2024&timeStamp=1700000000"
       "&sign=abc%2F%2B%3D&signType=SHA1"},
      {"pay without sign", pay(""), nullptr},
      {"profile", profile("gh_1", std::nullopt), "openprofile/?username=gh_1&profiletype=1"},
      {"profile with ext", profile("gh_1", "m"), "openprofile/?username=gh_1&profiletype=1&extmsg=m"},
      {"profile without user", profile("", std::nullopt), nullptr},
      {"profile with ext of 2049", profile("gh", std::string(2049, 'e')), nullptr},
      {"business page", web(0, "gh_2", std::nullopt), "jumptobizwebview/?webtype=0&tousername=gh_2"},
      {"business page with ext", web(0, "gh_2", "m"), "jumptobizwebview/?webtype=0&tousername=gh_2&extmsg=m"},
      {"business page of type 1", web(1, "gh_2", std::nullopt), nullptr},
      {"business page for a user of 1025", web(0, std::string(1025, 'u'), std::nullopt), nullptr},
  };
  // Counts accepted cases only, so each wait is for the total number of openings so far.
  size_t opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // sendReq returns true exactly for the cases that open a URL.
    EXPECT_EQ(WXApi::sendReq(c.req), c.url != nullptr);
    if (!c.url) continue;
    waitForVisits(++opened);
    EXPECT_EQ(client_.visits.back().url, kClientURL + c.url);
    EXPECT_FALSE(client_.visits.back().record);  // no record on these roads
  }
}

// Below system 7 the authorisation goes by record with kAppCmdAuthRequest and not by the auth/
// path.
TEST_F(WXApiTest, AuthorisationBelowSystem7GoesThroughTheRecord) {
  useSystem("6.1");
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  auto req = std::make_shared<SendAuthReq>();
  req->scope = "snsapi_userinfo";
  req->state = "s";
  ASSERT_TRUE(WXApi::sendReq(req));
  waitForVisits(1);
  EXPECT_EQ(client_.visits[0].url, kClientURL + "sendreq/?");
  ASSERT_TRUE(client_.visits[0].record);
  EXPECT_EQ(client_.visits[0].record->command(), kAppCmdAuthRequest);
  EXPECT_EQ(client_.visits[0].record->stringForKey("state"), "s");
}

TEST_F(WXApiTest, TheCardPackageCarriesItsCardsAsJSON) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  auto card = [](WXText id, WXText ext) {
    auto c = std::make_shared<WXCardItem>();
    c->cardId = std::move(id);
    c->extMsg = std::move(ext);
    return c;
  };
  auto req = std::make_shared<AddCardToWXCardPackageReq>();
  req->cardAry = {card("c1", "e1"), card("c2", std::nullopt)};
  ASSERT_TRUE(WXApi::sendReq(req));
  EXPECT_EQ(req->cardAry[1]->extMsg, "");  // the caller's card gets an empty ext
  waitForVisits(1);
  // The JSON follows this prefix percent-escaped; the test unescapes it once and parses it,
  // finding id<n> and ext<n> for card n.
  const std::string prefix = kClientURL + "cardpackage/?";
  ASSERT_TRUE(base::hasPrefix(client_.visits[0].url, prefix));
  auto json = base::percentUnescape(client_.visits[0].url.substr(prefix.size()));
  ASSERT_TRUE(json);
  base::Value cards = JSONCodecDeserializing::objectFromJSONString(*json);
  EXPECT_EQ(cards["id0"], base::Value("c1"));
  EXPECT_EQ(cards["ext0"], base::Value("e1"));
  EXPECT_EQ(cards["id1"], base::Value("c2"));
  EXPECT_EQ(cards["ext1"], base::Value(""));

  // The client unescapes the text once: a "%" in a card reaches it as written.
  const struct {
    const char *id, *ext;
  } percent[] = {
      {"50%25off", ""}, {"100%", "%"}, {"%zz", "a%41b"}, {"%%", "{\"discount\":\"5%\"}"}, {"plain", "x"},
  };
  // Each id and ext must come back unchanged after a single unescape, e.g. "50%25off" must not
  // arrive as "50%off", so the kit escapes each "%" itself.
  for (const auto& c : percent) {
    SCOPED_TRACE(c.id);
    const size_t before = client_.visits.size();
    req->cardAry = {card(c.id, c.ext)};
    ASSERT_TRUE(WXApi::sendReq(req));
    waitForVisits(before + 1);
    const std::string& url = client_.visits.back().url;
    ASSERT_TRUE(base::hasPrefix(url, prefix));
    auto text = base::percentUnescape(url.substr(prefix.size()));
    ASSERT_TRUE(text) << url;
    base::Value sent = JSONCodecDeserializing::objectFromJSONString(*text);
    EXPECT_EQ(sent["id0"], base::Value(c.id));
    EXPECT_EQ(sent["ext0"], base::Value(c.ext));
  }

  // Zero cards, 41 cards, a card with an empty id and an ext of 2049 are each refused.
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<WXCardItem>> cards;
  } refused[] = {
      {"no card", {}},
      {"41 cards", std::vector<std::shared_ptr<WXCardItem>>(41, card("c", "e"))},
      {"a card without id", {card("c", "e"), card("", "e")}},
      {"a card with an ext of 2049", {card("c", std::string(2049, 'e'))}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    req->cardAry = c.cards;
    EXPECT_FALSE(WXApi::sendReq(req));
  }
}

TEST_F(WXApiTest, ReturnURLsBecomeResponses) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  // Of the four elements, the number 5 and the entry with an empty card_id are dropped, and
  // is_succ given as the string "0" still reads as state 0, leaving two cards.
  std::string cards = base::percentEscapeForQuery(
      R"([{"card_id":"a","card_ext":"e","is_succ":1},{"card_id":"","is_succ":1},5,{"card_id":"b","is_succ":"0"}])");
  struct Case {
    std::shared_ptr<BaseReq> sent;  // what the app asked first; null: nothing
    std::string url;
    bool handled;
    std::function<void(const std::shared_ptr<BaseResp>&)> check;  // empty: no callback
  } cases[] = {
      {authRequest("s"), kApp + "://oauth?code=C1&state=s&lang=zh_CN&country=CN", true,
       [](const auto& r) {
         auto a = std::dynamic_pointer_cast<SendAuthResp>(r);
         ASSERT_TRUE(a);
         EXPECT_EQ(WXErrCode(a->errCode), kRespSuccess);
         EXPECT_EQ(a->code, "C1");
         EXPECT_EQ(a->state, "s");
         EXPECT_EQ(a->lang, "zh_CN");
         EXPECT_EQ(a->country, "CN");
       }},
      {authRequest("s"), kApp + "://oauth?code=authdeny&state=s", true,
       [](const auto& r) {
         auto a = std::dynamic_pointer_cast<SendAuthResp>(r);
         ASSERT_TRUE(a);
         EXPECT_EQ(WXErrCode(a->errCode), kRespAuthDenied);
         EXPECT_EQ(a->code, std::nullopt);
         EXPECT_EQ(a->state, "s");
       }},
      {authRequest("s"), kApp + "://oauth?state=s&reason=r", true,
       [](const auto& r) {
         EXPECT_EQ(WXErrCode(r->errCode), kRespCommonError);
         EXPECT_EQ(r->errStr, "r");
       }},
      // Read by whole fields, the first of a name: a code ending in "=" stays whole, and a later
      // "code" does not replace it.
      {authRequest("s"), kApp + "://oauth?code=C3==&state=s&code=LATE&xstate=t", true,
       [](const auto& r) {
         auto a = std::dynamic_pointer_cast<SendAuthResp>(r);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->code, "C3==");
         EXPECT_EQ(a->state, "s");
       }},
      // The state comes back escaped as it went out.
      {authRequest("a b&c=d"), kApp + "://oauth?code=C2&state=a%20b%26c%3Dd", true,
       [](const auto& r) { EXPECT_EQ(std::static_pointer_cast<SendAuthResp>(r)->code, "C2"); }},
      {authRequest(std::nullopt), kApp + "://oauth", true,
       [](const auto& r) { EXPECT_EQ(WXErrCode(r->errCode), kRespCommonError); }},
      {payRequest(), kApp + "://pay/?returnKey=k&ret=-2&notifyStr=n", true,
       [](const auto& r) {
         auto p = std::dynamic_pointer_cast<PayResp>(r);
         ASSERT_TRUE(p);
         EXPECT_EQ(WXErrCode(p->errCode), kRespUserCancel);
         EXPECT_EQ(p->returnKey, "k");
         EXPECT_EQ(p->errStr, "n");
       }},
      {payRequest(), kApp + "://pay/?ret=0", true,
       [](const auto& r) {
         ASSERT_TRUE(std::dynamic_pointer_cast<PayResp>(r));
         EXPECT_EQ(WXErrCode(r->errCode), kRespSuccess);
       }},
      // The payment prefix alone is no payment return; with no record waiting it is nothing.
      {nullptr, kApp + "://pay/", false, {}},
      {cardRequest(), kApp + "://cardPackage/?errCode=0&addCardInfo=" + cards, true,
       [](const auto& r) {
         auto c = std::dynamic_pointer_cast<AddCardToWXCardPackageResp>(r);
         ASSERT_TRUE(c);
         ASSERT_EQ(c->cardAry.size(), 2u);
         EXPECT_EQ(c->cardAry[0]->cardId, "a");
         EXPECT_EQ(c->cardAry[0]->extMsg, "e");
         EXPECT_EQ(c->cardAry[0]->cardState, 1u);
         EXPECT_EQ(c->cardAry[1]->cardId, "b");
         EXPECT_EQ(c->cardAry[1]->cardState, 0u);
       }},
      {cardRequest(), kApp + "://cardPackage/?errCode=7&addCardInfo=%5Bnot%20json", true,
       [](const auto& r) {
         auto c = std::dynamic_pointer_cast<AddCardToWXCardPackageResp>(r);
         ASSERT_TRUE(c);
         EXPECT_EQ(c->errCode, 7);
         EXPECT_TRUE(c->cardAry.empty());
       }},
      {nullptr, "wxffffffffffffffff://oauth?code=C", false, {}},
      {nullptr, "http://example.test/?code=C", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A case with a request sends it first, so a wait exists for the return URL.
    if (c.sent) {
      ASSERT_NO_FATAL_FAILURE(sendToClient(c.sent));
    }
    delegate_->resps.clear();
    EXPECT_EQ(WXApi::handleOpenURL(c.url, delegate_), c.handled);
    // A case without a check must deliver no response at all.
    ASSERT_EQ(delegate_->resps.size(), c.check ? 1u : 0u);
    if (c.check) c.check(delegate_->resps[0]);
  }
  // No delegate: not even an authorisation return is taken.
  ASSERT_NO_FATAL_FAILURE(sendToClient(authRequest("s")));
  // With a null delegate handleOpenURL returns false, even though a matching authorisation is
  // waiting.
  EXPECT_FALSE(WXApi::handleOpenURL(kApp + "://oauth?code=C&state=s", nullptr));
}

// The steps share state in order: the forged returns before the genuine one do not use up the wait
// for state s1, so it is taken afterwards, and each repeat of a taken return is refused.
TEST_F(WXApiTest, ReturnURLsNobodyAskedForAreRefusedOnceTakenToo) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  const std::string auth = kApp + "://oauth?code=C&state=s1";
  const std::string pay = kApp + "://pay/?returnKey=k&ret=0";
  const std::string cards = kApp + "://cardPackage/?errCode=0&addCardInfo=%5B%5D";
  struct Step {
    const char* what;
    std::shared_ptr<BaseReq> sent;  // asked before the URL; null: nothing
    std::string url;
    bool taken;
  } steps[] = {
      {"an authorisation nobody asked for", nullptr, auth, false},
      {"a payment nobody asked for", nullptr, pay, false},
      {"cards nobody asked for", nullptr, cards, false},
      {"another state", authRequest("s1"), kApp + "://oauth?code=C&state=s2", false},
      {"no state", nullptr, kApp + "://oauth?code=C", false},
      {"a malformed state", nullptr, kApp + "://oauth?code=C&state=s1%2", false},
      {"the state asked for, after the forgeries", nullptr, auth, true},
      {"the same return again", nullptr, auth, false},
      {"a payment asked for", payRequest(), pay, true},
      {"the payment again", nullptr, pay, false},
      {"cards asked for", cardRequest(), cards, true},
      {"the cards again", nullptr, cards, false},
  };
  // "another state" sends s1 but answers with s2, which is refused while the s1 wait stays open
  // for the later step; "s1%2" is an incomplete escape and is refused.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.sent) {
      ASSERT_NO_FATAL_FAILURE(sendToClient(step.sent));
    }
    delegate_->resps.clear();
    EXPECT_EQ(WXApi::handleOpenURL(step.url, delegate_), step.taken);
    EXPECT_EQ(delegate_->resps.size(), step.taken ? 1u : 0u);
  }
  // A request the client could not be opened with waits for nothing.
  device::InstalledApps::shared().uninstall(kClientBundle);
  EXPECT_FALSE(WXApi::sendReq(payRequest()));
  // sendReq failed, so no payment waits and the return is refused.
  EXPECT_FALSE(WXApi::handleOpenURL(pay, delegate_));
}

// A wait lives in the app's store: the app ended in the background while the client answers takes
// the answer when it starts again, once; a newer request replaces the one that waited; an answer long
// after its request (the user left it an hour ago) is refused.
TEST_F(WXApiTest, AWaitSurvivesARestartIsReplacedByANewerRequestAndExpires) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  const std::string pay = kApp + "://pay/?returnKey=k&ret=0";
  ASSERT_NO_FATAL_FAILURE(sendToClient(payRequest()));
  // The restart stands for a relaunch of the app; registerApp is called again before the answer is
  // handled, and the stored wait is still found.
  sandbox_->restart();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  EXPECT_TRUE(WXApi::handleOpenURL(pay, delegate_));
  sandbox_->restart();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  EXPECT_FALSE(WXApi::handleOpenURL(pay, delegate_)) << "once";

  ASSERT_NO_FATAL_FAILURE(sendToClient(payRequest()));
  // The second payment replaces the first's wait, so of the two returns below one is taken and one
  // refused.
  ASSERT_NO_FATAL_FAILURE(sendToClient(payRequest()));
  EXPECT_TRUE(WXApi::handleOpenURL(pay, delegate_));
  EXPECT_FALSE(WXApi::handleOpenURL(pay, delegate_)) << "the newer payment replaced the first";

  ASSERT_NO_FATAL_FAILURE(sendToClient(payRequest()));
  clock_.advance(3600);
  EXPECT_FALSE(WXApi::handleOpenURL(pay, delegate_)) << "expired";
  // Two responses in all: the first after the restart, and the one after the double send.
  EXPECT_EQ(delegate_->resps.size(), 2u);
}

// The client answers only while it is in front: the user back in the app with no answer after the
// grace ends the wait on each of the client's roads; an answer within the grace is taken.
TEST_F(WXApiTest, AClientWaitEndsWhenTheUserIsBackWithoutAnAnswer) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  const std::string pay = kApp + "://pay/?returnKey=k&ret=0";
  const std::string cards = kApp + "://cardPackage/?errCode=0&addCardInfo=%5B%5D";
  const std::string auth = kApp + "://oauth?code=C&state=s1";
  struct Case {
    std::shared_ptr<BaseReq> sent;
    std::string answer;
  } cases[] = {{payRequest(), pay}, {cardRequest(), cards}, {authRequest("s1"), auth}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_NO_FATAL_FAILURE(sendToClient(c.sent));
    // The app becomes active with no answer yet, which starts the grace period for the waiting
    // request.
    ui::Application::sharedApplication().becomeActive();
    // Half the grace has passed, so the answer is still taken.
    base::RunLoop::main()->runUntil(base::now() + kAnswerReturnGrace / 2);
    EXPECT_TRUE(WXApi::handleOpenURL(c.answer, delegate_)) << "within the grace";

    ASSERT_NO_FATAL_FAILURE(sendToClient(c.sent));
    ui::Application::sharedApplication().becomeActive();
    // One unit past the grace, so the wait has ended and the same answer is refused.
    base::RunLoop::main()->runUntil(base::now() + kAnswerReturnGrace + 1);
    EXPECT_FALSE(WXApi::handleOpenURL(c.answer, delegate_)) << "after the grace";
  }
}

// Command 1010 with objectType 7 becomes ShowMessageFromWXReq, while objectType 5 or no type is
// refused; 2000 and 2040 become requests; 2010, 2020 and 2030 become responses only while a share
// or authorisation waits; 9999 and no command count as handled but deliver nothing.
TEST_F(WXApiTest, RecordsFromTheClientAreDeliveredByCommand) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  enum Asked { kNothing, kShare, kAuth };
  struct Case {
    std::vector<std::pair<base::Value, base::Value>> fields;
    Asked asked;  // what the app sent first
    bool handled;
    const char* reqClass;
    const char* respClass;
  } cases[] = {
      {{{"command", "1010"}, {"objectType", "7"}, {"extInfo", "E"}, {"title", "T"}},
       kNothing,
       true,
       "ShowMessageFromWXReq",
       nullptr},
      {{{"command", "1010"}, {"objectType", "5"}, {"mediaUrl", "u"}}, kNothing, false, nullptr, nullptr},
      {{{"command", "1010"}}, kNothing, false, nullptr, nullptr},
      {{{"command", "2000"}, {"language", "zh_CN"}}, kNothing, true, "GetMessageFromWXReq", nullptr},
      {{{"command", "2040"}, {"messageExt", "x"}}, kNothing, true, "LaunchFromWXReq", nullptr},
      {{{"command", "2010"}, {"result", "0"}}, kShare, true, nullptr, "SendMessageToWXResp"},
      {{{"command", "2020"}, {"result", "-2"}}, kShare, true, nullptr, "SendMessageToWXResp"},
      {{{"command", "2030"}, {"result", "0"}}, kAuth, true, nullptr, "SendAuthResp"},
      // Answers nothing waits for: the share and the authorisation above were answered.
      {{{"command", "2010"}, {"result", "0"}}, kNothing, false, nullptr, nullptr},
      {{{"command", "2030"}, {"result", "0"}}, kNothing, false, nullptr, nullptr},
      {{{"command", "9999"}}, kNothing, true, nullptr, nullptr},
      {{{"result", "0"}}, kNothing, true, nullptr, nullptr},  // no command: 0, outside the table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields[0].second.description() + (c.asked == kNothing ? "" : " asked"));
    // An authorisation without a state: its record answer carries none either.
    if (c.asked != kNothing) {
      ASSERT_NO_FATAL_FAILURE(sendToClient(c.asked == kShare ? std::shared_ptr<BaseReq>(webShare(kSceneChat))
                                                             : authRequest(std::nullopt)));
    }
    auto fields = c.fields;
    // Each record carries its own account, "acc-" followed by its first field's value, so the kept
    // account shows which record was taken.
    fields.push_back({"account", "acc-" + c.fields[0].second.description()});
    leaveRecord(base::Dictionary::create(fields));
    delegate_->reqs.clear();
    delegate_->resps.clear();
    // Taken before handling, to show that a record which is not taken leaves the kept account
    // unchanged.
    const WXText before = WXApi::keptConversationAccount();
    EXPECT_EQ(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_), c.handled);
    ASSERT_EQ(delegate_->reqs.size(), c.reqClass ? 1u : 0u);
    ASSERT_EQ(delegate_->resps.size(), c.respClass ? 1u : 0u);
    if (c.reqClass) {
      EXPECT_EQ(delegate_->reqs[0]->className(), c.reqClass);
    }
    if (c.respClass) {
      EXPECT_EQ(delegate_->resps[0]->className(), c.respClass);
    }
    // Only a record the kit takes keeps its account; any other leaves the kept one as it was.
    const bool taken = c.reqClass || c.respClass;
    EXPECT_EQ(WXApi::keptConversationAccount(),
              taken ? WXText("acc-" + c.fields[0].second.description()) : before);
  }
}

TEST_F(WXApiTest, ARefusedRecordLeavesTheNextSharesConversationAccount) {
  client_.install();
  ASSERT_TRUE(WXApi::registerApp(kApp));
  // The client asks the app; the app's answer is to carry the client's account back.
  leaveRecord(base::Dictionary::create({{"command", "2000"}, {"account", "chat-account"}}));
  ASSERT_TRUE(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_));
  ASSERT_EQ(delegate_->reqs.size(), 1u);
  // Another app leaves records the kit refuses, each with an account of its own.
  const std::vector<std::pair<base::Value, base::Value>> refused[] = {
      {{"command", "1010"}, {"objectType", "5"}, {"mediaUrl", "u"}, {"account", "attacker-1"}},
      {{"command", "2010"}, {"result", "0"}, {"account", "attacker-2"}},  // no share waits
      {{"command", "9999"}, {"account", "attacker-3"}},
  };
  // The result is ignored because the test cares about the kept account and the delegate, not
  // about what each call returns.
  for (const auto& fields : refused) {
    leaveRecord(base::Dictionary::create(fields));
    (void)WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_);
  }
  EXPECT_EQ(delegate_->reqs.size(), 1u);
  EXPECT_TRUE(delegate_->resps.empty());
  // The next share still carries the first account, so none of the refused records' accounts
  // replaced it.
  ASSERT_TRUE(WXApi::sendReq(webShare(kSceneChat)));
  waitForVisits(1);
  ASSERT_TRUE(client_.visits[0].record);
  EXPECT_EQ(client_.visits[0].record->conversationAccount(), "chat-account");
}

TEST_F(WXApiTest, TheAppsOwnRecordIsNotReadAsTheClientsAndStaysForTheClient) {
  for (const char* system : {"8.1", "6.1"}) {
    SCOPED_TRACE(system);
    useSystem(system);
    // The client is not installed here, so packReq and packResp only write the record, and nothing
    // reads it until the client would.
    ASSERT_TRUE(WXApi::registerApp(kApp));
    // The app's share of an app message, and its answer to a client, each waiting for the client.
    auto app = WXAppExtendObject::object();
    app->extInfo = "ext";
    app->fileData = base::Data("app bytes");
    auto message = WXMediaMessage::message();
    message->mediaObject = app;
    auto share = std::make_shared<SendMessageToWXReq>();
    share->message = message;
    auto answer = std::make_shared<GetMessageFromWXResp>();
    answer->message = message;
    for (bool request : {true, false}) {
      SCOPED_TRACE(request ? "request" : "response");
      // One pass leaves a request record and one a response record, each carrying the app message
      // and its file bytes.
      ASSERT_TRUE(request ? WXApi::packReq(share) : WXApi::packResp(answer));
      // Any URL of the app's scheme, before the client comes.
      EXPECT_FALSE(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_));
      EXPECT_TRUE(delegate_->reqs.empty());
      EXPECT_TRUE(delegate_->resps.empty());
      // The client still finds the whole record, file bytes included.
      auto record = AppCommunicate::appCommunicateDataForAppID(kApp);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->command(), kAppCmdMediaMessage);
      EXPECT_EQ(record->stringForKey("extInfo"), "ext");
      EXPECT_EQ(record->fileData(), base::Data("app bytes"));
    }
    // Left again; the client, without taking it, leaves its own request for the app in its place.
    ASSERT_TRUE(WXApi::packReq(share));
    auto ask = std::make_shared<AppCommunicateData>();
    ASSERT_TRUE(ask->ReqToData(std::make_shared<GetMessageFromWXReq>()));
    ASSERT_TRUE(AppCommunicate::setAppCommunicateData(ask, kApp));
    // The client's request, left in place of the app's own record, is delivered normally.
    EXPECT_TRUE(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_));
    ASSERT_EQ(delegate_->reqs.size(), 1u);
    EXPECT_EQ(delegate_->reqs[0]->className(), "GetMessageFromWXReq");
    delegate_->reqs.clear();
  }
}

// The list of the apps' records is anyone's to write: the client's answer listed under this app's id
// (by another app, or left over) is still the client's answer; only the record the kit wrote itself,
// kept across a restart, stays for the client.
TEST_F(WXApiTest, ARecordListedAsThisAppsIsStillTheClientsAnswer) {
  // 6.1 and 9.0 reach the two different pasteboards chosen below.
  for (const char* system : {"6.1", "9.0"}) {
    SCOPED_TRACE(system);
    useSystem(system);
    client_.install();
    ASSERT_TRUE(WXApi::registerApp(kApp));
    ASSERT_NO_FATAL_FAILURE(sendToClient(webShare(kSceneChat)));
    AppCommunicateData answer;
    answer.setResult(kRespUserCancel);
    ASSERT_TRUE(answer.RespToData(std::make_shared<SendMessageToWXResp>()));
    ASSERT_TRUE(AppCommunicate::setAppCommunicateData(std::make_shared<AppCommunicateData>(answer), kApp));
    // Another app lists this app's id beside the client's answer.
    auto board = std::string(system) == "6.1" ? AppCommunicate::getDataPasteboard()
                                              : AppCommunicate::getDataPasteboardForiOS7Plus();
    auto items = board->items();
    ASSERT_FALSE(items.empty());
    // Overwrites the records list of the first item with this app's id alone; the answer must
    // still be delivered below.
    items[0][kWXAppRecordsType] = base::Value::fromArray(base::Array::create({kApp}));
    board->setItems(items);
    delegate_->resps.clear();
    EXPECT_TRUE(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_));
    EXPECT_EQ(delegate_->resps.size(), 1u);

    // The kit's own record, after a restart, is still its own.
    ASSERT_TRUE(WXApi::packReq(webShare(kSceneChat)));
    sandbox_->restart();
    useSystem(system);
    ASSERT_TRUE(WXApi::registerApp(kApp));
    clock_.advance(86400);  // however long the client takes
    // After the restart the kit's own packed record is refused as an answer and stays for the
    // client to read.
    EXPECT_FALSE(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_));
    EXPECT_TRUE(AppCommunicate::appCommunicateDataForAppID(kApp));
  }
}

// Records for another id and well-formed property lists that are no usable record are cleared
// (data present and empty), while bytes that are no property list and a plain text item are left
// as they were.
TEST_F(WXApiTest, WhatOtherAppsLeftIsNoRecordForThisApp) {
  ASSERT_TRUE(WXApi::registerApp(kApp));
  auto board = device::Pasteboard::general();
  struct Case {
    const char* what;
    std::function<void()> leave;
    bool cleared;
  } cases[] = {
      {"a record for another app id",
       [] {
         leaveRecord(base::Dictionary::create({{"command", "2020"}}), "wxffffffffffffffff");
       },
       true},
      {"an entry that is no dictionary",
       [&] {
         board->setData(
             *WeChatApiUtil::dataFromPropertyList(base::Value(base::Dictionary::create({{kApp, "x"}}))),
             kWXPasteboardType);
       },
       true},
      {"a property list that is no dictionary",
       [&] {
         board->setData(*WeChatApiUtil::dataFromPropertyList(base::Value(base::Array::create({1}))),
                        kWXPasteboardType);
       },
       true},
      {"bytes that are no property list",
       [&] { board->setData(base::Data("bplist00 garbage"), kWXPasteboardType); }, false},
      {"a text item", [&] { board->setString("copied text"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.leave();
    EXPECT_FALSE(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_));
    EXPECT_TRUE(delegate_->reqs.empty() && delegate_->resps.empty());
    auto left = board->dataForType(kWXPasteboardType);
    // "Cleared" means the type's data is still present but empty.
    EXPECT_EQ(left && left->empty(), c.cleared);
  }
}

// Below system 7, reading for this app empties both the data and the file pasteboards, including
// another app's record and file.
TEST_F(WXApiTest, BelowSystem7ReadingClearsEveryAppsRecordAndTheFile) {
  useSystem("6.1");
  ASSERT_TRUE(WXApi::registerApp(kApp));
  auto data = AppCommunicate::getDataPasteboard();
  auto file = AppCommunicate::getFilePasteboard();
  auto other = base::Dictionary::create({{"command", "2020"}});
  ASSERT_TRUE(AppCommunicate::setPropertyList(other, std::string("wxother")));
  ASSERT_TRUE(AppCommunicate::setFileData(base::Data("file"), std::string("wxother")));
  EXPECT_TRUE(data->isPersistent());
  EXPECT_FALSE(WXApi::handleOpenURL(kApp + "://platformId=wechat", delegate_));
  EXPECT_EQ(data->dataForType(kWXPasteboardType), base::Data());
  EXPECT_EQ(file->dataForType(kWXPasteboardType), base::Data());

  // Two apps' records side by side: writing merges, and the file bytes go apart.
  ASSERT_TRUE(AppCommunicate::setPropertyList(other, std::string("wxother")));
  auto image = WXImageObject::object();
  image->imageData = base::Data("png bytes");
  auto message = WXMediaMessage::message();
  message->mediaObject = image;
  auto req = std::make_shared<SendMessageToWXReq>();
  req->message = message;
  ASSERT_TRUE(WXApi::packReq(req));
  base::Value all = AppCommunicate::propertyListForAllApp();
  EXPECT_TRUE(all["wxother"].isDictionary());
  // An image share is recorded as objectType "2".
  EXPECT_EQ(all[kApp]["objectType"], base::Value("2"));
  EXPECT_TRUE(all[kApp]["fileData"].isNil());
  EXPECT_EQ(AppCommunicate::fileDataForAppID(kApp), base::Data("png bytes"));
}

}  // namespace
