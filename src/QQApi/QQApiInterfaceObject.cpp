/*
 * Builds the sharing kit's content objects, messages, advertisement entries, requests and
 * responses, and converts some of them to and from stored forms. Each factory makes a new shared
 * object and moves its arguments into the fields, and every method first checks that it runs on
 * the main thread. QQApiCommonContentObject converts to and from a dictionary, checking each
 * entry's kind before it builds anything. QQApiMessage and QQApiAdItem write and read keyed
 * archives under a version key, and reading returns an empty object rather than null when the
 * version or a value does not fit. Request and response factories stamp their own small type
 * numbers, separate from QQApiMessageType.
 */
#include "src/QQApi/QQApiInterfaceObject.h"

#include "platform/base/archived_fields.h"
#include "platform/base/sequence_checker.h"
#include "src/QQApi/QQApiObjectCoder.h"

namespace {

// An ad item's fields after its version; a text or picture without a value is left out.
using AdItemField = base::ArchivedField<QQApiAdItem, QQText, QQData>;
// Encoding and decoding both walk this one table, so a key changed here changes the written form
// and the read form together.
constexpr AdItemField kAdItemFields[] = {{"title", &QQApiAdItem::title},
                                         {"desc", &QQApiAdItem::description},
                                         {"imgdata", &QQApiAdItem::imageData},
                                         {"target", &QQApiAdItem::target}};

}  // namespace

// ---- Content objects ----------------------------------------------------------------------------

std::shared_ptr<QQApiTextObject> QQApiTextObject::objectWithText(QQText text) {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<QQApiTextObject>(std::move(text));
}

// Every field is overwritten, including imageDataArray, which defaults to none: calling this again
// on an object without images clears the images it had.
void QQApiExtendObject::initWithData(QQData d, QQData preview, QQText t, QQText desc,
                                     std::optional<std::vector<base::Data>> images) {
  LW_DCHECK_MAIN_THREAD();
  data = std::move(d);
  previewImageData = std::move(preview);
  title = std::move(t);
  description = std::move(desc);
  imageDataArray = std::move(images);
}

std::shared_ptr<QQApiWebImageObject> QQApiWebImageObject::objectWithPreviewImageURL(QQText previewImageURL,
                                                                                    QQText title,
                                                                                    QQText description) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<QQApiWebImageObject>();
  o->previewImageURL = std::move(previewImageURL);
  o->title = std::move(title);
  o->description = std::move(description);
  return o;
}

std::shared_ptr<QQApiPayObject> QQApiPayObject::objectWithOrderNo(QQText orderNo, QQText appInfo) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<QQApiPayObject>();
  o->OrderNo = std::move(orderNo);
  o->AppInfo = std::move(appInfo);
  return o;
}

std::shared_ptr<QQApiCommonContentObject> QQApiCommonContentObject::objectWithLayoutType(
    uint32_t layoutType, std::shared_ptr<base::Array> textArray, std::shared_ptr<base::Array> pictureArray,
    QQData previewImageData) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<QQApiCommonContentObject>();
  o->layoutType = layoutType;
  o->textArray = std::move(textArray);
  o->pictureDataArray = std::move(pictureArray);
  o->previewImageData = std::move(previewImageData);
  return o;
}

// Returns null unless the value is a dictionary with at least one of the two arrays, and every
// present entry has the expected kind; absent entries keep their defaults. For example,
// {"textArray": []} gives layoutType 0 and no pictures, while {"textArray": [], "layoutType": "2"}
// gives null.
std::shared_ptr<QQApiCommonContentObject> QQApiCommonContentObject::objectWithDictionary(
    const base::Value& dictionary) {
  LW_DCHECK_MAIN_THREAD();
  const base::Dictionary* d = dictionary.dictionary();
  if (!d) return nullptr;
  const base::Value* texts = d->objectForKey("textArray");
  const base::Value* pictures = d->objectForKey("pictureArray");
  // An empty array counts as present; only the absence of both keys refuses the dictionary.
  if (!texts && !pictures) return nullptr;
  // What another app wrote: an entry of the wrong kind makes no object.
  if ((texts && !texts->isArray()) || (pictures && !pictures->isArray())) return nullptr;
  const base::Value* layout = d->objectForKey("layoutType");
  if (layout && !layout->isNumber()) return nullptr;
  const base::Value* preview = d->objectForKey("previewimageData");
  if (preview && !preview->isData()) return nullptr;
  auto o = std::make_shared<QQApiCommonContentObject>();
  if (texts) o->textArray = texts->arrayPtr();
  if (pictures) o->pictureDataArray = pictures->arrayPtr();
  // The cast keeps the low 32 bits of the number, so 7 stays 7 and -1 becomes 4294967295.
  if (layout) o->layoutType = static_cast<uint32_t>(layout->longLongValue());
  if (preview) o->previewImageData = preview->data();
  return o;
}

// Uses the same keys objectWithDictionary reads, so the output reads back. The exception is an
// object with neither array: its dictionary is refused and reads back as null.
std::shared_ptr<base::Dictionary> QQApiCommonContentObject::toDictionary() const {
  LW_DCHECK_MAIN_THREAD();
  auto d = base::Dictionary::create();
  if (textArray) d->setObject(base::Value::fromArray(textArray), "textArray");
  if (pictureDataArray) d->setObject(base::Value::fromArray(pictureDataArray), "pictureArray");
  // layoutType is written even when it is 0, unlike the optional entries around it.
  d->setObject(base::Value(layoutType), "layoutType");
  if (previewImageData) d->setObject(base::Value(*previewImageData), "previewimageData");
  return d;
}

std::shared_ptr<QQApiWPAObject> QQApiWPAObject::objectWithUin(QQText uin) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<QQApiWPAObject>();
  o->uin = std::move(uin);
  return o;
}

std::shared_ptr<QQApiAddFriendObject> QQApiAddFriendObject::objecWithOpenID(QQText openID) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<QQApiAddFriendObject>();
  o->openID = std::move(openID);
  return o;
}

std::shared_ptr<QQApiGameConsortiumBindingGroupObject>
QQApiGameConsortiumBindingGroupObject::objectWithGameConsortium(QQText signature, QQText unionid,
                                                                QQText zoneID, QQText appDisplayName) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<QQApiGameConsortiumBindingGroupObject>();
  o->signature = std::move(signature);
  o->unionid = std::move(unionid);
  o->zoneID = std::move(zoneID);
  o->appDisplayName = std::move(appDisplayName);
  return o;
}

std::shared_ptr<QQApiGroupChatObject> QQApiGroupChatObject::objectWithGroup(QQText groupID) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<QQApiGroupChatObject>();
  o->groupID = std::move(groupID);
  return o;
}

// ---- QQApiMessage -------------------------------------------------------------------------------

QQApiMessage::QQApiMessage() {
  LW_DCHECK_MAIN_THREAD();
  // Both constructors reach this, because the two-argument one delegates here, and initWithCoder
  // also builds through it. Classes are therefore registered before any message is encoded or
  // decoded.
  QQApiArchive::registerClasses();
}

QQApiMessage::QQApiMessage(std::shared_ptr<QQApiObject> o, uint32_t t) : QQApiMessage() {
  LW_DCHECK_MAIN_THREAD();
  object = std::move(o);
  type = t;
}

std::shared_ptr<QQApiMessage> QQApiMessage::messageWithObject(std::shared_ptr<QQApiObject> object) {
  LW_DCHECK_MAIN_THREAD();
  return messageWithObject(std::move(object), QQApiMessageTypeSendMessageToQQRequest);
}

std::shared_ptr<QQApiMessage> QQApiMessage::messageWithObject(std::shared_ptr<QQApiObject> object,
                                                              uint32_t type) {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<QQApiMessage>(std::move(object), type);
}

// The object is wrapped in a QQApiObjectCoderImpl and archived on its own, then stored as data
// under "object". If that inner archive fails, the key is simply not written, and reading gives a
// message with no object.
void QQApiMessage::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  c.encodeInteger(1, "ApiVersion");
  c.encodeInteger(type, "type");
  auto wrapped = QQApiArchive::encode(base::Value(std::make_shared<QQApiObjectCoderImpl>(object)));
  if (wrapped) c.encodeObject(base::Value(*wrapped), "object");
}

std::shared_ptr<QQApiMessage> QQApiMessage::initWithCoder(base::KeyedUnarchiver& c) {
  LW_DCHECK_MAIN_THREAD();
  auto m = std::make_shared<QQApiMessage>();
  // A version below 1 gives a message with type 0 and no object, not null.
  if (c.decodeIntegerForKey("ApiVersion") < 1) return m;
  m->type = static_cast<uint32_t>(c.decodeIntegerForKey("type"));
  base::Value data = c.decodeObjectForKey("object");
  // When "object" is not data, the message keeps the type it read but has no object.
  if (!data.isData()) return m;
  // The object travels as an archive of its own, which may hold the wrapper and nothing else; what it
  // builds counts in this read's budget (many messages may name one such archive).
  auto wrapper = QQApiArchive::decode(data.data(), QQApiArchive::coderClasses(), c.readBudget());
  if (wrapper) {
    // Only a decoded QQApiObjectCoderImpl supplies the object; any other decoded value leaves it
    // null.
    if (auto coder = wrapper->as<QQApiObjectCoderImpl>()) m->object = coder->obj;
  }
  return m;
}

// ---- QQApiAdItem --------------------------------------------------------------------------------

QQApiAdItem::QQApiAdItem() {
  LW_DCHECK_MAIN_THREAD();
  QQApiArchive::registerClasses();
}

void QQApiAdItem::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  // Readers accept exactly this version, so raising it makes older readers return empty items.
  c.encodeInteger(1, "version");
  base::encodeFields(*this, kAdItemFields, c, base::ArchivedNone::kOmitted);
}

std::shared_ptr<QQApiAdItem> QQApiAdItem::initWithCoder(base::KeyedUnarchiver& c) {
  LW_DCHECK_MAIN_THREAD();
  auto item = std::make_shared<QQApiAdItem>();
  // Any version other than 1 yields an item with every field empty. Under the lenient read, the
  // table's result is ignored and fields that fail to decode stay empty.
  if (c.decodeIntegerForKey("version") != 1) return item;
  (void)base::decodeFields(*item, kAdItemFields, c, base::ArchivedRead::kLenient);
  return item;
}

// ---- Requests and responses ---------------------------------------------------------------------

std::shared_ptr<GetMessageFromQQReq> GetMessageFromQQReq::req() {
  // The type numbers set by these factories (0, 1, 2) belong to the request and response objects
  // and do not match QQApiMessageType values. For example, SendMessageToQQReq gets 1 here, while a
  // send message has type 5.
  LW_DCHECK_MAIN_THREAD();
  auto r = std::make_shared<GetMessageFromQQReq>();
  // The assignment keeps the type 0 even if QQBaseReq's default changes.
  r->type = 0;
  return r;
}

std::shared_ptr<SendMessageToQQReq> SendMessageToQQReq::reqWithContent(std::shared_ptr<QQApiObject> message) {
  LW_DCHECK_MAIN_THREAD();
  auto r = std::make_shared<SendMessageToQQReq>();
  r->type = 1;
  r->message = std::move(message);
  return r;
}

std::shared_ptr<ShowMessageFromQQReq> ShowMessageFromQQReq::reqWithContent(
    std::shared_ptr<QQApiObject> message) {
  LW_DCHECK_MAIN_THREAD();
  auto r = std::make_shared<ShowMessageFromQQReq>();
  r->type = 2;
  r->message = std::move(message);
  return r;
}

std::shared_ptr<GetMessageFromQQResp> GetMessageFromQQResp::respWithContent(
    std::shared_ptr<QQApiObject> message) {
  LW_DCHECK_MAIN_THREAD();
  auto r = std::make_shared<GetMessageFromQQResp>();
  // Responses number their kinds independently of requests: Get is 1 and Send is 2, while
  // ShowMessageFromQQResp sets none.
  r->type = 1;
  r->message = std::move(message);
  return r;
}

std::shared_ptr<SendMessageToQQResp> SendMessageToQQResp::respWithResult(std::string result,
                                                                         std::string errorDescription,
                                                                         QQText extendInfo) {
  LW_DCHECK_MAIN_THREAD();
  auto r = std::make_shared<SendMessageToQQResp>();
  // extendInfo is set only by this response factory; the other responses leave it empty.
  r->type = 2;
  r->result = std::move(result);
  r->errorDescription = std::move(errorDescription);
  r->extendInfo = std::move(extendInfo);
  return r;
}

std::shared_ptr<ShowMessageFromQQResp> ShowMessageFromQQResp::respWithResult(std::string result,
                                                                             std::string errorDescription) {
  LW_DCHECK_MAIN_THREAD();
  auto r = std::make_shared<ShowMessageFromQQResp>();
  r->result = std::move(result);
  r->errorDescription = std::move(errorDescription);
  return r;
}
