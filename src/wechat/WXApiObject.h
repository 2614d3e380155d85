#pragma once
// The WeChat kit's value objects: the requests the app sends the WeChat client or receives from it,
// the responses, the media message with its one media object, and the card entry.
//
// They carry data only: every field starts empty, zero or false and is read and written directly.
// Limits on the fields are enforced where the objects are turned into records and URLs
// (AppCommunicateData, WXApi), not here. A string that is "absent" is an empty optional; data that is
// absent is empty data. Requests and responses are base::Object values, since a response travels as
// the object of the app's share-callback notification. Made and read on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error_list.h"
#include "platform/base/value.h"

namespace ui {
class Image;
}

// A text that may be absent.
using WXText = std::optional<std::string>;

// errCode values the kit itself produces; other values come from the client unchanged.
#define LW_WX_ERR_CODES(X)                                \
  /* An authorisation granted, with its code. */          \
  X(kRespSuccess, 0, "The request succeeded.")            \
  /* An authorisation answered without a code. */         \
  X(kRespCommonError, -1, "The request failed.")          \
  /* The user closed the authorisation pages. */          \
  X(kRespUserCancel, -2, "The user cancelled.")           \
  /* The user refused the authorisation in the client. */ \
  X(kRespAuthDenied, -4, "The user denied the authorisation.")
enum WXErrCode : int32_t { LW_WX_ERR_CODES(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(WXErrCode, kWXErrCodes, LW_WX_ERR_CODES)

// Scenes the app sends to; any other value passes through as it is.
enum WXScene : int32_t {
  kSceneChat = 0,
  kSceneShareTask = 1,
};

// The record type number of each media object class.
enum WXObjectType : uint32_t {
  kObjTypeImage = 2,
  kObjTypeMusic = 3,
  kObjTypeVideo = 4,
  kObjTypeWebpage = 5,
  kObjTypeFile = 6,
  kObjTypeAppExtend = 7,
  kObjTypeEmoticon = 8,
};

// ---- Media objects

// Base of the media objects a message can carry.
class WXMediaObject {
 public:
  virtual ~WXMediaObject() = default;
  virtual std::string className() const = 0;
};

class WXImageObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXImageObject> object() { return std::make_shared<WXImageObject>(); }
  std::string className() const override { return "WXImageObject"; }
  base::Data imageData;
  WXText imageUrl;
};

class WXMusicObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXMusicObject> object() { return std::make_shared<WXMusicObject>(); }
  std::string className() const override { return "WXMusicObject"; }
  WXText musicUrl;
  WXText musicLowBandUrl;
  WXText musicDataUrl;
  WXText musicLowBandDataUrl;
};

class WXVideoObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXVideoObject> object() { return std::make_shared<WXVideoObject>(); }
  std::string className() const override { return "WXVideoObject"; }
  WXText videoUrl;
  WXText videoLowBandUrl;
};

class WXWebpageObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXWebpageObject> object() { return std::make_shared<WXWebpageObject>(); }
  std::string className() const override { return "WXWebpageObject"; }
  void setWebpageUrl(WXText url) { webpageUrl = std::move(url); }
  WXText webpageUrl;
};

class WXFileObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXFileObject> object() { return std::make_shared<WXFileObject>(); }
  std::string className() const override { return "WXFileObject"; }
  WXText fileExtension;
  base::Data fileData;
};

class WXAppExtendObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXAppExtendObject> object() { return std::make_shared<WXAppExtendObject>(); }
  std::string className() const override { return "WXAppExtendObject"; }
  WXText url;
  WXText extInfo;
  base::Data fileData;
};

class WXEmoticonObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXEmoticonObject> object() { return std::make_shared<WXEmoticonObject>(); }
  std::string className() const override { return "WXEmoticonObject"; }
  base::Data emoticonData;
};

// A message with a title, a description, a thumbnail and one media object.
class WXMediaMessage {
 public:
  static std::shared_ptr<WXMediaMessage> message() { return std::make_shared<WXMediaMessage>(); }

  // The JPEG encoding of the image at kThumbJPEGQuality becomes thumbData; a null image (or one that
  // does not encode) changes nothing.
  void setThumbImage(const std::shared_ptr<const ui::Image>& image);
  static constexpr double kThumbJPEGQuality = 0.6;

  WXText title;
  WXText description;
  base::Data thumbData;
  WXText mediaTagName;
  std::shared_ptr<WXMediaObject> mediaObject;
  WXText messageExt;
  WXText messageAction;
};

// A card of the card package.
class WXCardItem {
 public:
  WXText cardId;
  WXText extMsg;
  uint32_t cardState = 0;  // in a response: the card's "is_succ"
};

// ---- Requests

// Base of every request exchanged with the WeChat client.
class BaseReq : public base::Object {
 public:
  std::string className() const override { return "BaseReq"; }
  int32_t type = 0;
  WXText openID;
  // What a share is for, in the app's own terms (property-list values): kept with the share's wait,
  // across a restart, and handed back with its answer (BaseResp::requestUserInfo). It never leaves
  // the app.
  std::shared_ptr<base::Dictionary> userInfo;
};

// App → client: a text or a media message for a chat or the moments.
class SendMessageToWXReq : public BaseReq {
 public:
  std::string className() const override { return "SendMessageToWXReq"; }
  WXText text;
  std::shared_ptr<WXMediaMessage> message;
  bool bText = false;
  int32_t scene = kSceneChat;
};

// App → client: an authorisation.
class SendAuthReq : public BaseReq {
 public:
  std::string className() const override { return "SendAuthReq"; }
  WXText scope;
  WXText state;
};

// App → client: a payment.
class PayReq : public BaseReq {
 public:
  std::string className() const override { return "PayReq"; }
  WXText partnerId;
  WXText prepayId;
  WXText nonceStr;
  uint32_t timeStamp = 0;
  WXText package;
  WXText sign;
};

// App → client: open a business account's profile.
class JumpToBizProfileReq : public BaseReq {
 public:
  std::string className() const override { return "JumpToBizProfileReq"; }
  WXText username;
  WXText extMsg;
  int32_t profileType = 0;
};

// App → client: open a business account's web page.
class JumpToBizWebviewReq : public BaseReq {
 public:
  std::string className() const override { return "JumpToBizWebviewReq"; }
  int32_t webType = 0;
  WXText tousrname;
  WXText extMsg;
};

// App → client: add cards to the card package.
class AddCardToWXCardPackageReq : public BaseReq {
 public:
  std::string className() const override { return "AddCardToWXCardPackageReq"; }
  std::vector<std::shared_ptr<WXCardItem>> cardAry;
};

// Client → app: the client asks the app for content to send back.
class GetMessageFromWXReq : public BaseReq {
 public:
  std::string className() const override { return "GetMessageFromWXReq"; }
  WXText lang;
  WXText country;
};

// Client → app: the client asks the app to show a message.
class ShowMessageFromWXReq : public BaseReq {
 public:
  std::string className() const override { return "ShowMessageFromWXReq"; }
  std::shared_ptr<WXMediaMessage> message;
  WXText lang;
  WXText country;
};

// Client → app: the app was started from the client.
class LaunchFromWXReq : public BaseReq {
 public:
  std::string className() const override { return "LaunchFromWXReq"; }
  std::shared_ptr<WXMediaMessage> message;
  WXText lang;
  WXText country;
};

// ---- Responses

// Base of every response; errCode 0 is success.
class BaseResp : public base::Object {
 public:
  std::string className() const override { return "BaseResp"; }
  int32_t errCode = 0;
  WXText errStr;
  int32_t type = 0;
  // The userInfo of the share this answers, from its wait (none when it had none).
  std::shared_ptr<base::Dictionary> requestUserInfo;
};

// Client → app: the answer to a SendMessageToWXReq.
class SendMessageToWXResp : public BaseResp {
 public:
  std::string className() const override { return "SendMessageToWXResp"; }
  WXText lang;
  WXText country;
};

// Client → app (and app → client): the answer to an authorisation.
class SendAuthResp : public BaseResp {
 public:
  std::string className() const override { return "SendAuthResp"; }
  WXText code;
  WXText state;
  WXText lang;
  WXText country;
};

// Client → app: the answer to a payment.
class PayResp : public BaseResp {
 public:
  std::string className() const override { return "PayResp"; }
  WXText returnKey;
};

// App → client: the content a GetMessageFromWXReq asked for.
class GetMessageFromWXResp : public BaseResp {
 public:
  std::string className() const override { return "GetMessageFromWXResp"; }
  WXText text;
  std::shared_ptr<WXMediaMessage> message;
  bool bText = false;
};

// App → client: the answer to a ShowMessageFromWXReq.
class ShowMessageFromWXResp : public BaseResp {
 public:
  std::string className() const override { return "ShowMessageFromWXResp"; }
};

// Client → app: the answer to a card package request, one entry per card.
class AddCardToWXCardPackageResp : public BaseResp {
 public:
  std::string className() const override { return "AddCardToWXCardPackageResp"; }
  std::vector<std::shared_ptr<WXCardItem>> cardAry;
};
