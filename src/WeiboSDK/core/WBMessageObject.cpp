/*
 * Holds the content of a share (text, an image, or one media object) and a payment order. It
 * checks them against the kit's limits, and converts them to and from the property-list
 * dictionaries the transfer objects carry. Media fields are listed in per-class tables that
 * wbStoreFields and wbLoadFields walk, and each subclass handles its parent's table before its
 * own. Every top-level dictionary carries a "__class" tag, and each reader returns null when the
 * tag is wrong. Lengths are counted in UTF-16 units, and message text is counted in words by
 * wb_wordCount.
 */
#include "src/WeiboSDK/core/WBMessageObject.h"

#include <cmath>

#include "platform/base/strings.h"
#include "platform/ui/image.h"
#include "src/WeiboSDK/core/WBRecordFields.h"

namespace {

constexpr size_t kMaxIDUnits = 255;
constexpr size_t kMaxTitleUnits = 1024;
constexpr size_t kMaxURLUnits = 255;

// Counted in UTF-16 units, so a character outside the basic plane, such as most emoji, counts as
// 2. None counts as 0.
size_t units(const WBText& s) {
  return s ? base::utf16Length(*s) : 0;
}

// Present and at most `max` units.
bool requiredWithin(const WBText& s, size_t max) {
  return s && units(s) <= max;
}

bool optionalWithin(const WBText& s, size_t max) {
  return !s || units(s) <= max;
}

// An absent value leaves the key unset instead of storing a null, so a reader finds the key
// missing.
void put(base::Dictionary& dict, const WBText& s, const char* key) {
  if (s) dict.setObject(base::Value(*s), base::Value(key));
}

void put(base::Dictionary& dict, const std::optional<base::Data>& d, const char* key) {
  if (d) dict.setObject(base::Value(*d), base::Value(key));
}

// The media objects' stored fields (a subclass's table adds to its parent's).
const WBField<WBBaseMediaObject> kMediaFields[] = {{"objectID", &WBBaseMediaObject::objectID},
                                                   {"title", &WBBaseMediaObject::title},
                                                   {"description", &WBBaseMediaObject::description},
                                                   {"thumbnailData", &WBBaseMediaObject::thumbnailData},
                                                   {"scheme", &WBBaseMediaObject::scheme}};
// Each subclass table lists only its own fields. With the base table first, a webpage dictionary
// carries the five base keys plus webpageUrl.
const WBField<WBWebpageObject> kWebpageFields[] = {{"webpageUrl", &WBWebpageObject::webpageUrl}};
const WBField<WBMusicObject> kMusicFields[] = {
    {"musicUrl", &WBMusicObject::musicUrl},
    {"musicLowBandUrl", &WBMusicObject::musicLowBandUrl},
    {"musicStreamUrl", &WBMusicObject::musicStreamUrl},
    {"musicLowBandStreamUrl", &WBMusicObject::musicLowBandStreamUrl}};
const WBField<WBVideoObject> kVideoFields[] = {
    {"videoUrl", &WBVideoObject::videoUrl},
    {"videoLowBandUrl", &WBVideoObject::videoLowBandUrl},
    {"videoStreamUrl", &WBVideoObject::videoStreamUrl},
    {"videoLowBandStreamUrl", &WBVideoObject::videoLowBandStreamUrl}};

}  // namespace

// A value of any other type counts as absent, the same as a missing key.
WBText wbStringFor(const base::Dictionary& dict, std::string_view key) {
  const base::Value* v = dict.objectForKey(key);
  if (!v || !v->isString()) return std::nullopt;
  return v->str();
}

std::optional<base::Data> wbDataFor(const base::Dictionary& dict, std::string_view key) {
  const base::Value* v = dict.objectForKey(key);
  if (!v || !v->isData()) return std::nullopt;
  return v->data();
}

// Spaces and tabs are blanks, ASCII units are narrow, and any other UTF-16 unit is wide. For "ab
// c" that is blank 1, narrow 3, wide 0, giving ceil(4 × 0.5) = 2. For "你好 a" it is 1, 1, 2, giving
// ceil(1) + 2 = 3.
long wb_wordCount(std::string_view text) {
  long blank = 0, narrow = 0, wide = 0;
  for (char16_t unit : base::utf8ToUTF16(text)) {
    if (unit == u' ' || unit == u'\t')
      ++blank;
    else if (unit > 0x7F)
      ++wide;
    else
      ++narrow;
  }
  // Text made only of blanks counts as 0 words.
  if (narrow == 0 && wide == 0) return 0;
  return static_cast<long>(std::ceil(static_cast<float>(blank + narrow) * 0.5f)) + wide;
}

// ---- Image

WBText WBImageObject::validate() const {
  // An image object with no data fails, as does one whose data is over kWBMaxImageBytes.
  if (!imageData || imageData->size() > kWBMaxImageBytes)
    return "消息的图片内容中，图片数据不能为空并且大小不能超过10M";
  return std::nullopt;
}

std::shared_ptr<base::Dictionary> WBImageObject::dictionaryWithImageObject(const WBImageObject& image) {
  auto dict = base::Dictionary::create();
  put(*dict, image.imageData, "imageData");
  return dict;
}

std::shared_ptr<WBImageObject> WBImageObject::imageObjectWithDictionary(const base::Dictionary& dict) {
  auto data = wbDataFor(dict, "imageData");
  // Without image data there is no image object at all, so the message reader simply drops the
  // image.
  if (!data) return nullptr;
  auto image = object();
  image->imageData = std::move(data);
  return image;
}

std::shared_ptr<const ui::Image> WBImageObject::image() const {
  if (!imageData) return nullptr;
  // Decodes the bytes again on every call; nothing is cached.
  return ui::Image::imageWithData(*imageData);
}

// ---- Media

WBText WBBaseMediaObject::validate() const {
  // className() is virtual, so only an object that really is the base class fails here; the
  // subclasses call this check first and pass it.
  if (className() == "WBBaseMediaObject") return "不能直接发送 WBBaseMediaObject 类型的多媒体对象";
  if (!requiredWithin(objectID, kMaxIDUnits)) return "多媒体对象ID不能为空且长度不能超过255";
  if (!requiredWithin(title, kMaxTitleUnits)) return "多媒体内容中标题不能为空且长度不能大于1K";
  if (!optionalWithin(description, kMaxTitleUnits)) return "多媒体内容中描述长度不能大于1K";
  // Absent thumbnail data passes the check; only its size is bounded, by kWBMaxThumbnailBytes.
  if (thumbnailData && thumbnailData->size() > kWBMaxThumbnailBytes)
    return "多媒体内容中缩略图大小不能大于32K";
  if (!optionalWithin(scheme, kMaxIDUnits)) return "多媒体点击打开第三方应用的scheme长度不能大于255";
  return std::nullopt;
}

void WBBaseMediaObject::storeToDictionary(base::Dictionary& dict) const {
  wbStoreFields(*this, kMediaFields, dict);
}

void WBBaseMediaObject::loadFromDictionary(const base::Dictionary& dict) {
  wbLoadFields(*this, kMediaFields, dict);
}

std::shared_ptr<base::Dictionary> WBBaseMediaObject::dictionaryWithMediaObject(
    const WBBaseMediaObject& media) {
  auto dict = base::Dictionary::create();
  media.storeToDictionary(*dict);
  // The tag is set after the virtual store, so it names the concrete class the reader below
  // dispatches on.
  dict->setObject(base::Value(media.className()), base::Value("__class"));
  return dict;
}

std::shared_ptr<WBBaseMediaObject> WBBaseMediaObject::mappedMediaObjectWithDictionary(
    const base::Dictionary& dict) {
  auto name = wbStringFor(dict, "__class");
  if (!name) return nullptr;
  std::shared_ptr<WBBaseMediaObject> media;
  // Only these four names are accepted. A base object loads here, but it still fails validate()
  // when it is sent.
  if (*name == "WBWebpageObject")
    media = WBWebpageObject::object();
  else if (*name == "WBMusicObject")
    media = WBMusicObject::object();
  else if (*name == "WBVideoObject")
    media = WBVideoObject::object();
  else if (*name == "WBBaseMediaObject")
    media = WBBaseMediaObject::object();
  else
    return nullptr;
  media->loadFromDictionary(dict);
  return media;
}

WBText WBWebpageObject::validate() const {
  // The base checks run first, so their error wins over a bad URL.
  if (auto error = WBBaseMediaObject::validate()) return error;
  if (!requiredWithin(webpageUrl, kMaxURLUnits))
    return "Webpage多媒体内容的webpageUrl不能为空并且长度不能超过255";
  return std::nullopt;
}

void WBWebpageObject::storeToDictionary(base::Dictionary& dict) const {
  WBBaseMediaObject::storeToDictionary(dict);
  wbStoreFields(*this, kWebpageFields, dict);
}

void WBWebpageObject::loadFromDictionary(const base::Dictionary& dict) {
  WBBaseMediaObject::loadFromDictionary(dict);
  wbLoadFields(*this, kWebpageFields, dict);
}

WBText WBMusicObject::validate() const {
  if (auto error = WBBaseMediaObject::validate()) return error;
  if (!requiredWithin(musicUrl, kMaxURLUnits)) return "Music多媒体内容的musicUrl不能为空并且长度不能超过255";
  if (!optionalWithin(musicLowBandUrl, kMaxURLUnits))
    return "Music多媒体内容的musicLowBandUrl长度不能超过255";
  if (!optionalWithin(musicStreamUrl, kMaxURLUnits)) return "Music多媒体内容的musicStreamUrl长度不能超过255";
  if (!optionalWithin(musicLowBandStreamUrl, kMaxURLUnits))
    return "Music多媒体内容的musicLowBandStreamUrl长度不能超过255";
  return std::nullopt;
}

void WBMusicObject::storeToDictionary(base::Dictionary& dict) const {
  WBBaseMediaObject::storeToDictionary(dict);
  wbStoreFields(*this, kMusicFields, dict);
}

void WBMusicObject::loadFromDictionary(const base::Dictionary& dict) {
  WBBaseMediaObject::loadFromDictionary(dict);
  wbLoadFields(*this, kMusicFields, dict);
}

WBText WBVideoObject::validate() const {
  if (auto error = WBBaseMediaObject::validate()) return error;
  if (!requiredWithin(videoUrl, kMaxURLUnits)) return "Video多媒体内容的videoUrl不能为空并且长度不能超过255";
  if (!optionalWithin(videoLowBandUrl, kMaxURLUnits))
    return "Video多媒体内容的videoLowBandUrl长度不能超过255";
  if (!optionalWithin(videoStreamUrl, kMaxURLUnits)) return "Video多媒体内容的videoStreamUrl长度不能超过255";
  if (!optionalWithin(videoLowBandStreamUrl, kMaxURLUnits))
    return "Video多媒体内容的videoLowBandStreamUrl长度不能超过255";
  return std::nullopt;
}

void WBVideoObject::storeToDictionary(base::Dictionary& dict) const {
  WBBaseMediaObject::storeToDictionary(dict);
  wbStoreFields(*this, kVideoFields, dict);
}

void WBVideoObject::loadFromDictionary(const base::Dictionary& dict) {
  WBBaseMediaObject::loadFromDictionary(dict);
  wbLoadFields(*this, kVideoFields, dict);
}

// ---- Message

WBText WBMessageObject::validate() const {
  // A message needs at least one of the three parts, and it may not hold both an image and a media
  // object.
  if (!text && !imageObject && !mediaObject)
    return "消息中文本内容、图片内容和多媒体内容必须至少有一项不能为空";
  if (imageObject && mediaObject) return "消息中图片内容和多媒体内容不能共存";
  // The limit is in wb_wordCount words, not in characters or UTF-16 units.
  if (text && wb_wordCount(*text) > static_cast<long>(kWBMaxTextWords))
    return "消息文本内容长度必须小于140个汉字";
  // The parts are checked in order, image before media, and the first error is returned.
  if (imageObject)
    if (auto error = imageObject->validate()) return error;
  if (mediaObject)
    if (auto error = mediaObject->validate()) return error;
  return std::nullopt;
}

std::shared_ptr<base::Dictionary> WBMessageObject::dictionaryWithMessage(const WBMessageObject& message) {
  auto dict = base::Dictionary::create();
  put(*dict, message.text, "text");
  if (message.imageObject)
    dict->setObject(base::Value(WBImageObject::dictionaryWithImageObject(*message.imageObject)),
                    base::Value("imageObject"));
  if (message.mediaObject)
    dict->setObject(base::Value(WBBaseMediaObject::dictionaryWithMediaObject(*message.mediaObject)),
                    base::Value("mediaObject"));
  dict->setObject(base::Value("WBMessageObject"), base::Value("__class"));
  return dict;
}

std::shared_ptr<WBMessageObject> WBMessageObject::messageWithDictionary(const base::Dictionary& dict) {
  if (wbStringFor(dict, "__class") != "WBMessageObject") return nullptr;
  // Only the keys' presence is tested. Values of the wrong type still give a message with every
  // part null, which validate() then rejects.
  if (!dict.objectForKey("text") && !dict.objectForKey("imageObject") && !dict.objectForKey("mediaObject"))
    return nullptr;
  auto message = WBMessageObject::message();
  message->text = wbStringFor(dict, "text");
  // A nested value that is not a dictionary is ignored, and so is an image dictionary without
  // data; such a part stays null.
  if (const base::Value* image = dict.objectForKey("imageObject"); image && image->dictionary())
    message->imageObject = WBImageObject::imageObjectWithDictionary(*image->dictionary());
  if (const base::Value* media = dict.objectForKey("mediaObject"); media && media->dictionary())
    message->mediaObject = WBBaseMediaObject::mappedMediaObjectWithDictionary(*media->dictionary());
  return message;
}

// ---- Order

WBText WBOrderObject::validate() const {
  // Only the presence of the order string is checked, not its content or length.
  if (!orderString) return "必须传递订单参数串";
  return std::nullopt;
}

std::shared_ptr<base::Dictionary> WBOrderObject::dictionaryWithOrder(const WBOrderObject& order) {
  auto dict = base::Dictionary::create();
  put(*dict, order.orderString, "orderString");
  dict->setObject(base::Value("WBOrderObject"), base::Value("__class"));
  return dict;
}

std::shared_ptr<WBOrderObject> WBOrderObject::orderWithDictionary(const base::Dictionary& dict) {
  if (wbStringFor(dict, "__class") != "WBOrderObject") return nullptr;
  auto text = wbStringFor(dict, "orderString");
  // A missing or non-string orderString gives no order, so validation never sees an empty one from
  // this path.
  if (!text) return nullptr;
  auto order = WBOrderObject::order();
  order->orderString = std::move(text);
  return order;
}
