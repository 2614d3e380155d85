/*
 * Checks AppCommunicateData, the record that carries WeChat requests and responses as a
 * property-list dictionary of string values plus optional file bytes. ReqToData and RespToData
 * fill keys such as command, objectType, scene and result. A reader is a second record built from
 * propertList(), queried through DataToReq, DataToResp or typed getters. A media object's file
 * bytes sit either in the dictionary under fileData or apart in fileData(), a default the system
 * version picks, and a reader given the apart layout needs them handed over through setFileData.
 * Writing refuses requests that break the byte and length limits tested here, and reading treats
 * values of the wrong kind as absent.
 */
#include "src/wechat/AppCommunicateData.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/image.h"
#include "tests/src/wechat/wechat_env.h"
#include "tests/support/image_tools.h"

namespace {

using AppCommunicateDataTest = WeChatTest;

// A 16 by 16 JPEG from the test tools, well inside the thumbnail limits, so it never decides a
// case by itself.
base::Data jpegThumb(int side = 16) {
  return base::Data(testsupport::cjpeg(side, side, false));
}

// Repeats a unit n times. The unit may be several bytes, so repeat(512, "中") is 512 characters but
// 1536 UTF-8 bytes.
std::string repeat(size_t n, const std::string& unit = "a") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// The title "T" is set before edit runs, so an edit may still replace it; the request's other
// fields keep their defaults.
std::shared_ptr<SendMessageToWXReq> shareOf(std::shared_ptr<WXMediaObject> object,
                                            std::function<void(WXMediaMessage&)> edit = {}) {
  auto message = WXMediaMessage::message();
  message->title = "T";
  message->mediaObject = std::move(object);
  if (edit) edit(*message);
  auto req = std::make_shared<SendMessageToWXReq>();
  req->message = message;
  return req;
}

std::shared_ptr<WXWebpageObject> webpage(const std::string& url = "http://example.test/") {
  auto o = WXWebpageObject::object();
  o->webpageUrl = url;
  return o;
}

// Reads the written dictionary directly, bypassing the record's typed getters, to show the exact
// string form of each key.
const base::Value& field(const AppCommunicateData& record, const char* key) {
  return record.propertList()->valueForKey(key);
}

// Image, file, app-extend and emoticon objects carry file bytes (hasFile); music, video and web
// page objects carry only strings. Each is written and read back in both layouts.
TEST_F(AppCommunicateDataTest, EveryMediaObjectRoundTripsInBothFileLayouts) {
  base::Data bytes("file bytes");
  auto image = WXImageObject::object();
  image->imageData = bytes;
  image->imageUrl = "http://img.test/a.png";
  auto music = WXMusicObject::object();
  music->musicUrl = "m1";
  music->musicLowBandUrl = "m2";
  music->musicDataUrl = "m3";
  music->musicLowBandDataUrl = "m4";
  auto video = WXVideoObject::object();
  video->videoUrl = "v1";
  video->videoLowBandUrl = "v2";
  auto file = WXFileObject::object();
  file->fileExtension = "pdf";
  file->fileData = bytes;
  auto ext = WXAppExtendObject::object();
  ext->url = "u";
  ext->extInfo = "info";
  ext->fileData = bytes;
  auto emoticon = WXEmoticonObject::object();
  emoticon->emoticonData = bytes;

  struct Case {
    std::shared_ptr<WXMediaObject> object;
    const char* objectType;
    bool hasFile;
    std::function<void(const WXMediaObject&)> check;
  } cases[] = {
      {image, "2", true,
       [&](const WXMediaObject& o) {
         auto& i = dynamic_cast<const WXImageObject&>(o);
         EXPECT_EQ(i.imageUrl, "http://img.test/a.png");
         EXPECT_EQ(i.imageData, bytes);
       }},
      {music, "3", false,
       [](const WXMediaObject& o) {
         auto& m = dynamic_cast<const WXMusicObject&>(o);
         EXPECT_EQ(m.musicUrl, "m1");
         EXPECT_EQ(m.musicLowBandUrl, "m2");
         EXPECT_EQ(m.musicDataUrl, "m3");
         EXPECT_EQ(m.musicLowBandDataUrl, "m4");
       }},
      {video, "4", false,
       [](const WXMediaObject& o) {
         auto& v = dynamic_cast<const WXVideoObject&>(o);
         EXPECT_EQ(v.videoUrl, "v1");
         EXPECT_EQ(v.videoLowBandUrl, "v2");
       }},
      {webpage(), "5", false,
       [](const WXMediaObject& o) {
         EXPECT_EQ(dynamic_cast<const WXWebpageObject&>(o).webpageUrl, "http://example.test/");
       }},
      {file, "6", true,
       [&](const WXMediaObject& o) {
         auto& f = dynamic_cast<const WXFileObject&>(o);
         EXPECT_EQ(f.fileExtension, "pdf");
         EXPECT_EQ(f.fileData, bytes);
       }},
      {ext, "7", true,
       [&](const WXMediaObject& o) {
         auto& e = dynamic_cast<const WXAppExtendObject&>(o);
         EXPECT_EQ(e.url, "u");
         EXPECT_EQ(e.extInfo, "info");
         EXPECT_EQ(e.fileData, bytes);
       }},
      {emoticon, "8", true,
       [&](const WXMediaObject& o) {
         EXPECT_EQ(dynamic_cast<const WXEmoticonObject&>(o).emoticonData, bytes);
       }},
  };
  base::Data thumb = jpegThumb();
  // Seven objects in two layouts give 14 write-and-read round trips.
  for (bool inDictionary : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.objectType) + (inDictionary ? " in the dictionary" : " apart"));
      AppCommunicateData out;
      out.setFileDataInDictionary(inDictionary);
      out.setConversationAccount("acc");
      auto req = shareOf(c.object, [&](WXMediaMessage& m) {
        m.description = "D";
        m.thumbData = thumb;
        m.mediaTagName = "tag";
        m.messageExt = "ext";
        m.messageAction = "act";
      });
      // kSceneShareTask is written as the string "1" and read back as scene 1.
      req->scene = kSceneShareTask;
      req->openID = "oid";
      ASSERT_TRUE(out.ReqToData(req));
      EXPECT_EQ(field(out, "command"), base::Value("1010"));
      EXPECT_EQ(field(out, "objectType"), base::Value(c.objectType));
      EXPECT_EQ(field(out, "scene"), base::Value("1"));
      EXPECT_EQ(field(out, "account"), base::Value("acc"));
      EXPECT_EQ(field(out, "returnFromApp"), base::Value("0"));
      EXPECT_EQ(field(out, "result"), base::Value("1"));
      EXPECT_EQ(field(out, "sdkver"), base::Value("1.5"));
      EXPECT_EQ(field(out, "openID"), base::Value("oid"));
      EXPECT_EQ(field(out, "thumbData"), base::Value(thumb));
      // The file bytes are in exactly one place, by layout.
      EXPECT_EQ(field(out, "fileData").isData(), c.hasFile && inDictionary);
      // In the apart layout the bytes come back from fileData(), and the dictionary holds no data
      // under fileData.
      EXPECT_EQ(!out.fileData().empty(), c.hasFile && !inDictionary);

      // The reader gets only the dictionary, so the bytes must be passed in from wherever the
      // layout put them, or file-carrying objects would come back without them.
      AppCommunicateData in(*out.propertList());
      in.setFileData(inDictionary ? field(out, "fileData").data() : out.fileData());
      EXPECT_EQ(in.command(), kAppCmdMediaMessage);
      EXPECT_EQ(in.scene(), 1);
      EXPECT_EQ(in.conversationAccount(), "acc");
      EXPECT_EQ(in.openID(), "oid");
      auto message = in.mediaMessage();
      ASSERT_TRUE(message);
      EXPECT_EQ(message->title, "T");
      EXPECT_EQ(message->description, "D");
      EXPECT_EQ(message->thumbData, thumb);
      EXPECT_EQ(message->mediaTagName, "tag");
      EXPECT_EQ(message->messageExt, "ext");
      EXPECT_EQ(message->messageAction, "act");
      ASSERT_TRUE(message->mediaObject);
      EXPECT_EQ(message->mediaObject->className(), c.object->className());
      c.check(*message->mediaObject);
    }
  }
}

// A fresh record takes its layout default from the reported system: apart under 6.1.3, in the
// dictionary under 7.0. resetForTesting is called after each change, before the record is built.
TEST_F(AppCommunicateDataTest, TheLayoutFollowsTheSystemVersion) {
  device::Environment::shared().setSystem("iPhone OS", "6.1.3");
  WeChatApiUtil::resetForTesting();
  EXPECT_FALSE(AppCommunicateData().fileDataInDictionary());
  device::Environment::shared().setSystem("iPhone OS", "7.0");
  WeChatApiUtil::resetForTesting();
  EXPECT_TRUE(AppCommunicateData().fileDataInDictionary());
}

// A media object whose class name the writer has no objectType for, used to show such objects are
// refused.
class CustomMediaObject : public WXMediaObject {
 public:
  std::string className() const override { return "CustomMediaObject"; }
};

TEST_F(AppCommunicateDataTest, WritingEnforcesEveryLimit) {
  // A thumbnail of exactly the limit: a JPEG padded after its end marker.
  std::string padded = testsupport::cjpeg(32, 32, false);
  ASSERT_LT(padded.size(), AppCommunicateLimits::kThumbDataBytes);
  padded.resize(AppCommunicateLimits::kThumbDataBytes, '\0');
  ASSERT_TRUE(ui::Image::imageWithData(base::Data(padded)));
  std::string over = padded + '\0';
  // A picture that decodes well within the platform's caps but is far too large for a thumbnail,
  // in fewer than 32768 bytes.
  auto big = ui::Image::create(2500, 2500, 1, std::vector<uint32_t>(2500 * 2500, 0xFF336699u), false);
  ASSERT_TRUE(big);
  auto bigPng = ui::pngRepresentation(*big);
  ASSERT_TRUE(bigPng);
  ASSERT_LE(bigPng->size(), AppCommunicateLimits::kThumbDataBytes);

  auto music = [](WXText url, WXText lowBand) {
    auto o = WXMusicObject::object();
    o->musicUrl = std::move(url);
    o->musicLowBandUrl = std::move(lowBand);
    return o;
  };
  auto bigFile = [](size_t size) {
    auto o = WXFileObject::object();
    o->fileData = base::Data(std::string(size, 'x'));
    return o;
  };
  auto extend = [](WXText info) {
    auto o = WXAppExtendObject::object();
    o->extInfo = std::move(info);
    return o;
  };
  auto fileExt = [](size_t n) {
    auto o = WXFileObject::object();
    o->fileData = base::Data("x");
    o->fileExtension = repeat(n);
    return o;
  };
  auto text = [](WXText t) {
    auto req = std::make_shared<SendMessageToWXReq>();
    req->bText = true;
    req->text = std::move(t);
    return req;
  };
  auto auth = [](WXText scope, WXText state) {
    auto req = std::make_shared<SendAuthReq>();
    req->scope = std::move(scope);
    req->state = std::move(state);
    return req;
  };
  // The title is accepted as 512 "中" (1536 UTF-8 bytes) but refused as 513 ASCII characters or as
  // 257 characters outside the BMP. The last case is 257 code points but 514 UTF-16 units, so the
  // title limit counts UTF-16 units rather than bytes or code points. The other string cases mark
  // each limit with an accepted and a refused length, e.g. 10240 and 10241 for URLs and text.
  struct Case {
    const char* what;
    std::shared_ptr<BaseReq> req;
    bool ok;
  } cases[] = {
      {"thumbnail of 32768 bytes", shareOf(webpage(), [&](auto& m) { m.thumbData = base::Data(padded); }),
       true},
      {"thumbnail of 32769 bytes", shareOf(webpage(), [&](auto& m) { m.thumbData = base::Data(over); }),
       false},
      {"thumbnail that is no picture",
       shareOf(webpage(), [](auto& m) { m.thumbData = base::Data("GIF89a"); }), false},
      {"thumbnail declaring 2500 x 2500", shareOf(webpage(), [&](auto& m) { m.thumbData = *bigPng; }), false},
      {"title of 512", shareOf(webpage(), [](auto& m) { m.title = repeat(512, "中"); }), true},
      {"title of 513", shareOf(webpage(), [](auto& m) { m.title = repeat(513); }), false},
      {"title of 257 characters outside the BMP",
       shareOf(webpage(), [](auto& m) { m.title = repeat(257, "😀"); }), false},
      {"description of 1024", shareOf(webpage(), [](auto& m) { m.description = repeat(1024); }), true},
      {"description of 1025", shareOf(webpage(), [](auto& m) { m.description = repeat(1025); }), false},
      {"tag name of 65", shareOf(webpage(), [](auto& m) { m.mediaTagName = repeat(65); }), false},
      {"message ext of 2049", shareOf(webpage(), [](auto& m) { m.messageExt = repeat(2049); }), false},
      {"message action of 2049", shareOf(webpage(), [](auto& m) { m.messageAction = repeat(2049); }), false},
      {"web page without a URL", shareOf(WXWebpageObject::object()), false},
      {"URL of 10240", shareOf(webpage(repeat(10240))), true},
      {"URL of 10241", shareOf(webpage(repeat(10241))), false},
      {"music with only its low-band URL", shareOf(music(std::nullopt, "low")), false},
      {"music with a low-band URL of 10241", shareOf(music("m", repeat(10241))), false},
      {"file of 10 MiB", shareOf(bigFile(AppCommunicateLimits::kFileDataBytes)), true},
      {"file of 10 MiB and one byte", shareOf(bigFile(AppCommunicateLimits::kFileDataBytes + 1)), false},
      {"ext info alone", shareOf(extend("i")), true},
      {"ext info of 2049", shareOf(extend(repeat(2049))), false},
      {"file extension of 65", shareOf(fileExt(65)), false},
      {"no media object", shareOf(nullptr), false},
      {"media object of an unknown class", shareOf(std::make_shared<CustomMediaObject>()), false},
      {"text of 10240", text(repeat(10240)), true},
      {"text of 10241", text(repeat(10241)), false},
      {"empty text", text(""), false},
      {"no text", text(std::nullopt), false},
      {"auth with scope and state", auth("snsapi_userinfo", "s"), true},
      {"auth without scope", auth(std::nullopt, "s"), false},
      {"auth with a state of 1025", auth("s", repeat(1025)), false},
      {"a request the record has no form for", std::make_shared<PayReq>(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppCommunicateData record;
    // A fresh record for each case, so an earlier refusal cannot leave state behind.
    EXPECT_EQ(record.ReqToData(c.req), c.ok);
  }
}

// Every response is written with returnFromApp true and result -2, which appear in the dictionary
// as "1" and "-2". account stays nil because no conversation account was set. The command is
// readable both as a number and as its decimal string.
TEST_F(AppCommunicateDataTest, ResponsesAndTheCommonFields) {
  struct Case {
    std::shared_ptr<BaseResp> resp;
    uint32_t command;
    std::vector<std::pair<const char*, const char*>> fields;
  };
  auto auth = std::make_shared<SendAuthResp>();
  auth->state = "st";
  auto sent = std::make_shared<SendMessageToWXResp>();
  sent->lang = "zh_CN";
  sent->country = "CN";
  auto text = std::make_shared<GetMessageFromWXResp>();
  text->bText = true;
  text->text = "hello";
  auto media = std::make_shared<GetMessageFromWXResp>();
  media->message = shareOf(webpage())->message;
  Case cases[] = {
      {auth, kAppCmdAuthResp, {{"state", "st"}}},
      {sent, kAppCmdSendMessageResp, {{"language", "zh_CN"}, {"country", "CN"}}},
      {text, kAppCmdTextMessage, {{"title", "hello"}}},
      {media, kAppCmdMediaMessage, {{"objectType", "5"}, {"mediaUrl", "http://example.test/"}}},
      {std::make_shared<ShowMessageFromWXResp>(), kAppCmdShowMessageResp, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resp->className());
    AppCommunicateData record;
    record.setReturnFromApp(true);
    record.setResult(-2);
    ASSERT_TRUE(record.RespToData(c.resp));
    EXPECT_EQ(record.command(), c.command);
    EXPECT_EQ(field(record, "command"), base::Value(std::to_string(c.command)));
    EXPECT_EQ(field(record, "returnFromApp"), base::Value("1"));
    EXPECT_EQ(field(record, "result"), base::Value("-2"));
    EXPECT_TRUE(field(record, "account").isNil());
    for (const auto& [key, value] : c.fields) EXPECT_EQ(field(record, key), base::Value(value)) << key;
  }
  AppCommunicateData record;
  // A pay response has no form in the record, and a null response is refused rather than written.
  EXPECT_FALSE(record.RespToData(std::make_shared<PayResp>()));
  EXPECT_FALSE(record.RespToData(nullptr));
}

TEST_F(AppCommunicateDataTest, RequestsFromTheClientRoundTrip) {
  auto internal = WXMediaInternalMessage::message();
  internal->objectType = kObjTypeAppExtend;
  internal->title = "T";
  internal->extInfo = "E";
  internal->thumbData = base::Data("not checked on this road");
  auto show = std::make_shared<ShowMessageFromWXReq>();
  show->openID = "oid";
  show->lang = "en";
  AppCommunicateData out;
  // The request and its internal message are written together; the thumbnail bytes here are not a
  // picture, yet writing succeeds.
  ASSERT_TRUE(out.ReqToData(show, internal));
  AppCommunicateData in(*out.propertList());
  auto req = std::dynamic_pointer_cast<ShowMessageFromWXReq>(in.DataToReq());
  ASSERT_TRUE(req);
  EXPECT_EQ(req->openID, "oid");
  EXPECT_EQ(req->lang, "en");
  ASSERT_TRUE(req->message);
  EXPECT_EQ(req->message->title, "T");
  auto ext = std::dynamic_pointer_cast<WXAppExtendObject>(req->message->mediaObject);
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->extInfo, "E");
  auto flat = in.mediaInternalMessage();
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->objectType, kObjTypeAppExtend);

  // The same record with a web page: no request, since the app only shows app-extension content.
  internal->objectType = kObjTypeWebpage;
  internal->mediaUrl = "http://x.test/";
  AppCommunicateData webOut;
  ASSERT_TRUE(webOut.ReqToData(show, internal));
  // Writing the web page case succeeds, but reading it gives no request.
  EXPECT_FALSE(AppCommunicateData(*webOut.propertList()).DataToReq());

  auto launch = std::make_shared<LaunchFromWXReq>();
  auto launchMessage = WXMediaInternalMessage::message();
  launchMessage->messageExt = "x";
  launchMessage->messageAction = "y";
  AppCommunicateData launchOut;
  // A launch request carries only messageExt and messageAction, and both survive the round trip.
  ASSERT_TRUE(launchOut.ReqToData(launch, launchMessage));
  auto launched =
      std::dynamic_pointer_cast<LaunchFromWXReq>(AppCommunicateData(*launchOut.propertList()).DataToReq());
  ASSERT_TRUE(launched && launched->message);
  EXPECT_EQ(launched->message->messageExt, "x");
  EXPECT_EQ(launched->message->messageAction, "y");

  auto get = std::make_shared<GetMessageFromWXReq>();
  get->country = "CN";
  AppCommunicateData getOut;
  ASSERT_TRUE(getOut.ReqToData(get));
  auto got =
      std::dynamic_pointer_cast<GetMessageFromWXReq>(AppCommunicateData(*getOut.propertList()).DataToReq());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->country, "CN");

  auto authReq = std::make_shared<SendAuthReq>();
  authReq->scope = "snsapi_userinfo";
  AppCommunicateData authOut;
  ASSERT_TRUE(authOut.ReqToData(authReq));
  AppCommunicateData authIn(*authOut.propertList());
  ASSERT_TRUE(authIn.authRequest());
  EXPECT_EQ(authIn.authRequest()->scope, "snsapi_userinfo");
  // A state never set reads back as absent, not as an empty string.
  EXPECT_EQ(authIn.authRequest()->state, std::nullopt);
}

TEST_F(AppCommunicateDataTest, ReadingAnswersByCommand) {
  auto dict = [](std::initializer_list<std::pair<base::Value, base::Value>> pairs) {
    return AppCommunicateData(*base::Dictionary::create(pairs));
  };
  // No command: an empty record, nothing read.
  auto empty = dict({{"result", "5"}, {"language", "en"}});
  // Without a command nothing is read: result reads 0 and language reads absent even though both
  // keys are present.
  EXPECT_EQ(empty.command(), 0u);
  EXPECT_EQ(empty.result(), 0);
  EXPECT_EQ(empty.lang(), std::nullopt);
  EXPECT_FALSE(empty.DataToReq());
  EXPECT_FALSE(empty.DataToResp());

  // Command 2020 with result -2 gives a send response with kRespUserCancel and drops language and
  // country. Command 2010 gives the same response type with both kept.
  auto plain = dict({{"command", "2020"}, {"result", "-2"}, {"language", "en"}, {"country", "US"}});
  auto sent = std::dynamic_pointer_cast<SendMessageToWXResp>(plain.DataToResp());
  ASSERT_TRUE(sent);
  EXPECT_EQ(WXErrCode(sent->errCode), kRespUserCancel);
  EXPECT_EQ(sent->lang, std::nullopt);
  EXPECT_EQ(sent->country, std::nullopt);

  auto locale = dict({{"command", "2010"}, {"result", "0"}, {"language", "en"}, {"country", "US"}});
  sent = std::dynamic_pointer_cast<SendMessageToWXResp>(locale.DataToResp());
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->lang, "en");
  EXPECT_EQ(sent->country, "US");

  // Command 2030 gives an auth response, and result -4 maps to kRespAuthDenied.
  auto auth =
      std::dynamic_pointer_cast<SendAuthResp>(dict({{"command", "2030"}, {"result", "-4"}}).DataToResp());
  ASSERT_TRUE(auth);
  EXPECT_EQ(WXErrCode(auth->errCode), kRespAuthDenied);

  // Command 1070 gives no response. objectType 9, or a missing objectType, gives no media message
  // even when a mediaUrl is present.
  EXPECT_FALSE(dict({{"command", "1070"}}).DataToResp());
  EXPECT_FALSE(dict({{"command", "1010"}, {"objectType", "9"}, {"mediaUrl", "u"}}).mediaMessage());
  EXPECT_FALSE(dict({{"command", "1010"}, {"mediaUrl", "u"}}).mediaMessage());
  auto returned = dict({{"command", "2020"}, {"returnFromApp", "1"}, {"scene", "1"}, {"account", "a"}});
  EXPECT_TRUE(returned.returnFromApp());
  EXPECT_EQ(returned.scene(), 1);
  EXPECT_EQ(returned.conversationAccount(), "a");
  EXPECT_EQ(dict({{"command", "1020"}, {"title", "hi"}}).textMessage(), "hi");
}

TEST_F(AppCommunicateDataTest, ForeignValuesOfTheWrongKindReadAsAbsent) {
  auto nested = base::Dictionary::create({{"x", base::Array::create({1, 2})}});
  // Every key but mediaUrl holds a value of the wrong kind, and one key is a number; the number
  // key is not read by any getter below.
  AppCommunicateData record(*base::Dictionary::create({
      {"command", 1010},  // a number where a string is written: its value still counts
      {"objectType", base::Array::create({7})},
      {"account", base::Value(base::Data("acc"))},
      {"language", 12},
      {"title", nested},
      {"thumbData", "not data"},
      {"extInfo", base::Value(base::Data("info"))},
      {"mediaUrl", "u"},
      {base::Value(5), "a number key"},
  }));
  EXPECT_EQ(record.command(), kAppCmdMediaMessage);
  EXPECT_EQ(record.conversationAccount(), std::nullopt);
  EXPECT_EQ(record.lang(), std::nullopt);
  // An objectType that reads as 0 is outside the table: no message, no request.
  EXPECT_FALSE(record.mediaMessage());
  EXPECT_FALSE(record.DataToReq());
  // The flat message is still built from the same record. Each mistyped field reads as absent or
  // empty, and only mediaUrl, a string as expected, comes through.
  auto flat = record.mediaInternalMessage();
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->title, std::nullopt);
  EXPECT_TRUE(flat->thumbData.empty());
  EXPECT_EQ(flat->extInfo, std::nullopt);
  EXPECT_EQ(flat->mediaUrl, "u");
}

}  // namespace
