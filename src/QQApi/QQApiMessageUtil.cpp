/*
 * Turns share and service objects into the URLs that open the QQ client, and reads the client's
 * URLs back into messages. urlWithMessage checks the title and description limits, then buildURL
 * picks one builder per object kind from className(). The share builders start from commonQuery,
 * store binary data as the datastore's large data through setPasteBoardPrevImageData, and finish
 * in urlWithQueryItem, which adds the share type, the stored identity and the cflag of the object
 * in tAttached. The pay, chat, add-friend and game-binding builders make their own query and
 * scheme. The reverse path decodes the URL and rebuilds a message, taking binary fields from the
 * client's large data.
 */
#include "src/QQApi/QQApiMessageUtil.h"

#include <climits>

#include "platform/base/format.h"
#include "platform/base/number_text.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQApi/QQApiObjectCoder.h"
#include "src/QQApi/QQApiURLCoder.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/TcApiTool.h"

namespace {

// Text limits count UTF-16 units (length below) and data limits count bytes (size below); every
// upper check is a strict "greater than", so a value exactly at a limit passes, e.g. a 128-unit
// title.
constexpr size_t kMaxTitle = 128;
constexpr size_t kMaxDescription = 512;
constexpr size_t kMaxText = 1536;
constexpr size_t kMaxURL = 1024;
constexpr size_t kMaxPreviewBytes = 1048576;
constexpr size_t kMaxDataBytes = 5242880;
constexpr size_t kGroupTribeTitleMin = 4, kGroupTribeTitleMax = 25;
constexpr size_t kGroupTribeDescriptionMin = 10, kGroupTribeDescriptionMax = 700;

// Set and cleared by QQApiThreadObject::attach and read by urlWithQueryItem, which adds "cflag"
// only while an object is held here.
thread_local std::shared_ptr<QQApiObject> tAttached;

// An absent text counts as 0, so optional fields always pass the maximum checks; a character
// outside the BMP counts as 2 units.
size_t length(const QQText& t) {
  return t ? base::utf16Length(*t) : 0;
}
// Absent and "" are both empty, so a required field set to "" is refused like a missing one.
bool empty(const QQText& t) {
  return !t || t->empty();
}
// Absent and zero-byte data are both empty, so a required data field of zero bytes is refused like
// a missing one.
bool empty(const QQData& d) {
  return !d || d->empty();
}
// Absent data has size 0, so an optional preview or data always passes the byte limits.
size_t size(const QQData& d) {
  return d ? d->size() : 0;
}

// Stores the value as given, unlike setString, which stores Base64; setObject takes the value
// first and the key second.
void put(base::Dictionary& query, const char* key, const std::string& value) {
  query.setObject(base::Value(value), base::Value(key));
}

// The keys every share URL begins with.
std::shared_ptr<base::Dictionary> commonQuery(const QQApiObject& object, const char* fileType,
                                              bool onPasteboard) {
  auto query = base::Dictionary::create();
  put(*query, "src_type", "app");
  put(*query, "version", "1");
  put(*query, "file_type", fileType);
  put(*query, "callback_type", "scheme");
  // "callback_name" is added only when a scheme is registered; "callback_type" is added either
  // way.
  if (const QQText& scheme = QQApiDatastore::instance()->scheme) put(*query, "callback_name", *scheme);
  // Marks that the binary data of this share travels as large data; text shares pass false because
  // their text goes into the query itself.
  if (onPasteboard) put(*query, "objectlocation", "pasteboard");
  // Adds title, description and the app name, each as Base64 and each only when present.
  QQApiMessageAndUrlConverter::setTitle(object.title, object.description, QQApiDatastore::instance()->appName,
                                        *query);
  return query;
}

// The extend object's checks with the texts of its kind; false (logged) when refused.
bool checkExtend(const QQApiExtendObject& o, const char* nilText, const char* bigText) {
  // Checks run in this order: missing data, then data over 5,242,880 bytes, then preview over
  // 1,048,576 bytes; the first failure logs its text and refuses. A 5,242,881-byte data logs
  // bigText.
  if (empty(o.data)) {
    QQAPI_LOG("%s", nilText);
    return false;
  }
  if (size(o.data) > kMaxDataBytes) {
    QQAPI_LOG("%s", bigText);
    return false;
  }
  if (size(o.previewImageData) > kMaxPreviewBytes) {
    QQAPI_LOG("param error: preview image data is too big");
    return false;
  }
  return true;
}

// Shared by the extend, image and file kinds, which differ only in file_type and log texts.
QQText extendShare(const QQApiMessage& message, const QQApiExtendObject& o, const char* fileType,
                   const char* nilText, const char* bigText) {
  if (!checkExtend(o, nilText, bigText)) return std::nullopt;
  auto query = commonQuery(o, fileType, true);
  // The dynamic cast and the exact class name both have to match, so only a plain QQApiFileObject
  // adds "fileName", and an absent name is sent as "".
  if (auto* file = dynamic_cast<const QQApiFileObject*>(&o); file && o.className() == "QQApiFileObject")
    put(*query, "fileName", file->fileName.value_or(""));
  // The data goes into the datastore's large data, not into the URL; it is stored before the URL
  // is built.
  QQApiMessageAndUrlConverter::setPasteBoardPrevImageData(o.previewImageData, o.data, o.imageDataArray);
  return QQApiMessageAndUrlConverter::urlWithQueryItem(query, message.type);
}

// The text is required and at most 1536 units; it goes into the query as Base64 under "file_data",
// and no large data is stored for it.
QQText textShare(const QQApiMessage& message, const QQApiTextObject& o) {
  if (empty(o.text)) {
    QQAPI_LOG("param error: text is nil");
    return std::nullopt;
  }
  if (length(o.text) > kMaxText) {
    QQAPI_LOG("param error: text is too long");
    return std::nullopt;
  }
  auto query = commonQuery(o, "text", false);
  QQApiMessageAndUrlConverter::setString(o.text, std::string("file_data"), *query);
  return QQApiMessageAndUrlConverter::urlWithQueryItem(query, message.type);
}

// The only requirement here is a preview image URL; no large data is stored.
QQText webImageShare(const QQApiMessage& message, const QQApiWebImageObject& o) {
  if (empty(o.previewImageURL)) {
    QQAPI_LOG("param error: preview image url is nil");
    return std::nullopt;
  }
  return QQApiMessageAndUrlConverter::urlWithQueryItem(commonQuery(o, "img", true), message.type);
}

// Data and preview are size-checked first, then "bid" has to read as a leading integer of at least
// 1: "0" gives 0 and is refused, "42" passes. That refusal writes no log line.
QQText groupTribeImageShare(const QQApiMessage& message, const QQApiGroupTribeImageObject& o) {
  if (size(o.data) > kMaxDataBytes) {
    QQAPI_LOG("param error: image data is too big");
    return std::nullopt;
  }
  if (size(o.previewImageData) > kMaxPreviewBytes) {
    QQAPI_LOG("param error: preview image data is too big");
    return std::nullopt;
  }
  if (base::parseLeadingInteger(o.bid.value_or(""), INT_MIN, INT_MAX) < 1) return std::nullopt;
  auto query = commonQuery(o, "img", true);
  // bid and bname each go in as Base64, and only when non-empty.
  if (!empty(o.bid)) QQApiMessageAndUrlConverter::setString(o.bid, std::string("groupTribe_bid"), *query);
  if (!empty(o.bname))
    QQApiMessageAndUrlConverter::setString(o.bname, std::string("groupTribe_name"), *query);
  QQApiMessageAndUrlConverter::setPasteBoardPrevImageData(o.previewImageData, o.data, o.imageDataArray);
  return QQApiMessageAndUrlConverter::urlWithQueryItem(query, message.type);
}

// Maps targetContentType to the share's file_type: 3 gives "news", and any value outside 0 to 3
// gives "unknown".
const char* fileTypeOf(int32_t targetContentType) {
  switch (targetContentType) {
    case 0:
      return "url";
    case 1:
      return "audio";
    case 2:
      return "video";
    case 3:
      return "news";
    default:
      return "unknown";
  }
}

// Handles the URL object and every subclass that the dynamic cast in buildURL accepts. Checks run
// in order: preview size, title (skipped when cflag is 8), url present, url length.
QQText urlShare(const QQApiMessage& message, const QQApiURLObject& o) {
  if (size(o.previewImageData) > kMaxPreviewBytes) {
    QQAPI_LOG("param error: preview image data is too big");
    return std::nullopt;
  }
  if (empty(o.title) && o.cflag != 8) {
    QQAPI_LOG("param error: title is nil");
    return std::nullopt;
  }
  if (empty(o.url)) {
    QQAPI_LOG("param error: url is nil");
    return std::nullopt;
  }
  if (length(o.url) > kMaxURL) {
    QQAPI_LOG("param error: url is too long");
    return std::nullopt;
  }
  auto query = commonQuery(o, fileTypeOf(o.targetContentType), true);
  QQApiMessageAndUrlConverter::setURL(o.url, std::string("url"), *query);
  if (o.previewImageURL)
    QQApiMessageAndUrlConverter::setURL(o.previewImageURL, std::string("previewimageUrl"), *query);
  // Only the audio and video subclasses carry a flash URL; for other URL objects it stays absent
  // and no "flashurl" key is added.
  QQText flash;
  if (auto* audio = dynamic_cast<const QQApiAudioObject*>(&o)) flash = audio->flashURL;
  if (auto* video = dynamic_cast<const QQApiVideoObject*>(&o)) flash = video->flashURL;
  if (flash) QQApiMessageAndUrlConverter::setURL(flash, std::string("flashurl"), *query);
  // Only the preview is stored as large data; a URL share has no file data or image list.
  QQApiMessageAndUrlConverter::setPasteBoardPrevImageData(o.previewImageData, std::nullopt, std::nullopt);
  return QQApiMessageAndUrlConverter::urlWithQueryItem(query, message.type);
}

// Needs a preview and at least one text or picture, and allows at most one of each; both refusals
// in the first check log the same "image data is nil" text.
QQText commonContentShare(const QQApiMessage& message, const QQApiCommonContentObject& o) {
  const size_t texts = o.textArray ? o.textArray->count() : 0;
  const size_t pictures = o.pictureDataArray ? o.pictureDataArray->count() : 0;
  if (empty(o.previewImageData) || (texts == 0 && pictures == 0)) {
    QQAPI_LOG("param error: image data is nil");
    return std::nullopt;
  }
  if (size(o.previewImageData) > kMaxPreviewBytes) {
    QQAPI_LOG("param error: preview image data is too big");
    return std::nullopt;
  }
  // A long title, or more than one text or picture, is refused without a log line.
  if (length(o.title) > kMaxTitle || texts > 1 || pictures > 1) return std::nullopt;
  for (size_t i = 0; i < texts; ++i) {
    const base::Value& t = o.textArray->objectAtIndex(i);
    // Only string elements are length-checked and only data elements are size-checked; elements of
    // other types pass.
    if (t.isString() && base::utf16Length(t.stringView()) > kMaxText) return std::nullopt;
  }
  for (size_t i = 0; i < pictures; ++i) {
    const base::Value& p = o.pictureDataArray->objectAtIndex(i);
    if (p.isData() && p.data().size() > kMaxDataBytes) return std::nullopt;
  }
  // The whole object goes into a keyed archive through toDictionary; a failure to encode refuses
  // the share.
  auto archive = QQApiArchive::encode(base::Value::fromDictionary(o.toDictionary()));
  if (!archive) return std::nullopt;
  auto query = commonQuery(o, "common", true);
  // The archive goes to the large data as "file_data", with no preview entry.
  QQApiMessageAndUrlConverter::setPasteBoardPrevImageData(std::nullopt, archive.value(), std::nullopt);
  return QQApiMessageAndUrlConverter::urlWithQueryItem(query, message.type);
}

// The callback keys of the chat, friend and game URLs, when a scheme is registered.
void putCallback(base::Dictionary& query, bool withSource) {
  // Nothing is added when no scheme is registered, including the src_type and version asked for by
  // withSource.
  const QQText& scheme = QQApiDatastore::instance()->scheme;
  if (!scheme) return;
  put(query, "callback_type", "scheme");
  put(query, "callback_name", *scheme);
  if (withSource) {
    put(query, "src_type", "app");
    put(query, "version", "1");
  }
}

// Order number and app info are required and go in unencoded. The URL uses the wallet scheme
// directly, not urlWithQueryItem, so no shareType, openId, uin or cflag is added.
QQText payURL(const QQApiMessage& message, const QQApiPayObject& o) {
  if (empty(o.OrderNo)) {
    QQAPI_LOG("param error: PayID is nil");
    return std::nullopt;
  }
  if (empty(o.AppInfo)) {
    QQAPI_LOG("param error: PayAppInfo is nil");
    return std::nullopt;
  }
  auto query = base::Dictionary::create();
  put(*query, "src_type", "app");
  put(*query, "version", "1");
  put(*query, "callback_type", "scheme");
  put(*query, "order_no", *o.OrderNo);
  put(*query, "app_info", *o.AppInfo);
  if (const QQText& scheme = QQApiDatastore::instance()->scheme) put(*query, "callback_name", *scheme);
  QQApiMessageAndUrlConverter::setString(QQApiDatastore::instance()->appName,
                                         std::string("thirdAppDisplayName"), *query);
  QQApiMessageAndUrlConverter::setTitle(o.title, o.description, *query);
  // Only a response message gets "messagetype"; other types leave it out.
  if (message.type == QQApiMessageTypeGetMessageFromQQResponse) put(*query, "messagetype", "responsefromapp");
  return QQApiURLEncoder::urlWithScheme(std::string("mqqapiwallet"), std::string("wallet"),
                                        std::string("/pay"), query);
}

// The number goes in unencoded as "uin"; callers check that it is non-empty before calling. When
// the app has no display name, a fixed fallback text is used.
QQText chatURL(const QQApiObject& o, const char* chatType, const QQText& number) {
  auto query = base::Dictionary::create();
  put(*query, "chat_type", chatType);
  put(*query, "src_type", "app");
  put(*query, "version", "1");
  put(*query, "uin", *number);
  putCallback(*query, false);
  QQText name = TcApiTool::getAppDisplayName();
  QQApiMessageAndUrlConverter::setString(name ? name : QQText("返回"), std::string("thirdAppDisplayName"),
                                         *query);
  QQApiMessageAndUrlConverter::setTitle(o.title, o.description, *query);
  return QQApiURLEncoder::urlWithScheme(std::string("mqqwpa"), std::string("im"), std::string("/chat"),
                                        query);
}

// Only openID is required. subID goes in unencoded, the remark only when non-empty and as Base64.
// The stored openId is added when the datastore has one.
QQText addFriendURL(const QQApiAddFriendObject& o) {
  if (empty(o.openID)) {
    QQAPI_LOG("urlWithAddFriendObject param error: openID is nil");
    return std::nullopt;
  }
  auto query = base::Dictionary::create();
  put(*query, "addfriend_to_openid", *o.openID);
  if (o.subID) put(*query, "addfriend_sourceid", *o.subID);
  if (!empty(o.remark))
    QQApiMessageAndUrlConverter::setString(o.remark, std::string("addfriend_remark"), *query);
  if (const QQText& openId = QQApiDatastore::instance()->openId) put(*query, "openId", *openId);
  putCallback(*query, true);
  QQApiMessageAndUrlConverter::setString(TcApiTool::getAppDisplayName(), std::string("addfriend_displayname"),
                                         *query);
  QQApiMessageAndUrlConverter::setTitle(o.title, o.description, *query);
  return QQApiURLEncoder::urlWithScheme(std::string("mqqopensdkfriend"), std::string("friend"),
                                        std::string("/addfriend"), query);
}

// Requires no field: each present value of the object and the datastore goes in unencoded. The
// object's display name takes precedence over the app's.
QQText gameBindingURL(const QQApiGameConsortiumBindingGroupObject& o) {
  auto query = base::Dictionary::create();
  const auto& store = *QQApiDatastore::instance();
  if (store.openId) put(*query, "openId", *store.openId);
  if (store.appId) put(*query, "appid", *store.appId);
  if (o.signature) put(*query, "signature", *o.signature);
  if (o.unionid) put(*query, "unionid", *o.unionid);
  if (o.zoneID) put(*query, "zoneid", *o.zoneID);
  QQApiMessageAndUrlConverter::setString(o.appDisplayName ? o.appDisplayName : TcApiTool::getAppDisplayName(),
                                         std::string("displayName"), *query);
  putCallback(*query, true);
  QQApiMessageAndUrlConverter::setTitle(o.title, o.description, *query);
  return QQApiURLEncoder::urlWithScheme(std::string("mqqgamebindinggroup"), std::string("game"),
                                        std::string("/bindinggroup"), query);
}

// An unchecked cast that relies on className() naming the object's real type; buildURL uses it
// only after the name has matched.
template <class T>
const T& as(const QQApiObject& o) {
  return static_cast<const T&>(o);
}

// The order of the tests matters. The dynamic cast for URL objects catches audio, video, news and
// URL objects whatever their names, and exact names keep image and file objects on their own
// branches. An unknown kind gives none without a log line.
QQText buildURL(const QQApiMessage& message) {
  const QQApiObject& o = *message.object;
  const std::string kind = o.className();
  if (kind == "QQApiTextObject") return textShare(message, as<QQApiTextObject>(o));
  if (kind == "QQApiExtendObject")
    return extendShare(message, as<QQApiExtendObject>(o), "file", "param error: data is nil",
                       "param error: data is too big");
  if (kind == "QQApiImageObject")
    return extendShare(message, as<QQApiExtendObject>(o), "img", "param error: image data is nil",
                       "param error: image data is too big");
  if (kind == "QQApiWebImageObject") return webImageShare(message, as<QQApiWebImageObject>(o));
  if (auto* url = dynamic_cast<const QQApiURLObject*>(&o)) return urlShare(message, *url);
  if (kind == "QQApiCommonContentObject") return commonContentShare(message, as<QQApiCommonContentObject>(o));
  if (kind == "QQApiPayObject") return payURL(message, as<QQApiPayObject>(o));
  if (kind == "QQApiWPAObject") {
    const auto& wpa = as<QQApiWPAObject>(o);
    // The chat URL is refused when uin is empty, before chatURL dereferences it.
    if (empty(wpa.uin)) {
      QQAPI_LOG("param error: uin is nil");
      return std::nullopt;
    }
    return chatURL(o, "wpa", wpa.uin);
  }
  if (kind == "QQApiGroupChatObject") {
    const auto& group = as<QQApiGroupChatObject>(o);
    // The group chat URL is refused when groupID is empty, before chatURL dereferences it.
    if (empty(group.groupID)) {
      QQAPI_LOG("param error: groupID is nil");
      return std::nullopt;
    }
    return chatURL(o, "group", group.groupID);
  }
  if (kind == "QQApiFileObject")
    return extendShare(message, as<QQApiExtendObject>(o), "localFile", "param error: image data is nil",
                       "param error: image data is too big");
  if (kind == "QQApiAddFriendObject") return addFriendURL(as<QQApiAddFriendObject>(o));
  if (kind == "QQApiGameConsortiumBindingGroupObject")
    return gameBindingURL(as<QQApiGameConsortiumBindingGroupObject>(o));
  if (kind == "QQApiGroupTribeImageObject")
    return groupTribeImageShare(message, as<QQApiGroupTribeImageObject>(o));
  return std::nullopt;
}

// Gives none when the dictionary is absent or the key holds something other than data.
QQData largeDataEntry(const std::shared_ptr<base::Dictionary>& large, const char* key) {
  if (!large) return std::nullopt;
  const base::Value& v = large->valueForKey(key);
  if (!v.isData()) return std::nullopt;
  return v.data();
}

}  // namespace

// ---- Message to URL -----------------------------------------------------------------------------

QQText QQApiMessageAndUrlConverter::urlWithMessage(const std::shared_ptr<QQApiMessage>& message) {
  // A null message gives none without a log line; a message without an object is logged.
  LW_DCHECK_MAIN_THREAD();
  if (!message) return std::nullopt;
  if (!message->object) {
    QQAPI_LOG("param error: object is nil");
    return std::nullopt;
  }
  const QQApiObject& o = *message->object;
  // Group-tribe messages require both texts within bounds: a 2-unit title or a 701-unit
  // description is refused, without a log line. Other types only have maximums, and absent texts
  // pass.
  if (message->type == QQApiMessageTypeSendMessageToQQGroupTribeRequest) {
    const size_t title = length(o.title), description = length(o.description);
    if (!o.title || !o.description || title < kGroupTribeTitleMin || title > kGroupTribeTitleMax ||
        description < kGroupTribeDescriptionMin || description > kGroupTribeDescriptionMax)
      return std::nullopt;
  } else {
    if (length(o.title) > kMaxTitle) {
      QQAPI_LOG("param error: title is too long");
      return std::nullopt;
    }
    if (length(o.description) > kMaxDescription) {
      QQAPI_LOG("param error: description is too long");
      return std::nullopt;
    }
  }
  return buildURL(*message);
}

// Adds to the caller's dictionary in place, so queryItem must not be null. The same dictionary is
// then encoded into the share URL.
QQText QQApiMessageAndUrlConverter::urlWithQueryItem(const std::shared_ptr<base::Dictionary>& queryItem,
                                                     uint32_t type) {
  LW_DCHECK_MAIN_THREAD();
  base::Dictionary& query = *queryItem;
  // The message type picks at most one of these keys; other types add none of them.
  if (type == QQApiMessageTypeGetMessageFromQQResponse) put(query, "messagetype", "responsefromapp");
  if (type == QQApiMessageTypeSendMessageToQQRequest) put(query, "shareType", "0");
  if (type == QQApiMessageTypeSendMessageToQQQZoneRequest) put(query, "shareType", "1");
  if (type == QQApiMessageTypeSendMessageToQQGroupTribeRequest) put(query, "shareType", "2");
  const auto& store = *QQApiDatastore::instance();
  if (store.openId) put(query, "openId", *store.openId);
  if (store.uin) put(query, "uin", *store.uin);
  // "generalpastboard" is added only when the client reports that it can open that scheme.
  if (QQOpenApiUtility::canOpenURL(std::string("mqqopensdkapiV2://"))) put(query, "generalpastboard", "1");
  // The cflag is written as an unsigned decimal.
  if (auto attached = QQApiThreadObject::current())
    put(query, "cflag", base::format("%llu", static_cast<unsigned long long>(attached->cflag)));
  return QQApiURLEncoder::urlWithScheme(std::string("mqqapi"), std::string("share"), std::string("/to_fri"),
                                        queryItem);
}

void QQApiMessageAndUrlConverter::setTitle(const QQText& title, const QQText& description,
                                           const QQText& appName, base::Dictionary& queryItem) {
  LW_DCHECK_MAIN_THREAD();
  // Adds the app name as "thirdAppDisplayName" after title and description.
  setTitle(title, description, queryItem);
  setString(appName, std::string("thirdAppDisplayName"), queryItem);
}

void QQApiMessageAndUrlConverter::setTitle(const QQText& title, const QQText& description,
                                           base::Dictionary& queryItem) {
  LW_DCHECK_MAIN_THREAD();
  setString(title, std::string("title"), queryItem);
  setString(description, std::string("description"), queryItem);
}

void QQApiMessageAndUrlConverter::setString(const QQText& text, const QQText& key,
                                            base::Dictionary& queryItem) {
  LW_DCHECK_MAIN_THREAD();
  // Adds nothing when the text or the key is absent, or when Base64 encoding gives none.
  if (!text || !key) return;
  if (auto encoded = QQOpenApiUtility::base64EncodedStringWithUTF8String(text))
    queryItem.setObject(base::Value(*encoded), base::Value(*key));
}

void QQApiMessageAndUrlConverter::setURL(const QQText& url, const QQText& key, base::Dictionary& queryItem) {
  LW_DCHECK_MAIN_THREAD();
  // smartURLString returns the URL unchanged, so a URL is stored just like any other text.
  setString(smartURLString(url), key, queryItem);
}

void QQApiMessageAndUrlConverter::setPreviewImageData(const QQData& data, base::Dictionary& queryItem) {
  LW_DCHECK_MAIN_THREAD();
  if (!data) return;
  // Adds the raw bytes as Base64 under "previewimageData", only when data is present.
  if (auto encoded = QQOpenApiUtility::base64EncodedStringWithData(data))
    put(queryItem, "previewimageData", *encoded);
}

QQText QQApiMessageAndUrlConverter::smartURLString(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  return url;
}

void QQApiMessageAndUrlConverter::setPasteBoardPrevImageData(
    const QQData& preview, const QQData& fileData, const std::optional<std::vector<base::Data>>& dataArray) {
  LW_DCHECK_MAIN_THREAD();
  // A fresh dictionary each call, holding only the entries given; it is stored even when empty. An
  // empty but present dataArray stores an empty list.
  auto large = base::Dictionary::create();
  if (preview) large->setObject(base::Value(*preview), base::Value("previewimagedata"));
  if (fileData) large->setObject(base::Value(*fileData), base::Value("file_data"));
  if (dataArray) {
    auto list = base::Array::create();
    for (const base::Data& d : *dataArray) list->addObject(base::Value(d));
    large->setObject(base::Value::fromArray(list), base::Value("image_data_list"));
  }
  QQApiDatastore::setApiLargeData(large);
}

// ---- URL to message -----------------------------------------------------------------------------

std::shared_ptr<QQApiMessage> QQApiMessageAndUrlConverter::messageWithUrl(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  // Safari URLs are handled by the web view kit before any decoding.
  if (QQWebViewKit::canHanleOpenUrlFromSafari(url)) return QQWebViewKit::messageWithSafariUrl(url);
  auto decoder = QQApiURLDecoder::decoderWithUrl(url);
  if (!decoder || !decoder->host || decoder->queryItem->count() == 0) return nullptr;
  if (*decoder->host == "request_from_qq") {
    // "/pick" gives a request message with no object; "/view" reads the object from the same URL.
    if (decoder->path == "/pick")
      return QQApiMessage::messageWithObject(nullptr, QQApiMessageTypeGetMessageFromQQRequest);
    if (decoder->path == "/view")
      return QQApiMessage::messageWithObject(getObjectByUrl(url), QQApiMessageTypeShowMessageFromQQRequest);
    return nullptr;
  }
  if (*decoder->host == "response_from_qq") {
    auto result = std::make_shared<QQApiResultObject>();
    // "error" is kept as sent; the description and extend info are decoded from Base64 when
    // present.
    result->error = decoder->item("error");
    if (auto d = decoder->item("error_description"))
      result->errorDescription = QQOpenApiUtility::UTF8StringWithBase64String(d);
    if (auto e = decoder->item("error_extend_info"))
      result->extendInfo = QQOpenApiUtility::UTF8StringWithBase64String(e);
    return QQApiMessage::messageWithObject(result, QQApiMessageTypeSendMessageToQQResponse);
  }
  return nullptr;
}

std::shared_ptr<QQApiMessage> QQApiMessageAndUrlConverter::messageWithUrlUsedClipboard(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  if (QQWebViewKit::canHanleOpenUrlFromSafari(url)) return QQWebViewKit::messageWithSafariUrl(url);
  auto decoder = QQApiURLDecoder::decoderWithUrl(url);
  // Only the exact value "true" gives the stored message.
  if (!decoder || decoder->item("NeedToGetData") != "true") return nullptr;
  return QQApiDatastore::getApiMessage();
}

std::shared_ptr<QQApiObject> QQApiMessageAndUrlConverter::getObjectByUrl(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  auto decoder = QQApiURLDecoder::decoderWithUrl(url);
  if (!decoder) return nullptr;
  auto fileType = decoder->item("file_type");
  // A URL without "file_type" gives none.
  if (!fileType) return nullptr;
  // Title, description and link are decoded from Base64 for every kind.
  const QQText title = QQOpenApiUtility::UTF8StringWithBase64String(decoder->item("title"));
  const QQText description = QQOpenApiUtility::UTF8StringWithBase64String(decoder->item("description"));
  const QQText link = QQOpenApiUtility::UTF8StringWithBase64String(decoder->item("url"));
  const std::string& kind = *fileType;
  std::shared_ptr<QQApiObject> object;
  if (kind == "text") {
    object = QQApiTextObject::objectWithText(
        QQOpenApiUtility::UTF8StringWithBase64String(decoder->item("file_data")));
  } else if (kind == "img" || kind == "image" || kind == "file") {
    // The data the client left for this request, never the app's own share still lying there.
    auto large = QQApiDatastore::getClientLargeData();
    auto data = largeDataEntry(large, "file_data"), preview = largeDataEntry(large, "previewimagedata");
    // "file" makes a plain extend object; "img" and "image" make an image object.
    if (kind == "file")
      object = QQApiExtendObject::objectWithData(data, preview, title, description);
    else
      object = QQApiExtendObject::objectWithData<QQApiImageObject>(data, preview, title, description);
  } else if (kind == "audio" || kind == "video" || kind == "news" || kind == "url") {
    auto preview = largeDataEntry(QQApiDatastore::getClientLargeData(), "previewimagedata");
    std::shared_ptr<QQApiURLObject> u;
    if (kind == "audio") u = QQApiAudioObject::objectWithURL(link, title, description, preview);
    if (kind == "video") u = QQApiVideoObject::objectWithURL(link, title, description, preview);
    if (kind == "news") u = QQApiNewsObject::objectWithURL(link, title, description, preview);
    if (kind == "url") u = QQApiURLObject::objectWithURL(link, title, description, preview, 0);
    object = u;
  } else if (kind == "common") {
    // Common content needs the client's large data; without it, or for an unknown file_type, there
    // is no object.
    auto large = QQApiDatastore::getClientLargeData();
    if (!large) return nullptr;
    object = QQApiCommonContentObject::objectWithDictionary(base::Value::fromDictionary(large));
  }
  if (!object) return nullptr;
  // The query's title and description replace whatever the factory set, including values from a
  // common-content dictionary.
  object->title = title;
  object->description = description;
  return object;
}

// ---- Entry and thread object --------------------------------------------------------------------

QQText QQApiMessageUtil::URLWithMessage(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  return QQApiMessageAndUrlConverter::urlWithMessage(message);
}

std::shared_ptr<QQApiMessage> QQApiMessageUtil::messageWithURL(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  return QQApiMessageAndUrlConverter::messageWithUrl(url);
}

void QQApiThreadObject::attach(std::shared_ptr<QQApiObject> object) {
  LW_DCHECK_MAIN_THREAD();
  // Replaces the held object; detach passes null, which stops urlWithQueryItem from adding
  // "cflag".
  tAttached = std::move(object);
}

std::shared_ptr<QQApiObject> QQApiThreadObject::current() {
  LW_DCHECK_MAIN_THREAD();
  return tAttached;
}
