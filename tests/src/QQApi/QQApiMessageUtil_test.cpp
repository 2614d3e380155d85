// Messages as URLs: what each object kind puts into the client's query and the large data, the
// limits at their edges, values that try to add or replace query fields, and the URLs the client
// opens in the app read back as messages.

#include "src/QQApi/QQApiMessageUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/base64.h"
#include "platform/base/sandbox.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQApiObjectCoder.h"
#include "src/QQApi/QQApiURLCoder.h"
#include "src/QQServices/TcApiTool.h"
#include "tests/src/QQApi/qq_env.h"
#include "tests/support/app_sandbox.h"

namespace {

constexpr const char* kScheme = "QQ05FC5B14";

// Encodes with the kit's base64 so expected query values are compared in the same form the builder
// writes titles, names, bids and URLs, e.g. b64("42") for a tribe's bid.
std::string b64(const std::string& s) {
  return base::base64Encode(s);
}

class QQApiMessageUtilTest : public testing::Test {
 protected:
  // Each test starts with no client installed, so the share builder takes the path without
  // "generalpastboard", "uin" or a pasteboard for large data, unless the test calls
  // installCurrentClient; the datastore's scheme is set again because a test may reset it.
  void SetUp() override {
    device::InstalledApps::shared().reset();
    QQApiDatastore::instance()->scheme = kScheme;
  }
  // The thread object is detached first so a cflag attached by one test cannot appear in the next
  // test's query; the sandbox and installed apps are then cleared in turn.
  void TearDown() override {
    QQApiThreadObject::detach();
    sandbox_.reset();
    device::InstalledApps::shared().reset();
  }
  // Registers a client that answers these three schemes; with it installed the share query gains
  // "generalpastboard" and "uin" and the large data moves to the general pasteboard, as
  // TypeCallbackClientAndThreadObjectShapeTheShareURL asserts.
  static void installCurrentClient() { qqtest::installClient({"mqq", "mqqapi", "mqqopensdkapiV2"}); }
  // The query of a URL, decoded.
  static std::map<std::string, std::string> query(const std::optional<std::string>& url) {
    // A null or undecodable URL gives an empty map, so later lookups read "" and counts read 0
    // instead of failing; a name that appears twice keeps only the decoder's single item.
    std::map<std::string, std::string> items;
    auto decoder = QQApiURLDecoder::decoderWithUrl(url);
    if (!decoder) return items;
    decoder->queryItem->forEach(
        [&](const base::Value& k, const base::Value& v) { items[k.str()] = v.str(); });
    return items;
  }
  // Reads the whole log file from the documents directory; callers record its size before a build
  // and search only the part written after, so an earlier refusal's line cannot satisfy a later
  // case.
  static std::string logText() {
    std::ifstream in(base::sandbox::documentsPath() + "/" + kQQApiLogFileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Defaults to the send-to-QQ request, the type whose share query the tests expect to carry
  // shareType "0".
  static std::shared_ptr<QQApiMessage> message(std::shared_ptr<QQApiObject> o,
                                               uint32_t type = QQApiMessageTypeSendMessageToQQRequest) {
    return QQApiMessage::messageWithObject(std::move(o), type);
  }

  qqtest::Pasteboards pasteboards_{"lw-qq-conv-pasteboards"};
  // A fresh AppSandbox is built with each fixture and released in TearDown, before installed apps
  // are cleared.
  std::unique_ptr<testsupport::AppSandbox> sandbox_ = std::make_unique<testsupport::AppSandbox>();
};

// Each object kind is built into a share URL, and the test checks the fields every share carries,
// the fields peculiar to that kind, and which keys end up in the stored large data.
TEST_F(QQApiMessageUtilTest, EachKindBuildsItsQueryAndLargeData) {
  QQApiDatastore::instance()->appName = "小翎WiFi";
  QQApiDatastore::instance()->openId = "OPENID1";
  const base::Data data(std::string("file-bytes")), preview(std::string("preview"));
  auto image = QQApiExtendObject::objectWithData<QQApiImageObject>(data, preview, "图", "d",
                                                                   std::vector<base::Data>{data, preview});
  auto file = QQApiExtendObject::objectWithData<QQApiFileObject>(data, std::nullopt, "f", std::nullopt);
  file->fileName = "report.pdf";
  auto tribe = QQApiExtendObject::objectWithData<QQApiGroupTribeImageObject>(data, std::nullopt, "t", "d");
  tribe->bid = "42";
  tribe->bname = "群";
  auto audio = QQApiAudioObject::objectWithURL("http://a.test/s", "歌", "d", preview);
  audio->flashURL = "http://a.test/f.swf";
  auto news = QQApiNewsObject::objectWithPreviewURL("http://n.test/1", "新闻", "d", "http://n.test/p.png");
  struct Case {
    std::shared_ptr<QQApiObject> object;
    std::map<std::string, std::string> keys;  // what the query must hold ("" value: key absent)
    std::vector<std::string> large;           // the large data's keys, sorted; empty: none stored
  } cases[] = {
      {QQApiTextObject::objectWithText("你好"),
       {{"file_type", "text"}, {"file_data", b64("你好")}, {"objectlocation", ""}},
       {}},
      {image,
       {{"file_type", "img"}, {"objectlocation", "pasteboard"}, {"title", b64("图")}},
       {"file_data", "image_data_list", "previewimagedata"}},
      {QQApiExtendObject::objectWithData(data, std::nullopt, "e", std::nullopt),
       {{"file_type", "file"}},
       {"file_data"}},
      {file, {{"file_type", "localFile"}, {"fileName", "report.pdf"}}, {"file_data"}},
      {tribe,
       {{"file_type", "img"}, {"groupTribe_bid", b64("42")}, {"groupTribe_name", b64("群")}},
       {"file_data"}},
      {QQApiWebImageObject::objectWithPreviewImageURL("http://w.test/p.png", "w", "d"),
       {{"file_type", "img"}, {"url", ""}},
       {}},
      {audio,
       {{"file_type", "audio"},
        {"url", b64("http://a.test/s")},
        {"flashurl", b64("http://a.test/f.swf")},
        {"previewimageUrl", ""}},
       {"previewimagedata"}},
      {news, {{"file_type", "news"}, {"previewimageUrl", b64("http://n.test/p.png")}, {"flashurl", ""}}, {}},
      {QQApiURLObject::objectWithURL("http://u.test/", "u", std::nullopt, std::nullopt, 9),
       {{"file_type", "unknown"}},
       {}},
  };
  // Runs every case; the class name in the trace tells which kind failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object->className());
    // Large data from the previous case would otherwise still be stored, and the image's three
    // keys would appear in the expectation of the file or text case.
    QQApiDatastore::clearApiLargeData();
    auto url = QQApiMessageUtil::URLWithMessage(message(c.object));
    ASSERT_TRUE(url);
    // rfind with position 0 only matches at the start, so this checks the URL begins with the
    // share prefix.
    EXPECT_EQ(url->rfind("mqqapi://share/to_fri?", 0), 0u) << *url;
    auto items = query(url);
    EXPECT_EQ(items["src_type"], "app");
    EXPECT_EQ(items["version"], "1");
    EXPECT_EQ(items["callback_type"], "scheme");
    EXPECT_EQ(items["callback_name"], kScheme);
    EXPECT_EQ(items["shareType"], "0");
    EXPECT_EQ(items["openId"], "OPENID1");
    EXPECT_EQ(items["thirdAppDisplayName"], b64("小翎WiFi"));
    // With no client installed and no thread object attached, none of these three keys is written.
    EXPECT_FALSE(items.count("generalpastboard") || items.count("cflag") || items.count("uin"));
    for (const auto& [key, value] : c.keys) {
      // An empty expected value means the key must be missing, e.g. the text object carries its
      // data inline as base64 "file_data" and so has no "objectlocation".
      if (value.empty()) {
        EXPECT_FALSE(items.count(key)) << key;
      } else {
        EXPECT_EQ(items[key], value) << key;
      }
    }
    // The stored keys are sorted before comparing so the check does not depend on the dictionary's
    // key order; e.g. the image stores file_data, image_data_list and previewimagedata, the news
    // object stores none.
    std::vector<std::string> large;
    if (auto stored = QQApiDatastore::getApiLargeData())
      for (const auto& k : stored->allKeys()) large.push_back(k.str());
    std::sort(large.begin(), large.end());
    EXPECT_EQ(large, c.large);
  }
}

// The message type chooses shareType, and the message type, an installed client, the datastore's
// scheme and uin, and the thread object change the rest of the share URL.
TEST_F(QQApiMessageUtilTest, TypeCallbackClientAndThreadObjectShapeTheShareURL) {
  auto news = QQApiNewsObject::objectWithURL("http://n.test/1", "t", "d", std::nullopt);
  news->cflag = 8;
  // Looking up a missing key in the map gives "", so the pair {2, ""} asserts that type 2 writes
  // no shareType; type 7 is the QZone request type, as the coder test's round trip shows.
  const std::pair<uint32_t, const char*> types[] = {{5, "0"}, {7, "1"}, {2, ""}};
  for (const auto& [type, shareType] : types) {
    auto items = query(QQApiMessageUtil::URLWithMessage(message(news, type)));
    EXPECT_EQ(items["shareType"], shareType) << type;
  }
  // A response to a get-message request is marked "responsefromapp" and has no shareType.
  auto items =
      query(QQApiMessageUtil::URLWithMessage(message(news, QQApiMessageTypeGetMessageFromQQResponse)));
  EXPECT_EQ(items["messagetype"], "responsefromapp");
  EXPECT_FALSE(items.count("shareType"));

  // The client that reads the general pasteboard gets "generalpastboard" and the large data there.
  installCurrentClient();
  // With the scheme cleared no callback_name is written; the uin set here is the value the client
  // path copies into the query.
  QQApiDatastore::instance()->scheme.reset();
  QQApiDatastore::instance()->uin = "10001";
  // Preview data gives the news object large data to store, so the test can check that it went to
  // the general pasteboard.
  news->previewImageData = base::Data(std::string("p"));
  items = query(QQApiMessageUtil::URLWithMessage(message(news)));
  EXPECT_EQ(items["generalpastboard"], "1");
  EXPECT_EQ(items["uin"], "10001");
  EXPECT_FALSE(items.count("callback_name"));
  EXPECT_TRUE(QQApiDatastore::getApiLargeDataByGeneralPastboard());
  // The news object's own cflag of 8 never reaches the query; only an attached thread object's
  // cflag does, as the following lines show.
  EXPECT_FALSE(items.count("cflag"));

  // "cflag" only while an object is attached to the thread, and it is that object's.
  auto attached = QQApiTextObject::objectWithText("x");
  attached->cflag = 16;
  QQApiThreadObject::attach(attached);
  EXPECT_EQ(query(QQApiMessageUtil::URLWithMessage(message(news)))["cflag"], "16");
  QQApiThreadObject::detach();
  EXPECT_FALSE(query(QQApiMessageUtil::URLWithMessage(message(news))).count("cflag"));
}

// Each limit is tested on both sides of its edge, checking whether a URL is built and which
// refusal line, if any, is logged.
TEST_F(QQApiMessageUtilTest, LimitsAtTheirEdges) {
  auto text = [](size_t n) { return std::string(n, 'x'); };
  auto news = [&](QQText title, QQText url, QQText description = std::nullopt) {
    return QQApiNewsObject::objectWithURL(std::move(url), std::move(title), std::move(description),
                                          std::nullopt);
  };
  // Builds an image with a data part and a preview of the given byte counts; the data limit is
  // 5242880 bytes and the preview limit 1048576.
  auto image = [](size_t bytes, size_t previewBytes) {
    return QQApiExtendObject::objectWithData<QQApiImageObject>(
        base::Data(std::string(bytes, 'd')), base::Data(std::string(previewBytes, 'p')), "t", std::nullopt);
  };
  // Each four-byte UTF-8 sequence is one character of two UTF-16 units, so 64 of them make 256
  // bytes but 128 units; the title limit counts units, so that title passes and one more "x" makes
  // 129 units and is refused.
  auto emoji = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xF0\x9F\x98\x80";
    return s;
  };
  // The base URL is 14 characters, so "url 1024" pads it with 1010 'x' and "url 1025" with 1011.
  const std::string url = "http://a.test/";
  // Type 8 cases check the tribe rules: a title of 4 to 25 characters and a description of 10 to
  // 700. Those refusals log no "param error" line, and a missing description is also refused.
  struct Case {
    const char* what;
    std::shared_ptr<QQApiObject> object;
    uint32_t type;
    bool built;
    const char* log;  // the refusal's line, "" for none
  } cases[] = {
      {"title 128", news(text(128), url), 5, true, ""},
      {"title 129", news(text(129), url), 5, false, "param error: title is too long"},
      {"title 128 UTF-16 units", news(emoji(64), url), 5, true, ""},  // 64 characters of 2 units
      {"title 129 UTF-16 units", news("x" + emoji(64), url), 5, false, "param error: title is too long"},
      {"description 512", news("t", url, text(512)), 5, true, ""},
      {"description 513", news("t", url, text(513)), 5, false, "param error: description is too long"},
      {"url 1024", news("t", url + text(1024 - url.size())), 5, true, ""},
      {"url 1025", news("t", url + text(1025 - url.size())), 5, false, "param error: url is too long"},
      {"url empty", news("t", ""), 5, false, "param error: url is nil"},
      {"title empty", news("", url), 5, false, "param error: title is nil"},
      {"text 1536", QQApiTextObject::objectWithText(text(1536)), 5, true, ""},
      {"text 1537", QQApiTextObject::objectWithText(text(1537)), 5, false, "param error: text is too long"},
      {"text empty", QQApiTextObject::objectWithText(""), 5, false, "param error: text is nil"},
      {"data 5242880", image(5242880, 1), 5, true, ""},
      {"data 5242881", image(5242881, 1), 5, false, "param error: image data is too big"},
      {"preview 1048576", image(1, 1048576), 5, true, ""},
      {"preview 1048577", image(1, 1048577), 5, false, "param error: preview image data is too big"},
      {"tribe title 3", news("abc", url, text(10)), 8, false, ""},
      {"tribe title 4", news("abcd", url, text(10)), 8, true, ""},
      {"tribe title 25", news(text(25), url, text(700)), 8, true, ""},
      {"tribe title 26", news(text(26), url, text(10)), 8, false, ""},
      {"tribe description 9", news("abcd", url, text(9)), 8, false, ""},
      {"tribe description 701", news("abcd", url, text(701)), 8, false, ""},
      {"tribe no description", news("abcd", url), 8, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The log's length before the build marks where this case's lines begin.
    const size_t before = logText().size();
    EXPECT_EQ(static_cast<bool>(QQApiMessageUtil::URLWithMessage(message(c.object, c.type))), c.built);
    const std::string logged = logText().substr(before);
    // *c.log is non-zero only for a non-empty expected line; otherwise the case must log no "param
    // error" at all.
    if (*c.log) {
      EXPECT_NE(logged.find(c.log), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged.find("param error"), std::string::npos) << logged;
    }
  }
}

TEST_F(QQApiMessageUtilTest, ValuesCannotAddOrReplaceQueryFields) {
  // Each value tries to end its own field and set the answer's scheme or another field.
  const std::string hostile = "x&callback_name=QQ00000000&shareType=1#frag";
  auto file = QQApiExtendObject::objectWithData<QQApiFileObject>(base::Data(std::string("d")), std::nullopt,
                                                                 "t", std::nullopt);
  file->fileName = hostile;
  auto items = query(QQApiMessageUtil::URLWithMessage(message(file)));
  EXPECT_EQ(items["callback_name"], kScheme);
  EXPECT_EQ(items["shareType"], "0");
  EXPECT_EQ(items["fileName"], hostile);

  // Both fields are checked, and app_info also holds '+' and "%20", which must read back as
  // written rather than becoming a space.
  auto pay = QQApiPayObject::objectWithOrderNo("1&callback_name=QQ00000000", "a=b&c=+d%20");
  items = query(QQApiMessageUtil::URLWithMessage(message(pay)));
  EXPECT_EQ(items["callback_name"], kScheme);
  EXPECT_EQ(items["order_no"], "1&callback_name=QQ00000000");
  EXPECT_EQ(items["app_info"], "a=b&c=+d%20");

  // A uin carrying "&chat_type=group" must not change the chat type the WPA builder writes.
  auto wpa = QQApiWPAObject::objectWithUin("10001&chat_type=group");
  items = query(QQApiMessageUtil::URLWithMessage(message(wpa)));
  EXPECT_EQ(items["chat_type"], "wpa");
  EXPECT_EQ(items["uin"], "10001&chat_type=group");

  // Values taken from the datastore, not the object, go through the same escaping; the uin is
  // checked in the text share below, where the builder writes it.
  QQApiDatastore::instance()->uin = "1&callback_name=QQ00000000";
  QQApiDatastore::instance()->openId = "o=1";
  auto game = QQApiGameConsortiumBindingGroupObject::objectWithGameConsortium("s&appid=9", "u", "z", "g");
  items = query(QQApiMessageUtil::URLWithMessage(message(game)));
  EXPECT_EQ(items["callback_name"], kScheme);
  EXPECT_EQ(items["signature"], "s&appid=9");
  EXPECT_EQ(items["openId"], "o=1");
  // "&appid=9" inside the signature must not create its own query field.
  EXPECT_FALSE(items.count("appid"));
  items = query(QQApiMessageUtil::URLWithMessage(message(QQApiTextObject::objectWithText("t"))));
  EXPECT_EQ(items["callback_name"], kScheme);
  EXPECT_EQ(items["uin"], "1&callback_name=QQ00000000");
}

// Each non-share kind is built with its own scheme and host when its required field is present. An
// empty or missing required field is refused with a logged reason.
TEST_F(QQApiMessageUtilTest, OtherURLsHaveTheirSchemesAndChecks) {
  struct Case {
    std::shared_ptr<QQApiObject> object;
    const char* prefix;  // "" when refused
    const char* log;
  } cases[] = {
      {QQApiPayObject::objectWithOrderNo("1", "info"), "mqqapiwallet://wallet/pay?", ""},
      {QQApiPayObject::objectWithOrderNo("", "info"), "", "param error: PayID is nil"},
      {QQApiPayObject::objectWithOrderNo("1", std::nullopt), "", "param error: PayAppInfo is nil"},
      {QQApiWPAObject::objectWithUin("10001"), "mqqwpa://im/chat?", ""},
      {QQApiWPAObject::objectWithUin(std::nullopt), "", "param error: uin is nil"},
      {QQApiGroupChatObject::objectWithGroup("20002"), "mqqwpa://im/chat?", ""},
      {QQApiGroupChatObject::objectWithGroup(""), "", "param error: groupID is nil"},
      {QQApiAddFriendObject::objecWithOpenID("OID"), "mqqopensdkfriend://friend/addfriend?", ""},
      {QQApiAddFriendObject::objecWithOpenID(""), "", "urlWithAddFriendObject param error: openID is nil"},
      {QQApiGameConsortiumBindingGroupObject::objectWithGameConsortium("s", "u", "z", std::nullopt),
       "mqqgamebindinggroup://game/bindinggroup?", ""},
      {std::make_shared<QQApiResultObject>(), "", ""},  // no URL for this class, no log
  };
  for (const auto& c : cases) {
    // The expected log is in the trace so the failing refusal is named.
    SCOPED_TRACE(c.object->className() + " " + c.log);
    const size_t before = logText().size();
    auto url = QQApiMessageUtil::URLWithMessage(message(c.object));
    if (*c.prefix) {
      ASSERT_TRUE(url);
      EXPECT_EQ(url->rfind(c.prefix, 0), 0u) << *url;
    } else {
      EXPECT_FALSE(url);
    }
    // Only the log text is asserted; a case with "" checks no log line, which leaves the result
    // object's quiet refusal unchecked here.
    if (*c.log) {
      EXPECT_NE(logText().substr(before).find(c.log), std::string::npos);
    }
  }
  auto items =
      query(QQApiMessageUtil::URLWithMessage(message(QQApiGroupChatObject::objectWithGroup("20002"))));
  EXPECT_EQ(items["chat_type"], "group");
  EXPECT_EQ(items["uin"], "20002");
  // The group chat's display name comes from TcApiTool, or "返回" when it has none, and is written
  // in base64.
  EXPECT_EQ(items["thirdAppDisplayName"], b64(TcApiTool::getAppDisplayName().value_or("返回")));
  // A null message and a message with no object both give no URL; only the second case is asserted
  // to log "object is nil".
  EXPECT_FALSE(QQApiMessageUtil::URLWithMessage(nullptr));
  EXPECT_FALSE(QQApiMessageUtil::URLWithMessage(message(nullptr)));
  EXPECT_NE(logText().find("param error: object is nil"), std::string::npos);
}

// Each object is shared, its large data is set on the client's pasteboard, and the same query on
// the app's view path is read back as a show request; the test then compares the object read back
// with the one sent.
TEST_F(QQApiMessageUtilTest, ShowRequestsReadBackWhatTheBuilderWrote) {
  // A show request from the client carries the keys of a share: the share's query on the app's
  // "request_from_qq/view" reads back as the object (large data the client left on the named
  // pasteboard).
  const base::Data data(std::string("\x00\x01pic", 5)), preview(std::string("pv"));
  std::vector<std::shared_ptr<QQApiObject>> objects = {
      QQApiTextObject::objectWithText("第一行\n&=?#"),
      QQApiExtendObject::objectWithData<QQApiImageObject>(data, preview, "图片", "说明"),
      QQApiExtendObject::objectWithData(data, std::nullopt, "文件", std::nullopt),
      QQApiNewsObject::objectWithURL("http://n.test/a?b=1&c=2", "新闻", "d", preview),
      QQApiAudioObject::objectWithURL("http://a.test/", "歌", std::nullopt, std::nullopt),
      QQApiVideoObject::objectWithURL("http://v.test/", "影", "d", preview),
      QQApiURLObject::objectWithURL("http://u.test/", "链接", "d", std::nullopt, 0),
  };
  for (const auto& sent : objects) {
    SCOPED_TRACE(sent->className());
    auto url = QQApiMessageUtil::URLWithMessage(message(sent));
    ASSERT_TRUE(url);
    // The client leaves the same data for the app, as its own (nothing said of the writer).
    QQObjectPasteboard(kQQApiLargeDataPasteboard)
        .setObject(base::Value::fromDictionary(QQApiDatastore::getApiLargeData()));
    // Keeps the share URL's query from '?' on and puts the app's scheme, host and path in front of
    // it.
    const std::string view = std::string(kScheme) + "://request_from_qq/view" + url->substr(url->find('?'));
    auto got = QQApiMessageUtil::messageWithURL(view);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, QQApiMessageTypeShowMessageFromQQRequest);
    ASSERT_TRUE(got->object);
    EXPECT_EQ(got->object->className(), sent->className());
    EXPECT_EQ(got->object->title, sent->title);
    EXPECT_EQ(got->object->description, sent->description);
    // The kind is found with dynamic_pointer_cast on the object sent; the static cast on the
    // object read back relies on the class-name check above.
    if (auto t = std::dynamic_pointer_cast<QQApiTextObject>(sent)) {
      EXPECT_EQ(std::static_pointer_cast<QQApiTextObject>(got->object)->text, t->text);
    }
    if (auto e = std::dynamic_pointer_cast<QQApiExtendObject>(sent)) {
      auto g = std::static_pointer_cast<QQApiExtendObject>(got->object);
      EXPECT_EQ(g->data, e->data);
      EXPECT_EQ(g->previewImageData, e->previewImageData);
    }
    if (auto u = std::dynamic_pointer_cast<QQApiURLObject>(sent)) {
      auto g = std::static_pointer_cast<QQApiURLObject>(got->object);
      EXPECT_EQ(g->url, u->url);
      EXPECT_EQ(g->previewImageData, u->previewImageData);
      EXPECT_EQ(g->targetContentType, u->targetContentType);
    }
  }
  // Common content leaves its dictionary's archive as the large data's "file_data".
  auto common = QQApiCommonContentObject::objectWithLayoutType(1, base::Array::create({base::Value("字")}),
                                                               nullptr, base::Data(std::string("p")));
  ASSERT_TRUE(QQApiMessageUtil::URLWithMessage(message(common)));
  auto large = QQApiDatastore::getApiLargeData();
  ASSERT_TRUE(large);
  // The archive is decoded with an empty list of allowed classes, and that decode succeeds for the
  // dictionary.
  auto back = QQApiArchive::decode(large->valueForKey("file_data").data(), {});
  ASSERT_TRUE(back);
  auto again = QQApiCommonContentObject::objectWithDictionary(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->layoutType, 1u);
}

// Each URL on the app's scheme either reads as a message of the expected type or gives none; for
// result responses the error and description read back are checked too.
TEST_F(QQApiMessageUtilTest, AppURLsReadAsMessages) {
  const std::string app = std::string(kScheme) + "://";
  struct Case {
    std::string url;
    int type;  // 0: no message
    // Type 6 is the result response, 3 the pick request and 1 the show request read from the view
    // path.
    const char* error = "";
    const char* description = "";
  } cases[] = {
      {app + "response_from_qq?error=0", 6, "0"},
      {app + "response_from_qq?source=qq&error=-4&error_description=" + b64("用户取消"), 6, "-4", "用户取消"},
      {app + "response_from_qq?error=%2D4", 6, "-4"},  // escaped by an encoder that escapes all
      {app + "response_from_qq?error=0#frag", 6, "0"},
      {app + "response_from_qq?source=qq", 6, ""},          // no "error": an answer without a result
      {app + "response_from_qq?error=0&error=-5", 6, "0"},  // the first field of a name is read
      {app + "response_from_qq?x=a=b=c&error=1", 6, "1"},
      {app + "response_from_qq#?error=0", 0},  // the query is in the fragment
      {app + "response_from_qq?#", 0},
      {app + "response_from_qq", 0},
      {app + "response_from_qq?error", 0},      // no "=": no item
      {app + "response_from_qq?error=%zz", 0},  // malformed escape
      {app + "response_from_qq?error=%FF", 0},  // not UTF-8
      {app + "response_from_qq?error=0 1", 0},  // no URL
      {app + "request_from_qq/pick?x=1", 3},
      {app + "request_from_qq/pick", 0},
      {app + "request_from_qq/view?file_type=text&file_data=" + b64("hi"), 1},
      {app + "request_from_qq/other?x=1", 0},
      {app + "share_from_qq?error=0", 0},
      {app + "?error=0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto m = QQApiMessageUtil::messageWithURL(c.url);
    if (!c.type) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, static_cast<uint32_t>(c.type));
    // Only result responses carry an error and a description to check; the other types are checked
    // by type alone.
    if (c.type == 6) {
      auto r = std::dynamic_pointer_cast<QQApiResultObject>(m->object);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->error.value_or(""), c.error);
      EXPECT_EQ(r->errorDescription.value_or(""), c.description);
      // The description must be present exactly when one was expected, so a missing field is not
      // read as an empty string.
      EXPECT_EQ(static_cast<bool>(r->errorDescription), *c.description != '\0');
    }
  }
}

// Edge cases of the URL encoder and decoder taken alone: a missing scheme, an empty query,
// escaping, and how repeated, empty or '='-less items are read.
TEST_F(QQApiMessageUtilTest, EncoderAndDecoderEdges) {
  // Without a scheme no URL is built, even with a host.
  EXPECT_FALSE(QQApiURLEncoder::urlWithScheme(std::nullopt, std::string("h"), std::nullopt, nullptr));
  // An empty dictionary adds no '?', so the URL ends at the path.
  EXPECT_EQ(QQApiURLEncoder::urlWithScheme(std::string("mqq"), std::string("h"), std::string("/p"),
                                           base::Dictionary::create()),
            "mqq://h/p");
  // Keys and values are both escaped: a space becomes %20, and '+', '/', '=' and '&' are written
  // as escapes. The expected string shows the fields in the order they were inserted.
  auto items = base::Dictionary::create({{"b", "2"}, {"a", "x y+/="}, {"k&=", "v"}});
  EXPECT_EQ(QQApiURLEncoder::urlWithScheme(std::string("mqqapi"), std::string("share"),
                                           std::string("/to_fri"), items),
            "mqqapi://share/to_fri?b=2&a=x%20y%2B%2F%3D&k%26%3D=v");
  EXPECT_FALSE(QQApiURLDecoder::decoderWithUrl(std::nullopt));
  // "&&" gives an empty item and "b" has no '=', so neither is read; the second "a" is ignored,
  // which leaves two items, a and c.
  auto d = QQApiURLDecoder::decoderWithUrl(std::string("QQ1://Host/p/q?a=1=2&&b&a=3&c=+"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->scheme, "QQ1");
  EXPECT_EQ(d->host, "Host");
  EXPECT_EQ(d->path, "/p/q");
  EXPECT_EQ(d->queryItem->count(), 2u);
  EXPECT_EQ(d->item("a"), "1=2");  // the first field of a name is the one read
  EXPECT_EQ(d->item("c"), "+");    // "+" stays itself
  // A URL with no path still gives its query, and the value keeps its second '='.
  EXPECT_EQ(QQApiURLDecoder::decoderWithUrl(std::string("QQ1://h?a=1=2"))->item("a"), "1=2");
}

}  // namespace
