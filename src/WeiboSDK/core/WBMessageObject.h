#pragma once
// The Weibo kit's value objects: the share message (text, an image or one media object), the image,
// the media objects (web page, music, video) and the payment order, with their validation rules and
// dictionary forms, and the text measure wb_wordCount.
//
// Lengths are UTF-16 units for texts and bytes for data. Validation answers none when an object is
// acceptable, otherwise the first broken rule's text; it never throws. Rebuilding from a dictionary
// that another app left checks each value's kind: a value of the wrong kind counts as absent. Main
// thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"
#include "src/WeiboSDK/core/WBSDKUtil.h"

namespace ui {
class Image;
}

inline constexpr size_t kWBMaxImageBytes = 0xA00000;
inline constexpr size_t kWBMaxThumbnailBytes = 32768;
inline constexpr size_t kWBMaxTextWords = 140;

// The length of a text as Weibo counts it: a unit above U+007F counts 1, other units (blanks too)
// half, rounded up; a text of blanks only counts 0.
long wb_wordCount(std::string_view text);

class WBImageObject {
 public:
  static std::shared_ptr<WBImageObject> object() { return std::make_shared<WBImageObject>(); }
  std::optional<base::Data> imageData;

  WBText validate() const;
  static std::shared_ptr<base::Dictionary> dictionaryWithImageObject(const WBImageObject& image);
  // None without "imageData".
  static std::shared_ptr<WBImageObject> imageObjectWithDictionary(const base::Dictionary& dict);
  // The image decoded from imageData; none without data or when it does not decode.
  std::shared_ptr<const ui::Image> image() const;
};

class WBBaseMediaObject {
 public:
  virtual ~WBBaseMediaObject() = default;
  static std::shared_ptr<WBBaseMediaObject> object() { return std::make_shared<WBBaseMediaObject>(); }
  virtual std::string className() const { return "WBBaseMediaObject"; }

  WBText objectID;
  WBText title;
  WBText description;
  std::optional<base::Data> thumbnailData;
  WBText scheme;

  virtual WBText validate() const;
  virtual void storeToDictionary(base::Dictionary& dict) const;
  virtual void loadFromDictionary(const base::Dictionary& dict);
  // storeToDictionary plus "__class" = the class name.
  static std::shared_ptr<base::Dictionary> dictionaryWithMediaObject(const WBBaseMediaObject& media);
  // The media class named by "__class" loaded from the dictionary; none for another name.
  static std::shared_ptr<WBBaseMediaObject> mappedMediaObjectWithDictionary(const base::Dictionary& dict);
};

class WBWebpageObject : public WBBaseMediaObject {
 public:
  static std::shared_ptr<WBWebpageObject> object() { return std::make_shared<WBWebpageObject>(); }
  std::string className() const override { return "WBWebpageObject"; }
  WBText webpageUrl;

  WBText validate() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBMusicObject : public WBBaseMediaObject {
 public:
  static std::shared_ptr<WBMusicObject> object() { return std::make_shared<WBMusicObject>(); }
  std::string className() const override { return "WBMusicObject"; }
  WBText musicUrl, musicLowBandUrl, musicStreamUrl, musicLowBandStreamUrl;

  WBText validate() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBVideoObject : public WBBaseMediaObject {
 public:
  static std::shared_ptr<WBVideoObject> object() { return std::make_shared<WBVideoObject>(); }
  std::string className() const override { return "WBVideoObject"; }
  WBText videoUrl, videoLowBandUrl, videoStreamUrl, videoLowBandStreamUrl;

  WBText validate() const override;
  void storeToDictionary(base::Dictionary& dict) const override;
  void loadFromDictionary(const base::Dictionary& dict) override;
};

class WBMessageObject {
 public:
  static std::shared_ptr<WBMessageObject> message() { return std::make_shared<WBMessageObject>(); }
  WBText text;
  std::shared_ptr<WBImageObject> imageObject;
  std::shared_ptr<WBBaseMediaObject> mediaObject;

  WBText validate() const;
  static std::shared_ptr<base::Dictionary> dictionaryWithMessage(const WBMessageObject& message);
  // None unless "__class" is "WBMessageObject" and one of "text", "imageObject", "mediaObject" is
  // present.
  static std::shared_ptr<WBMessageObject> messageWithDictionary(const base::Dictionary& dict);
};

class WBOrderObject {
 public:
  static std::shared_ptr<WBOrderObject> order() { return std::make_shared<WBOrderObject>(); }
  WBText orderString;

  WBText validate() const;
  static std::shared_ptr<base::Dictionary> dictionaryWithOrder(const WBOrderObject& order);
  static std::shared_ptr<WBOrderObject> orderWithDictionary(const base::Dictionary& dict);
};

// Dictionary readers that take a value only of the expected kind.
WBText wbStringFor(const base::Dictionary& dict, std::string_view key);
std::optional<base::Data> wbDataFor(const base::Dictionary& dict, std::string_view key);
