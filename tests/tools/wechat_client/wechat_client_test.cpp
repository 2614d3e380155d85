// The WeChat kit against the WeChat client app on the phone: registration, the probes, shares by the
// record road with their answers, the direct roads' return URLs, records of other app ids, the
// client's own requests, and the web authorisation on the hotspot world's pages.

#include "tools/wechat_client/wechat_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/hex.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/device/pasteboard_store.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "src/Analytics/STAWXO.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"
#include "src/wechat/AppCommunicate.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WapAuthHandler.h"
#include "src/wechat/WeChatApiUtil.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/image_tools.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/world.h"

namespace {

using wechatclient::Answer;
using wechatclient::Received;
using wechatclient::WeChatClient;

constexpr const char* kAppId = "wx0123456789abcdef";
// Must equal the CFBundleIdentifier in kInfoPlist, since the registration entry's appIdentifier
// and each share's source are compared against this value.
constexpr const char* kBundleId = "com.example.lingwifi";
constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.lingwifi</string>
<key>CFBundleDisplayName</key><string>小翎WiFi</string>
<key>CFBundleIconFiles</key><array><string>Icon.png</string><string>Icon@2x.png</string></array>
</dict></plist>)";

// The app on the phone: its URL entry hands the app id's URLs to the kit, with itself as delegate.
struct TestApp : ui::ApplicationDelegate, WXApiDelegate, std::enable_shared_from_this<TestApp> {
  // Every URL the app is opened with goes to WXApi::handleOpenURL, handled or not, and is logged
  // with its result so tests can tell a refused URL (false) from an answer. shared_from_this needs
  // the app to be owned by a shared_ptr, which setUpPhone gives it through make_shared.
  bool applicationOpenURL(ui::Application&, const std::string& url, const std::string&) override {
    bool handled = WXApi::handleOpenURL(url, std::static_pointer_cast<WXApiDelegate>(shared_from_this()));
    opened.emplace_back(url, handled);
    return handled;
  }
  // Requests the client starts (get, show, launch) land here in arrival order, and tests index
  // them by that order.
  void onReq(const std::shared_ptr<BaseReq>& req) override { reqs.push_back(req); }
  // Every answer the kit decodes lands here. waitForResponses counts this vector, so its size is
  // the number of answers heard since setUpPhone.
  void onResp(const std::shared_ptr<BaseResp>& resp) override { resps.push_back(resp); }

  // One entry per applicationOpenURL call: the URL and whether the kit took it.
  std::vector<std::pair<std::string, bool>> opened;
  std::vector<std::shared_ptr<BaseReq>> reqs;
  std::vector<std::shared_ptr<BaseResp>> resps;
};

// Shared phone state for both suites: a fresh sandboxed package, pasteboards stored under a temp
// folder, a reset app registry and environment, and a registered app id. WeChatClientTest adds the
// client on top, and WebAuthorisationTest adds a local web world instead.
class PhoneFixture : public testing::Test {
 protected:
  // Order matters. The package and its icon must exist before registerApp at the end reads them
  // into the registration entry. The pasteboard folder is set before resetAll so persistent boards
  // are kept in this test's temp dir. An ASSERT failure here returns only from this helper.
  void setUpPhone(const std::string& appId, std::shared_ptr<base::Settings> settings) {
    sandbox_ = std::make_unique<testsupport::AppSandbox>();
    ASSERT_TRUE(sandbox_->installPackage(kInfoPlist));
    // Written after installPackage so the file sits in the package folder; its content is what
    // appIcon carries in the registration entry.
    std::ofstream(sandbox_->packagePath() / "Icon@2x.png", std::ios::binary) << "icon-2x-bytes";
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Environment::shared().reset();
    device::InstalledApps::shared().reset();
    device::Pasteboard::resetAll();
    // Reachability is pinned to one fixed state so the kit sees the same network condition on
    // every run.
    ReachabilityEnvironment::setCurrent(std::make_shared<StaticReachabilityEnvironment>(0u));
    base::Settings::setShared(std::move(settings));
    app_ = std::make_shared<TestApp>();
    ui::Application::sharedApplication().setDelegate(app_);
    // Lets URLs beginning "<appId>://" reach the app delegate; the client's answers come back
    // through these URLs.
    ui::Application::sharedApplication().registerURLSchemes({appId});
    // Registration runs last, after the package, settings and delegate are in place. It leaves the
    // "wechat_register" entry that the registration tests read back.
    ASSERT_TRUE(WXApi::registerApp(appId, std::string("小翎WiFi")));
  }

  // The client is removed first, then STAWXO is waited on until idle, and only after that are the
  // sandbox and the shared singletons cleared, so nothing still queued runs against state already
  // reset.
  void TearDown() override {
    WeChatClient::uninstall();
    STAWXO::waitUntilIdle();
    sandbox_.reset();
    ui::Application::sharedApplication().reset();
    device::InstalledApps::shared().reset();
    // The empty folder undoes the temp folder before pasteboards_ is deleted along with the
    // fixture.
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
    device::Environment::shared().reset();
    ReachabilityEnvironment::setCurrent(nullptr);
    base::Settings::setShared(nullptr);
  }

  // Runs the main loop until the app's delegate heard `count` responses in all.
  bool waitForResponses(size_t count) {
    // Counts are totals since setUpPhone, not new ones, so callers pass before + 1. Returns false
    // if spinUntil gives up.
    return base::RunLoop::main()->spinUntil([&] { return app_->resps.size() >= count; });
  }
  bool waitForReceived(size_t count) {
    // Checks client_ first, because WebAuthorisationTest never installs a client.
    return base::RunLoop::main()->spinUntil([&] { return client_ && client_->received().size() >= count; });
  }
  // Runs what the main loop has queued now.
  static void drain() { base::RunLoop::main()->runUntil(base::now()); }

  // Declared first so it is built before the other members and before SetUp registers the app.
  // TheRegistrationIsTheseBytes expects its start value, 1704067200, as both launch times.
  base::VirtualClock clock_;
  // Receives the persistent pasteboards' files; PasteboardStore reads this same folder in the
  // registration test.
  testsupport::TempDir pasteboards_{"lw-wechat-pasteboards"};
  std::unique_ptr<testsupport::AppSandbox> sandbox_;
  std::shared_ptr<TestApp> app_;
  // Set only by WeChatClientTest::SetUp.
  std::shared_ptr<WeChatClient> client_;
};

class WeChatClientTest : public PhoneFixture {
 protected:
  // The open base URL is the only setting given. The client is installed after registration, so
  // the probes see it from each test's first line.
  void SetUp() override {
    setUpPhone(kAppId, std::make_shared<base::Settings>(
                           base::Dictionary::create({{kWXOpenBaseURLSetting, "https://open.example.test"}})));
    client_ = WeChatClient::install();
  }
};

// ---- Registration and the probes

std::string runPython(const std::string& script, const std::string& arg1, const std::string& arg2) {
  // The temp dir lives until return, so the script file outlives the pclose below.
  testsupport::TempDir dir("lw-plistlib");
  const std::string path = dir / "check.py";
  std::ofstream(path) << script;
  // Arguments are wrapped in single quotes, so they must not contain one themselves. The 2>&1
  // folds Python's errors into the output, so a failing script shows up in the comparison.
  std::string command = "python3 " + path + " '" + arg1 + "' '" + arg2 + "' 2>&1";
  std::string out;
  // If popen fails, an empty string comes back and the caller's EXPECT_EQ fails on it.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  // Everything Python printed, including the trailing newline.
  return out;
}

// The entry is checked twice: through the client's own reader, and through Python's plistlib on
// the stored file. That way a format quirk shared by the kit and the client cannot hide.
TEST_F(WeChatClientTest, RegistrationEntryReadsBackWithPlistlibAfterARestart) {
  // The client's view of the entry that the fixture's registerApp left for kAppId.
  base::Value entry = WeChatClient::registrationFor(kAppId);
  ASSERT_TRUE(entry.isDictionary());
  EXPECT_EQ(entry["appIdentifier"].str(), kBundleId);

  // Every app of the phone restarts: the persistent pasteboard comes back from its file, which a
  // decoder no one here wrote reads: the file's own list, then the binary list of the item inside.
  device::Pasteboard::resetAll();
  // After resetAll the board must be found again, which can only come from its stored file.
  auto board = device::Pasteboard::withName("wechat_register", false);
  ASSERT_TRUE(board);
  auto bytes = board->dataForType("content");
  ASSERT_TRUE(bytes);
  // The item is a binary property list, so its first 8 bytes are the bplist00 magic.
  EXPECT_EQ(bytes->str().substr(0, 8), "bplist00");
  // The path of the board's file, in the same folder setUpPhone gave the pasteboards.
  auto file = device::PasteboardStore(pasteboards_.str()).pathFor("wechat_register");
  ASSERT_TRUE(file);
  // The script reads the file as a plist and decodes the item's content as a second plist. It
  // prints the fields in a fixed order, checks that firstLaunchTime is all digits and that
  // laststLaunchTime is not below it as a string, and lists the sorted keys, so any extra or
  // missing key changes the line.
  const char* script = R"(import plistlib, sys
board = plistlib.load(open(sys.argv[1], 'rb'))
entries = plistlib.loads(board['items'][0]['content'])
e = entries[sys.argv[2]]
print(board['name'], e['appID'], e['appIdentifier'], e['appName'], e['appDescriptionSDK'], e['appIcon'],
      e['firstLaunchTime'].isdigit(), e['laststLaunchTime'] >= e['firstLaunchTime'], sorted(e))
)";
  EXPECT_EQ(
      runPython(script, *file, kAppId),
      "wechat_register wx0123456789abcdef com.example.lingwifi 小翎WiFi 小翎WiFi b'icon-2x-bytes' True True "
      "['appDescriptionSDK', 'appID', 'appIcon', 'appIdentifier', 'appName', 'firstLaunchTime', "
      "'laststLaunchTime']\n");
}

// With the client installed, openWXApp reaches it as a "launch" carrying the app id. Once the
// client is uninstalled, every probe and even a plain text share report false.
TEST_F(WeChatClientTest, ProbesSayYesWithTheClientAndNoWithout) {
  EXPECT_TRUE(WXApi::isWXAppInstalled());
  EXPECT_TRUE(WXApi::isWXAppSupportApi());
  EXPECT_TRUE(WXApi::openWXApp());
  // openWXApp returns before the client runs, so the loop must spin for the launch to be received.
  ASSERT_TRUE(waitForReceived(1));
  EXPECT_EQ(client_->received()[0].kind, "launch");
  EXPECT_EQ(client_->received()[0].appId, kAppId);

  // TearDown calls uninstall too; calling it here first checks the probes against a phone with no
  // client.
  WeChatClient::uninstall();
  EXPECT_FALSE(WeChatClient::installed());
  EXPECT_FALSE(WXApi::isWXAppInstalled());
  EXPECT_FALSE(WXApi::isWXAppSupportApi());
  EXPECT_FALSE(WXApi::openWXApp());
  auto req = std::make_shared<SendMessageToWXReq>();
  req->bText = true;
  req->text = "nobody reads this";
  // sendReq fails at once rather than leaving a record nobody reads.
  EXPECT_FALSE(WXApi::sendReq(req));
}

// ---- Shares by the record road

base::Data thumb() {
  // Built once per process and copied out on each call. Tests compare sizes against it, so it must
  // stay the same bytes.
  static const base::Data jpeg(testsupport::cjpeg(24, 24, false));
  return jpeg;
}

// Declared here because the shares test uses it before its definition among the direct roads.
std::shared_ptr<BaseReq> authReq();

// One shareable kind: how to build its object, its kit type code, and how many file bytes the
// client should report (0 where only an address is sent).
struct Media {
  const char* name;
  uint32_t type;
  std::function<std::shared_ptr<WXMediaObject>()> make;
  // For "image data" this is a second cjpeg of the same size, so the encoder must give equal
  // output twice. The 506 for the emoticon is 6 header bytes plus 500.
  size_t fileBytes;
};

// Eight kinds. Index 4 is the web page, which AThumbnailOverTheLimit picks by position.
std::vector<Media> allMedia() {
  return {
      {"image data", kObjTypeImage,
       [] {
         auto o = WXImageObject::object();
         o->imageData = base::Data(testsupport::cjpeg(64, 48, false));
         return o;
       },
       testsupport::cjpeg(64, 48, false).size()},
      {"image address", kObjTypeImage,
       [] {
         auto o = WXImageObject::object();
         o->imageUrl = "http://img.example.test/a.jpg";
         return o;
       },
       0},
      {"music", kObjTypeMusic,
       [] {
         auto o = WXMusicObject::object();
         o->musicUrl = "http://music.example.test/song";
         o->musicLowBandUrl = "http://music.example.test/song-low";
         return o;
       },
       0},
      {"video", kObjTypeVideo,
       [] {
         auto o = WXVideoObject::object();
         o->videoUrl = "http://video.example.test/v";
         return o;
       },
       0},
      {"web page", kObjTypeWebpage,
       [] {
         auto o = WXWebpageObject::object();
         o->webpageUrl = "http://www.example.test/invite?id=25";
         return o;
       },
       0},
      {"file", kObjTypeFile,
       [] {
         auto o = WXFileObject::object();
         o->fileExtension = "txt";
         o->fileData = base::Data(std::string(3000, 'f'));
         return o;
       },
       3000},
      {"app message", kObjTypeAppExtend,
       [] {
         auto o = WXAppExtendObject::object();
         o->url = "http://www.example.test/app";
         o->extInfo = "task=25";
         return o;
       },
       0},
      {"emoticon", kObjTypeEmoticon,
       [] {
         auto o = WXEmoticonObject::object();
         o->emoticonData = base::Data(std::string("GIF89a") + std::string(500, 'e'));
         return o;
       },
       506},
  };
}

// Every share gets the same thumb(), the same description and the title "分享 <name>". The client
// echoes the title back, so the test can tell which share it answered.
std::shared_ptr<SendMessageToWXReq> share(const Media& media, int scene) {
  auto message = WXMediaMessage::message();
  message->title = std::string("分享 ") + media.name;
  message->description = "小翎WiFi";
  message->thumbData = thumb();
  message->mediaObject = media.make();
  auto req = std::make_shared<SendMessageToWXReq>();
  req->message = message;
  req->scene = scene;
  return req;
}

// 2 systems × 2 scenes × 8 kinds = 32 shares, each answered once. On moments the file, app message
// and emoticon kinds are refused and answered with kErrCodeSentFail; every other share succeeds.
TEST_F(WeChatClientTest, SharesOfEveryMediaToChatAndMomentsAreCheckedAndAnswered) {
  for (const char* system : {"8.1", "6.1"}) {
    // The kit keeps the system's layout for the process; a new system is a new process.
    device::Environment::shared().setSystem("iPhone OS", system);
    // Clears the kit's per-process state so the new system version takes effect, which is why
    // registerApp must run again.
    WXApi::resetForTesting();
    ASSERT_TRUE(WXApi::registerApp(std::string(kAppId), std::string("小翎WiFi")));
    for (int scene : {kSceneChat, kSceneShareTask}) {
      for (const Media& media : allMedia()) {
        SCOPED_TRACE(std::string(system) + " scene " + std::to_string(scene) + " " + media.name);
        const size_t before = app_->resps.size();
        // The kit leaves a record and opens the client; the answer comes back through the app's
        // URL entry.
        ASSERT_TRUE(WXApi::sendReq(share(media, scene)));
        ASSERT_TRUE(waitForResponses(before + 1));
        const Received& r = client_->received().back();
        EXPECT_EQ(r.kind, "sendreq");
        EXPECT_EQ(r.source, kBundleId);
        // 1010 is the media-message command; the text share below uses 1020 and the authorisation
        // 1030.
        EXPECT_EQ(r.command, 1010);
        EXPECT_EQ(r.scene, scene);
        EXPECT_EQ(r.objectType, media.type);
        EXPECT_EQ(r.thumbBytes, thumb().size());
        EXPECT_EQ(r.fileBytes, media.fileBytes);
        EXPECT_EQ(r.title, std::string("分享 ") + media.name);
        // Moments take no file, app message or emoticon.
        const bool refused = scene == kSceneShareTask && media.type >= kObjTypeFile;
        EXPECT_EQ(r.accepted, !refused) << r.refusal;
        // Refused or not, the client answers at the same return URL; only the error code differs.
        EXPECT_EQ(r.reply, std::string(kAppId) + "://platformId=wechat");
        auto resp = std::dynamic_pointer_cast<SendMessageToWXResp>(app_->resps.back());
        ASSERT_TRUE(resp);
        EXPECT_EQ(resp->errCode, refused ? wechatclient::kErrCodeSentFail : 0);
        EXPECT_EQ(resp->lang, "zh_CN");
        EXPECT_EQ(resp->country, "CN");
        // Exactly one answer per share; no second answer arrived alongside it.
        EXPECT_EQ(app_->resps.size(), before + 1);
      }
    }
  }
  // Below system 7 an authorisation goes by the record road too; the client answers it by URL.
  const size_t before = app_->resps.size();
  ASSERT_TRUE(WXApi::sendReq(authReq()));
  ASSERT_TRUE(waitForResponses(before + 1));
  EXPECT_EQ(client_->received().back().command, 1030);
  auto auth = std::dynamic_pointer_cast<SendAuthResp>(app_->resps.back());
  ASSERT_TRUE(auth);
  // The client's fixed code for a successful authorisation, the same one the direct road returns.
  EXPECT_EQ(auth->code, "LOOPBACK-CODE-1");
  EXPECT_EQ(auth->state, "s1");
}

// Each user answer set on the client maps to one error code: success to kRespSuccess, cancel to
// kRespUserCancel, and failure to kRespCommonError.
TEST_F(WeChatClientTest, TextShareAndTheUsersOtherAnswers) {
  struct Case {
    const char* what;
    Answer answer;
    WXErrCode errCode;
  };
  for (const Case& c : {Case{"sent", Answer::success(), kRespSuccess},
                        Case{"cancelled", Answer::userCancel(), kRespUserCancel},
                        Case{"failed", Answer::failure(), kRespCommonError}}) {
    SCOPED_TRACE(c.what);
    client_->setAnswer(c.answer);
    auto req = std::make_shared<SendMessageToWXReq>();
    req->bText = true;
    req->text = "来用小翎WiFi";
    const size_t before = app_->resps.size();
    ASSERT_TRUE(WXApi::sendReq(req));
    ASSERT_TRUE(waitForResponses(before + 1));
    // A text-only share uses command 1020, and its text comes back as the title.
    EXPECT_EQ(client_->received().back().command, 1020);
    EXPECT_EQ(client_->received().back().title, "来用小翎WiFi");
    EXPECT_EQ(WXErrCode(app_->resps.back()->errCode), c.errCode);
  }
}

// Two guards on the thumbnail. The kit refuses an oversized one before opening anything, and the
// client refuses a record that carries one anyway.
TEST_F(WeChatClientTest, AThumbnailOverTheLimitIsRefusedByTheKitAndByTheClient) {
  auto media = allMedia()[4];  // a web page
  auto req = share(media, kSceneChat);
  // Pads the JPEG with zero bytes to exactly 32769 bytes in all.
  req->message->thumbData = base::Data(thumb().str() + std::string(32769 - thumb().size(), '\0'));
  // sendReq must fail without opening any URL, so the count of opened URLs stays as it was.
  const size_t opened = device::InstalledApps::shared().openedURLs().size();
  EXPECT_FALSE(WXApi::sendReq(req));
  EXPECT_EQ(device::InstalledApps::shared().openedURLs().size(), opened) << "the client was not opened";

  // A record that does break the limit (left by hand in the place of the kit's, before the client
  // comes, as a faulty kit would leave it) is refused by the client.
  req->message->thumbData = thumb();
  // A normal share is answered first; its single answer is the baseline the second share is
  // counted from.
  ASSERT_TRUE(WXApi::sendReq(req));
  ASSERT_TRUE(waitForResponses(1));
  // Built from the same request, then its thumbData is replaced with 40000 bytes directly in the
  // property list, going around the kit's check.
  auto record = std::make_shared<AppCommunicateData>();
  ASSERT_TRUE(record->ReqToData(req));
  record->propertList()->setObject(base::Value(base::Data(std::string(40000, 't'))),
                                   base::Value("thumbData"));
  // sendReq leaves the kit's own record and opens the client. The client reads only once the loop
  // spins, so the record written next is the one it finds.
  ASSERT_TRUE(WXApi::sendReq(req));
  // Keyed by kAppId, so the client takes it as this app's record.
  ASSERT_TRUE(AppCommunicate::setAppCommunicateData(record, std::string(kAppId)));
  ASSERT_TRUE(waitForResponses(2));
  EXPECT_FALSE(client_->received().back().accepted);
  // The refusal names the size the client measured.
  EXPECT_EQ(client_->received().back().refusal, "thumbnail of 40000 bytes");
  EXPECT_EQ(app_->resps.back()->errCode, wechatclient::kErrCodeSentFail);
}

// ---- The records held against their bytes

// Each record the client reads, written out here byte for byte: the pasteboard item is a binary
// property list {app id: record}, objects in the order the writer meets them (the root, then each
// key and its value, a repeated string written once), one-byte references, one-byte offsets. The kit
// must leave exactly these bytes and the client must read them, so a mistake made the same way on
// both sides cannot pass.
constexpr const char* kAppIdHex = "5f1012777830313233343536373839616263646566";  // "wx0123456789abcdef"
// Joins the hex pieces into one string. The pieces carry no separators, so the result is compared
// byte for byte.
std::string hexOf(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) out += p;
  return out;
}

// Each case packs with the kit, compares the board's content to the expected hex, then replaces it
// with those very bytes and opens the client. The client is therefore tested on the reference
// bytes even if the kit's differ.
TEST_F(WeChatClientTest, TheRecordsTheClientReadsAreTheseBytes) {
  auto text = [](const char* t) {
    auto req = std::make_shared<SendMessageToWXReq>();
    req->bText = true;
    req->text = t;
    return req;
  };
  // A moments web-page share with no thumbnail, so the record holds no thumbData key.
  auto webPage = [] {
    auto page = WXWebpageObject::object();
    page->webpageUrl = "http://a.test/?id=25";
    auto message = WXMediaMessage::message();
    message->title = "Hi";
    message->description = "小翎WiFi";
    message->mediaObject = page;
    auto req = std::make_shared<SendMessageToWXReq>();
    req->message = message;
    req->scene = kSceneShareTask;
    return req;
  };
  struct Case {
    const char* what;
    const char* system;
    // Returns the URL to open the client with, or an empty WXText on failure, which the ASSERT
    // below catches.
    std::function<WXText()> pack;  // the kit leaves its record and gives the client URL
    // An empty string means the general pasteboard.
    const char* board;             // the pasteboard the record lies on
    std::string hex;
    long command;
    std::string title;  // what the client read as the title (the scope for an authorisation)
  };
  // The cases run in this order, and the client's received list follows it: index 0 is the media
  // message, 2 the answer, and 3 the authorisation.
  const Case cases[] = {
      {"media message", "8.1", [&] { return WXApi::packReq(webPage()); }, "",
       hexOf({
           "62706c6973743030",                                // "bplist00"
           "d10102",                                          // 0: {1: 2}
           kAppIdHex,                                         // 1
           "d9030507090b0d0f11130406080a0c0e101208",          // 2: the record, 9 keys then 9 values
           "57636f6d6d616e645431303130",                      // 3, 4: "command" "1010"
           "5d72657475726e46726f6d4170705130",                // 5, 6: "returnFromApp" "0"
           "56726573756c745131",                              // 7, 8: "result" "1"
           "5673646b76657253312e35",                          // 9, 10: "sdkver" "1.5"
           "557469746c65524869",                              // 11, 12: "title" "Hi"
           "5b6465736372697074696f6e",                        // 13: "description"
           "665c0f7fce0057006900460069",                      // 14: "小翎WiFi", 6 UTF-16 units
           "5a6f626a656374547970655135",                      // 15, 16: "objectType" "5"
           "586d6564696155726c",                              // 17: "mediaUrl"
           "5f1014687474703a2f2f612e746573742f3f69643d3235",  // 18: "http://a.test/?id=25"
           "557363656e65",                                    // 19: "scene", its value "1" is 8
           "080b20333b404e50575960646a6d798691939cb3",        // offsets
           // The trailer: offsets and references of one byte, 20 objects, the root 0, the offsets at 0xb9.
           "00000000000001010000000000000014000000000000000000000000000000b9",
       }),
       1010, "Hi"},
      {"text message", "8.1", [&] { return WXApi::packReq(text("来用小翎WiFi")); }, "",
       hexOf({
           "62706c6973743030", "d10102", kAppIdHex,
           "d6030507090b0d0406080a0c06",          // 2: the record, "scene" "0" is 6
           "57636f6d6d616e645431303230",          // 3, 4: "command" "1020"
           "5d72657475726e46726f6d4170705130",    // 5, 6: "returnFromApp" "0"
           "56726573756c745131",                  // 7, 8: "result" "1"
           "5673646b76657253312e35",              // 9, 10: "sdkver" "1.5"
           "557469746c65",                        // 11: "title"
           "68676575285c0f7fce0057006900460069",  // 12: "来用小翎WiFi", 8 UTF-16 units
           "557363656e65",                        // 13: "scene"
           "080b202d353a484a51535a5e6475",        // offsets
           "0000000000000101000000000000000e0000000000000000000000000000007b",  // trailer
       }),
       1020, "来用小翎WiFi"},
      {"answer to the client's request", "8.1",
       [&] {
         // The client asks first: the answer carries its conversation account back.
         if (!client_->requestFromClient(kAppId, WeChatClient::Request::GetMessage)) return WXText();
         // The client's request must reach the app first; the kit keeps the account from it, and
         // packResp then writes that account into the record.
         if (!base::RunLoop::main()->spinUntil([&] { return !app_->reqs.empty(); })) return WXText();
         auto resp = std::make_shared<GetMessageFromWXResp>();
         resp->bText = true;
         resp->text = "ok";
         return WXApi::packResp(resp);
       },
       "",
       hexOf({
           "62706c6973743030", "d10102", kAppIdHex,
           "d6030507090b0d0406080a0c0e",                                        // 2: the record
           "57636f6d6d616e645431303230",                                        // 3, 4: "command" "1020"
           "5d72657475726e46726f6d4170705131",                                  // 5, 6: "returnFromApp" "1"
           "56726573756c745130",                                                // 7, 8: "result" "0"
           "576163636f756e74",                                                  // 9: "account"
           "5f100f6c6f6f706261636b2d636861742d31",                              // 10: "loopback-chat-1"
           "5673646b76657253312e35",                                            // 11, 12: "sdkver" "1.5"
           "557469746c65526f6b",                                                // 13, 14: "title" "ok"
           "080b202d353a484a51535b6d74787e",                                    // offsets
           "0000000000000101000000000000000f00000000000000000000000000000081",  // trailer
       }),
       1020, "ok"},
      // Below system 7 an authorisation goes by record, on the named data pasteboard.
      {"authorisation", "6.1", [&] { return WXApi::packReq(authReq()); }, "wechat_data",
       hexOf({
           "62706c6973743030", "d10102", kAppIdHex,
           "d6030507090b0d0406080a0c0e",                                        // 2: the record
           "57636f6d6d616e645431303330",                                        // 3, 4: "command" "1030"
           "5d72657475726e46726f6d4170705130",                                  // 5, 6: "returnFromApp" "0"
           "56726573756c745131",                                                // 7, 8: "result" "1"
           "5673646b76657253312e35",                                            // 9, 10: "sdkver" "1.5"
           "5573636f7065",                                                      // 11: "scope"
           "5f100f736e736170695f75736572696e666f",                              // 12: "snsapi_userinfo"
           "557374617465527331",                                                // 13, 14: "state" "s1"
           "080b202d353a484a51535a5e64767c",                                    // offsets
           "0000000000000101000000000000000f0000000000000000000000000000007f",  // trailer
       }),
       1030, ""},
  };
  // The system changes only when a case names a different one. The change uses the same reset and
  // re-registration as the shares test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (device::Environment::shared().systemVersion() != c.system) {
      // The kit keeps the system's layout for the process; a new system is a new process.
      device::Environment::shared().setSystem("iPhone OS", c.system);
      WXApi::resetForTesting();
      ASSERT_TRUE(WXApi::registerApp(std::string(kAppId), std::string("小翎WiFi")));
    }
    WXText url = c.pack();
    ASSERT_TRUE(url);
    // Uses the named "wechat_data" board for the authorisation and the general board otherwise.
    auto board = *c.board ? device::Pasteboard::withName(c.board, false) : device::Pasteboard::general();
    ASSERT_TRUE(board);
    auto written = board->dataForType("content");
    ASSERT_TRUE(written);
    // Compared in full, so a reordered key or a wider offset fails here.
    EXPECT_EQ(base::hexEncode(written->view()), c.hex);

    // The client reads the bytes written here.
    board->setData(base::Data(*base::hexDecode(c.hex)), "content");
    const size_t before = client_->received().size(), opened = app_->opened.size();
    // Opens the client through the phone, as the kit would; the record is read only when the loop
    // spins.
    ASSERT_TRUE(ui::Application::sharedApplication().openURL(*url));
    ASSERT_TRUE(waitForReceived(before + 1));
    const Received& r = client_->received().back();
    // The client's answer reaches the app before the next record is left.
    if (!r.reply.empty()) {
      // Waits until the client's answer has reached the app, so the next case's record is not left
      // while this answer is still on its way.
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return app_->opened.size() > opened; }));
    }
    // hadRecord means the client found a record for kAppId, not just the URL.
    EXPECT_TRUE(r.hadRecord);
    EXPECT_TRUE(r.accepted) << r.refusal;
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.title, c.title);
  }
  // The first case's record, checked field by field beyond the command and the title.
  const Received& media = client_->received()[0];
  EXPECT_EQ(media.scene, kSceneShareTask);
  EXPECT_EQ(media.objectType, kObjTypeWebpage);
  EXPECT_EQ(media.mediaUrl, "http://a.test/?id=25");
  EXPECT_EQ(media.description, "小翎WiFi");
  // The answer case carries the account the client sent with its request.
  EXPECT_EQ(client_->received()[2].account, wechatclient::kClientAccount);
  // The authorisation is answered by URL, starting with "<app id>://oauth?code=".
  EXPECT_EQ(client_->received()[3].reply.rfind(std::string(kAppId) + "://oauth?code=", 0), 0u);
}

// The registration entry the client checks a record's opener against, held against its bytes (the
// fixture registered at the virtual clock's start, 1704067200).
TEST_F(WeChatClientTest, TheRegistrationIsTheseBytes) {
  // Same layout rules as the records: a one-entry dictionary {app id: entry}. Several entry values
  // reuse objects already written, so the 7 values bring only 4 new objects.
  const std::string kRegistration = hexOf({
      "62706c6973743030", "d10102", kAppIdHex,           // {app id: 2}
      "d7030507090b0c0d0406080a0a0108",                  // 2: the entry, 7 keys then 7 values
      "5761707049636f6e",                                // 3: "appIcon"
      "4d69636f6e2d32782d6279746573",                    // 4: data "icon-2x-bytes"
      "5d6170704964656e746966696572",                    // 5: "appIdentifier"
      "5f1014636f6d2e6578616d706c652e6c696e6777696669",  // 6: "com.example.lingwifi"
      "576170704e616d65",                                // 7: "appName"
      "665c0f7fce0057006900460069",                      // 8: "小翎WiFi" (UTF-16)
      "5f100f66697273744c61756e636854696d65",            // 9: "firstLaunchTime"
      "5a31373034303637323030",                          // 10: "1704067200"
      "5f10106c61737473744c61756e636854696d65",          // 11: "laststLaunchTime", its value 10
      "556170704944",                                    // 12: "appID", its value the app id 1
      "5f10116170704465736372697074696f6e53444b",        // 13: "appDescriptionSDK", its value 8
      "080b202f3745536a727f919cafb5",                    // offsets
      "0000000000000101000000000000000e000000000000000000000000000000c9",  // trailer
  });
  // Left by registerApp in setUpPhone.
  auto board = device::Pasteboard::withName("wechat_register", false);
  ASSERT_TRUE(board);
  auto written = board->dataForType("content");
  ASSERT_TRUE(written);
  // Compared in full. The launch times come from the virtual clock, which is why these bytes stay
  // fixed.
  EXPECT_EQ(base::hexEncode(written->view()), kRegistration);

  // The client reads the bytes written here.
  board->setData(base::Data(*base::hexDecode(kRegistration)), "content");
  base::Value entry = WeChatClient::registrationFor(kAppId);
  EXPECT_EQ(entry["appIdentifier"].str(), kBundleId);
  // Both launch times hold the clock's start value.
  EXPECT_EQ(entry["laststLaunchTime"].str(), "1704067200");
}

// ---- The direct roads: payment, authorisation, card package, profile and business page

std::shared_ptr<BaseReq> payReq() {
  // A fixed payment; prepayId doubles as the returnKey expected in the return URL.
  auto req = std::make_shared<PayReq>();
  req->openID = kAppId;
  req->partnerId = "1900000109";
  req->prepayId = "wx201412101630";
  req->nonceStr = "5K8264ILTKCH16CQ2502SI8ZNMTM67VS";
  // Sent on as the query's timeStamp and checked as "1412000000".
  req->timeStamp = 1412000000;
  req->package = "Sign=WXPay";
  req->sign = "C380BEC2BFD727A4B6845133519F3AD6";
  return req;
}

std::shared_ptr<BaseReq> authReq() {
  // Scope and state come back: the state "s1" appears in each oauth return URL and response.
  auto req = std::make_shared<SendAuthReq>();
  req->scope = "snsapi_userinfo";
  req->state = "s1";
  return req;
}

// Two cards, each with an extMsg naming its own id, so the answer's order and contents can be told
// apart.
std::shared_ptr<BaseReq> cardReq() {
  auto req = std::make_shared<AddCardToWXCardPackageReq>();
  for (const char* id : {"card-a", "card-b"}) {
    auto card = std::make_shared<WXCardItem>();
    card->cardId = id;
    card->extMsg = std::string("{\"code\":\"") + id + "\"}";
    req->cardAry.push_back(card);
  }
  return req;
}

// Each request is answered with a return URL whose beginning is checked, and then the typed
// response the kit built from that URL is checked.
TEST_F(WeChatClientTest, ReturnURLsOfPaymentAuthorisationAndCards) {
  const std::string app = kAppId;
  struct Case {
    const char* what;
    std::function<std::shared_ptr<BaseReq>()> req;
    Answer answer;
    // Only a prefix is compared, since the URL may carry more after it, such as the card info.
    std::string reply;  // the return URL's beginning
    WXErrCode errCode;
    std::function<void(const BaseResp&)> check;
  };
  // Seven cases in order, so received()[0] is the payment, which is checked after the loop.
  const Case cases[] = {
      {"pay", payReq, Answer::success(), app + "://pay/?returnKey=wx201412101630&ret=0", kRespSuccess,
       [](const BaseResp& r) { EXPECT_EQ(dynamic_cast<const PayResp&>(r).returnKey, "wx201412101630"); }},
      {"pay cancelled",
       payReq,
       Answer::userCancel(),
       app + "://pay/?returnKey=wx201412101630&ret=-2",
       kRespUserCancel,
       {}},
      {"auth", authReq, Answer::success(),
       app + "://oauth?code=LOOPBACK-CODE-1&state=s1&lang=zh_CN&country=CN", kRespSuccess,
       [](const BaseResp& r) {
         // A dynamic_cast to a reference throws if the kit gave another response type, which fails
         // the case.
         auto& a = dynamic_cast<const SendAuthResp&>(r);
         EXPECT_EQ(a.code, "LOOPBACK-CODE-1");
         EXPECT_EQ(a.state, "s1");
         EXPECT_EQ(a.lang, "zh_CN");
       }},
      {"auth denied", authReq, Answer::authDenied(), app + "://oauth?code=authdeny&state=s1", kRespAuthDenied,
       [](const BaseResp& r) { EXPECT_FALSE(dynamic_cast<const SendAuthResp&>(r).code); }},
      {"auth cancelled", authReq, Answer::userCancel(),
       app + "://oauth?reason=%E7%94%A8%E6%88%B7%E5%8F%96%E6%B6%88&state=s1", kRespCommonError,
       [](const BaseResp& r) { EXPECT_FALSE(dynamic_cast<const SendAuthResp&>(r).code); }},
      {"cards", cardReq, Answer::success(), app + "://cardPackage/?errCode=0&addCardInfo=", kRespSuccess,
       [](const BaseResp& r) {
         // Both cards come back in request order, each marked in cardState: 1 after success, and 0
         // after failure as in the next case.
         auto& c = dynamic_cast<const AddCardToWXCardPackageResp&>(r);
         ASSERT_EQ(c.cardAry.size(), 2u);
         EXPECT_EQ(c.cardAry[1]->cardId, "card-b");
         EXPECT_EQ(c.cardAry[1]->extMsg, "{\"code\":\"card-b\"}");
         EXPECT_EQ(c.cardAry[1]->cardState, 1u);
       }},
      {"cards failed", cardReq, Answer::failure(),
       app + "://cardPackage/?errCode=-1&addCardInfo=", kRespCommonError,
       [](const BaseResp& r) {
         auto& c = dynamic_cast<const AddCardToWXCardPackageResp&>(r);
         ASSERT_EQ(c.cardAry.size(), 2u);
         EXPECT_EQ(c.cardAry[0]->cardState, 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets its own answer before sending.
    client_->setAnswer(c.answer);
    const size_t before = app_->resps.size();
    ASSERT_TRUE(WXApi::sendReq(c.req()));
    ASSERT_TRUE(waitForResponses(before + 1));
    const Received& r = client_->received().back();
    EXPECT_TRUE(r.accepted) << r.refusal;
    // substr clamps when reply is shorter, so a too-short URL fails the comparison instead of
    // throwing.
    EXPECT_EQ(r.reply.substr(0, c.reply.size()), c.reply);
    EXPECT_EQ(WXErrCode(app_->resps.back()->errCode), c.errCode);
    // check is empty for "pay cancelled", where only the error code matters.
    if (c.check) c.check(*app_->resps.back());
  }
  // The client read the payment as sent.
  const Received& pay = client_->received()[0];
  // signType was never set on the request; the kit adds it, and the client reports the query as it
  // read it.
  EXPECT_EQ(pay.query.at("signType"), "SHA1");
  EXPECT_EQ(pay.query.at("timeStamp"), "1412000000");
  EXPECT_EQ(pay.query.at("package"), "Sign=WXPay");

  // The profile and the business page are shown in the client, which does not answer.
  auto profile = std::make_shared<JumpToBizProfileReq>();
  // Profile and business-page requests get no answer, so the wait is on the client's received
  // list, two past its size before sending.
  profile->username = "gh_loopback";
  auto page = std::make_shared<JumpToBizWebviewReq>();
  page->tousrname = "gh_loopback";
  // Computed before both sends, so count - 2 and count - 1 index the two new entries.
  const size_t count = client_->received().size() + 2;
  ASSERT_TRUE(WXApi::sendReq(profile));
  ASSERT_TRUE(WXApi::sendReq(page));
  ASSERT_TRUE(waitForReceived(count));
  EXPECT_EQ(client_->received()[count - 2].kind, "openprofile");
  EXPECT_EQ(client_->received()[count - 1].kind, "jumptobizwebview");
  // The kit's tousrname field goes out as the query key "tousername".
  EXPECT_EQ(client_->received()[count - 1].query.at("tousername"), "gh_loopback");
  // An empty reply means the client sent nothing back to the app.
  EXPECT_EQ(client_->received()[count - 1].reply, "");
}

// ---- Records of another app id, and requests of the client

TEST_F(WeChatClientTest, ARecordLeftByAnotherAppIdIsNoRecordOnEitherSide) {
  // The app shares, but before the client comes another app's record replaces the app's on the
  // general pasteboard: the client finds only that one, refuses and says so.
  auto text = std::make_shared<SendMessageToWXReq>();
  // This object is reused below: its text is changed before it is packed into the other app's
  // record.
  text->bText = true;
  text->text = "mine";
  // Leaves the app's record and opens the client, which reads only once the loop spins.
  ASSERT_TRUE(WXApi::sendReq(text));
  auto other = std::make_shared<AppCommunicateData>();
  text->text = "someone else's";
  ASSERT_TRUE(other->ReqToData(text));
  // Written to the general pasteboard under another id, before the client has read the app's
  // record.
  ASSERT_TRUE(AppCommunicate::setAppCommunicateData(other, std::string("wxffffffffffffffff")));
  ASSERT_TRUE(waitForResponses(1));
  // The client finds no entry under kAppId and names it in the refusal; the app still gets an
  // answer, with kErrCodeSentFail.
  EXPECT_EQ(client_->received().back().refusal, std::string("no record for ") + kAppId);
  EXPECT_EQ(app_->resps.back()->errCode, wechatclient::kErrCodeSentFail);

  // The app is opened with only another app's answer on the pasteboard: no answer, and it is cleared.
  auto answer = std::make_shared<AppCommunicateData>();
  // A send-message answer with only the common fields, keyed below by another app id.
  answer->initCommonField(kAppCmdSendMessageResp);
  ASSERT_TRUE(AppCommunicate::setAppCommunicateData(answer, std::string("wxffffffffffffffff")));
  const size_t opened = app_->opened.size();
  // Opened as if from the client's bundle, with the URL the client answers shares at.
  ASSERT_TRUE(device::InstalledApps::shared().openURL(std::string(kAppId) + "://platformId=wechat",
                                                      wechatclient::kBundleId));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return app_->opened.size() > opened; }));
  // handleOpenURL finds no record for this app id and returns false.
  EXPECT_FALSE(app_->opened.back().second);
  // This is still the single answer from the refused share.
  EXPECT_EQ(app_->resps.size(), 1u);
  // The kit empties the board's content even though the record was not its own.
  EXPECT_EQ(device::Pasteboard::general()->dataForType("content")->size(), 0u);
}

// Each request type arrives at the app as its own class, and after each one the kit keeps the
// client's conversation account. The app's answer then carries that account back.
TEST_F(WeChatClientTest, RequestsOfTheClientReachTheAppAndItsAnswerCarriesTheAccountBack) {
  struct Case {
    WeChatClient::Request request;
    std::string className;
  };
  for (const Case& c : {Case{WeChatClient::Request::GetMessage, "GetMessageFromWXReq"},
                        Case{WeChatClient::Request::ShowMessage, "ShowMessageFromWXReq"},
                        Case{WeChatClient::Request::Launch, "LaunchFromWXReq"}}) {
    SCOPED_TRACE(c.className);
    const size_t before = app_->reqs.size();
    // "task=25" is checked only on the show request, as its extension object's extInfo.
    ASSERT_TRUE(client_->requestFromClient(kAppId, c.request, "task=25"));
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return app_->reqs.size() > before; }));
    EXPECT_EQ(app_->reqs.back()->className(), c.className);
    EXPECT_EQ(WXApi::keptConversationAccount(), wechatclient::kClientAccount);
  }
  // reqs follows the case order: 0 is get, 1 show and 2 launch.
  auto show = std::dynamic_pointer_cast<ShowMessageFromWXReq>(app_->reqs[1]);
  ASSERT_TRUE(show && show->message);
  auto ext = std::dynamic_pointer_cast<WXAppExtendObject>(show->message->mediaObject);
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->extInfo, "task=25");
  EXPECT_EQ(std::dynamic_pointer_cast<GetMessageFromWXReq>(app_->reqs[0])->lang, "zh_CN");

  // The app answers the client's request for content.
  auto resp = std::make_shared<GetMessageFromWXResp>();
  resp->bText = true;
  resp->text = "小翎WiFi 邀请";
  // The answer goes out with the kept account; the client records it as a "sendresp" with command
  // 1020.
  ASSERT_TRUE(WXApi::sendResp(resp));
  // Waits for at least one received entry; back() is then the answer.
  ASSERT_TRUE(waitForReceived(1));
  const Received& r = client_->received().back();
  EXPECT_EQ(r.kind, "sendresp");
  EXPECT_EQ(r.command, 1020);
  EXPECT_EQ(r.title, "小翎WiFi 邀请");
  EXPECT_EQ(r.account, wechatclient::kClientAccount);
}

// ---- The web authorisation on the hotspot world's pages

class WebAuthorisationTest : public PhoneFixture {
 protected:
  // Starts the local web world from a temp package and settings file, then builds the phone on the
  // world's settings and its loopback app id. No WeChat client is installed, so the authorisation
  // is served by web pages.
  void SetUp() override {
    std::string error;
    // error is filled on failure and shown by the ASSERT.
    world_ = hotspot::World::start({root_ / "package", root_ / "settings.plist"}, &error);
    ASSERT_TRUE(world_) << error;
    auto settings = base::Settings::load(world_->settingsPath());
    ASSERT_TRUE(settings) << settings.errorDescription();
    setUpPhone(hotspot::kLoopbackWeChatAppId, *settings);
    // begin() hands root_vc_ to sendAuthReq, so root_vc_ is put in a visible key window first.
    window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
    window_->setRootViewController(root_vc_);
    window_->makeKeyAndVisible();
  }
  // The window goes first, then the phone state, and the world stops last.
  void TearDown() override {
    window_.reset();
    PhoneFixture::TearDown();
    if (world_) world_->stop();
  }

  // Null unless the handler is running, so callers never get the controller of closed pages.
  std::shared_ptr<WXUIWebViewControll> pages() {
    return WapAuthHandler::shareWapAuthHandlerInstance()->running()
               ? WapAuthHandler::shareWapAuthHandlerInstance()->getWebViewController()
               : nullptr;
  }
  // Runs the loop until the pages show a loaded page of that title.
  bool showing(const std::string& title) {
    // A page counts only once it has a web view, has finished loading, and its document title
    // matches.
    return base::RunLoop::main()->spinUntil([&] {
      auto p = pages();
      return p && p->webView() && !p->webView()->isLoading() && p->webView()->document().title() == title;
    });
  }
  // Starts a web authorisation with state "web1", presented from root_vc_ and answered to the test
  // app.
  bool begin() {
    auto req = std::make_shared<SendAuthReq>();
    req->scope = "snsapi_userinfo";
    req->state = "web1";
    return WXApi::sendAuthReq(req, root_vc_, app_);
  }

  // Holds the world's package and settings files.
  testsupport::TempDir root_{"lw-wechat-web-auth"};
  std::unique_ptr<hotspot::World> world_;
  std::shared_ptr<ui::Window> window_;
  // Built with the fixture, so it exists before SetUp puts it in the window.
  std::shared_ptr<ui::ViewController> root_vc_ = std::make_shared<ui::ViewController>();
};

// Walks the three pages to a code. The final response carries the code the world issued, the pages
// close, and the world saw exactly the three steps in order.
TEST_F(WebAuthorisationTest, WithoutTheClientThePagesLeadToACode) {
  ASSERT_FALSE(WXApi::isWXAppInstalled());
  ASSERT_TRUE(begin());
  ASSERT_TRUE(showing("手机号验证"));
  EXPECT_TRUE(pages()->leftBarButtonItem());
  ASSERT_TRUE(pages()->webView()->tapLink("下一步"));  // to "<app id>://wapoauth?...", through the app
  ASSERT_TRUE(showing("微信授权"));
  EXPECT_TRUE(pages()->leftBarButtonItem());
  ASSERT_TRUE(pages()->webView()->tapLink("获取验证码"));
  ASSERT_TRUE(showing("确认授权"));
  EXPECT_FALSE(pages()->leftBarButtonItem()) << "no cancel on a \"#hide\" page";
  ASSERT_TRUE(pages()->webView()->tapLink("确认登录"));
  // The answer arrives through the run loop, not at the tap.
  ASSERT_TRUE(waitForResponses(1));
  auto resp = std::dynamic_pointer_cast<SendAuthResp>(app_->resps[0]);
  ASSERT_TRUE(resp);
  EXPECT_EQ(WXErrCode(resp->errCode), kRespSuccess);
  // Exactly one code was issued, so the response can only match that one.
  ASSERT_EQ(world_->wechatOpen().codes().size(), 1u);
  EXPECT_EQ(resp->code, world_->wechatOpen().codes()[0]);
  EXPECT_EQ(resp->state, "web1");
  EXPECT_FALSE(WapAuthHandler::shareWapAuthHandlerInstance()->running()) << "the pages closed";
  std::vector<std::string> paths;
  // Query strings are cut off so only the paths are compared.
  for (const auto& target : world_->wechatOpen().requests())
    paths.push_back(target.substr(0, target.find('?')));
  EXPECT_EQ(paths, (std::vector<std::string>{"/connect/mobilecheck", "/connect/smsauthorize",
                                             "/connect/smsverify"}));
}

// Cancelling answers at once with kRespUserCancel and closes the pages. Draining the loop
// afterwards must bring no second answer and no code.
TEST_F(WebAuthorisationTest, CancelAnswersOnceAndClosesThePages) {
  ASSERT_TRUE(begin());
  ASSERT_TRUE(showing("手机号验证"));
  auto cancel = pages()->leftBarButtonItem();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->title, "取消");
  cancel->action();
  // Checked before any spin, so the cancel answer must be given within action() itself.
  ASSERT_EQ(app_->resps.size(), 1u);
  EXPECT_EQ(WXErrCode(app_->resps[0]->errCode), kRespUserCancel);
  EXPECT_FALSE(WapAuthHandler::shareWapAuthHandlerInstance()->running());
  // Runs whatever is still queued, to show it adds no second answer.
  drain();
  EXPECT_EQ(app_->resps.size(), 1u);
  EXPECT_TRUE(world_->wechatOpen().codes().empty());
}

}  // namespace
