// The send engine: which road each message takes (web share, error page, the client's special
// schemes, the share URL) by switches, client level, object kind and message type; the URL-object
// limits at their edges; the share-check and share reports; and, with the QQ client stand-in and the
// world's preview pictures, QZone shares end to end.

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/net/read_stream.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQApiTask.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TCWebViewKit.h"
#include "tests/src/QQApi/qq_env.h"
#include "tests/support/app_sandbox.h"
#include "tools/qq_client/qq_client.h"

namespace {

// The send engine's answers by name, so that a failing row prints the name it got.
constexpr auto kSent = QQApiSendResultSent;
constexpr auto kNotInstalled = QQApiSendResultQQNotInstalled;
constexpr auto kNotSupported = QQApiSendResultApiNotSupported;
constexpr auto kBadType = QQApiSendResultBadMessageType;
constexpr auto kNilObject = QQApiSendResultNilObject;
constexpr auto kBadObject = QQApiSendResultBadObject;
constexpr auto kSentAsync = QQApiSendResultSentAsync;
constexpr auto kDataLineNotSupported = QQApiSendResultDataLineNotSupported;
constexpr auto kFailed = QQApiSendResultFailed;
constexpr auto kQZoneNoText = QQApiSendResultQZoneNoText;
constexpr auto kQZoneNoImage = QQApiSendResultQZoneNoImage;

// Runs the message through QQApi::sendMessage and turns the integer it returns into the
// result-code type, so that EXPECT_EQ compares codes and prints them by name.
QQApiSendResultCode sent(const std::shared_ptr<QQApiMessage>& message) {
  return QQApiSendResultCode(QQApi::sendMessage(message));
}

// The app's own callback scheme. opened() drops URLs that start with it, so the client's answers
// coming back to the app are never counted as the road a send took.
constexpr const char* kAppScheme = "QQ05FC5B14";
constexpr const char* kAppBundle = "com.loopback.app";

using qqtest::installClient;
using Schemes = std::vector<std::string>;
const Schemes kCurrent = qqclient::schemesFor(qqclient::Preset::Current);
const Schemes kOld = qqclient::schemesFor(qqclient::Preset::Old);
// Takes the list by value and erases every copy of the scheme, so the caller's list, such as
// kCurrent, stays whole.
Schemes without(Schemes schemes, const std::string& scheme) {
  std::erase(schemes, scheme);
  return schemes;
}

// Returns the first value stored under the key. "(none)" marks an absent field, so an expected
// report string can name the absence, as the refused chat's row "1/(none)/18/16/(none)" does.
std::string fieldOf(const hotspot::FormFields& fields, const std::string& key) {
  for (const auto& [k, v] : fields)
    if (k == key) return v;
  return "(none)";
}

// Payload whose only meaning is its length. For example, bytes(1048577) is the preview one byte
// past its edge.
base::Data bytes(size_t n) {
  return base::Data(std::string(n, 'x'));
}

// Records each response's result string in the order the client's answers arrive through the app's
// scheme. The client tests spin until enough of them are there.
struct Answers : QQApiInterfaceDelegate {
  void onResp(const std::shared_ptr<QQBaseResp>& resp) override { results.push_back(resp->result); }
  std::vector<std::string> results;
};

class QQApiSendTest : public qqtest::QQWorldTest {
 protected:
  // The world comes up first and its settings are applied. reset() then clears the client, the
  // installed apps and the app-scoped shared instances, and only after that are the scheme and the
  // app's entry set, so that the reset does not clear them again.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QQWorldTest::SetUp());
    useSettings({
        // The open API host over TLS: the browser share's pages and the preview's upload.
        {kQQOpenApiOriginSetting, pages_},
        {net::kTLSExtraCAFileSetting, caFile_},
        {kQQStatsReportOriginSetting, origin_},
        {kQQCodeReportOriginSetting, origin_},
        {kQQCodeReportDomainSetting, hotspot::kQQCodeReportDomain},
        {kQQWebHostSetting, "web.loopback"},
    });
    reset();
    QQApiDatastore::instance()->scheme = std::string(kAppScheme);
    // The app itself: the client's answers come back through its callback scheme.
    device::InstalledApps::shared().install(
        {kAppBundle, {kAppScheme}, [this](const std::string& url, const std::string&) {
           QQApiInterface::handleOpenURL(url, answers_);
         }});
  }
  // Resets before the world's own teardown, so that no client or installed app outlives it.
  void TearDown() override {
    reset();
    QQWorldTest::TearDown();
  }
  static void reset() {
    qqclient::QQClient::uninstall();
    device::InstalledApps::shared().reset();
    base::resetSharedInstances(base::SharedScope::kApp);
  }
  // The default browser, which the client's App Store page opens in.
  static void installBrowser() {
    // Handles http and https with no callback, so the store page and other web URLs opened there
    // are recorded but nothing answers them.
    device::InstalledApps::shared().install({"com.loopback.browser", {"http", "https"}, {}});
  }
  // Device-wide opened URLs in the order they were opened, minus the app's own answers.
  static std::vector<std::string> opened() {
    std::vector<std::string> urls;
    for (auto& url : device::InstalledApps::shared().openedURLs())
      if (!base::hasPrefix(url, kAppScheme)) urls.push_back(url);
    return urls;
  }
  // Reports of the check ("/code.cgi") and statistics services, once `count` of them arrived.
  std::vector<hotspot::QQOpen::Call> reports(const char* path, size_t count) {
    // Spins the main loop until at least count calls to path have arrived. On a time-out it fails
    // and prints how many came. It then returns every call so far, which can be more than count.
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return open_.calls(path).size() >= count; }))
        << path << " called " << open_.calls(path).size() << " times";
    return open_.calls(path);
  }

  testsupport::AppSandbox sandbox_;
  qqtest::Pasteboards pasteboards_{"lw-qq-send-pasteboards"};
  // Held by shared_ptr because it is handed to handleOpenURL as the delegate on every answer.
  std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
};

using Make = std::function<std::shared_ptr<QQApiObject>()>;

// cflag defaults to 0. Rows pass 4, 8 or 16 to take the flagged roads: the data line, its error
// pages, and the QZone check and report.
std::shared_ptr<QQApiObject> news(uint64_t cflag = 0) {
  auto o = QQApiNewsObject::objectWithURL("http://news.example/1", "title", "description", bytes(16));
  o->cflag = cflag;
  return o;
}
std::shared_ptr<QQApiObject> text() {
  return QQApiTextObject::objectWithText("hello");
}
std::shared_ptr<QQApiObject> image() {
  return QQApiExtendObject::objectWithData<QQApiImageObject>(bytes(64), bytes(16), "t", "d");
}
// An image that also carries a list of images. The web share refuses this one ("server switch,
// image list") while it takes a single image.
std::shared_ptr<QQApiObject> imageWithArray() {
  return QQApiExtendObject::objectWithData<QQApiImageObject>(bytes(64), bytes(16), "t", "d",
                                                             std::vector<base::Data>{bytes(8)});
}
std::shared_ptr<QQApiObject> file() {
  // The file object is given a file name as well as its data.
  auto o = QQApiExtendObject::objectWithData<QQApiFileObject>(bytes(64), bytes(16), "t", "d");
  o->fileName = "a.txt";
  return o;
}
std::shared_ptr<QQApiObject> webImage() {
  return QQApiWebImageObject::objectWithPreviewImageURL("http://img.example/1.png", "t", "d");
}
std::shared_ptr<QQApiObject> audio() {
  return QQApiAudioObject::objectWithURL("http://audio.example/1", "t", "d", bytes(16));
}
std::shared_ptr<QQApiObject> wpa() {
  return QQApiWPAObject::objectWithUin("10001");
}
std::shared_ptr<QQApiObject> groupChat() {
  return QQApiGroupChatObject::objectWithGroup("20002");
}
std::shared_ptr<QQApiObject> binding() {
  return QQApiGameConsortiumBindingGroupObject::objectWithGameConsortium("sig", "union", "zone", "game");
}
std::shared_ptr<QQApiObject> pay() {
  return QQApiPayObject::objectWithOrderNo("order", "info");
}
std::shared_ptr<QQApiObject> addFriend() {
  return QQApiAddFriendObject::objecWithOpenID("OPENID");
}
// A result object is not something a caller may send, so its row expects kBadObject.
std::shared_ptr<QQApiObject> result() {
  return std::make_shared<QQApiResultObject>();
}
// Feeds a null object into messageWithObject, which the "no object" row expects to end in
// kNilObject.
std::shared_ptr<QQApiObject> none() {
  return nullptr;
}

TEST_F(QQApiSendTest, RoadsBySwitchesClientObjectAndType) {
  // The client's install page. It is opened when a capability is missing or the client refuses the
  // open, which is why installBrowser() runs for every row.
  const std::string store = QQApi::getQQInstallURL();
  struct Case {
    const char* name;
    int server, thirdApp;  // the policy's web-share switch, the app's own (1 on, 2 off)
    Schemes client;        // empty: no client
    bool refusesOpen;
    // A factory, called once per row after the reset, so that no row sees an object that an
    // earlier send changed.
    Make object;
    // The raw message type. In the table, 7 is used by the rows named QZone and 8 by the group
    // tribe row, while 3 and 6 must end in kBadType.
    uint32_t type;
    QQApiSendResultCode code;
    std::string opened;  // prefix of the one URL opened ("ORIGIN": the open API host), "" none
    std::string page;    // the SDK web share's page ("sdk qzone", "sdk friend"), or the error page, "" none
  } cases[] = {
      // The SDK web share takes every text, news, single image, web image and audio share.
      {"server switch, text", 1, 2, kCurrent, false, text, 5, kSent, "", "sdk friend"},
      {"server switch, news to QZone", 1, 2, kCurrent, false, [] { return news(); }, 7, kSent, "",
       "sdk qzone"},
      {"server switch, web image", 1, 2, kCurrent, false, webImage, 5, kSent, "", "sdk friend"},
      {"app switch, audio", 0, 1, kCurrent, false, audio, 5, kSent, "", "sdk friend"},
      {"server switch 2 overrides the app's", 2, 1, kCurrent, false, text, 5, kSent, "mqqapi://share/to_fri",
       ""},
      {"server switch, image list", 1, 2, kCurrent, false, imageWithArray, 5, kNotSupported, "", ""},
      {"server switch, file", 1, 2, kCurrent, false, file, 5, kNotSupported, "", ""},
      // The client road.
      {"web image", 0, 2, kCurrent, false, webImage, 5, kNotSupported, "", ""},
      {"data line missing, cflag 8", 0, 2, without(kCurrent, "mqqopensdkdataline"), false,
       [] { return news(8); }, 5, kDataLineNotSupported, "",
       "https://web.loopback/favorite/favorite_error.html"},
      {"data line missing, cflag 16", 0, 2, without(kCurrent, "mqqopensdkdataline"), false,
       [] { return news(16); }, 5, kDataLineNotSupported, "",
       "https://web.loopback/favorite/share_error.html"},
      {"data line, cflag 8", 0, 2, kCurrent, false, [] { return news(8); }, 5, kSent, "mqqapi://share/to_fri",
       ""},
      {"WPA", 0, 2, kCurrent, false, wpa, 5, kSent, "mqqwpa://im/chat", ""},
      {"WPA missing", 0, 2, kOld, false, wpa, 5, kNotSupported, store, ""},
      {"WPA open refused", 0, 2, kCurrent, true, wpa, 5, kFailed, store, ""},
      {"group chat missing", 0, 2, kOld, false, groupChat, 5, kNotSupported, store, ""},
      {"game binding", 0, 2, kCurrent, false, binding, 5, kSent, "mqqgamebindinggroup://", ""},
      {"game binding missing", 0, 2, kOld, false, binding, 5, kNotSupported, "", ""},
      {"game binding open refused", 0, 2, kCurrent, true, binding, 5, kFailed, store, ""},
      {"no client, news", 0, 2, {}, false, [] { return news(); }, 5, kSent, "ORIGIN/api/check?", ""},
      {"no client, text", 0, 2, {}, false, text, 5, kNotInstalled, "", ""},
      {"old client, pay", 0, 2, kOld, false, pay, 5, kNotSupported, "", ""},
      {"old client, add friend", 0, 2, kOld, false, addFriend, 5, kNotSupported, "", ""},
      {"pay", 0, 2, kCurrent, false, pay, 5, kSent, "mqqapiwallet://", ""},
      {"client without the API, news",
       0,
       2,
       {"mqq"},
       false,
       [] { return news(); },
       5,
       kSent,
       "ORIGIN/api/check?",
       ""},
      {"client without the API, text", 0, 2, {"mqq"}, false, text, 5, kNotSupported, "", ""},
      {"message type 3", 0, 2, kCurrent, false, text, 3, kBadType, "", ""},
      {"message type 6", 0, 2, kCurrent, false, text, 6, kBadType, "", ""},
      {"no object", 0, 2, kCurrent, false, none, 5, kNilObject, "", ""},
      {"QZone text", 0, 2, kCurrent, false, text, 7, kQZoneNoText, "", ""},
      {"QZone image", 0, 2, kCurrent, false, image, 7, kQZoneNoImage, "", ""},
      {"QZone file", 0, 2, kCurrent, false, file, 7, kNotSupported, "", ""},
      {"QZone news", 0, 2, kCurrent, false, [] { return news(); }, 7, kSent, "mqqapi://share/to_fri", ""},
      {"QZone news, old client", 0, 2, kOld, false, [] { return news(); }, 7, kSent, "ORIGIN/api/check2?",
       ""},
      {"group tribe, old client", 0, 2, kOld, false, image, 8, kNotSupported, "", ""},
      {"result object", 0, 2, kCurrent, false, result, 5, kBadObject, "", ""},
      {"share open refused", 0, 2, kCurrent, true, text, 5, kFailed, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from nothing: no client, no browser, no shared kit or error page left from
    // the row before.
    reset();
    QQApiDatastore::instance()->scheme = std::string(kAppScheme);
    // The package's own app id: its "rezevaz" scheme is registered, so the web shares may open.
    QQApiDatastore::instance()->appId = std::string("1104528960");
    // The server's web-share switch is set through the config manager. 0 leaves the choice to the
    // app switch, 1 turns the web share on, and 2 turns it off even when the app's switch is on.
    ConfigManager::GetInstance()->updateServerSDKWebQQShare(c.server);
    // Only the value 1 turns the app's own switch on; 2 and 0 both leave it off.
    ConfigManager::GetInstance()->setSdkWebViewConfigEnable(c.thirdApp == 1);
    installBrowser();
    if (!c.client.empty()) installClient(c.client, c.refusesOpen);
    // c.object() is called here, after the reset and installs, so that a fresh object goes into
    // this row's message.
    auto message = QQApiMessage::messageWithObject(c.object(), c.type);

    EXPECT_EQ(sent(message), c.code);

    // The open API origin is replaced by "ORIGIN", so rows can name the check paths without
    // knowing the world's origin.
    auto urls = opened();
    for (auto& url : urls)
      if (base::hasPrefix(url, pages_)) url = "ORIGIN" + url.substr(pages_.size());
    if (c.opened.empty()) {
      EXPECT_TRUE(urls.empty()) << urls[0];
    } else {
      ASSERT_EQ(urls.size(), 1u);
      EXPECT_TRUE(base::hasPrefix(urls[0], c.opened)) << urls[0];
    }
    std::string page;
    // If the SDK web share's kit has a window, its request URL is reduced to "sdk qzone" or "sdk
    // friend" by the share path it contains. Any other URL is kept whole, so a mismatch prints it.
    if (auto kit = QQWebViewKit::instance()->webViewKit(); kit && kit->window()) {
      page = kit->requestUrl().find(kQQSDKQZoneSharePath) != std::string::npos    ? "sdk qzone"
             : kit->requestUrl().find(kQQSDKFriendSharePath) != std::string::npos ? "sdk friend"
                                                                                  : kit->requestUrl();
    }
    // A shown error page takes precedence over the kit's page. It must carry the expected title
    // and be the key window. The data-line rows expect favorite_error.html for cflag 8 and
    // share_error.html for cflag 16.
    if (auto errorPage = QQApi::errorPage()) {
      page = errorPage->requestUrl();
      EXPECT_EQ(errorPage->webTitle(), "出错提示");
      EXPECT_TRUE(errorPage->window() && errorPage->window()->isKeyWindow()) << "the error page shows";
    }
    EXPECT_EQ(page, c.page);
  }
}

TEST_F(QQApiSendTest, LimitsAtTheirEdges) {
  // A current client is installed, so every row passes the capability checks and only the object's
  // limits decide the code.
  installClient(kCurrent);
  auto link = [](size_t titleLength, size_t urlLength, size_t descriptionLength, size_t previewBytes) {
    std::string url = "http://a.example/";
    url += std::string(urlLength - url.size(), 'u');
    return QQApiNewsObject::objectWithURL(url, std::string(titleLength, 't'),
                                          std::string(descriptionLength, 'd'), bytes(previewBytes));
  };
  auto textOf = [](size_t n) { return QQApiTextObject::objectWithText(std::string(n, 'x')); };
  // An extend object whose data is n bytes, with a small 8-byte preview, so that only the data
  // size is under test.
  auto dataOf = [](size_t n) {
    return QQApiExtendObject::objectWithData<QQApiExtendObject>(bytes(n), bytes(8), "t", "d");
  };
  // A link with a fixed 40-character URL and an 8-byte preview. It is sent with type 8, whose
  // title and description limits differ from the plain ones.
  auto tribe = [&](size_t titleLength, size_t descriptionLength) {
    return link(titleLength, 40, descriptionLength, 8);
  };
  struct Case {
    const char* name;
    std::shared_ptr<QQApiObject> object;
    uint32_t type;
    QQApiSendResultCode code;
  } cases[] = {
      {"title 128", link(128, 40, 10, 8), 5, kSent},
      {"title 129", link(129, 40, 10, 8), 5, kBadObject},
      {"url 1024", link(5, 1024, 10, 8), 5, kSent},
      {"url 1025", link(5, 1025, 10, 8), 5, kBadObject},
      {"description 512", link(5, 40, 512, 8), 5, kSent},
      {"description 513", link(5, 40, 513, 8), 5, kBadObject},
      {"preview 1048576", link(5, 40, 10, 1048576), 5, kSent},
      {"preview 1048577", link(5, 40, 10, 1048577), 5, kBadObject},
      {"text 1536", textOf(1536), 5, kSent},
      {"text 1537", textOf(1537), 5, kBadObject},
      {"data 5242880", dataOf(5242880), 5, kSent},
      {"data 5242881", dataOf(5242881), 5, kBadObject},
      {"group tribe title 4", tribe(4, 10), 8, kSent},
      {"group tribe title 3", tribe(3, 10), 8, kBadObject},
      {"group tribe title 25", tribe(25, 700), 8, kSent},
      {"group tribe title 26", tribe(26, 10), 8, kBadObject},
      {"group tribe description 9", tribe(4, 9), 8, kBadObject},
      {"group tribe description 701", tribe(4, 701), 8, kBadObject},
  };
  // Each pair straddles one edge. With type 5, a title of 128, a URL of 1024, a description of
  // 512, a preview of 1048576 bytes, text of 1536 and data of 5242880 bytes pass, and one more
  // fails. With type 8, titles of 4 to 25 and descriptions of 10 to 700 pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sent(QQApiMessage::messageWithObject(c.object, c.type)), c.code);
  }

  // Titles count UTF-16 units: 128 characters outside the basic plane are 256 units.
  std::string wide;
  // 64 four-byte UTF-8 sequences make 64 characters but 128 UTF-16 units. With the trailing "x"
  // the title is 129 units, one past the limit, although it is only 65 characters.
  for (int i = 0; i < 64; ++i) wide += "\xF0\x9F\x98\x80";
  auto emoji = link(1, 40, 10, 8);
  // The title is replaced after construction, so the check sees exactly this string.
  emoji->title = wide + "x";
  // The URL check is called directly, apart from the send, so only the title limit is exercised.
  EXPECT_FALSE(QQApi::checkQQApiURLMessage(QQApiMessage::messageWithObject(emoji, 5)));
  // With cflag 8 a link needs no title; without it, it does.
  auto untitled = link(1, 40, 10, 8);
  untitled->title = "";
  EXPECT_FALSE(QQApi::checkQQApiURLMessage(QQApiMessage::messageWithObject(untitled, 5)));
  // The same untitled link passes once cflag is 8.
  untitled->cflag = 8;
  EXPECT_TRUE(QQApi::checkQQApiURLMessage(QQApiMessage::messageWithObject(untitled, 5)));
}

TEST_F(QQApiSendTest, ShareCheckAndShareReports) {
  installClient(kCurrent);
  // Wraps the object in a send request and sends it to QZone through the interface, not through
  // QQApi::sendMessage.
  auto zone = [](std::shared_ptr<QQApiObject> o) {
    return QQApiInterface::SendReqToQZone(SendMessageToQQReq::reqWithContent(o));
  };
  EXPECT_EQ(QQApiSendResultCode(zone(text())), kQZoneNoText);
  EXPECT_EQ(QQApiSendResultCode(zone(image())), kQZoneNoImage);
  EXPECT_EQ(QQApiSendResultCode(zone(file())), kNotSupported);  // not reported
  // A request whose type is 0 is rejected with -1 before any check report is made.
  auto typeZero = SendMessageToQQReq::reqWithContent(text());
  typeZero->type = 0;
  EXPECT_EQ(QQApiInterface::sendReq(typeZero), -1);  // not reported
  EXPECT_EQ(QQApiInterface::sendReq(nullptr), -1);
  // A request of another kind is not a send request, so sendReq refuses it with -1.
  EXPECT_EQ(QQApiInterface::sendReq(GetMessageFromQQReq::req()), -1);
  EXPECT_EQ(QQApiSendResultCode(QQApiInterface::sendReq(SendMessageToQQReq::reqWithContent(text()))), kSent);
  // News with cflag 4 to QZone succeeds. With the friend text above, it is one of the two sends
  // that later reach the statistics service.
  EXPECT_EQ(QQApiSendResultCode(zone(news(4))), kSent);

  // Four check reports arrive: the QZone text, the QZone image, the friend text and the QZone
  // news. The file refusal and the -1 requests add none.
  auto checks = reports(hotspot::kQQCodeReportPath, 4);
  std::vector<std::string> seen;
  for (const auto& call : checks) {
    // The "data" form field holds its own '&'-joined key=value string.
    const std::string d = fieldOf(call.fields, "data");
    // Takes key's value from just past "key=" up to the next '&', or to the end when there is
    // none. For example, in "cmd=X&result=1", field("result") gives "1".
    auto field = [&](const std::string& key) {
      auto at = d.find(key + "=");
      return d.substr(at + key.size() + 1, d.find('&', at) - at - key.size() - 1);
    };
    EXPECT_EQ(field("cmd"), "SHARE_CHECK_SDK");
    seen.push_back(field("result") + "/" + field("code") + "/" + field("share_type"));
  }
  // Sorted, because the reports may arrive in any order.
  std::sort(seen.begin(), seen.end());
  // Two checks succeed with code 0 and two fail with codes 10000 and 10001. Three carry share_type
  // 4 and one carries 0.
  EXPECT_EQ(seen, (std::vector<std::string>{"0/0/0", "0/0/4", "1/10000/4", "1/10001/4"}));

  // A chat the system refuses to open is a failure, to the caller and to the statistics.
  installBrowser();
  // The client is reinstalled as one that refuses opens. The browser is there for the install page
  // that the refusal opens.
  installClient(kCurrent, true);
  EXPECT_EQ(sent(QQApiMessage::messageWithObject(wpa(), 5)), kFailed);

  // The two sent shares' reports (text to a friend, news with cflag 4 to QZone) and the chat's.
  auto stats = reports(hotspot::kQQStatsReportPath, 3);
  std::vector<std::string> kinds;
  // Five fields are joined per report. A missing field shows as "(none)", as it does for the
  // chat's type and call source.
  for (const auto& call : stats)
    kinds.push_back(fieldOf(call.fields, "result") + "/" + fieldOf(call.fields, "type") + "/" +
                    fieldOf(call.fields, "act_type") + "/" + fieldOf(call.fields, "report_type") + "/" +
                    fieldOf(call.fields, "call_source"));
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"0/1/3/10/1", "0/5/3/10/1", "1/(none)/18/16/(none)"}));
  // Still four checks: the failed chat sent statistics but no check report.
  EXPECT_EQ(open_.calls(hotspot::kQQCodeReportPath).size(), 4u);
}

class QQApiSendClientTest : public QQApiSendTest {
 protected:
  void SetUp() override {
    // The client is installed after the base SetUp, because the base's reset() uninstalls any
    // client.
    QQApiSendTest::SetUp();
    client_ = qqclient::QQClient::install(qqclient::Preset::Current);
  }
  // News whose preview exists only as a URL on the world's origin. Sending it starts a download
  // before the client sees the share, and the preview name chooses how the server answers.
  std::shared_ptr<QQApiMessage> zoneNews(const std::string& preview) {
    auto o = QQApiNewsObject::objectWithPreviewURL("http://news.example/1", "title", "description",
                                                   origin_ + hotspot::kQQPreviewPathPrefix + preview);
    return QQApiMessage::messageWithObject(o, QQApiMessageTypeSendMessageToQQQZoneRequest);
  }
  // Spins until the app has received count answers from the client, and fails with the number seen
  // if they never come.
  void waitForAnswers(size_t count) {
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return answers_->results.size() >= count; }))
        << answers_->results.size() << " answers";
  }
  std::shared_ptr<qqclient::QQClient> client_;
};

TEST_F(QQApiSendClientTest, QZoneNewsShareEndToEnd) {
  // A fresh request each time: the download fills the preview into the object it was given.
  auto req = [&] {
    return SendMessageToQQReq::reqWithContent(QQApiNewsObject::objectWithPreviewURL(
        "http://news.example/1", "title", "description",
        origin_ + hotspot::kQQPreviewPathPrefix + hotspot::kPreviewPicture));
  };
  // A preview that still has to be downloaded makes the send asynchronous: the client gets the
  // share only after the download.
  EXPECT_EQ(QQApiSendResultCode(QQApiInterface::SendReqToQZone(req())), kSentAsync);
  waitForAnswers(1);
  // "0" is the client's answer for an accepted share.
  EXPECT_EQ(answers_->results, std::vector<std::string>{"0"});
  ASSERT_EQ(client_->shares().size(), 1u);
  const auto& share = client_->shares()[0];
  EXPECT_TRUE(share.accepted) << share.refusal;
  EXPECT_TRUE(share.qzone);
  EXPECT_EQ(share.fileType, "news");
  // The downloaded preview reached the client with the share.
  EXPECT_GT(share.previewBytes, 0u);
  EXPECT_EQ(share.texts.at("title"), "title");

  // The client now cancels, and the app receives "-4".
  client_->setAnswer(qqclient::Answer::cancel());
  EXPECT_EQ(QQApiSendResultCode(QQApiInterface::SendReqToQZone(req())), kSentAsync);
  waitForAnswers(2);
  EXPECT_EQ(answers_->results.back(), "-4");
}

TEST_F(QQApiSendClientTest, PreviewThatCannotBeHadSendsOnceWithoutIt) {
  // The tests advance this clock with clock.advance to make the preview task's time-out pass.
  base::VirtualClock clock;
  for (const char* preview :
       {hotspot::kPreviewLarge, hotspot::kPreviewNotImage, "missing.png", hotspot::kPreviewSlow}) {
    SCOPED_TRACE(preview);
    // Cleared so that waitForAnswers(1) waits for this preview's answer only.
    answers_->results.clear();
    const size_t before = client_->shares().size();
    EXPECT_EQ(sent(zoneNews(preview)), kSentAsync);
    if (preview == std::string(hotspot::kPreviewSlow)) {
      // The picture trickles in far slower than the task waits: the time-out sends it.
      const std::string path = std::string(hotspot::kQQPreviewPathPrefix) + preview;
      // Waits until the slow download has reached the server, then advances past the task's
      // time-out.
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return open_.calls(path).size() == 1; }));
      clock.advance(QQApiPreviewTask::kTimeout);
    }
    waitForAnswers(1);
    EXPECT_EQ(answers_->results, std::vector<std::string>{"0"});
    ASSERT_EQ(client_->shares().size(), before + 1);
    // Each of the four shares reaches the client with no preview bytes, and it is still accepted.
    EXPECT_EQ(client_->shares().back().previewBytes, 0u);
    EXPECT_TRUE(client_->shares().back().accepted);
  }
  // Once each: the time-outs passing later send nothing more.
  clock.advance(2 * QQApiPreviewTask::kTimeout);
  // A predicate that never holds, so the loop runs for the full 50 ms and lets any late send
  // happen.
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::milliseconds(50));
  // Exactly one share per preview: four in all, none added by the passing time-outs.
  EXPECT_EQ(client_->shares().size(), 4u);
}

TEST_F(QQApiSendClientTest, TwoSharesWithinTheDownloadBothArrive) {
  // The second share is sent while the first's download may still be running. Both must arrive,
  // each with its own preview.
  EXPECT_EQ(sent(zoneNews(hotspot::kPreviewPicture)), kSentAsync);
  EXPECT_EQ(sent(zoneNews(hotspot::kPreviewLimit)), kSentAsync);
  waitForAnswers(2);
  ASSERT_EQ(client_->shares().size(), 2u);
  for (const auto& share : client_->shares()) {
    EXPECT_TRUE(share.accepted) << share.refusal;
    EXPECT_GT(share.previewBytes, 0u);
  }
}

}  // namespace
