// The QZone message transport against the QZone client on the phone: requests in through the app's
// URL entry and answers back through the client's scheme, the send result codes (through the facade
// too), the archive size limit to the byte, incoming URLs and archives that must be refused without
// touching other pasteboard items, and the answer archive as another program reads it.
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/base/runloop.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/application.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazMessagePack.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/image_tools.h"
#include "tests/support/temp_dir.h"
#include "tools/qzone_client/qzone_client.h"

namespace {

using qzoneclient::QZoneClient;
using qzoneclient::Record;
using Fields = std::vector<std::pair<std::string, base::Value>>;

// The package plist, the registered schemes and the incoming URLs all use this scheme.
constexpr const char* kAppScheme = "rezevaz1104528960";
constexpr const char* kBundleId = "com.loopback.lingwifi";

// The host app: its URL entry hands the transport's URLs to the kit with itself as delegate.
struct HostApp : ui::ApplicationDelegate, RezevazApiInterfaceDelegate, std::enable_shared_from_this<HostApp> {
  // Passes a null delegate when takesRequests is false; each result is pushed to handled, so a
  // test can wait for the list to grow whether the URL was taken or not.
  bool applicationOpenURL(ui::Application&, const std::string& url, const std::string&) override {
    handled.push_back(RezevazApiInterface::handleOpenURL(url, takesRequests ? shared_from_this() : nullptr));
    return handled.back();
  }
  // Reports that onRezevazReq is present, so the transport calls it.
  bool respondsToOnRezevazReq() const override { return true; }
  // The returned accept decides the answer; the refused-request test shows that false sends back
  // -1.
  bool onRezevazReq(const std::shared_ptr<RezevazApiReq>& req) override {
    reqs.push_back(req);
    return accept;
  }
  bool takesRequests = true;
  bool accept = true;
  std::vector<bool> handled;
  std::vector<std::shared_ptr<RezevazApiReq>> reqs;
};

class RezevazApiInterfaceTest : public testing::Test {
 protected:
  void SetUp() override {
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    device::InstalledApps::shared().reset();
    // The URL types list holds a stray string and two entries, and the kit's scheme sits only in
    // the entry named rezevazApiIdentifier.
    ASSERT_TRUE(sandbox_.installPackage(std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)") +
                                        kBundleId + R"(</string>
<key>CFBundleURLTypes</key><array>
  <string>not a dictionary</string>
  <dict><key>CFBundleURLName</key><string>qq</string>
        <key>CFBundleURLSchemes</key><array><string>QQ41D5C640</string></array></dict>
  <dict><key>CFBundleURLName</key><string>rezevazApiIdentifier</string>
        <key>CFBundleURLSchemes</key><array><string>)" +
                                        kAppScheme + R"(</string></array></dict>
</array></dict></plist>)"));
    ui::Application::sharedApplication().setDelegate(app_);
    ui::Application::sharedApplication().registerURLSchemes({kAppScheme, "QQ41D5C640"});
    client_ = QZoneClient::install(5);
  }
  void TearDown() override {
    QZoneClient::uninstall();
    ui::Application::sharedApplication().reset();
    device::InstalledApps::shared().reset();
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
  }

  // Has the client send the request and waits until the app has handled it.
  bool deliver(const std::shared_ptr<Record>& request, const std::string& scheme = kAppScheme) {
    // Takes the count before sending, so the wait ends on the next handled URL, taken or refused.
    const size_t before = app_->handled.size();
    // If the client cannot send, this returns false without spinning.
    if (!client_->sendRequest(scheme, request)) return false;
    return base::RunLoop::main()->spinUntil([&] { return app_->handled.size() > before; });
  }
  bool deliverData(const base::Data& data, const std::string& type) {
    const size_t before = app_->handled.size();
    if (!client_->sendRequestData(kAppScheme, data, type)) return false;
    return base::RunLoop::main()->spinUntil([&] { return app_->handled.size() > before; });
  }
  // A request as the app receives it.
  std::shared_ptr<RezevazApiReq> received(int64_t seq, int64_t platform = 1) {
    // Platform 1 is the default; the send test passes 0 to get the QQ client's request.
    EXPECT_TRUE(deliver(qzoneclient::request(seq, {}, platform)));
    return app_->reqs.empty() ? nullptr : app_->reqs.back();
  }
  bool waitForAnswers(size_t count) {
    return base::RunLoop::main()->spinUntil([&] { return client_->answers().size() >= count; });
  }

  testsupport::TempDir pasteboards_{"lw-qzone-pasteboards"};
  testsupport::AppSandbox sandbox_;
  std::shared_ptr<HostApp> app_ = std::make_shared<HostApp>();
  std::shared_ptr<QZoneClient> client_;
};

TEST_F(RezevazApiInterfaceTest, RequestReachesTheDelegateAndTheAnswerReachesTheClient) {
  auto request = qzoneclient::request(42, {base::Value(qzoneclient::textMessage("空间里的话")),
                                           base::Value(qzoneclient::textMessage("second"))});
  ASSERT_TRUE(deliver(request));
  EXPECT_EQ(app_->handled, std::vector<bool>{true});
  ASSERT_EQ(app_->reqs.size(), 1u);
  auto req = app_->reqs[0];
  EXPECT_EQ(req->nSeq(), 42);
  EXPECT_EQ(req->nPlatform(), 1);
  EXPECT_EQ(req->nMessageType(), 1);
  EXPECT_EQ(req->sAppID, "1104528960");
  EXPECT_EQ(req->sDescription, "来自空间的请求");
  ASSERT_TRUE(req->arrMessage);
  ASSERT_EQ(req->arrMessage->size(), 2u);
  auto text = std::dynamic_pointer_cast<RezevazTextMessageObjV1>((*req->arrMessage)[0]);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->sText, "空间里的话");
  // The item is taken off the pasteboard once read.
  EXPECT_FALSE(device::Pasteboard::general()->dataForType(QZoneClient::pasteboardType()));

  // The response keeps the request as objReq; later tests replace objReq's message list through
  // it.
  auto resp = RezevazApiResp::respFromReq(req);
  resp->sRetMsg = "好的 & done";
  EXPECT_EQ(RezevazApiInterface::sendRespMessageToRezevazApp(resp), RezevazSendOK);
  ASSERT_TRUE(waitForAnswers(1));
  const auto& answer = client_->answers()[0];
  EXPECT_EQ(answer.problem, "");
  // The type is the 32-digit md5 of the bundle id.
  const std::string type = *RezevazApiUtil::md5(std::string(kBundleId));
  // The answer goes to the client's scheme with host kRezevaReqContent (spelled as it stands) and
  // path kRezevazRespContent, and names the pasteboard and the type.
  EXPECT_EQ(answer.url,
            "rezevazapi.qzone.reqContent://kRezevaReqContent/kRezevazRespContent?kPastboardName=" +
                device::Pasteboard::general()->name() + "&kPastboardType=" + type);
  EXPECT_EQ(answer.rootClass, "RezevazApiResp");
  EXPECT_EQ(answer.retCode, 0);
  EXPECT_EQ(answer.retMsg, "好的 & done");
  EXPECT_EQ(answer.seq, 42);
  // Both messages of the request come back inside the answer.
  EXPECT_EQ(answer.messageClasses,
            (std::vector<std::string>{"RezevazTextMessageObjV1", "RezevazTextMessageObjV1"}));
  EXPECT_EQ(answer.texts, (std::vector<std::string>{"空间里的话", "second"}));

  // Another program reads the same archive as a plain keyed archive.
  testsupport::TempDir dir{"lw-qzone-plist"};
  std::ofstream(dir / "answer.plist", std::ios::binary) << answer.archive.str();
  // The script resolves each UID reference through $objects and prints the root class, return code
  // and message, the request's fields and class chain, and the texts.
  std::ofstream(dir / "read.py") << R"(
import plistlib, sys
archive = plistlib.load(open(sys.argv[1], "rb"))
objs = archive["$objects"]
get = lambda ref: objs[ref.data] if isinstance(ref, plistlib.UID) else ref
assert archive["$archiver"] == "NSKeyedArchiver"
root = get(archive["$top"]["object"])
req = get(root["objReq"])
texts = [get(get(m)["sText"]) for m in get(req["arrMessage"])["NS.objects"]]
print(get(root["$class"])["$classname"], get(root["nRetCode"]), get(root["sRetMsg"]), get(req["nSeq"]),
      get(req["nPlatform"]), get(req["sAppID"]), get(get(req["$class"])["$classes"]), texts)
)";
  // A nonzero pclose status means the script's asserts or its parse failed; out is printed in that
  // case.
  FILE* pipe = popen(("python3 " + (dir / "read.py") + " " + (dir / "answer.plist")).c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out,
            "RezevazApiResp 0 好的 & done 42 1 1104528960 ['RezevazApiReq', 'NSObject'] ['空间里的话', "
            "'second']\n");
}

TEST_F(RezevazApiInterfaceTest, RefusedRequestIsAnsweredMinusOneAndADelegateWithoutTheMethodGetsNothing) {
  app_->accept = false;
  ASSERT_TRUE(deliver(qzoneclient::request(7)));
  // The URL counts as handled even when the delegate refuses the request.
  EXPECT_EQ(app_->handled.back(), true);
  ASSERT_TRUE(waitForAnswers(1));
  // The refusal comes back as -1 with the request's own seq.
  EXPECT_EQ(client_->answers()[0].retCode, -1);
  EXPECT_EQ(client_->answers()[0].seq, 7);

  // No delegate at all: the request is taken, nothing goes back (an answer is opened at once).
  app_->takesRequests = false;
  const size_t opened = device::InstalledApps::shared().openedURLs().size();
  ASSERT_TRUE(deliver(qzoneclient::request(8)));
  EXPECT_EQ(app_->handled.back(), true);
  EXPECT_EQ(device::InstalledApps::shared().openedURLs().size(), opened + 1);  // the request only
}

TEST_F(RezevazApiInterfaceTest, SendResultCodesReachTheCallerThroughTheFacadeToo) {
  auto qzoneReq = received(1);
  // Platform 0 marks the QQ client's request; the table expects answering it to give 0 and open
  // nothing.
  auto qqReq = received(2, 0);
  ASSERT_TRUE(qzoneReq && qqReq);
  auto answer = [](const std::shared_ptr<RezevazApiReq>& req) { return RezevazApiResp::respFromReq(req); };
  auto tooLongName = answer(qzoneReq);
  auto bad = RezevazBaseMessageObj::initWithVersion(0);
  // The name is one character over kRezevazTextLimit.
  bad->sName = std::string(kRezevazTextLimit + 1, 'n');
  // Only objects of exactly the base class are checked: the same fault in a text object passes.
  auto badText = RezevazTextMessageObjV1::initWithText("t");
  badText->sName = bad->sName;
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::shared_ptr<RezevazApiResp> resp;
    std::optional<RezevazMessageList> messages;
    // -1 for no response, 0 for sent or the QQ client's request, 1 with no client, 2 for a client
    // without kit messages, 3 for a bad base object, 4 when the client will not open.
    int32_t code;
    // Whether either send opened a URL on the phone.
    bool opened;
  } cases[] = {
      {"no response", [] {}, nullptr, std::nullopt, -1, false},
      {"the QQ client's request", [] {}, answer(qqReq), std::nullopt, 0, false},
      {"no QZone client", [] { QZoneClient::uninstall(); }, answer(qzoneReq), std::nullopt, 1, false},
      {"client without kit messages", [] { QZoneClient::install(3, false); }, answer(qzoneReq), std::nullopt,
       2, false},
      {"base object over its limit", [] {}, answer(qzoneReq), RezevazMessageList{bad}, 3, false},
      {"text object with the same name", [] {}, answer(qzoneReq), RezevazMessageList{badText}, 0, true},
      {"client refuses to open", [] { QZoneClient::install(5, true, true); }, answer(qzoneReq), std::nullopt,
       4, false},
      {"sent", [] {}, answer(qzoneReq), RezevazMessageList{}, 0, true},
  };
  // Each case reinstalls the client first, so an uninstall or special install in one case does not
  // carry into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    client_ = QZoneClient::install(5);
    c.setUp();
    // Every case with a response sets the list, so a case given nullopt sends no list.
    if (c.resp) c.resp->objReq->arrMessage = c.messages;
    const size_t before = device::InstalledApps::shared().openedURLs().size();
    // The same response goes out twice, directly and through RezevazKitInfo, and both must give
    // the same code; the opened check is true if either send opened a URL.
    EXPECT_EQ(RezevazApiInterface::sendRespMessageToRezevazApp(c.resp), c.code);
    EXPECT_EQ(RezevazKitInfo::sendRespMessageToRezevazApp(c.resp), c.code);
    EXPECT_EQ(device::InstalledApps::shared().openedURLs().size() > before, c.opened);
  }
}

TEST_F(RezevazApiInterfaceTest, ArchiveOfExactlyTenMebibytesIsSentOneByteMoreIsRefused) {
  auto req = received(3);
  ASSERT_TRUE(req);
  auto resp = RezevazApiResp::respFromReq(req);
  // The image starts empty and sizeTo grows it.
  auto image = RezevazImageMessageObjV1::initWithImageData(base::Data());
  req->arrMessage = RezevazMessageList{image};
  // Grows the image data until the archive is `size` bytes long.
  auto sizeTo = [&](size_t size) {
    // Starts 1000 bytes under the target and corrects by the difference up to 8 times: if the
    // archive comes out 40 bytes short, n grows by 40. If it overshoots, size - got wraps around
    // as an unsigned value, and adding it to n lowers n by the overshoot.
    size_t n = size - 1000;
    for (int i = 0; i < 8; ++i) {
      image->dataImage = base::Data(std::string(n, 'x'));
      // Measures the archive that dataWithRezevazReqMessage makes of the whole response.
      const size_t got = RezevazMessagePack::dataWithRezevazReqMessage(base::Value(resp))->size();
      if (got == size) return true;
      n += size - got;
    }
    return false;
  };
  // An archive of exactly kRezevazDataLimit bytes is sent and arrives at that size; one more byte
  // is refused.
  ASSERT_TRUE(sizeTo(kRezevazDataLimit));
  EXPECT_EQ(RezevazApiInterface::sendRespMessageToRezevazApp(resp), RezevazSendOK);
  ASSERT_TRUE(waitForAnswers(1));
  EXPECT_EQ(client_->answers()[0].archive.size(), kRezevazDataLimit);
  ASSERT_TRUE(sizeTo(kRezevazDataLimit + 1));
  EXPECT_EQ(RezevazApiInterface::sendRespMessageToRezevazApp(resp), RezevazSendInvalidMessage);
}

TEST_F(RezevazApiInterfaceTest, IncomingUrlsAndArchivesThatAreRefused) {
  const std::string own = QZoneClient::pasteboardType();
  // Builds a text message record whose class chain runs up to NSObject.
  auto text = [](Fields fields) {
    return base::Value(std::make_shared<Record>(
        "RezevazTextMessageObjV1", std::move(fields),
        std::vector<std::string>{"RezevazTextMessageObjV1", "RezevazBaseMessageObj", "NSObject"}));
  };
  // A request with nSeq 5 and platform 1 plus one extra field, which may repeat a key already
  // there.
  auto requestWith = [](std::string key, base::Value value) {
    Fields fields = {{"nSeq", base::Value(5LL)}, {"nPlatform", base::Value(1LL)}};
    fields.emplace_back(std::move(key), std::move(value));
    return qzoneclient::archive(std::make_shared<Record>("RezevazApiReq", std::move(fields)));
  };
  struct Case {
    const char* what;
    base::Data data;
    std::string type;
    // Whether the app takes the item and the delegate sees a request.
    bool taken;
  } cases[] = {
      {"a good request", qzoneclient::archive(qzoneclient::request(5)), own, true},
      {"a text where a number belongs", requestWith("nSeq", base::Value("5")), own, false},
      {"a number where a text belongs", requestWith("sAppID", base::Value(1104528960LL)), own, false},
      {"a text in the message list",
       requestWith("arrMessage", base::Value(base::Array::create({base::Value("x")}, false))), own, false},
      {"a message's text is a number",
       requestWith("arrMessage",
                   base::Value(base::Array::create({text({{"sText", base::Value(3LL)}})}, false))),
       own, false},
      {"a response from outside",
       qzoneclient::archive(
           std::make_shared<Record>("RezevazApiResp", Fields{{"nRetCode", base::Value(0LL)}})),
       own, false},
      {"a class outside the list", qzoneclient::archive(std::make_shared<Record>("NSFileWrapper", Fields{})),
       own, false},
      {"not an archive", base::Data(std::string("plain text")), own, false},
      {"more than 10 MiB", requestWith("description", base::Value(std::string(kRezevazDataLimit, 'd'))), own,
       false},
      {"a type in capitals", qzoneclient::archive(qzoneclient::request(5)),
       "0123456789ABCDEF0123456789ABCDEF", false},
      {"a type of 31 digits", qzoneclient::archive(qzoneclient::request(5)), own.substr(1), false},
      {"another app's item", qzoneclient::archive(qzoneclient::request(5)), "com.other.secret", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared each time, so the count checks only this case.
    app_->reqs.clear();
    ASSERT_TRUE(deliverData(c.data, c.type));
    EXPECT_EQ(app_->handled.back(), c.taken);
    EXPECT_EQ(app_->reqs.size(), c.taken ? 1u : 0u);
    // Only the transport's own form of type is cleared; any other is left as it was.
    EXPECT_EQ(device::Pasteboard::general()->dataForType(c.type).has_value(), c.type != own);
  }

  // Wrong host (the correctly spelled one), wrong path, foreign scheme.
  auto& application = ui::Application::sharedApplication();
  for (std::string url :
       {std::string(kAppScheme) + "://kRezevazReqContent/kRezevazReqContent?kPastboardType=" + own,
        std::string(kAppScheme) + "://kRezevaReqContent/other?kPastboardType=" + own,
        std::string("QQ41D5C640://kRezevaReqContent/kRezevazReqContent?kPastboardType=") + own}) {
    SCOPED_TRACE(url);
    // canOpenURL refuses each URL even without a delegate; the URL is still opened so that
    // handleOpenURL's own answer is checked too.
    EXPECT_FALSE(RezevazApiInterface::canOpenURL(url, nullptr));
    const size_t before = app_->handled.size();
    ASSERT_TRUE(application.openURL(url));
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return app_->handled.size() > before; }));
    EXPECT_FALSE(app_->handled.back());
  }
}

TEST_F(RezevazApiInterfaceTest, UnknownClassIsReadAsItsNearestKnownAncestor) {
  // The record's class is chain[0], and the full chain is given as its ancestry, so the reader can
  // fall back along it.
  auto newer = [](std::vector<std::string> chain) {
    return base::Value(std::make_shared<Record>(
        chain[0], Fields{{"nVersion", base::Value(9LL)}, {"sText", base::Value("from a newer client")}},
        chain));
  };
  ASSERT_TRUE(deliver(qzoneclient::request(6, {newer({"RezevazTextMessageObjV2", "RezevazTextMessageObjV1",
                                                      "RezevazBaseMessageObj", "NSObject"})})));
  ASSERT_EQ(app_->reqs.size(), 1u);
  auto text = std::dynamic_pointer_cast<RezevazTextMessageObjV1>((*app_->reqs[0]->arrMessage)[0]);
  ASSERT_TRUE(text);
  // The newer class's fields are read into its nearest known ancestor, RezevazTextMessageObjV1.
  EXPECT_EQ(text->nVersion, 9);
  EXPECT_EQ(text->sText, "from a newer client");

  // With no known class in its chain, the archive does not read.
  ASSERT_TRUE(deliver(qzoneclient::request(6, {newer({"QZoneSticker", "QZoneThing", "NSObject"})})));
  EXPECT_FALSE(app_->handled.back());
  // The delegate was not called for the unreadable archive.
  EXPECT_EQ(app_->reqs.size(), 1u);
}

TEST(RezevazUrlDecoderTest, SplitsTheUrlAndKeepsValuesRaw) {
  auto d = RezevazUrlDecoder::decoderWithUrl(
      "app://kRezevaReqContent/kRezevazReqContent?a=1%202&flag&b=x=y&c=1&c=2");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->scheme, "app");
  EXPECT_EQ(d->host, "kRezevaReqContent");
  EXPECT_EQ(d->path, "kRezevazReqContent");
  // Values stay undecoded, the bare flag is dropped, the split is at the first '=', and the first
  // c wins.
  EXPECT_EQ(d->queryItem, (std::map<std::string, std::string>{{"a", "1%202"}, {"b", "x=y"}, {"c", "1"}}));
  // A trailing slash with nothing after it gives no path.
  EXPECT_EQ(RezevazUrlDecoder::decoderWithUrl("app://host/")->path, std::nullopt);
  // A missing URL gives no decoder.
  EXPECT_FALSE(RezevazUrlDecoder::decoderWithUrl(std::nullopt));
  EXPECT_EQ(RezevazApiUtil::md5(std::string(kRezevazDefaultPastBoard))->size(), 32u);
  EXPECT_EQ(RezevazApiUtil::md5(std::string("")), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
