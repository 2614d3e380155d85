#pragma once
// The QQ messaging kit's value types: the content objects an app shares (QQApiObject and its
// subclasses), the answer object, advertisement entries, the message that pairs an object with a
// direction and purpose, and the requests and responses of the public interface.
//
// Texts and links that may be absent are QQText (none is "nil"; a link is its absolute text), binary
// data QQData. Factories give the class they are called on: QQApiNewsObject::objectWithURL(...) is a
// news object with target content type 3.
//
// QQApiMessage and QQApiAdItem are keyed-archive objects (their forms are in QQApiObjectCoder.h).
// A response travels as the object of the app's share-callback notification, so requests and
// responses are base::Object values. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/value.h"

using QQText = std::optional<std::string>;
using QQData = std::optional<base::Data>;

// ---- Content objects ----------------------------------------------------------------------------

class QQApiObject {
 public:
  virtual ~QQApiObject() = default;
  virtual std::string className() const { return "QQApiObject"; }

  QQText title;
  QQText description;
  // Flags; 4, 8 and 16 mean something to the send engine and the share report.
  uint64_t cflag = 0;
};

class QQApiTextObject : public QQApiObject {
 public:
  QQApiTextObject() = default;
  explicit QQApiTextObject(QQText text) : text(std::move(text)) {}
  static std::shared_ptr<QQApiTextObject> objectWithText(QQText text);
  std::string className() const override { return "QQApiTextObject"; }

  QQText text;
};

class QQApiExtendObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiExtendObject"; }
  // initWithData:previewImageData:title:description:[imageDataArray:]
  void initWithData(QQData data, QQData previewImageData, QQText title, QQText description,
                    std::optional<std::vector<base::Data>> imageDataArray = std::nullopt);
  // An object of class T (an extend object or a subclass) made with initWithData.
  template <class T = QQApiExtendObject>
  static std::shared_ptr<T> objectWithData(
      QQData data, QQData previewImageData, QQText title, QQText description,
      std::optional<std::vector<base::Data>> imageDataArray = std::nullopt) {
    auto o = std::make_shared<T>();
    o->initWithData(std::move(data), std::move(previewImageData), std::move(title), std::move(description),
                    std::move(imageDataArray));
    return o;
  }

  QQData data;
  QQData previewImageData;
  std::optional<std::vector<base::Data>> imageDataArray;
};

class QQApiImageObject : public QQApiExtendObject {
 public:
  std::string className() const override { return "QQApiImageObject"; }
};

class QQApiGroupTribeImageObject : public QQApiImageObject {
 public:
  std::string className() const override { return "QQApiGroupTribeImageObject"; }
  QQText bid;
  QQText bname;
};

class QQApiFileObject : public QQApiExtendObject {
 public:
  std::string className() const override { return "QQApiFileObject"; }
  QQText fileName;
};

class QQApiWebImageObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiWebImageObject"; }
  static std::shared_ptr<QQApiWebImageObject> objectWithPreviewImageURL(QQText previewImageURL, QQText title,
                                                                        QQText description);
  QQText previewImageURL;
};

class QQApiResultObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiResultObject"; }
  QQText error;
  QQText errorDescription;
  QQText extendInfo;
};

class QQApiURLObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiURLObject"; }
  // The target content type a factory of the class gives: 0 here, 1 audio, 2 video, 3 news.
  virtual int32_t defaultTargetContentType() const { return 0; }

  // objectWithURL: (target content type 0, whatever the class).
  template <class T = QQApiURLObject>
  static std::shared_ptr<T> objectWithURL(QQText url) {
    auto o = std::make_shared<T>();
    o->url = std::move(url);
    return o;
  }
  // objectWithURL:title:description:previewImageData:targetContentType:
  template <class T = QQApiURLObject>
  static std::shared_ptr<T> objectWithURL(QQText url, QQText title, QQText description,
                                          QQData previewImageData, int32_t targetContentType) {
    auto o = objectWithURL<T>(std::move(url));
    o->title = std::move(title);
    o->description = std::move(description);
    o->previewImageData = std::move(previewImageData);
    o->targetContentType = targetContentType;
    return o;
  }
  // objectWithURL:title:description:previewImageURL:targetContentType:
  template <class T = QQApiURLObject>
  static std::shared_ptr<T> objectWithURLAndPreviewURL(QQText url, QQText title, QQText description,
                                                       QQText previewImageURL, int32_t targetContentType) {
    auto o = objectWithURL<T>(std::move(url));
    o->title = std::move(title);
    o->description = std::move(description);
    o->previewImageURL = std::move(previewImageURL);
    o->targetContentType = targetContentType;
    return o;
  }

  QQText url;
  QQData previewImageData;
  QQText previewImageURL;
  int32_t targetContentType = 0;
};

// The audio, video and news objects: their factories set the class's own target content type.
template <class Self, int32_t kType>
class QQApiMediaURLObject : public QQApiURLObject {
 public:
  int32_t defaultTargetContentType() const override { return kType; }
  // objectWithURL:title:description:previewImageData:
  static std::shared_ptr<Self> objectWithURL(QQText url, QQText title, QQText description,
                                             QQData previewImageData) {
    return QQApiURLObject::objectWithURL<Self>(std::move(url), std::move(title), std::move(description),
                                               std::move(previewImageData), kType);
  }
  // objectWithURL:title:description:previewImageURL: (the app's news share)
  static std::shared_ptr<Self> objectWithPreviewURL(QQText url, QQText title, QQText description,
                                                    QQText previewImageURL) {
    return QQApiURLObject::objectWithURLAndPreviewURL<Self>(
        std::move(url), std::move(title), std::move(description), std::move(previewImageURL), kType);
  }
};

class QQApiAudioObject : public QQApiMediaURLObject<QQApiAudioObject, 1> {
 public:
  std::string className() const override { return "QQApiAudioObject"; }
  QQText flashURL;
};

class QQApiVideoObject : public QQApiMediaURLObject<QQApiVideoObject, 2> {
 public:
  std::string className() const override { return "QQApiVideoObject"; }
  QQText flashURL;
};

class QQApiNewsObject : public QQApiMediaURLObject<QQApiNewsObject, 3> {
 public:
  std::string className() const override { return "QQApiNewsObject"; }
};

class QQApiPayObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiPayObject"; }
  static std::shared_ptr<QQApiPayObject> objectWithOrderNo(QQText orderNo, QQText appInfo);
  QQText OrderNo;
  QQText AppInfo;
};

class QQApiCommonContentObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiCommonContentObject"; }
  static std::shared_ptr<QQApiCommonContentObject> objectWithLayoutType(
      uint32_t layoutType, std::shared_ptr<base::Array> textArray, std::shared_ptr<base::Array> pictureArray,
      QQData previewImageData);
  // Null when neither "textArray" nor "pictureArray" is there, or when an entry is of the wrong kind.
  static std::shared_ptr<QQApiCommonContentObject> objectWithDictionary(const base::Value& dictionary);
  // "textArray", "pictureArray", "layoutType", "previewimageData", each when present.
  std::shared_ptr<base::Dictionary> toDictionary() const;

  uint32_t layoutType = 0;
  std::shared_ptr<base::Array> textArray;
  std::shared_ptr<base::Array> pictureDataArray;
  QQData previewImageData;
};

class QQApiWPAObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiWPAObject"; }
  static std::shared_ptr<QQApiWPAObject> objectWithUin(QQText uin);
  QQText uin;
};

class QQApiAddFriendObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiAddFriendObject"; }
  static std::shared_ptr<QQApiAddFriendObject> objecWithOpenID(QQText openID);
  QQText openID;
  QQText subID;
  QQText remark;
};

class QQApiGameConsortiumBindingGroupObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiGameConsortiumBindingGroupObject"; }
  static std::shared_ptr<QQApiGameConsortiumBindingGroupObject> objectWithGameConsortium(
      QQText signature, QQText unionid, QQText zoneID, QQText appDisplayName);
  QQText signature;
  QQText unionid;
  QQText zoneID;
  QQText appDisplayName;
};

class QQApiGroupChatObject : public QQApiObject {
 public:
  std::string className() const override { return "QQApiGroupChatObject"; }
  static std::shared_ptr<QQApiGroupChatObject> objectWithGroup(QQText groupID);
  QQText groupID;
};

// ---- Messages and advertisement entries ---------------------------------------------------------

enum QQApiMessageType : uint32_t {
  QQApiMessageTypeShowMessageFromQQRequest = 1,
  QQApiMessageTypeShowMessageFromQQResponse = 2,
  QQApiMessageTypeGetMessageFromQQRequest = 3,
  QQApiMessageTypeGetMessageFromQQResponse = 4,
  QQApiMessageTypeSendMessageToQQRequest = 5,
  QQApiMessageTypeSendMessageToQQResponse = 6,
  QQApiMessageTypeSendMessageToQQQZoneRequest = 7,
  QQApiMessageTypeSendMessageToQQGroupTribeRequest = 8,
};

class QQApiMessage : public base::Archivable {
 public:
  QQApiMessage();
  QQApiMessage(std::shared_ptr<QQApiObject> object, uint32_t type);
  // Type 5, a share to a QQ friend.
  static std::shared_ptr<QQApiMessage> messageWithObject(std::shared_ptr<QQApiObject> object);
  static std::shared_ptr<QQApiMessage> messageWithObject(std::shared_ptr<QQApiObject> object, uint32_t type);

  std::string className() const override { return "QQApiMessage"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<QQApiMessage> initWithCoder(base::KeyedUnarchiver& coder);

  std::shared_ptr<QQApiObject> object;
  uint32_t type = 0;

  // The background task that resends the message (QQApiTask.h: setAssociatedTask,
  // isAssociatedWithTask). Not owned; the mark outlives the task. Never archived.
  std::weak_ptr<const void> associatedTask;
  bool hasAssociatedTask = false;
  // What the app's request was for (QQBaseReq::userInfo), kept with the share's wait. Never archived.
  std::shared_ptr<base::Dictionary> userInfo;
};

class QQApiAdItem : public base::Archivable {
 public:
  QQApiAdItem();
  std::string className() const override { return "QQApiAdItem"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<QQApiAdItem> initWithCoder(base::KeyedUnarchiver& coder);

  QQText title;
  QQText description;
  QQData imageData;
  QQText target;
};

// ---- Requests and responses ---------------------------------------------------------------------

class QQBaseReq : public base::Object {
 public:
  std::string className() const override { return "QQBaseReq"; }
  int type = 0;
  // What the request is for, in the app's own terms (property-list values): kept with the share's
  // wait, across a restart, and handed back with its answer (QQBaseResp::requestUserInfo). It never
  // leaves the app.
  std::shared_ptr<base::Dictionary> userInfo;
};

class GetMessageFromQQReq : public QQBaseReq {
 public:
  std::string className() const override { return "GetMessageFromQQReq"; }
  static std::shared_ptr<GetMessageFromQQReq> req();
};

class SendMessageToQQReq : public QQBaseReq {
 public:
  std::string className() const override { return "SendMessageToQQReq"; }
  static std::shared_ptr<SendMessageToQQReq> reqWithContent(std::shared_ptr<QQApiObject> message);
  std::shared_ptr<QQApiObject> message;
};

class ShowMessageFromQQReq : public QQBaseReq {
 public:
  std::string className() const override { return "ShowMessageFromQQReq"; }
  static std::shared_ptr<ShowMessageFromQQReq> reqWithContent(std::shared_ptr<QQApiObject> message);
  std::shared_ptr<QQApiObject> message;
};

// Base of the QQ client's responses; result "0" is success.
class QQBaseResp : public base::Object {
 public:
  std::string className() const override { return "QQBaseResp"; }
  std::string result;
  std::string errorDescription;
  QQText extendInfo;
  int type = 0;
  // The userInfo of the request this answers, from its wait (none when it had none).
  std::shared_ptr<base::Dictionary> requestUserInfo;
};

class GetMessageFromQQResp : public QQBaseResp {
 public:
  std::string className() const override { return "GetMessageFromQQResp"; }
  static std::shared_ptr<GetMessageFromQQResp> respWithContent(std::shared_ptr<QQApiObject> message);
  std::shared_ptr<QQApiObject> message;
};

class SendMessageToQQResp : public QQBaseResp {
 public:
  std::string className() const override { return "SendMessageToQQResp"; }
  static std::shared_ptr<SendMessageToQQResp> respWithResult(std::string result, std::string errorDescription,
                                                             QQText extendInfo);
};

class ShowMessageFromQQResp : public QQBaseResp {
 public:
  std::string className() const override { return "ShowMessageFromQQResp"; }
  // The type stays 0.
  static std::shared_ptr<ShowMessageFromQQResp> respWithResult(std::string result,
                                                               std::string errorDescription);
};
