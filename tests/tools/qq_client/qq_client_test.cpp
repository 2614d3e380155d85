// The QQ kit against the QQ client app on the phone: the client's presets answer the kit's probes,
// and the registration record the kit leaves is what the client (and any property-list reader) finds.

#include "tools/qq_client/qq_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/base/base64.h"
#include "platform/base/bundle.h"
#include "platform/base/hex.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/runloop.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/device/pasteboard_store.h"
#include "platform/ui/application.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQApiMessageUtil.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/world.h"

namespace {

using qqclient::Preset;
using qqclient::QQClient;

class QQClientTest : public testing::Test {
 protected:
  void SetUp() override {
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    device::InstalledApps::shared().reset();
  }
  void TearDown() override {
    QQClient::uninstall();
    sandbox_.reset();
    device::InstalledApps::shared().reset();
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
  }
  void installApp(const std::string& bundleId, const char* icon) {
    sandbox_ = std::make_unique<testsupport::AppSandbox>();
    ASSERT_TRUE(sandbox_->installPackage(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)" +
                                         bundleId +
                                         R"(</string><key>CFBundleDisplayName</key><string>小翎WiFi</string>
<key>CFBundleVersion</key><string>201</string>
<key>CFBundleIconFiles</key><array><string>Icon.png</string></array></dict></plist>)"));
    std::ofstream(sandbox_->packagePath() / "Icon.png", std::ios::binary) << icon;
    device::Pasteboard::resetAll();  // a new process
  }

  testsupport::TempDir pasteboards_{"lw-qq-client-pasteboards"};
  std::unique_ptr<testsupport::AppSandbox> sandbox_;
};

TEST_F(QQClientTest, PresetsAnswerTheKitsProbes) {
  struct Case {
    Preset preset;
    bool installed, api, qzone, wallet;
  } cases[] = {
      {Preset::None, false, false, false, false},
      {Preset::Old, true, true, false, false},
      {Preset::Current, true, true, true, true},
  };
  for (const auto& c : cases) {
    QQClient::install(c.preset);
    EXPECT_EQ(QQApi::isQQInstalled(), c.installed);
    EXPECT_EQ(QQApi::isQQSupportApi(), c.api);
    EXPECT_EQ(QQApi::isQQSupportQZoneShare(), c.qzone);
    EXPECT_EQ(QQApi::isQQSupportApiForWallet(), c.wallet);
    EXPECT_EQ(static_cast<bool>(QQClient::installed()), c.preset != Preset::None);
  }
  EXPECT_EQ(qqclient::schemesFor(Preset::Current).size(), 9u);
  EXPECT_FALSE(qqclient::presetNamed("newest"));
}

TEST_F(QQClientTest, TwoAppsRegisterAndTheClientFindsBothRecords) {
  QQClient::install(Preset::Current);
  installApp("com.other.app", "other-icon");
  QQApi::registerPluginWithId(QQText("QQ00000001"));
  installApp("com.example.lingwifi", "our-icon-bytes");
  QQApi::registerPluginWithId(QQText("QQ05FC5B14"));
  device::Pasteboard::resetAll();  // the client's process

  auto found = QQClient::read();
  ASSERT_EQ(found.registrations.size(), 2u);
  EXPECT_EQ(found.registrations[0].bundleIdentifier, "com.other.app");
  EXPECT_EQ(found.registrations[0].scheme, "QQ00000001");
  const auto& ours = found.registrations[1];
  EXPECT_EQ(ours.apiVersion, 1);
  EXPECT_EQ(ours.scheme, "QQ05FC5B14");
  EXPECT_EQ(ours.displayName, "小翎WiFi");
  EXPECT_EQ(ours.version, "201");
  EXPECT_EQ(ours.iconSizes.at("Icon.png"), std::string("our-icon-bytes").size());
  auto lines = QQClient::describe(found);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[1],
      "registration com.example.lingwifi scheme=QQ05FC5B14 name=小翎WiFi version=201 icons: Icon.png(14)");
}

// The registration record held against its bytes: the array pasteboard holds the keyed archive of a
// QQDataArray whose one element is the record's own keyed archive, both written out here object by
// object (binary property lists, objects in the order the writer meets them, each repeated string once).
TEST_F(QQClientTest, TheRegistrationRecordIsTheseBytes) {
  const std::string kRecord =
      "62706c6973743030"                                  // "bplist00"
      "d401032d3102042e32"                                // 0: the archive, 4 keys then 4 values
      "59246172636869766572"                              // 1: "$archiver"
      "5f100f4e534b657965644172636869766572"              // 2: "NSKeyedArchiver"
      "58246f626a65637473"                                // 3: "$objects"
      "ac050615161718191a2223242a"                        // 4: [5, 6, 21-26, 34-36, 42]
      "55246e756c6c"                                      // 5: "$null"
      "d707090b0d0f1113080a0c0e101214"                    // 6: the record (UID 1), 7 keys then 7 values
      "5a41706956657273696f6e8002"                        // 7, 8: "ApiVersion" UID 2
      "56736368656d658003"                                // 9, 10: "scheme" UID 3
      "5b646973706c61794e616d658004"                      // 11, 12: "displayName" UID 4
      "5f101062756e646c654964656e7469666965728005"        // 13, 14: "bundleIdentifier" UID 5
      "5776657273696f6e8006"                              // 15, 16: "version" UID 6
      "5969636f6e46696c65738007"                          // 17, 18: "iconFiles" UID 7
      "5624636c617373800b"                                // 19, 20: "$class" UID 11
      "1001"                                              // 21: the integer 1
      "5a51513035464335423134"                            // 22: "QQ05FC5B14"
      "665c0f7fce0057006900460069"                        // 23: "小翎WiFi" (UTF-16)
      "5f1014636f6d2e6578616d706c652e6c696e6777696669"    // 24: "com.example.lingwifi"
      "53323031"                                          // 25: "201"
      "d31b1e131c1f21"                                    // 26: the icons' dictionary (UID 7)
      "574e532e6b657973a11d8008"                          // 27-29: "NS.keys" [UID 8]
      "5a4e532e6f626a65637473a1208009"                    // 30-32: "NS.objects" [UID 9]
      "800a"                                              // 33: its "$class" UID 10
      "5849636f6e2e706e67"                                // 34: "Icon.png"
      "4469636f6e"                                        // 35: data "icon"
      "d225272628"                                        // 36: a class (UID 10)
      "5a24636c6173736e616d655c4e5344696374696f6e617279"  // 37, 38: "$classname" "NSDictionary"
      "5824636c6173736573a22629"                          // 39, 40: "$classes" [38, 41]
      "584e534f626a656374"                                // 41: "NSObject"
      "d225272b2c"                                        // 42: a class (UID 11)
      "5f10105151506c7567696e4d65746164617461a22b29"      // 43, 44: "QQPluginMetadata" [43, 41]
      "5424746f70d12f3054726f6f748001"                    // 45-48: "$top" {"root": UID 1}
      "582476657273696f6e12000186a0"                      // 49, 50: "$version" 100000
      // The offsets.
      "00080011001b002d003600430049005800630065006c006e007a007c008f0091"
      "0099009b00a500a700ae00b000b200bd00ca00e100e500ec00f400f600f80103"
      "01050107010901120117011c01270134013d01400149014e016101640169016c"
      "01710173017c"
      // The trailer: offsets of two bytes, references of one, 51 objects, the root 0, the offsets at
      // 0x181.
      "0000000000000201000000000000003300000000000000000000000000000181";
  const std::string kBoard =
      "62706c6973743030"                                          // "bplist00"
      "d401031b1f02041c20"                                        // 0: the archive, 4 keys then 4 values
      "592461726368697665725f100f4e534b657965644172636869766572"  // 1, 2: "$archiver" "NSKeyedArchiver"
      "58246f626a65637473"                                        // 3: "$objects"
      "a605060b101118"                                            // 4: [5, 6, 11, 16, 17, 24]
      "55246e756c6c"                                              // 5: "$null"
      "d20709080a"                                                // 6: the QQDataArray (UID 1)
      "5561727261798002"                                          // 7, 8: "array" UID 2
      "5624636c6173738005"                                        // 9, 10: "$class" UID 5
      "d20c090d0f"                                                // 11: the array (UID 2), its "$class" UID 4
      "5a4e532e6f626a65637473a10e8003"                            // 12-14: "NS.objects" [UID 3]
      "8004"                                                      // 15: UID 4
      "4f110207" +                                                // 16: data of 519 bytes: the record
      kRecord +
      "d212141315"                                            // 17: a class (UID 4)
      "5a24636c6173736e616d655e4e534d757461626c654172726179"  // 18, 19: "$classname" "NSMutableArray"
      "5824636c6173736573a3131617"                            // 20, 21: "$classes" [19, 22, 23]
      "574e534172726179584e534f626a656374"                    // 22, 23: "NSArray" "NSObject"
      "d21214191a"                                            // 24: a class (UID 5)
      "5b5151446174614172726179a21917"                        // 25, 26: "QQDataArray" [25, 23]
      "5424746f70d11d1e54726f6f748001"                        // 27-30: "$top" {"root": UID 1}
      "582476657273696f6e12000186a0"                          // 31, 32: "$version" 100000
      // The offsets.
      "00080011001b002d0036003d00430048004e005000570059005e0069006b006d"
      "006f027a027f028a029902a202a602ae02b702bc02c802cb02d002d302d802da"
      "02e3"
      // The trailer: offsets of two bytes, references of one, 33 objects, the root 0, the offsets at
      // 0x2e8.
      "00000000000002010000000000000021000000000000000000000000000002e8";
  installApp("com.example.lingwifi", "icon");
  QQApi::registerPluginWithId(QQText("QQ05FC5B14"));
  auto board = device::Pasteboard::withName(kQQRegisterAppPluginPasteboard);
  ASSERT_TRUE(board);
  auto written = board->dataForType(kQQRegisterAppPluginPasteboard);
  ASSERT_TRUE(written);
  EXPECT_EQ(base::hexEncode(written->view()), kBoard);

  // The client reads the bytes written here.
  board->setData(base::Data(*base::hexDecode(kBoard)), kQQRegisterAppPluginPasteboard);
  auto found = QQClient::read();
  ASSERT_EQ(found.registrations.size(), 1u);
  EXPECT_EQ(
      QQClient::describe(found)[0],
      "registration com.example.lingwifi scheme=QQ05FC5B14 name=小翎WiFi version=201 icons: Icon.png(4)");
}

TEST_F(QQClientTest, TheRecordReadsAsAPlainKeyedArchiveInPython) {
  installApp("com.example.lingwifi", "our-icon-bytes");
  QQApi::registerPluginWithId(QQText("QQ05FC5B14"));
  auto data = device::Pasteboard::withName(kQQRegisterAppPluginPasteboard)
                  ->dataForType(kQQRegisterAppPluginPasteboard);
  ASSERT_TRUE(data);
  testsupport::TempDir dir{"lw-qq-plist"};
  std::ofstream(dir / "board.plist", std::ios::binary) << data->str();
  // The array archive, then each element's archive, resolved by UID as any keyed-archive reader does.
  const std::string script = R"(
import plistlib, sys
def resolve(archive):
    objs = archive["$objects"]
    def get(ref):
        return objs[ref.data] if isinstance(ref, plistlib.UID) else ref
    return objs, get, get(archive["$top"]["root"])
objs, get, root = resolve(plistlib.load(open(sys.argv[1], "rb")))
assert get(root["$class"])["$classname"] == "QQDataArray"
for ref in get(get(root["array"])["NS.objects"]):
    eobjs, eget, rec = resolve(plistlib.loads(get(ref)))
    assert eget(rec["$class"])["$classname"] == "QQPluginMetadata"
    icons = eget(rec["iconFiles"])
    names = [eget(k) for k in icons["NS.keys"]]
    sizes = [len(eget(v)) for v in icons["NS.objects"]]
    print(eget(rec["ApiVersion"]), eget(rec["scheme"]), eget(rec["bundleIdentifier"]), eget(rec["version"]),
          eget(rec["displayName"]), names, sizes)
)";
  std::ofstream(dir / "read.py") << script;
  std::string command = "python3 " + (dir / "read.py") + " " + (dir / "board.plist");
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out, "1 QQ05FC5B14 com.example.lingwifi 201 小翎WiFi ['Icon.png'] [14]\n");
}

// ---- Shares to the client and its answers

constexpr const char* kAppScheme = "QQ05FC5B14";

// The app on the phone: its URL entry hands its QQ scheme's URLs to the kit, with itself as delegate.
struct TestApp : ui::ApplicationDelegate, QQApiInterfaceDelegate, std::enable_shared_from_this<TestApp> {
  bool applicationOpenURL(ui::Application&, const std::string& url, const std::string&) override {
    return QQApiInterface::handleOpenURL(
        url, std::static_pointer_cast<QQApiInterfaceDelegate>(shared_from_this()));
  }
  void onReq(const std::shared_ptr<QQBaseReq>& req) override { reqs.push_back(req); }
  void onResp(const std::shared_ptr<QQBaseResp>& resp) override { resps.push_back(resp); }
  std::vector<std::shared_ptr<QQBaseReq>> reqs;
  std::vector<std::shared_ptr<QQBaseResp>> resps;
};

class QQClientShareTest : public QQClientTest {
 protected:
  void SetUp() override {
    QQClientTest::SetUp();
    installApp("com.example.lingwifi", "icon");
    QQApi::registerPluginWithId(QQText(kAppScheme));
    ui::Application::sharedApplication().setDelegate(app_);
    ui::Application::sharedApplication().registerURLSchemes({kAppScheme});
    client_ = QQClient::install(Preset::Current);
  }
  void TearDown() override {
    ui::Application::sharedApplication().reset();
    QQClientTest::TearDown();
  }
  // Sends the message's URL to the client as the kit's send engine opens it, and waits for the share.
  const qqclient::Share* share(const std::shared_ptr<QQApiObject>& object, uint32_t type) {
    auto url = QQApiMessageUtil::URLWithMessage(QQApiMessage::messageWithObject(object, type));
    EXPECT_TRUE(url);
    return send(url);
  }
  const qqclient::Share* send(const QQText& url) {
    const size_t before = client_->shares().size();
    if (QQOpenApiUtility::openURL(url) != 0) return nullptr;
    // As the send engine does once the client is opened: the kit now waits for the answer.
    QQApiDatastore::noteAnswerWaiting(QQAnswerRoad::Client);
    if (!base::RunLoop::main()->spinUntil([&] { return client_->shares().size() > before; })) return nullptr;
    return &client_->shares().back();
  }
  bool waitForAnswers(size_t count) {
    return base::RunLoop::main()->spinUntil([&] { return app_->resps.size() >= count; });
  }

  std::shared_ptr<TestApp> app_ = std::make_shared<TestApp>();
  std::shared_ptr<QQClient> client_;
};

TEST_F(QQClientShareTest, QZoneNewsShareIsTakenAndAnsweredOnTheAppsScheme) {
  const base::Data preview(std::string(2048, 'p'));
  auto news = QQApiNewsObject::objectWithURL("http://news.test/a?b=1&c=2", "新闻标题", "说明", preview);
  const auto* got = share(news, QQApiMessageTypeSendMessageToQQQZoneRequest);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->accepted) << got->refusal;
  EXPECT_TRUE(got->qzone);
  EXPECT_EQ(got->fileType, "news");
  EXPECT_EQ(got->source, "com.example.lingwifi");  // the opening app
  EXPECT_EQ(got->texts.at("title"), "新闻标题");
  EXPECT_EQ(got->texts.at("url"), "http://news.test/a?b=1&c=2");
  EXPECT_EQ(got->texts.at("thirdAppDisplayName"), "小翎WiFi");
  EXPECT_TRUE(got->largeDataOnGeneral);
  EXPECT_EQ(got->previewBytes, preview.size());
  EXPECT_EQ(got->reply.rfind(std::string(kAppScheme) + "://response_from_qq?", 0), 0u) << got->reply;
  ASSERT_TRUE(waitForAnswers(1));
  auto resp = std::dynamic_pointer_cast<SendMessageToQQResp>(app_->resps[0]);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->result, "0");
  EXPECT_EQ(QQClient::describe(*got),
            "share to QZone: news \"新闻标题\" preview 2048 bytes, taken, answered error=0");
  // The client took the large data off the pasteboard.
  EXPECT_FALSE(QQApiDatastore::getApiLargeDataByGeneralPastboard());
}

TEST_F(QQClientShareTest, AnswersFollowTheUsersChoiceAndRefusals) {
  auto news = [] { return QQApiNewsObject::objectWithURL("http://n.test/", "t", "d", std::nullopt); };
  auto image = QQApiExtendObject::objectWithData<QQApiImageObject>(base::Data(std::string("jpeg")),
                                                                   std::nullopt, "图", std::nullopt);
  struct Case {
    const char* what;
    qqclient::Answer answer;
    std::shared_ptr<QQApiObject> object;
    uint32_t type;
    const char* result;
    const char* description;
    const char* refusal;
  } cases[] = {
      {"friend text", qqclient::Answer::success(), QQApiTextObject::objectWithText("你好 & =x"), 5, "0", "",
       ""},
      {"friend image", qqclient::Answer::success(), image, 5, "0", "", ""},
      {"cancelled", qqclient::Answer::cancel(), news(), 7, "-4", "", ""},
      {"chosen error", qqclient::Answer::failure("-6", "网络错误"), news(), 7, "-6", "网络错误", ""},
      {"QZone text", qqclient::Answer::success(), QQApiTextObject::objectWithText("x"), 7, qqclient::kRefused,
       "QZone takes links only", "QZone takes links only"},
  };
  size_t answers = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    client_->setAnswer(c.answer);
    const auto* got = share(c.object, c.type);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->refusal, c.refusal);
    ASSERT_TRUE(waitForAnswers(++answers));
    EXPECT_EQ(app_->resps.back()->result, c.result);
    EXPECT_EQ(app_->resps.back()->errorDescription, c.description);
  }
  EXPECT_EQ(client_->shares()[0].texts.at("file_data"), "你好 & =x");
  EXPECT_EQ(client_->shares()[1].fileBytes, 4u);
}

TEST_F(QQClientShareTest, TheClientChecksTheLargeDataAndTheQuery) {
  client_ = QQClient::install(Preset::Old);  // reads the large data from the named pasteboard
  auto news = QQApiNewsObject::objectWithURL("http://n.test/", "t", "d", base::Data(std::string("p")));
  auto url = QQApiMessageUtil::URLWithMessage(QQApiMessage::messageWithObject(news));
  ASSERT_TRUE(url);
  const auto* got = send(url);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->accepted) << got->refusal;
  EXPECT_FALSE(got->largeDataOnGeneral);
  EXPECT_EQ(got->previewBytes, 1u);

  // A preview larger than the client takes (left there by another app than the kit).
  QQApiDatastore::setApiLargeData(base::Dictionary::create(
      {{"previewimagedata", base::Value(base::Data(std::string(qqclient::kMaxPreviewBytes + 1, 'p')))}}));
  got = send(url);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->refusal, "preview too large");

  const std::string base = "mqqapi://share/to_fri?src_type=app&version=1&callback_type=scheme&shareType=0";
  const std::pair<std::string, const char*> cases[] = {
      {base + "&callback_name=QQ05FC5B14&file_type=news&url=" + base::base64Encode("\xff\xfe"),
       "bad Base64 in url"},
      {base + "&callback_name=QQ05FC5B14&file_type=news&title=abc", "bad Base64 in title"},
      {base + "&callback_name=QQ05FC5B14&file_type=img&objectlocation=pasteboard", "no data"},
      {base + "&callback_name=QQ05FC5B14&file_type=movie", "unknown file type movie"},
      {base + "&callback_name=evil&file_type=text&file_data=" + base::base64Encode("x"), "no callback"},
  };
  for (const auto& [query, refusal] : cases) {
    got = send(query);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->refusal, refusal) << query;
  }
  EXPECT_TRUE(client_->shares().back().reply.empty());  // nowhere to answer
}

// The share command held against its bytes, written out here: the kit must write exactly this and the
// client must read it, so a mistake made the same way by the kit's writer and the kit's decoder (which
// the client borrows) cannot pass.
TEST_F(QQClientShareTest, TheTextShareCommandIsTheseBytes) {
  // "5bCP57+OV2lGaQ==" is the Base64 of the app's name "小翎WiFi" in UTF-8 (E5 B0 8F E7 BF 8E 57 69 46
  // 69), "aGk=" that of "hi"; "+" and "=" are escaped in the query.
  const std::string kTextShare =
      "mqqapi://share/to_fri?src_type=app&version=1&file_type=text&callback_type=scheme"
      "&callback_name=QQ05FC5B14&thirdAppDisplayName=5bCP57%2BOV2lGaQ%3D%3D&file_data=aGk%3D&shareType=0"
      "&generalpastboard=1";
  auto url = QQApiMessageUtil::URLWithMessage(QQApiMessage::messageWithObject(
      QQApiTextObject::objectWithText("hi"), QQApiMessageTypeSendMessageToQQRequest));
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, kTextShare);

  const auto* got = send(kTextShare);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->accepted) << got->refusal;
  EXPECT_FALSE(got->qzone);
  EXPECT_EQ(got->fileType, "text");
  EXPECT_EQ(got->texts.at("file_data"), "hi");
  EXPECT_EQ(got->texts.at("thirdAppDisplayName"), "小翎WiFi");
}

// A share's large data, held against its bytes as the text share's URL is: the keyed archive of a
// mutable dictionary, written out here object by object (a binary property list, objects in the order
// the writer meets them, each repeated string once).
TEST_F(QQClientShareTest, TheLargeDataOfANewsShareIsTheseBytes) {
  const std::string kLargeData =
      "62706c6973743030"                                              // "bplist00"
      "d40103181c0204191d"                                            // 0: the archive, 4 keys then 4 values
      "59246172636869766572"                                          // 1: "$archiver"
      "5f100f4e534b657965644172636869766572"                          // 2: "NSKeyedArchiver"
      "58246f626a65637473"                                            // 3: "$objects"
      "a505060f1011"                                                  // 4: [5, 6, 15, 16, 17]
      "55246e756c6c"                                                  // 5: "$null"
      "d3070a0d080b0e"                                                // 6: the dictionary's record (UID 1)
      "574e532e6b657973a1098002"                                      // 7-9: "NS.keys" [UID 2]
      "5a4e532e6f626a65637473a10c8003"                                // 10-12: "NS.objects" [UID 3]
      "5624636c6173738004"                                            // 13, 14: "$class" UID 4
      "5f101070726576696577696d61676564617461"                        // 15: "previewimagedata"
      "43706e67"                                                      // 16: data "png"
      "d212141315"                                                    // 17: the class record (UID 4)
      "5a24636c6173736e616d65"                                        // 18: "$classname"
      "5f10134e534d757461626c6544696374696f6e617279"                  // 19: "NSMutableDictionary"
      "5824636c6173736573a3131617"                                    // 20, 21: "$classes" [19, 22, 23]
      "5c4e5344696374696f6e617279"                                    // 22: "NSDictionary"
      "584e534f626a656374"                                            // 23: "NSObject"
      "5424746f70d11a1b54726f6f748001"                                // 24-27: "$top" {"root": UID 1}
      "582476657273696f6e12000186a0"                                  // 28, 29: "$version" 100000
      "08111b2d363c42495153556062646b6d80848994aab3b7c4cdd2d5dadce5"  // offsets
      // The trailer: offsets and references of one byte, 30 objects, the
      // root 0, the offsets at 0xea.
      "0000000000000101000000000000001e000000000000000000000000000000ea";
  auto news = QQApiNewsObject::objectWithURL("http://n.test/", "t", "d", base::Data(std::string("png")));
  auto url = QQApiMessageUtil::URLWithMessage(QQApiMessage::messageWithObject(news));
  ASSERT_TRUE(url);
  auto general = device::Pasteboard::general();
  auto written = general->dataForType(kQQApiLargeDataPasteboard);
  ASSERT_TRUE(written);
  EXPECT_EQ(base::hexEncode(written->view()), kLargeData);

  general->setData(base::Data(*base::hexDecode(kLargeData)), kQQApiLargeDataPasteboard);
  const auto* got = send(*url);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->accepted) << got->refusal;
  EXPECT_TRUE(got->largeDataOnGeneral);
  EXPECT_EQ(got->previewBytes, 3u);
}

TEST_F(QQClientShareTest, AFileNameCannotRedirectTheAnswer) {
  auto file = QQApiExtendObject::objectWithData<QQApiFileObject>(base::Data(std::string("pdf")), std::nullopt,
                                                                 "文件", std::nullopt);
  file->fileName = "a.pdf&callback_name=QQ00000000&shareType=1";
  const auto* got = share(file, QQApiMessageTypeSendMessageToQQRequest);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->query.at("fileName"), "a.pdf&callback_name=QQ00000000&shareType=1");
  EXPECT_EQ(got->query.at("callback_name"), kAppScheme);
  EXPECT_FALSE(got->qzone);
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(app_->resps[0]->result, "0");
}

TEST_F(QQClientShareTest, TheClientsRequestsReachOnReq) {
  ASSERT_TRUE(client_->requestView(kAppScheme, "标题", "看看这个 & 那个"));
  ASSERT_TRUE(client_->requestPick(kAppScheme));
  ASSERT_TRUE(client_->requestPick(kAppScheme, false));  // no query: not a message
  ASSERT_TRUE(client_->requestView(kAppScheme, "t", "after"));
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return app_->reqs.size() >= 3; }));
  ASSERT_EQ(app_->reqs.size(), 3u);
  auto view = std::dynamic_pointer_cast<ShowMessageFromQQReq>(app_->reqs[0]);
  ASSERT_TRUE(view);
  auto text = std::dynamic_pointer_cast<QQApiTextObject>(view->message);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "看看这个 & 那个");
  EXPECT_EQ(text->title, "标题");
  EXPECT_TRUE(std::dynamic_pointer_cast<GetMessageFromQQReq>(app_->reqs[1]));
  EXPECT_TRUE(std::dynamic_pointer_cast<ShowMessageFromQQReq>(app_->reqs[2]));
  EXPECT_FALSE(client_->requestPick("QQ00000001"));  // no app answers that scheme
}

TEST(AppPackage, DeclaresTheQQSchemesOfTheWorldsAppId) {
  base::Bundle package(std::string(LW_SOURCE_DIR) + "/resources");
  std::vector<std::string> schemes;
  const base::Value& types = package.objectForInfoDictionaryKey("CFBundleURLTypes");
  for (size_t i = 0; types.array() && i < types.array()->count(); ++i) {
    const base::Value& list = types.array()->objectAtIndex(i)["CFBundleURLSchemes"];
    for (size_t j = 0; list.array() && j < list.array()->count(); ++j)
      schemes.push_back(list.array()->objectAtIndex(j).str());
  }
  const unsigned long id = std::stoul(hotspot::kLoopbackQQAppId);
  char qq[16];
  std::snprintf(qq, sizeof qq, "QQ%08lX", id);
  EXPECT_NE(std::find(schemes.begin(), schemes.end(), qq), schemes.end());
  EXPECT_NE(std::find(schemes.begin(), schemes.end(), std::string("rezevaz") + hotspot::kLoopbackQQAppId),
            schemes.end());
  EXPECT_TRUE(package.objectForInfoDictionaryKey("CFBundleIconFiles").isArray());
  EXPECT_TRUE(package.pathForResource("Icon@2x", "png"));
}

}  // namespace

namespace {

// The client checks a login request itself and answers every one it can reply to: a grant where it
// passed, its refusal where not, in the place the request came from.
TEST_F(QQClientTest, LoginRequestsAreCheckedAndAnsweredInTheirPlace) {
  std::vector<std::string> appGot;
  device::InstalledApps::shared().install(
      {"com.loopback.lingwifi", {"rezevaz1104528960"}, [&](const std::string& url, const std::string&) {
         appGot.push_back(url);
       }});
  auto client = QQClient::installVersions(3, 0);
  auto good = base::Dictionary::create({{"scope", "all"},
                                        {"app_id", "1104528960"},
                                        {"client_id", "1104528960"},
                                        {"app_name", "小翎WiFi"},
                                        {"response_type", "token"},
                                        {"bundleid", "com.loopback.lingwifi"}});
  struct Case {
    const char* name;
    bool general;
    std::vector<std::pair<std::string, std::string>> changes;  // "" removes the key
    const char* refusal;
  };
  const Case cases[] = {
      {"good, general", true, {}, ""},
      {"good, named", false, {}, ""},
      {"another app's scheme", true, {{"app_id", "222"}, {"client_id", "222"}}, "scheme is not the app's"},
      {"client id differs", true, {{"client_id", "222"}}, "client id differs"},
      {"code asked", false, {{"response_type", "code"}}, "not a token request"},
      {"no app name", true, {{"app_name", ""}}, "no app name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = good->mutableCopy();
    for (const auto& [k, v] : c.changes) {
      if (v.empty())
        request->removeObjectForKey(base::Value(k));
      else
        request->setObject(base::Value(v), base::Value(k));
    }
    auto data = base::KeyedArchiver::archivedDataWithRootObject(base::Value::fromDictionary(request));
    ASSERT_TRUE(data);
    std::string key = "com.rezevaz.rezevaz1104528960";
    if (c.general) {
      device::Pasteboard::general()->setData(*data, key);
    } else {
      auto named = device::Pasteboard::unique();
      named->setData(*data, "qzappDataType");
      key = named->name();
    }
    const size_t before = appGot.size();
    ASSERT_TRUE(device::InstalledApps::shared().openURL("mqqOpensdkSSoLogin://SSoLogin/rezevaz1104528960/" +
                                                            key +
                                                            "?generalpastboard=" + (c.general ? "1" : "0"),
                                                        "com.loopback.lingwifi"));
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return appGot.size() == before + 1; }));
    EXPECT_EQ(appGot.back(),
              std::string("rezevaz1104528960://qzapp/sso/0?generalpastboard=") + (c.general ? "1" : "0"));
    EXPECT_EQ(client->logins().back().refusal, c.refusal);
    // The answer is where the request was, read with the platform's reader.
    auto board = c.general ? device::Pasteboard::general() : device::Pasteboard::withName(key, false);
    ASSERT_TRUE(board);
    base::Value stored = board->valueForType(c.general ? key : "qzappDataType");
    ASSERT_TRUE(stored.isData());
    base::Value answer = base::KeyedUnarchiver::unarchiveObjectWithData(stored.data());
    ASSERT_TRUE(answer.isDictionary());
    if (*c.refusal) {
      EXPECT_EQ(answer.dictionary()->valueForKey("error").str(), c.refusal);
      EXPECT_TRUE(answer.dictionary()->valueForKey("access_token").isNil());
    } else {
      EXPECT_FALSE(answer.dictionary()->valueForKey("access_token").str().empty());
      EXPECT_EQ(answer.dictionary()->valueForKey("expires_in").str(), "7776000");
    }
  }
  EXPECT_EQ(
      qqclient::loginSchemesFor(3, 2),
      (std::vector<std::string>{"mqq", "mqqOpensdkSSoLogin", "mqqopensdkapiV2", "mqzone", "mqzoneopensdk"}));
}

}  // namespace
