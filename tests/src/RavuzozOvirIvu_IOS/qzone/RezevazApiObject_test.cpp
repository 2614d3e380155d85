// The QZone message objects: their length and content rules at the limits, the image-or-video
// object keeping one part, a response's round trip through its archive, and the request registry's
// numbers after removals.
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiObject.h"

#include <gtest/gtest.h>

#include "platform/base/exception.h"
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazReqMgr.h"
#include "tests/support/image_tools.h"
#include "tools/qzone_client/qzone_client.h"

namespace {

// A PNG made by the support tools, so checks that read image data accept it, where bytes such as
// "noise" or "0123456789" are refused or dropped.
const base::Data kPicture(testsupport::pngFile(4, 3, false));

// Repeats unit n times. The rules count UTF-16 units but the string holds UTF-8 bytes, so of(3,
// "中") is 9 bytes and 3 units, and of(2, "😀") is 8 bytes and 4 units.
std::string of(size_t n, const char* unit = "a") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// A request as decoding makes it (the only way one is made).
std::shared_ptr<RezevazApiReq> decodedRequest(int64_t seq, int64_t platform,
                                              std::vector<base::Value> messages = {}) {
  // The request goes through the client tool's archive and back, so it holds whatever decoding
  // fills in. A failed decode gives nullptr, which callers check before use.
  auto root =
      RezevazArchive::decode(qzoneclient::archive(qzoneclient::request(seq, std::move(messages), platform)));
  return root ? root->as<RezevazApiReq>() : nullptr;
}

TEST(RezevazMessageObjTest, RulesAtTheirLimits) {
  // Sets sUrl and dataImage after construction, so isVaild sees combinations no initializer would
  // make, such as type 1 with an empty URL.
  auto image = [](int32_t type, std::optional<std::string> url, std::optional<base::Data> data) {
    auto o = RezevazImageMessageObjV1::initWithType(type);
    o->sUrl = std::move(url);
    o->dataImage = std::move(data);
    return o;
  };
  auto named = [](std::string name) {
    auto o = RezevazAudioMessageObjV1::initWithAudioUrl("http://a/");
    o->sName = std::move(name);
    return o;
  };
  auto video = [](std::string description) {
    auto o = RezevazVideoMessageV1::initWithVideoUrl("http://v/", 1);
    o->sDescription = std::move(description);
    return o;
  };
  // Each row pairs an object with its expected isVaild result. Every pair sits on either side of
  // kRezevazTextLimit or kRezevazDataLimit. For the emoji rows, limit/2 emoji are expected to fill
  // the limit exactly, and one added "a" goes one unit over.
  struct Case {
    const char* what;
    std::shared_ptr<RezevazBaseMessageObj> object;
    bool valid;
  } cases[] = {
      {"image type 0 empty", image(0, std::nullopt, std::nullopt), true},
      {"image type 1 without URL", image(1, "", std::nullopt), false},
      {"image type 1 URL at the limit", image(1, of(kRezevazTextLimit), std::nullopt), true},
      {"image type 1 URL one over", image(1, of(kRezevazTextLimit + 1), std::nullopt), false},
      {"image type 2 noise", image(2, std::nullopt, base::Data(std::string("0123456789"))), false},
      {"image type 2 picture", image(2, std::nullopt, kPicture), true},
      {"image data at 10 MiB", image(0, std::nullopt, base::Data(std::string(kRezevazDataLimit, 'x'))), true},
      {"image data one over", image(0, std::nullopt, base::Data(std::string(kRezevazDataLimit + 1, 'x'))),
       false},
      // Lengths are UTF-16 units: a character beyond U+FFFF counts two.
      {"name of emoji at the limit", named(of(kRezevazTextLimit / 2, "😀")), true},
      {"name of emoji one over", named(of(kRezevazTextLimit / 2, "😀") + "a"), false},
      {"video description at the limit", video(of(kRezevazTextLimit, "中")), true},
      {"video description one over", video(of(kRezevazTextLimit + 1, "中")), false},
      {"image or video, both parts", RezevazImageAndVideoMessageObjV1::initWithMessage(kPicture, "http://v/"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.object->isVaild(), c.valid);
  }
  // Even with a valid picture, the image-or-video object fails once its video part is set to null.
  auto missing = RezevazImageAndVideoMessageObjV1::initWithMessage(kPicture, std::nullopt);
  missing->setObjVideoMessage(nullptr);
  EXPECT_FALSE(missing->isVaild());

  // The text's own rule is a separate method; isVaild stays the base rule.
  auto text = RezevazTextMessageObjV1::initWithText(of(kRezevazTextLimit + 1));
  // The text is one unit over the limit. The text's own isValid refuses it while the base isVaild
  // accepts it, so the two spellings are different rules.
  EXPECT_EQ(text->nVersion, 0);
  EXPECT_FALSE(text->isValid());
  EXPECT_TRUE(text->isVaild());
}

// Setting either part clears the other. A picture given with a URL keeps only the picture. Bytes
// that are no picture are dropped and the URL is kept. An empty URL leaves the picture alone.
TEST(RezevazMessageObjTest, ImageOrVideoKeepsOnlyOnePart) {
  auto picture = RezevazImageAndVideoMessageObjV1::initWithMessage(kPicture, "http://v/");
  EXPECT_EQ(picture->nVersion, 4);
  EXPECT_EQ(picture->objImageMessage()->dataImage, kPicture);
  EXPECT_EQ(picture->objVideoMessage()->sUrl, std::nullopt);

  auto noise =
      RezevazImageAndVideoMessageObjV1::initWithMessage(base::Data(std::string("noise")), "http://v/");
  EXPECT_EQ(noise->objImageMessage()->dataImage, std::nullopt);
  EXPECT_EQ(noise->objVideoMessage()->sUrl, "http://v/");

  picture->setVideoUrl("");  // empty: the picture stays
  EXPECT_EQ(picture->objImageMessage()->dataImage, kPicture);
  picture->setVideoUrl("http://w/");
  EXPECT_EQ(picture->objImageMessage()->dataImage, std::nullopt);
  picture->setDataImage(kPicture);
  EXPECT_EQ(picture->objVideoMessage()->sUrl, std::nullopt);

  // setObjVideoMessage clears dataImage on this same part object, so the container keeps the
  // object it was given.
  auto part = RezevazImageMessageObjV1::initWithImageData(kPicture);
  noise->setObjImageMessage(part);
  EXPECT_EQ(noise->objVideoMessage()->sUrl, std::nullopt);
  noise->setObjVideoMessage(RezevazVideoMessageV1::initWithVideoUrl("http://x/", 2));
  EXPECT_EQ(part->dataImage, std::nullopt);
}

// The decoded request carries one text message and two more are appended, so three must survive.
// The image at index 1 keeps its float sizes and expand info. The image-or-video at index 2 keeps
// both part objects.
TEST(RezevazApiRespTest, RoundTripKeepsEveryField) {
  auto req = decodedRequest(9, 1, {base::Value(qzoneclient::textMessage("t"))});
  ASSERT_TRUE(req);
  auto image = RezevazImageMessageObjV1::initWithImageUrl("http://i/");
  image->imageWidth = 1.5f;
  image->imageHeight = 2.25f;
  image->dictExpandInfo = base::Dictionary::create({{"k", base::Value("v")}});
  req->arrMessage->push_back(image);
  req->arrMessage->push_back(RezevazImageAndVideoMessageObjV1::initWithMessage(kPicture, std::nullopt));
  auto resp = RezevazApiResp::respFromReq(req);
  resp->sRetMsg = "ok";
  EXPECT_EQ(resp->nRetCode, 0);

  auto data = RezevazArchive::encode(base::Value(resp));
  ASSERT_TRUE(data);
  auto back = RezevazArchive::decode(*data);
  ASSERT_TRUE(back);
  auto got = back->as<RezevazApiResp>();
  ASSERT_TRUE(got && got->objReq);
  EXPECT_EQ(got->nRetCode, 0);
  EXPECT_EQ(got->sRetMsg, "ok");
  const auto& r = *got->objReq;
  // Comparing tuples checks six request fields at once and prints both sides on a mismatch.
  EXPECT_EQ(std::tuple(r.nMessageType(), r.nPlatform(), r.nSdkVersion(), r.nSeq(), r.sAppID, r.sDescription),
            std::tuple(req->nMessageType(), req->nPlatform(), req->nSdkVersion(), req->nSeq(), req->sAppID,
                       req->sDescription));
  ASSERT_EQ(r.arrMessage->size(), 3u);
  auto gotImage = std::dynamic_pointer_cast<RezevazImageMessageObjV1>((*r.arrMessage)[1]);
  ASSERT_TRUE(gotImage);
  EXPECT_EQ(gotImage->nVersion, 1);
  EXPECT_EQ(gotImage->sUrl, "http://i/");
  EXPECT_EQ(gotImage->imageWidth, 1.5f);
  EXPECT_EQ(gotImage->imageHeight, 2.25f);
  EXPECT_EQ(gotImage->dictExpandInfo->valueForKey("k").str(), "v");
  auto both = std::dynamic_pointer_cast<RezevazImageAndVideoMessageObjV1>((*r.arrMessage)[2]);
  ASSERT_TRUE(both && both->objImageMessage() && both->objVideoMessage());
  EXPECT_EQ(both->objImageMessage()->dataImage, kPicture);

  // A null request throws base::Exception with this name and reason. ADD_FAILURE runs only if
  // nothing is thrown.
  try {
    RezevazApiResp::respFromReq(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), "RezevazApiResp init error");
    EXPECT_EQ(e.reason(), "req is not RezevazApiReq class or subClass");
  }
}

TEST(RezevazReqMgrTest, NumbersAreNeverHandedOutTwice) {
  // Clears the shared registry so numbers from earlier tests do not show here; the last line
  // clears it again.
  RezevazReqMgr::resetForTesting();
  auto mgr = RezevazReqMgr::instance();
  auto a = decodedRequest(1, 1, {base::Value(qzoneclient::textMessage("x"))});
  auto b = decodedRequest(2, 1);
  // sameAsA and otherPlatform are never added. Lookups match by seq and platform, so sameAsA finds
  // a's number and removing it removes a's entry, while platform 0 does not find it.
  auto sameAsA = decodedRequest(1, 1);
  auto otherPlatform = decodedRequest(1, 0);
  EXPECT_EQ(mgr->seqFromReq(nullptr), -1);
  const int64_t na = mgr->addReq(a), nb = mgr->addReq(b);
  EXPECT_NE(na, nb);
  EXPECT_EQ(mgr->seqFromReq(sameAsA), na);
  EXPECT_NE(mgr->seqFromReq(otherPlatform), na);
  mgr->rmReq(sameAsA);
  EXPECT_FALSE(mgr->reqFromSeq(na));
  // After na is removed, the next number is still new, so an old number never names another
  // request.
  const int64_t nc = mgr->addReq(decodedRequest(3, 1));
  EXPECT_NE(nc, na);
  EXPECT_NE(nc, nb);
  EXPECT_EQ(mgr->reqFromSeq(nb), b);
  // b has no messages, so no type is found in it. Once a is added again, the class check finds its
  // text message by the base class name.
  EXPECT_FALSE(mgr->isContainMessageType(nb, 1));
  mgr->addReq(a);
  EXPECT_TRUE(mgr->isContainMessageClss(mgr->seqFromReq(a), "RezevazBaseMessageObj"));
  EXPECT_EQ(mgr->rezevazMessageObjFromMessageType(nb, 7), std::nullopt);
  RezevazReqMgr::resetForTesting();
}

}  // namespace
