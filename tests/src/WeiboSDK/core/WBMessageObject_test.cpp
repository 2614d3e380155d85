/*
 * Checks the message objects a share carries. It covers how text length is counted in words, which
 * validation rule fires first, and where each size or length limit sits. It also checks how
 * messages, media and orders become dictionaries tagged with `__class` and come back from them.
 * `page()` builds a webpage object that passes validation, and each edge case edits a fresh copy
 * of it, so any failure comes from that one edit; `repeat` builds the strings at the limits.
 */
#include "src/WeiboSDK/core/WBMessageObject.h"

#include <gtest/gtest.h>

namespace {

std::string repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::shared_ptr<WBWebpageObject> page() {
  auto p = WBWebpageObject::object();
  p->objectID = "id-1";
  p->title = "标题";
  p->webpageUrl = "http://example.test/share";
  return p;
}

// Each narrow unit, blanks and tabs included, counts as a half, and the total rounds up: "abc"
// gives 1.5 → 2, and "a\tb微" gives 1.5 + 1 = 2.5 → 3. Units above U+007F count one each, and text
// of blanks alone counts 0. So 281 narrow units give 140.5 → 141, one past the limit of 140.
TEST(WBMessageObjectTest, WordCountHalvesNarrowAndBlankUnitsAndCountsBlanksAloneAsNothing) {
  struct Case {
    std::string text;
    long count;
  } cases[] = {
      {"abc", 2},
      {"ab", 1},
      {"微博", 2},
      {"   ", 0},
      {"a b", 2},
      {"", 0},
      {"\t\t", 0},
      {"a\tb微", 3},
      {"😀", 2},  // two units above U+007F
      {repeat("a", 280), 140},
      {repeat("a", 281), 141},
  };
  for (const auto& c : cases) EXPECT_EQ(wb_wordCount(c.text), c.count) << c.text;
}

// Each step changes one thing and expects the first rule that fails. The order is: no content,
// then image and media together, then text over 140 words, then a missing media title, then an
// image object whose data was never set.
TEST(WBMessageObjectTest, MessageRulesInOrderWithTheTextLimitAtItsEdge) {
  auto image = WBImageObject::object();
  image->imageData = base::Data("png");
  auto m = WBMessageObject::message();
  EXPECT_EQ(m->validate(), "消息中文本内容、图片内容和多媒体内容必须至少有一项不能为空");
  m->text = "ok";
  m->imageObject = image;
  EXPECT_EQ(m->validate(), std::nullopt);
  m->mediaObject = page();
  EXPECT_EQ(m->validate(), "消息中图片内容和多媒体内容不能共存");
  m->imageObject = nullptr;
  m->text = repeat("a", 280);
  EXPECT_EQ(m->validate(), std::nullopt);
  m->text = repeat("a", 281);
  EXPECT_EQ(m->validate(), "消息文本内容长度必须小于140个汉字");
  m->text = std::nullopt;
  m->mediaObject->title = std::nullopt;
  EXPECT_EQ(m->validate(), "多媒体内容中标题不能为空且长度不能大于1K");
  m->mediaObject = nullptr;
  m->imageObject = WBImageObject::object();
  EXPECT_EQ(m->validate(), "消息的图片内容中，图片数据不能为空并且大小不能超过10M");
}

TEST(WBMessageObjectTest, ImageAndMediaLimitsAtTheirEdges) {
  auto image = WBImageObject::object();
  // kWBMaxImageBytes itself passes and one byte more fails. Data that is set but empty passes on
  // its own, while the message above refuses an image whose data was never set.
  image->imageData = base::Data(std::string(kWBMaxImageBytes, 'x'));
  EXPECT_EQ(image->validate(), std::nullopt);
  image->imageData = base::Data(std::string(kWBMaxImageBytes + 1, 'x'));
  EXPECT_NE(image->validate(), std::nullopt);
  image->imageData = base::Data();
  EXPECT_EQ(image->validate(), std::nullopt);  // empty data is accepted

  using Edit = std::function<void(WBWebpageObject&)>;
  // Each case edits one field of a fresh `page()`. The title limit counts characters, not bytes or
  // words: 1024 three-byte 题 pass, while 1025 ASCII characters fail. Ids and URLs pass at 255 and
  // fail at 256, and the thumbnail passes at 32768 bytes and fails at 32769.
  struct Case {
    const char* name;
    Edit edit;
    WBText error;
  } cases[] = {
      {"id 255", [](auto& p) { p.objectID = repeat("i", 255); }, std::nullopt},
      {"id 256", [](auto& p) { p.objectID = repeat("i", 256); }, "多媒体对象ID不能为空且长度不能超过255"},
      {"id missing", [](auto& p) { p.objectID = std::nullopt; }, "多媒体对象ID不能为空且长度不能超过255"},
      {"title 1024 wide", [](auto& p) { p.title = repeat("题", 1024); }, std::nullopt},
      {"title 1025", [](auto& p) { p.title = repeat("t", 1025); },
       "多媒体内容中标题不能为空且长度不能大于1K"},
      {"description 1024", [](auto& p) { p.description = repeat("d", 1024); }, std::nullopt},
      {"description 1025", [](auto& p) { p.description = repeat("d", 1025); },
       "多媒体内容中描述长度不能大于1K"},
      {"thumbnail 32768", [](auto& p) { p.thumbnailData = base::Data(std::string(32768, 't')); },
       std::nullopt},
      {"thumbnail 32769", [](auto& p) { p.thumbnailData = base::Data(std::string(32769, 't')); },
       "多媒体内容中缩略图大小不能大于32K"},
      {"scheme 256", [](auto& p) { p.scheme = repeat("s", 256); },
       "多媒体点击打开第三方应用的scheme长度不能大于255"},
      {"url 255", [](auto& p) { p.webpageUrl = repeat("u", 255); }, std::nullopt},
      {"url 256", [](auto& p) { p.webpageUrl = repeat("u", 256); },
       "Webpage多媒体内容的webpageUrl不能为空并且长度不能超过255"},
      {"url missing", [](auto& p) { p.webpageUrl = std::nullopt; },
       "Webpage多媒体内容的webpageUrl不能为空并且长度不能超过255"},
  };
  for (const auto& c : cases) {
    auto p = page();
    c.edit(*p);
    EXPECT_EQ(p->validate(), c.error) << c.name;
  }

  // A bare WBBaseMediaObject is refused even with its id and title set; only its subclasses can be
  // sent.
  auto bare = WBBaseMediaObject::object();
  bare->objectID = "x";
  bare->title = "t";
  EXPECT_EQ(bare->validate(), "不能直接发送 WBBaseMediaObject 类型的多媒体对象");

  // Music and video add their own URL checks: musicUrl is required, and the extra stream URLs are
  // optional but capped at 255.
  auto music = WBMusicObject::object();
  music->objectID = "m";
  music->title = "t";
  EXPECT_EQ(music->validate(), "Music多媒体内容的musicUrl不能为空并且长度不能超过255");
  music->musicUrl = "http://m";
  music->musicLowBandStreamUrl = repeat("u", 256);
  EXPECT_EQ(music->validate(), "Music多媒体内容的musicLowBandStreamUrl长度不能超过255");
  auto video = WBVideoObject::object();
  video->objectID = "v";
  video->title = "t";
  video->videoUrl = "http://v";
  video->videoStreamUrl = repeat("u", 256);
  EXPECT_EQ(video->validate(), "Video多媒体内容的videoStreamUrl长度不能超过255");

  // A new order has no order string, so it fails.
  EXPECT_EQ(WBOrderObject::order()->validate(), "必须传递订单参数串");
}

// dictionaryWithMessage tags both the message and the nested media with `__class`.
// messageWithDictionary uses those tags to rebuild a WBWebpageObject, thumbnail bytes included.
TEST(WBMessageObjectTest, DictionariesRebuildTheirClassesAndDropWhatTheyDoNotName) {
  auto m = WBMessageObject::message();
  m->text = "看看";
  auto p = page();
  p->thumbnailData = base::Data("thumb");
  m->mediaObject = p;
  auto dict = WBMessageObject::dictionaryWithMessage(*m);
  EXPECT_EQ(dict->valueForKey("__class").str(), "WBMessageObject");
  EXPECT_EQ(dict->valueForKey("mediaObject")["__class"].str(), "WBWebpageObject");
  auto back = WBMessageObject::messageWithDictionary(*dict);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, "看看");
  auto webpage = std::dynamic_pointer_cast<WBWebpageObject>(back->mediaObject);
  ASSERT_TRUE(webpage);
  EXPECT_EQ(webpage->webpageUrl, p->webpageUrl);
  EXPECT_EQ(webpage->thumbnailData, p->thumbnailData);

  // Without "imageData" no image; an unknown media class no media; a title of another kind is absent.
  EXPECT_FALSE(WBImageObject::imageObjectWithDictionary(*base::Dictionary::create()));
  auto foreign = base::Dictionary::create(
      {{"__class", "WBMessageObject"},
       {"mediaObject", base::Dictionary::create({{"__class", "NSFileManager"}, {"title", "x"}})}});
  auto read = WBMessageObject::messageWithDictionary(*foreign);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->mediaObject);
  // A title that is a number rather than a string is read as absent, and the media object is still
  // built.
  auto badKinds = base::Dictionary::create({{"__class", "WBWebpageObject"}, {"title", 7}, {"objectID", "o"}});
  auto media = WBBaseMediaObject::mappedMediaObjectWithDictionary(*badKinds);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->title, std::nullopt);
  // A message dictionary with no content, or one whose `__class` is not WBMessageObject, gives
  // nothing. So does an order dictionary without its order string.
  EXPECT_FALSE(
      WBMessageObject::messageWithDictionary(*base::Dictionary::create({{"__class", "WBMessageObject"}})));
  EXPECT_FALSE(
      WBMessageObject::messageWithDictionary(*base::Dictionary::create({{"__class", "X"}, {"text", "t"}})));

  auto order = WBOrderObject::order();
  order->orderString = "a=1";
  auto o = WBOrderObject::orderWithDictionary(*WBOrderObject::dictionaryWithOrder(*order));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->orderString, "a=1");
  EXPECT_FALSE(WBOrderObject::orderWithDictionary(*base::Dictionary::create({{"__class", "WBOrderObject"}})));
}

}  // namespace
