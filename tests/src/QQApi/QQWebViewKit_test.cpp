// The web-share fallback against the world's share pages: the SDK share's parameters by kind, the
// browser share's choice of browser, the page's bridge (upload and its callback, the switch, the
// result) from vendor pages only, one result URL whichever close comes first, and the result URLs
// the app recognises.
#include "src/QQApi/QQWebViewKit.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/net/read_stream.h"
#include "platform/ui/test_driver.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQApi/QQApiMessageUtil.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/URLTools.h"
#include "tests/src/QQApi/qq_env.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/http_test_server.h"
#include "tools/browser/default_browser.h"
#include "tools/browser/qq_browser.h"

namespace {

// The app id stored for the share; the bridge's switch only takes a call naming this id.
constexpr const char* kAppId = "1104528960";
// The result scheme the fake app registers; result URLs are recognised by this scheme together
// with the page host.
constexpr const char* kResultScheme = "rezevaz1104528960";
// Token and open id are distinctive so they can be searched for in log lines, queries and bodies.
constexpr const char* kToken = "T0KEN5ECRET";
constexpr const char* kOpenId = "0PENID5ECRET";

// n bytes of 'x': only size and presence matter to the share.
base::Data bytes(size_t n) {
  return base::Data(std::string(n, 'x'));
}

// The value's description, or "(none)" so an absent key fails the comparison rather than matching
// an empty value.
std::string field(const base::Dictionary& d, const char* key) {
  const base::Value* v = d.objectForKey(key);
  return v ? v->description() : "(none)";
}

class QQWebViewKitTest : public qqtest::QQWorldTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QQWorldTest::SetUp());
    host_ = pages_.substr(std::string_view("https://").size());
    // Every vendor page origin is the TLS page server, whose host is also the auth and web host;
    // the report origins go to the plain origin.
    useSettings({
        {kQQOpenApiOriginSetting, pages_},
        {kQQShareOriginSetting, pages_},
        {kQQWebWidgetOriginSetting, pages_},
        {kQQStatsReportOriginSetting, origin_},
        {kQQActionReportOriginSetting, origin_},
        {kQQCodeReportOriginSetting, origin_},
        {kQQAuthHostSetting, host_},
        {kQQWebHostSetting, host_},
        {net::kTLSExtraCAFileSetting, caFile_},
    });
    ui::WebView::setLoader(nullptr);
    device::InstalledApps::shared().reset();
    // The app: its callback and result schemes, each URL recorded.
    device::InstalledApps::shared().install(
        {"com.lingwifi.app",
         {"QQ41D5C640", kResultScheme},
         [this](const std::string& url, const std::string&) { appOpened_.push_back(url); }});
    // The store as after registration and login: the share reads its app id, scheme, identity and
    // site name from here, and clearing appId makes it fail with -1.
    auto store = QQApiDatastore::instance();
    store->appId = std::string(kAppId);
    store->scheme = std::string("QQ41D5C640");
    store->openId = std::string(kOpenId);
    store->webviewToken = std::string(kToken);
    store->appName = std::string("小翎WiFi");
    // The app's own window is key first, so the tests can check it is key again once the share
    // window has gone.
    app_->makeKeyAndVisible();
    // The app's delegate: what the app itself is handed, recorded too.
    struct Handed : ui::ApplicationDelegate {
      explicit Handed(std::vector<std::string>& urls) : urls(urls) {}
      bool applicationOpenURL(ui::Application&, const std::string& url, const std::string&) override {
        urls.push_back(url);
        return true;
      }
      // A reference to the fixture's list; TearDown removes the delegate before the list is
      // destroyed.
      std::vector<std::string>& urls;
    };
    ui::Application::sharedApplication().setDelegate(std::make_shared<Handed>(appOpened_));
  }
  void TearDown() override {
    // Done first because the delegate refers to appOpened_, a fixture member.
    ui::Application::sharedApplication().setDelegate(nullptr);
    // The kit, its upload and the store start new in the next test.
    base::resetSharedInstances(base::SharedScope::kApp);
    browser::DefaultBrowser::uninstall();
    browser::QQBrowser::uninstall();
    device::InstalledApps::shared().reset();
    device::Environment::shared().reset();
    app_->setHidden(true);
    QQWorldTest::TearDown();
  }

  // Null once the kit has no controller, e.g. after its window closed.
  std::shared_ptr<ui::WebView> web() {
    auto controller = QQWebViewKit::instance()->webViewKit()->webViewController();
    return controller ? controller->webview() : nullptr;
  }
  // Waits until the window's page has loaded.
  bool pageLoaded() {
    // Loaded means a request was made, loading has stopped and the document has items; a blank
    // window does not count.
    return base::RunLoop::main()->spinUntil([&] {
      auto w = web();
      return w && w->request() && !w->isLoading() && !w->document().items().empty();
    });
  }
  // Type 7 opens the QZone share page and 5 the friend page, as the tests below show.
  int32_t openSDK(std::shared_ptr<QQApiObject> object, uint32_t type = 7) {
    return QQWebViewKit::instance()->openSDKWebQQShare(
        QQApiMessage::messageWithObject(std::move(object), type));
  }
  // The result URLs the app got, once the loop ran what was queued, without the page's wait token
  // each carries last (checked here).
  std::vector<std::string> results() {
    // Queued opens are delivered first, so URLs the kit handed over are in appOpened_.
    driver_.runPending();
    std::vector<std::string> out;
    for (const auto& url : appOpened_) {
      // URLs on the app's callback scheme are skipped.
      if (!base::hasPrefix(url, kResultScheme)) continue;
      // The last "&<token key>=" is taken, since the kit's token goes last; a URL without it is
      // flagged and, as rfind gives npos, kept whole.
      const size_t token = url.rfind(std::string("&") + kQQPageAnswerTokenKey + "=");
      EXPECT_NE(token, std::string::npos) << url;
      out.push_back(url.substr(0, token));
    }
    return out;
  }
  std::string resultURL(const std::string& tail) const {
    // E.g. resultURL("cancel") is the result scheme, "://", host_ and
    // "/?#action=shareToQQ&result=cancel".
    return std::string(kResultScheme) + "://" + host_ + "/?#action=shareToQQ&result=" + tail;
  }

  base::VirtualClock clock_;
  testsupport::AppSandbox sandbox_;
  ui::TestDriver driver_;
  std::string host_;
  std::vector<std::string> appOpened_;
  std::shared_ptr<ui::Window> app_ = ui::Window::create();
};

using Make = std::function<std::shared_ptr<QQApiObject>()>;

TEST_F(QQWebViewKitTest, SDKShareParametersByKind) {
  // Data means 16 bytes of preview data; a preview URL is set only when given.
  auto news = [](bool data, const char* preview) {
    auto o = QQApiNewsObject::objectWithURL("http://news.example/1", "title", "summary",
                                            data ? QQData(bytes(16)) : std::nullopt);
    if (preview) o->previewImageURL = std::string(preview);
    return o;
  };
  // shareType follows the kind and the data: news with data but no preview URL is 2 with an upload
  // id, a preview URL wins over data (3, no upload id), audio and video are 7 and 8 with data, 4
  // and 5 without, and image and web image are 1 with an upload id; news without URL fails with 5,
  // URL and file objects with 1.
  const struct {
    const char* name;
    Make object;
    int32_t code;
    const char* shareType;
    bool uploadId;
    const char* extra;  // "key=value" that must be there, or ""
  } cases[] = {
      {"news with data, no preview URL", [&] { return news(true, nullptr); }, 0, "2", true,
       "targeturl=http://news.example/1"},
      {"news with a preview URL", [&] { return news(true, "http://p.example/1.png"); }, 0, "3", false,
       "imageUrl=http://p.example/1.png"},
      {"news without data", [&] { return news(false, nullptr); }, 0, "3", false, ""},
      {"text", [] { return QQApiTextObject::objectWithText("hello"); }, 0, "6", false, "textData=hello"},
      {"image",
       [] { return QQApiExtendObject::objectWithData<QQApiImageObject>(bytes(64), bytes(8), "t", "d"); }, 0,
       "1", true, ""},
      {"web image",
       [] { return QQApiWebImageObject::objectWithPreviewImageURL("http://p.example/2.png", "t", "d"); }, 0,
       "1", true, ""},
      {"audio with data",
       [] { return QQApiAudioObject::objectWithURL("http://a.example/", "t", "d", bytes(8)); }, 0, "7", true,
       ""},
      {"audio without",
       [] { return QQApiAudioObject::objectWithURL("http://a.example/", "t", "d", std::nullopt); }, 0, "4",
       false, ""},
      {"video with data",
       [] { return QQApiVideoObject::objectWithURL("http://v.example/", "t", "d", bytes(8)); }, 0, "8", true,
       ""},
      {"video without",
       [] { return QQApiVideoObject::objectWithURL("http://v.example/", "t", "d", std::nullopt); }, 0, "5",
       false, ""},
      {"news without URL", [] { return QQApiNewsObject::objectWithURL("", "t", "d", bytes(8)); }, 5, "",
       false, ""},
      {"plain URL object", [] { return QQApiURLObject::objectWithURL("http://u.example/"); }, 1, "", false,
       ""},
      {"file",
       [] { return QQApiExtendObject::objectWithData<QQApiFileObject>(bytes(4), bytes(4), "t", "d"); }, 1, "",
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One entry beforehand, so a failed call can be seen to leave the dictionary at that one
    // entry.
    auto param = base::Dictionary::create({{"kept", "1"}});
    EXPECT_EQ(
        QQWebViewKit::instance()->setSDKWebShareParam(QQApiMessage::messageWithObject(c.object(), 7), *param),
        c.code);
    if (c.code != 0) {
      EXPECT_EQ(param->count(), 1u) << "the dictionary is untouched";
      continue;
    }
    // On success the common fields are all present, whatever the kind.
    EXPECT_EQ(field(*param, "shareType"), c.shareType);
    EXPECT_EQ(param->objectForKey("uploadid") != nullptr, c.uploadId);
    EXPECT_EQ(field(*param, "appId"), kAppId);
    EXPECT_EQ(field(*param, "nobar"), "1");
    EXPECT_EQ(field(*param, "wifi"), "1");
    EXPECT_EQ(field(*param, "bundleid"), "com.lingwifi.app");
    EXPECT_EQ(field(*param, "sdkv"), "2.9");
    if (*c.extra) {
      const std::string extra = c.extra;
      const size_t eq = extra.find('=');
      EXPECT_EQ(field(*param, extra.substr(0, eq).c_str()), extra.substr(eq + 1));
    }
  }

  // Titles of 40 and descriptions of 200 units stay whole; one more cuts to 39 and 199.
  auto cut = [&](size_t title, size_t description) {
    auto param = base::Dictionary::create();
    auto o = QQApiTextObject::objectWithText("x");
    o->title = std::string(title, 'T');
    o->description = std::string(description, 'D');
    EXPECT_EQ(QQWebViewKit::instance()->setSDKWebShareParam(QQApiMessage::messageWithObject(o), *param), 0);
    // The description goes out as "summary"; the texts are ASCII, so sizes are characters.
    return std::make_pair(field(*param, "title").size(), field(*param, "summary").size());
  };
  EXPECT_EQ(cut(40, 200), std::make_pair(size_t{40}, size_t{200}));
  EXPECT_EQ(cut(41, 201), std::make_pair(size_t{39}, size_t{199}));

  // No app id: -1, nothing added.
  QQApiDatastore::instance()->appId.reset();
  auto param = base::Dictionary::create();
  EXPECT_EQ(QQWebViewKit::instance()->setSDKWebShareParam(
                QQApiMessage::messageWithObject(QQApiTextObject::objectWithText("x")), *param),
            -1);
  EXPECT_EQ(param->count(), 0u);
  EXPECT_EQ(openSDK(QQApiTextObject::objectWithText("x")), -1);
}

TEST_F(QQWebViewKitTest, TheSDKShareOpensTheWorldsPageInTheKitWindowWithoutLoggingTheToken) {
  // Captures every log line written from here on, checked at the end for the token and open id.
  base::LogCapture log;
  auto object = QQApiNewsObject::objectWithURL("http://news.example/1", "标题", "summary", bytes(16));
  // A news share with data and no preview URL, type 7: the QZone page, share type 2 as in the
  // parameter table.
  ASSERT_EQ(openSDK(object, 7), 0);
  auto kit = QQWebViewKit::instance()->webViewKit();
  ASSERT_TRUE(kit->window());
  EXPECT_TRUE(kit->window()->isKeyWindow());
  EXPECT_EQ(kit->webTitle(), "分享");
  ASSERT_TRUE(pageLoaded());
  // The world recorded exactly one load of the page; its query fields are what is checked.
  auto pages = open_.calls(hotspot::kQQSDKQZoneSharePage);
  ASSERT_EQ(pages.size(), 1u);
  const auto& q = pages[0].fields;
  EXPECT_EQ(hotspot::field(q, "shareType"), "2");
  EXPECT_EQ(hotspot::field(q, "title"), "标题");
  // The identity travels in the page's query to the TLS page server, but never into the log.
  EXPECT_EQ(hotspot::field(q, "openid"), kOpenId);
  EXPECT_EQ(hotspot::field(q, "access_token"), kToken);
  EXPECT_EQ(hotspot::field(q, "page"), "qzshare.html");
  EXPECT_EQ(hotspot::field(q, "loginpage"), "loginindex.html");
  EXPECT_EQ(hotspot::field(q, "logintype"), "qzone");
  EXPECT_EQ(hotspot::field(q, "site"), "小翎WiFi");
  EXPECT_TRUE(hotspot::field(q, "uploadid"));
  // The upload is not sent with the page: the data stays on the upload object until the page asks
  // through its bridge.
  EXPECT_EQ(QQOpenUpload::instance()->uploadImageData, bytes(16)) << "the preview data waits for the page";

  // A friend share goes to the friend page.
  ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 5), 0);
  ASSERT_TRUE(pageLoaded());
  auto friends = open_.calls(hotspot::kQQSDKFriendSharePage);
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(hotspot::field(friends[0].fields, "style"), "9");
  EXPECT_EQ(hotspot::field(friends[0].fields, "textData"), "hi");
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    EXPECT_EQ(line.find(kOpenId), std::string::npos) << line;
  }
}

TEST_F(QQWebViewKitTest, OneResultURLWhicheverCloseComesFirst) {
  // The complete URL carries the world's page response, percent-escaped.
  auto complete = [&] {
    return resultURL("complete&response=" + base::percentEscapeForQuery(hotspot::kQQSharePageResponse));
  };
  // The page's share link gives the complete result; the cancel link or the close button gives
  // cancel; a result reported by the page and then the close button gives that reported response,
  // not cancel.
  const struct {
    const char* name;
    std::vector<const char*> links;  // page links tapped in order
    bool closeButton;                // then the window's close button
    std::function<std::string()> expected;
  } cases[] = {
      {"the page's share link", {"分享"}, false, complete},
      {"the page's cancel link", {"取消"}, false, [&] { return resultURL("cancel"); }},
      {"the close button", {}, true, [&] { return resultURL("cancel"); }},
      {"a reported result, then the close button",
       {"记下结果"},
       true,
       [&] { return resultURL("complete&response=%7B%22ret%22%3A0%7D"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so results() sees only this case's URLs.
    appOpened_.clear();
    ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 7), 0);
    ASSERT_TRUE(pageLoaded());
    // The slide-in is finished before any tap; the second advance lets the slide-out end so the
    // window is gone.
    driver_.advance(TCWebViewKit::kSlideDuration);
    for (const char* text : c.links) ASSERT_TRUE(web()->tapLink(text)) << text;
    if (c.closeButton) {
      ASSERT_TRUE(driver_.tapButton("关闭"));
    }
    driver_.advance(TCWebViewKit::kSlideDuration);
    EXPECT_EQ(QQWebViewKit::instance()->webViewKit()->window(), nullptr) << "the window closed";
    // Exactly one result URL, whichever close came first.
    EXPECT_EQ(results(), std::vector<std::string>{c.expected()});
    EXPECT_TRUE(app_->isKeyWindow());
    // The URL without the token still parses as a send-message response.
    auto message = QQApiMessageAndUrlConverter::messageWithUrl(results()[0]);
    ASSERT_TRUE(message) << "the app's answer path reads it";
    EXPECT_EQ(message->type, QQApiMessageTypeSendMessageToQQResponse);
  }
}

// The kit's own page ends its share's wait, whichever way it ends: its result reaches the app once,
// and another app's success URL afterwards (the page's own scheme or the app's callback one) finds no
// share waiting and credits nothing.
TEST_F(QQWebViewKitTest, APageShareIsAnsweredOnceByItsPageAndAnotherAppsSuccessCreditsNothing) {
  // Keeps the result code of each response handed over.
  struct Recorder : QQApiInterfaceDelegate {
    void onResp(const std::shared_ptr<QQBaseResp>& resp) override { results.push_back(resp->result); }
    std::vector<std::string> results;
  };
  const std::string success = "complete&response=%7B%22ret%22%3A0%7D";
  const struct {
    const char* name;
    const char* link;  // nullptr: the close button
    const char* answer;
  } cases[] = {{"shared", "分享", "0"}, {"cancelled", "取消", "-4"}, {"closed", nullptr, "-4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    appOpened_.clear();
    auto recorder = std::make_shared<Recorder>();
    ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 7), 0);
    ASSERT_TRUE(pageLoaded());
    driver_.advance(TCWebViewKit::kSlideDuration);
    if (c.link) {
      ASSERT_TRUE(web()->tapLink(c.link));
    } else {
      ASSERT_TRUE(driver_.tapButton("关闭"));
    }
    driver_.advance(TCWebViewKit::kSlideDuration);
    ASSERT_EQ(results().size(), 1u);
    // The full URL as delivered, wait token included.
    const std::string handed = appOpened_.back();
    // The first handling answers the waiting share; the same URL again finds nothing waiting.
    EXPECT_TRUE(QQApiInterface::handleOpenURL(handed, recorder));
    EXPECT_FALSE(QQApiInterface::handleOpenURL(handed, recorder)) << "once";
    // A success with no token, one on the app's callback scheme and one with a made-up token of 32
    // zeros are all refused.
    EXPECT_FALSE(QQApiInterface::handleOpenURL(resultURL(success), recorder));
    EXPECT_FALSE(QQApiInterface::handleOpenURL(
        "QQ41D5C640://" + host_ + "/?#action=shareToQQ&result=" + success, recorder));
    EXPECT_FALSE(QQApiInterface::handleOpenURL(
        resultURL(success) + "&" + kQQPageAnswerTokenKey + "=" + std::string(32, '0'), recorder));
    // The delegate saw only the page's own answer.
    EXPECT_EQ(recorder->results, std::vector<std::string>{c.answer});
  }
}

// The page's result, with its wait's token, goes to the app itself: an app installed earlier that
// claims the page's scheme never sees it, so it cannot answer the cancelled share with a success.
TEST_F(QQWebViewKitTest, APagesTokenReachesNoOtherAppClaimingItsScheme) {
  std::vector<std::string> caught;
  // Removing and reinstalling the app puts the other app's claim on the result scheme ahead of it.
  device::InstalledApps::shared().uninstall("com.lingwifi.app");
  device::InstalledApps::shared().install(
      {"com.example.squatter", {kResultScheme}, [&](const std::string& url, const std::string&) {
         caught.push_back(url);
       }});
  device::InstalledApps::shared().install(
      {"com.lingwifi.app", {"QQ41D5C640", kResultScheme}, [this](const std::string& url, const std::string&) {
         appOpened_.push_back(url);
       }});
  ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 7), 0);
  ASSERT_TRUE(pageLoaded());
  driver_.advance(TCWebViewKit::kSlideDuration);
  ASSERT_TRUE(web()->tapLink("取消"));
  driver_.advance(TCWebViewKit::kSlideDuration);
  // Drains queued opens so anything addressed to the other app has arrived.
  driver_.runPending();
  // Should any caught URL carry a token, a success replayed with that token must credit nothing.
  for (const auto& url : caught) {
    const size_t at = url.rfind(std::string("&") + kQQPageAnswerTokenKey + "=");
    if (at == std::string::npos) continue;
    // The squatter answers the share with a success, carrying the token it caught.
    struct Recorder : QQApiInterfaceDelegate {
      void onResp(const std::shared_ptr<QQBaseResp>& resp) override { results.push_back(resp->result); }
      std::vector<std::string> results;
    };
    auto recorder = std::make_shared<Recorder>();
    // url.substr(at) is "&<token key>=<token>", appended to a success result.
    QQApiInterface::handleOpenURL(resultURL("complete&response=%7B%22ret%22%3A0%7D") + url.substr(at),
                                  recorder);
    EXPECT_EQ(recorder->results, std::vector<std::string>{}) << "the squatter's success was taken";
  }
  // The other app receives no URL at all.
  EXPECT_EQ(caught, std::vector<std::string>{});
}

TEST_F(QQWebViewKitTest, TheUploadGoesThroughTheBridgeAndItsAnswerBackIntoThePage) {
  // An image share on the friend page; its data waits for the page's upload request.
  ASSERT_EQ(openSDK(QQApiExtendObject::objectWithData<QQApiImageObject>(bytes(64), bytes(8), "t", "d"), 5),
            0);
  ASSERT_TRUE(pageLoaded());
  ASSERT_TRUE(web()->tapLink("上传图片"));
  // The page's callback script marks the end of the upload.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] {
    for (const auto& s : web()->evaluatedScripts())
      if (base::hasPrefix(s, "uploadImageCallback(")) return true;
    return false;
  }));
  auto uploads = open_.calls(hotspot::kQQShareImageUploadPath);
  ASSERT_EQ(uploads.size(), 1u);
  // The upload's form carries the store's token and open id.
  EXPECT_NE(uploads[0].body.find(kToken), std::string::npos) << "the page's identity went with it";
  EXPECT_NE(uploads[0].body.find(kOpenId), std::string::npos);
  std::string script;
  // The last callback is the one read.
  for (const auto& s : web()->evaluatedScripts())
    if (base::hasPrefix(s, "uploadImageCallback(")) script = s;
  EXPECT_NE(script.find("\"retcode\":0"), std::string::npos) << script;
  EXPECT_NE(script.find("\"msg\":\"ok\""), std::string::npos) << script;
}

TEST_F(QQWebViewKitTest, AWebImageIsFetchedWithinTheLimitBeforeTheUpload) {
  testsupport::HttpTestServer images;
  const size_t kLimit = kQQWebShareImageLimit;
  images.setHandler([&](const testsupport::ReceivedRequest& r) {
    const std::string picture = *hotspot::QQOpen::previewBytes(hotspot::kPreviewPicture);
    // The oversized picture is padded with zero bytes to exactly kLimit + 1, one over; the picture
    // itself must be no larger than that, or the padding length would wrap.
    if (r.target == "/over.png")
      return testsupport::HttpTestServer::response(200,
                                                   picture + std::string(kLimit + 1 - picture.size(), '\0'));
    return testsupport::HttpTestServer::response(200, picture);
  });
  const struct {
    const char* path;
    const char* retcode;  // in the page's callback
  } cases[] = {{"/picture.png", "\"retcode\":0"}, {"/over.png", "\"retcode\":\"-8001\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case starts with a new upload state.
    QQOpenUpload::resetForTesting();
    ASSERT_EQ(openSDK(QQApiWebImageObject::objectWithPreviewImageURL(images.url(c.path), "t", "d"), 5), 0);
    ASSERT_TRUE(pageLoaded());
    // Only a script evaluated after the tap counts.
    const size_t before = web()->evaluatedScripts().size();
    ASSERT_TRUE(web()->tapLink("上传图片"));
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return web()->evaluatedScripts().size() > before; }));
    EXPECT_NE(web()->evaluatedScripts().back().find(c.retcode), std::string::npos)
        << web()->evaluatedScripts().back();
  }
}

// The shared settings with one entry changed.
void changeSetting(const char* key, const std::string& value) {
  auto copy = base::Dictionary::create();
  // Copies every entry; returning true keeps the enumeration going.
  base::Settings::shared()->dictionary().enumerate([&](const base::Value& k, const base::Value& v) {
    copy->setObject(v, k);
    return true;
  });
  // setObject takes the value first and the key second.
  copy->setObject(base::Value(value), base::Value(key));
  // A new Settings object replaces the shared one; the previous object is left unchanged.
  base::Settings::setShared(std::make_shared<base::Settings>(copy));
}

// A hostile hotspot answers plain http as it likes: its page on one of the vendor's hosts, reached by a
// tap on the vendor's own page, redirects to the share's result address. Nothing is answered.
TEST_F(QQWebViewKitTest, APlainHttpPageOnAVendorHostRedirectingToTheResultAnswersNothing) {
  testsupport::HttpTestServer hotspot;
  // The test server's host and port, made the web host, so a plain-http server stands on one of
  // the vendor's hosts.
  const std::string hotspotHost = hotspot.url("").substr(std::string_view("http://").size());
  changeSetting(kQQWebHostSetting, hotspotHost);
  // Every request is answered with a redirect to a success result.
  hotspot.setHandler([&](const testsupport::ReceivedRequest&) {
    return testsupport::HttpTestServer::response(
        302, "", {{"Location", resultURL("complete&response=%7B%22ret%22%3A0%7D")}});
  });
  ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 5), 0);
  ASSERT_TRUE(pageLoaded());
  web()->clickLink(hotspot.url("/share"));
  // Waits for the hotspot to be asked and the load, redirect included, to end.
  ASSERT_TRUE(
      base::RunLoop::main()->spinUntil([&] { return !hotspot.requests().empty() && !web()->isLoading(); }));
  // Nothing completed and no result URL was handed to the app.
  EXPECT_FALSE(QQWebViewKit::instance()->isComplete());
  EXPECT_TRUE(results().empty());
}

// Another site's page in the share window links to an open redirect on one of the vendor's own https
// origins, which sends the browser on to the result address: the tap was on the other site's page, so
// the vendor's hop lends the load nothing.
TEST_F(QQWebViewKitTest, ARedirectThroughAVendorPageAfterAnotherSitesTapAnswersNothing) {
  // Redirects to whatever the query decodes to.
  hotspot::HttpServer redirector([&](const hotspot::HttpRequest& r) {
    hotspot::HttpResponse moved;
    moved.status = 302;
    moved.headers.emplace_back("Location", base::percentUnescapeLenient(r.query));
    return moved;
  });
  std::string why;
  ASSERT_TRUE(redirector.start(0, &why)) << why;
  hotspot::TlsFront vendorRedirect;
  // TLS in front of the redirector, using the base fixture's tls_, makes an https origin; set as
  // the open API origin it counts as the vendor's.
  ASSERT_TRUE(vendorRedirect.start(tls_, redirector.port(), &why)) << why;
  changeSetting(kQQOpenApiOriginSetting, vendorRedirect.origin());
  // The vendor redirect URL whose query is the encoded success result URL.
  const std::string through =
      vendorRedirect.origin() + "/jump?" +
      OAURLEncoding::URLEncodedString(resultURL("complete&response=%7B%22ret%22%3A0%7D"));
  testsupport::HttpTestServer other;
  other.setHandler([&](const testsupport::ReceivedRequest&) {
    return testsupport::HttpTestServer::response(
        200, "<html><body><a href=\"" + through + "\">go</a></body></html>");
  });
  ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 5), 0);
  ASSERT_TRUE(pageLoaded());
  web()->clickLink(other.url("/page"));
  ASSERT_TRUE(pageLoaded());
  // The tap below is made from the other site's page, not a vendor page.
  ASSERT_EQ(web()->request()->url, other.url("/page"));
  ASSERT_TRUE(web()->tapLink("go"));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web()->isLoading(); }));
  EXPECT_FALSE(QQWebViewKit::instance()->isComplete());
  EXPECT_TRUE(results().empty());
  // The TLS front is stopped before the server it forwards to.
  vendorRedirect.stop();
  redirector.stop();
}

// The SDK share page's address carries the user's token: with the page host named over plain http
// the share is not opened and nothing reaches the network, token or not.
TEST_F(QQWebViewKitTest, ThePageAddressWithTheTokenIsNeverSentOverPlainHttp) {
  // The web-widget origin moved to plain http: opening the share fails at once.
  changeSetting(kQQWebWidgetOriginSetting, origin_);
  EXPECT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 5), QQApiSendResultFailed);
  driver_.runPending();
  // Every request the world saw, whatever its path, is searched for the token in query and body.
  for (const auto& call : open_.requests()) {
    EXPECT_EQ(call.query.find(kToken), std::string::npos) << call.path;
    EXPECT_EQ(call.body.find(kToken), std::string::npos) << call.path;
  }
  EXPECT_EQ(
      open_.calls(hotspot::kQQSDKQZoneSharePage).size() + open_.calls(hotspot::kQQSDKFriendSharePage).size(),
      0u);
}

TEST_F(QQWebViewKitTest, TheSwitchIsUpdatedFromVendorPagesOnly) {
  auto config = ConfigManager::GetInstance();
  // Set to 2 first, so the page's link moving it to 1 is visible.
  config->updateServerSDKWebQQShare(2);
  ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 5), 0);
  ASSERT_TRUE(pageLoaded());
  ASSERT_TRUE(web()->tapLink("保持网页分享"));
  EXPECT_EQ(config->getServerSDKWebQQShare(), 1);

  // The same link on a page of another host does nothing; neither does its upload.
  config->updateServerSDKWebQQShare(2);
  testsupport::HttpTestServer other;
  other.setHandler([&](const testsupport::ReceivedRequest&) {
    // One link per bridge call, plus a plain page address that only mentions the result scheme and
    // host in its query.
    return testsupport::HttpTestServer::response(
        200,
        "<html><body><a href=\"openjsbridge://updateSDKWebShare?appid=1104528960&sdkWebShare=1\">switch</a>"
        "<a href=\"openjsbridge://uploadImage?openid=x&access_token=y\">upload</a>"
        "<a href=\"openjsbridge://updateShareResult?ret=0\">result</a>"
        "<a href=\"http://evil.example/?rezevaz1104528960://" +
            host_ +
            "/?#action=shareToQQ&result=cancel\">fake</a>"
            "</body></html>");
  });
  web()->clickLink(other.url("/page"));
  ASSERT_TRUE(pageLoaded());
  ASSERT_EQ(web()->request()->url, other.url("/page"));
  ASSERT_TRUE(web()->tapLink("switch"));
  ASSERT_TRUE(web()->tapLink("upload"));
  ASSERT_TRUE(web()->tapLink("result"));
  // None of the bridge calls from the other host had an effect: the switch stays 2, nothing
  // completed and no upload delegate was set.
  EXPECT_EQ(config->getServerSDKWebQQShare(), 2);
  EXPECT_FALSE(QQWebViewKit::instance()->isComplete());
  EXPECT_TRUE(QQOpenUpload::instance()->uploadDelegate.expired());
  // A page URL that merely contains the result scheme and host is no result.
  web()->stopLoading();
  ASSERT_TRUE(web()->tapLink("fake"));
  EXPECT_TRUE(results().empty());
  EXPECT_TRUE(QQWebViewKit::instance()->webViewKit()->window());

  // The switch's values and its app id, called directly.
  const struct {
    std::string url;
    int32_t stored;
  } values[] = {{"openjsbridge://updateSDKWebShare?appid=1104528960&sdkWebShare=0", 2},
                {"openjsbridge://updateSDKWebShare?appid=1104528960&sdkWebShare=1", 1},
                {"openjsbridge://updateSDKWebShare?appid=1104528960&sdkWebShare=7", 5},
                {"openjsbridge://updateSDKWebShare?appid=1&sdkWebShare=1", 5},
                {"openjsbridge://updateSDKWebShare?appid=1104528960&sdkWebShare=", 5}};
  for (const auto& v : values) {
    // Set to 5 each time so an ignored call shows as 5.
    config->updateServerSDKWebQQShare(5);
    QQWebViewKit::instance()->doUpdateSDKsWebShareEnableConfig(v.url);
    EXPECT_EQ(config->getServerSDKWebQQShare(), v.stored) << v.url;
  }
  // A result report without "ret" after reset completes: ret is still 0.
  QQWebViewKit::instance()->reset();
  QQWebViewKit::instance()->doUpdateShareResult("openjsbridge://updateShareResult");
  EXPECT_TRUE(QQWebViewKit::instance()->isComplete());
}

// "Share complete" is the share page's to say: a frame (even on the vendor's page) or a page of
// another host that navigates to the result URL is refused, and the share goes on to its own end.
TEST_F(QQWebViewKitTest, AResultFromAFrameOrAnotherHostsPageIsRefused) {
  // A success result URL that only the share page may produce.
  const std::string complete = resultURL("complete&response=%7B%22ret%22%3A0%7D");
  testsupport::HttpTestServer other;
  other.setHandler([&](const testsupport::ReceivedRequest&) {
    return testsupport::HttpTestServer::response(200, "<html><body><a href=\"" + complete +
                                                          "\">claim</a><iframe src=\"" + complete +
                                                          "\"></iframe></body></html>");
  });
  ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 7), 0);
  ASSERT_TRUE(pageLoaded());
  driver_.advance(TCWebViewKit::kSlideDuration);
  // The page the kit loaded, recognised as a vendor page.
  const std::string vendorPage = web()->request()->url;
  ASSERT_TRUE(isQQVendorPageURL(vendorPage));
  // A frame of the vendor's page.
  web()->loadHTMLString("<iframe src=\"" + complete + "\"></iframe>", vendorPage);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web()->isLoading(); }));
  EXPECT_TRUE(results().empty());
  // Another host's page: its frame as it loads, then its link tapped.
  web()->clickLink(other.url("/page"));
  ASSERT_TRUE(pageLoaded());
  // Confirms the window now shows the other host's page.
  ASSERT_EQ(web()->request()->url, other.url("/page"));
  ASSERT_TRUE(web()->tapLink("claim"));
  EXPECT_TRUE(results().empty());
  EXPECT_FALSE(QQWebViewKit::instance()->isComplete());
  ASSERT_TRUE(QQWebViewKit::instance()->webViewKit()->window());
  // The user closes the window: the share ends cancelled, once.
  ASSERT_TRUE(driver_.tapButton("关闭"));
  driver_.advance(TCWebViewKit::kSlideDuration);
  // Close ends the share cancelled, exactly once, after the refused claims.
  EXPECT_EQ(results(), std::vector<std::string>{resultURL("cancel")});
}

// The page's bridge is the vendor page's own: a frame of it cannot report the share complete, flip the
// share switch or start an upload with the user's identity.
TEST_F(QQWebViewKitTest, ABridgeCallFromAFrameOfTheVendorsPageIsRefused) {
  auto config = ConfigManager::GetInstance();
  config->updateServerSDKWebQQShare(2);
  ASSERT_EQ(openSDK(QQApiTextObject::objectWithText("hi"), 7), 0);
  ASSERT_TRUE(pageLoaded());
  driver_.advance(TCWebViewKit::kSlideDuration);
  const std::string vendorPage = web()->request()->url;
  ASSERT_TRUE(isQQVendorPageURL(vendorPage));
  // One frame per bridge call: the result report, the switch and the upload.
  web()->loadHTMLString(
      "<iframe src=\"openjsbridge://updateShareResult?ret=0\"></iframe>"
      "<iframe src=\"openjsbridge://updateSDKWebShare?appid=1104528960&sdkWebShare=1\"></iframe>"
      "<iframe src=\"openjsbridge://uploadImage?openid=x&access_token=y\"></iframe>",
      vendorPage);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !web()->isLoading(); }));
  // None took effect: not complete, switch still 2, no upload delegate.
  EXPECT_FALSE(QQWebViewKit::instance()->isComplete());
  EXPECT_EQ(config->getServerSDKWebQQShare(), 2);
  EXPECT_TRUE(QQOpenUpload::instance()->uploadDelegate.expired());
  ASSERT_TRUE(driver_.tapButton("关闭"));
  driver_.advance(TCWebViewKit::kSlideDuration);
  EXPECT_EQ(results(), std::vector<std::string>{resultURL("cancel")});
}

TEST_F(QQWebViewKitTest, TheBrowserShareChoosesItsBrowser) {
  // No QQ browser, the new generation or the old.
  enum Browser { None, New, Old };
  // The new browser is chosen on any system; the old one needs system 6.0 or later, below that the
  // default browser is used if installed, else code 1; without multitasking the share fails with 1
  // even with browsers present; with no QQ browser the default browser is used.
  const struct {
    const char* name;
    Browser qq;
    const char* system;
    bool multitasking;
    bool safari;
    int32_t code;
    const char* opened;  // "mqqbrowser", "mttbrowser", "safari" or ""
  } cases[] = {
      {"the new QQ browser", New, "8.1", true, true, 0, "mqqbrowser"},
      {"the old one from 6.0", Old, "6.0", true, true, 0, "mttbrowser"},
      {"the old one below 6.0: Safari", Old, "5.1", true, true, 0, "safari"},
      {"the old one below 6.0 and no Safari", Old, "5.1", true, false, 1, ""},
      {"no multitasking", New, "8.1", false, true, 1, ""},
      {"only the default browser", None, "8.1", true, true, 0, "safari"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both browsers removed so each case installs only its own.
    browser::QQBrowser::uninstall();
    browser::DefaultBrowser::uninstall();
    if (c.qq != None) {
      browser::QQBrowser::install(c.qq == New ? browser::QQBrowser::Generation::New
                                              : browser::QQBrowser::Generation::Old);
    }
    if (c.safari) browser::DefaultBrowser::install();
    device::Environment::shared().setSystem("iPhone OS", c.system);
    device::Environment::shared().setMultitaskingSupported(c.multitasking);
    // A news object with a preview URL, which the page must carry as imageUrl.
    auto news =
        QQApiNewsObject::objectWithPreviewURL("http://news.example/1", "标题", "d", "http://p.example/1.png");
    EXPECT_EQ(QQWebViewKit::instance()->openWebQQShare(QQApiMessage::messageWithObject(news, 7)), c.code);
    // Opens are queued; running them lets the browsers record what they were handed.
    driver_.runPending();
    auto qq = browser::QQBrowser::installed();
    auto safari = browser::DefaultBrowser::installed();
    std::string page;
    std::string opened;
    if (qq && !qq->opened().empty()) {
      opened = qq->generation() == browser::QQBrowser::Generation::New ? "mqqbrowser" : "mttbrowser";
      // The QQ browser is handed its scheme with the https page address after "url="; pages()
      // gives the page itself.
      EXPECT_TRUE(base::hasPrefix(qq->opened()[0], opened + "://url=https://")) << qq->opened()[0];
      page = qq->pages()[0];
    }
    if (safari && !safari->opened().empty()) {
      opened = "safari";
      page = safari->opened()[0];
    }
    EXPECT_EQ(opened, c.opened);
    // No page to inspect when nothing was opened.
    if (page.empty()) continue;
    EXPECT_TRUE(base::hasPrefix(page, pages_ + hotspot::kQQBrowserQZoneSharePage + "?")) << page;
    // Unlike the SDK page, the browser page carries no access token.
    EXPECT_EQ(page.find("access_token"), std::string::npos) << "the browser page carries no token";
    EXPECT_NE(page.find("imageUrl="), std::string::npos);
  }
  // What the browser share refuses.
  browser::DefaultBrowser::install();
  device::Environment::shared().setMultitaskingSupported(true);
  auto kit = QQWebViewKit::instance();
  // A text object is refused with 1.
  EXPECT_EQ(kit->openWebQQShare(QQApiMessage::messageWithObject(QQApiTextObject::objectWithText("x"))), 1);
  // A news object with an empty title is refused with 5.
  EXPECT_EQ(kit->openWebQQShare(QQApiMessage::messageWithObject(
                QQApiNewsObject::objectWithURL("http://n.example/", "", "d", std::nullopt))),
            5);
  // With a title and no data it opens; with no type given it goes to the friend page.
  EXPECT_EQ(kit->openWebQQShare(QQApiMessage::messageWithObject(
                QQApiNewsObject::objectWithURL("http://n.example/", "t", "d", std::nullopt))),
            0);
  driver_.runPending();
  ASSERT_FALSE(browser::DefaultBrowser::installed()->opened().empty());
  EXPECT_TRUE(base::hasPrefix(browser::DefaultBrowser::installed()->opened().back(),
                              pages_ + hotspot::kQQBrowserFriendSharePage + "?"));
}

// The browser share's page sends the user back to the app with the share's result: it is https by
// default, and a setting that names it over plain http opens nothing.
TEST_F(QQWebViewKitTest, TheBrowserSharesPageIsOpenedOnlyOverTLS) {
  browser::DefaultBrowser::install();
  device::Environment::shared().setMultitaskingSupported(true);
  auto kit = QQWebViewKit::instance();
  auto news = [] {
    return QQApiMessage::messageWithObject(
        QQApiNewsObject::objectWithURL("http://n.example/", "t", "d", std::nullopt), 7);
  };
  auto param = base::Dictionary::create();
  // Empty settings, so the shipped default origins apply.
  base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create()));
  EXPECT_TRUE(base::hasPrefix(kit->shareToQZone(news(), *param), "https://")) << "the shipped origin";
  EXPECT_TRUE(base::hasPrefix(kit->shareToFriend(news(), *param), "https://"));
  // The open API origin moved to plain http: the share fails and the default browser is handed
  // nothing.
  useSettings({{kQQOpenApiOriginSetting, origin_}});
  EXPECT_EQ(kit->openWebQQShare(news()), QQApiSendResultFailed);
  driver_.runPending();
  EXPECT_TRUE(browser::DefaultBrowser::installed()->opened().empty());
}

TEST_F(QQWebViewKitTest, ResultURLsAreRecognisedByExactSchemeAndHost) {
  // The response JSON escaped as a query value.
  const std::string ok = base::percentEscapeForQuery(R"({"ret":0,"msg":"ok"})");
  // Recognised: the "share" and "shareToQQ" actions, the callback scheme, and a login action (with
  // no message); complete with JSON gives error "0" and its msg, cancel -4, any other result -5,
  // and a non-JSON response a message with neither field. Refused: a result URL inside another
  // URL's query, a longer scheme, another host even with host_ at the end, and an empty string.
  const struct {
    std::string url;
    bool recognised;
    const char* error;  // of the message; "(nil)" none; "" no message
    const char* description;
  } cases[] = {
      {resultURL("complete&response=" + ok), true, "0", "ok"},
      {std::string(kResultScheme) + "://" + host_ + "/?#action=share&result=complete&response=" + ok, true,
       "0", "ok"},
      {resultURL("cancel"), true, "-4", "the user give up the current operation"},
      {resultURL("other"), true, "-5", "unknown error"},
      {resultURL("complete&response=not-json"), true, "(nil)", "(nil)"},
      {std::string(kResultScheme) + "://" + host_ + "/?#action=login&result=cancel", true, "", ""},
      {"QQ41D5C640://" + host_ + "/?#action=shareToQQ&result=cancel", true, "-4",
       "the user give up the current operation"},
      {"http://evil.example/?" + resultURL("cancel"), false, "", ""},
      {std::string(kResultScheme) + "x://" + host_ + "/?#action=shareToQQ&result=cancel", false, "", ""},
      {std::string(kResultScheme) + "://evil.example/?#action=shareToQQ&result=cancel&" + host_, false, "",
       ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(QQWebViewKit::canHanleOpenUrlFromSafari(c.url), c.recognised);
    auto message = QQWebViewKit::messageWithSafariUrl(c.url);
    if (!*c.error) {
      EXPECT_FALSE(message);
      continue;
    }
    ASSERT_TRUE(message);
    EXPECT_EQ(message->type, QQApiMessageTypeSendMessageToQQResponse);
    auto result = std::dynamic_pointer_cast<QQApiResultObject>(message->object);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error.value_or("(nil)"), c.error);
    EXPECT_EQ(result->errorDescription.value_or("(nil)"), c.description);
  }
  // No URL at all is not recognised.
  EXPECT_FALSE(QQWebViewKit::canHanleOpenUrlFromSafari(std::nullopt));
}

TEST_F(QQWebViewKitTest, BridgeAndResultParametersAreSplitAsWritten) {
  // Renders each entry as "key=value;" in enumeration order.
  auto text = [](const std::shared_ptr<base::Dictionary>& d) {
    std::string out;
    d->enumerate([&](const base::Value& k, const base::Value& v) {
      out += k.description() + "=" + v.description() + ";";
      return true;
    });
    return out;
  };
  // The bridge parser decodes %E5%88%86 to 分, drops a field with no "=", keeps an empty name,
  // splits "k=1=2" at the first "=" and drops a value that does not decode (%E5 alone); a bare "b"
  // is b's first field, so "b=3" after it adds nothing. The result parser reads only after "?#",
  // decodes %41 to A, keeps the first action and drops "=e" and "k=1=2".
  const struct {
    const char* url;
    const char* bridge;  // parseJSURLParamter
    const char* result;  // dictionaryByParseUrlFromSeparator at "?#"
  } cases[] = {
      {"openjsbridge://x?a=1&b=%E5%88%86&c", "a=1;b=分;", ""},
      {"openjsbridge://x?=v&k=1=2&bad=%E5", "=v;k=1=2;", ""},
      {"openjsbridge://x", "", ""},
      // The first field of a name is the one read; a later one does not replace it.
      {"openjsbridge://x?a=1&a=2&b&b=3", "a=1;", ""},
      {"s://h/?#action=share&result=complete&x=%41&action=shareToQQ&=e&k=1=2", "",
       "action=share;result=complete;x=A;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(text(QQWebViewKit::parseJSURLParamter(c.url)), c.bridge);
    EXPECT_EQ(text(QQWebViewKit::dictionaryByParseUrlFromSeparator(c.url, "?#")), c.result);
  }
  // The kit's own wait token goes last, after whatever the page's address held: a page cannot put
  // one of its own before it.
  const std::string key = kQQPageAnswerTokenKey;
  // Two tokens: the last, "KIT", is taken, not the page's earlier "PAGE".
  EXPECT_EQ(QQWebViewKit::pageAnswerToken("s://h/?#action=share&" + key + "=PAGE&result=1&" + key + "=KIT"),
            "KIT");
  // No token field gives no token.
  EXPECT_EQ(QQWebViewKit::pageAnswerToken(std::string("s://h/?#action=share&result=1")), std::nullopt);
}

}  // namespace
