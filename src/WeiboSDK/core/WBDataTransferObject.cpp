/*
 * Turns the kit's requests and responses into pasteboard items and back, checks them before
 * sending and after receiving, and builds the URLs that announce them. Sending goes
 * validateBeforeSend, then dictionary() through storeToDictionary, then the archived items of
 * transferObjectsForPasteboard. Receiving goes objectFromPasteboardWithID, then
 * wbUnarchiveDictionary, then mappedObjectWithDictionary, which picks the class from the shared
 * name registry, and then validateAfterReceive. Every member checks that it runs on the main
 * thread, because the registry and the pasteboards are shared with no locking.
 */
#include "src/WeiboSDK/core/WBDataTransferObject.h"

#include <map>
#include <unordered_set>

#include "platform/base/format.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/security/uuid.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

namespace {

using Factory = std::shared_ptr<WBDataTransferObject> (*)();

// One factory per class, so that the registry can hold plain function pointers of a single type.
template <class T>
std::shared_ptr<WBDataTransferObject> make() {
  return std::make_shared<T>();
}

// Every transfer class the kit rebuilds from a dictionary, by name.
const std::map<std::string, Factory>& registry() {
  // Built on the first call and never destroyed, so a lookup made late in static teardown still
  // finds it. Keys must equal each class's className(), because that is the "__class" value
  // storeToDictionary writes.
  static const auto& classes = *new const std::map<std::string, Factory>{
      {"WBBaseRequest", &make<WBBaseRequest>},
      {"WBAuthorizeRequest", &make<WBAuthorizeRequest>},
      {"WBSendMessageToWeiboRequest", &make<WBSendMessageToWeiboRequest>},
      {"WBProvideMessageForWeiboRequest", &make<WBProvideMessageForWeiboRequest>},
      {"WBPaymentRequest", &make<WBPaymentRequest>},
      {"WBSDKAppRecommendRequest", &make<WBSDKAppRecommendRequest>},
      {"WBBaseResponse", &make<WBBaseResponse>},
      {"WBAuthorizeResponse", &make<WBAuthorizeResponse>},
      {"WBSendMessageToWeiboResponse", &make<WBSendMessageToWeiboResponse>},
      {"WBProvideMessageForWeiboResponse", &make<WBProvideMessageForWeiboResponse>},
      {"WBPaymentResponse", &make<WBPaymentResponse>},
      {"WBSDKAppRecommendResponse", &make<WBSDKAppRecommendResponse>},
  };
  return classes;
}

const char* typeName(WBTransferKind kind) {
  return kind == WBTransferKind::Request ? "request" : "response";
}

std::shared_ptr<WBDataTransferObject> emptyObject(WBTransferKind kind) {
  if (kind == WBTransferKind::Request) return std::make_shared<WBBaseRequest>();
  return std::make_shared<WBBaseResponse>();
}

// Accepts a string, or data that is valid UTF-8; the sdkVersion item is written as data, so it
// comes back through the data branch. Anything else gives none.
WBText textOf(const base::Value& item) {
  if (item.isString()) return item.str();
  if (item.isData()) return base::isValidUTF8(item.data().view()) ? WBText(item.data().str()) : std::nullopt;
  return std::nullopt;
}

}  // namespace

// ---- Archives

std::string wbNewObjectID() {
  return security::newUuidString();
}

// Passes the archiver's reason into the transfer error, so a caller can report why a value could
// not be archived.
base::ErrorOr<base::Data> wbArchive(const base::Value& value) {
  std::string why;
  auto data = base::KeyedArchiver::archivedDataWithRootObject(value, &why);
  if (!data) return wbTransferError(kWBTransferNotArchivable, why);
  return *data;
}

base::ErrorOr<std::shared_ptr<base::Dictionary>> wbUnarchiveDictionary(const base::Value& item) {
  if (!item.isData()) return wbTransferError(kWBTransferNotAnArchive, "not data");
  // The size is checked before unarchiving, so an oversized item costs no decoding work.
  if (item.data().size() > kWBMaxArchiveBytes) return wbTransferError(kWBTransferItemTooLarge);
  std::string why;
  // An empty allowed-class set limits the result to plain property-list values, and maxDepth
  // bounds the nesting.
  base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(
      item.data(),
      base::UnarchiveLimits{.allowedClasses = std::set<std::string>{}, .maxDepth = kWBMaxArchiveDepth}, &why);
  if (root.isNil()) return wbTransferError(kWBTransferNotAnArchive, why);
  auto dict = root.dictionaryPtr();
  if (!dict) return wbTransferError(kWBTransferNotADictionary);
  bool stringKeys = true;
  // The callback hands its check back to enumerate, so after the walk stringKeys holds false if it
  // last saw a key that is not a string.
  dict->enumerate([&](const base::Value& key, const base::Value&) { return stringKeys = key.isString(); });
  if (!stringKeys) return wbTransferError(kWBTransferNotADictionary, "a key is no string");
  return dict;
}

// ---- Validation

WBText WBDataTransferObject::validateUserInfo() const {
  // Archives the user info once just to test it: it fails when it cannot be archived, or when the
  // archive is over kWBMaxUserInfoBytes. When no user info is set it always passes.
  LW_DCHECK_MAIN_THREAD();
  if (!userInfo) return std::nullopt;
  auto archive = wbArchive(base::Value(userInfo));
  if (!archive) return "userInfo中的数据必须是可序列化的";
  if (archive->size() > kWBMaxUserInfoBytes) return "userInfo中的数据序列化后必须小于10M";
  return std::nullopt;
}

WBText WBDataTransferObject::validateBeforeSend() const {
  LW_DCHECK_MAIN_THREAD();
  // The checks run in a fixed order and the first error wins: direction first, then user info,
  // then the subclass's own validate().
  if (!canBeSent()) return base::format("不允许发送此种类型的数据 %@", className());
  if (auto error = validateUserInfo()) return error;
  return validate();
}

WBText WBDataTransferObject::validateAfterReceive() const {
  LW_DCHECK_MAIN_THREAD();
  if (!canBeReceived()) return base::format("不允许接收此种类型的数据 %@", className());
  if (auto error = validateUserInfo()) return error;
  return validate();
}

// ---- Dictionary form

void WBDataTransferObject::storeToDictionary(base::Dictionary& dict) const {
  LW_DCHECK_MAIN_THREAD();
  // The base writes only the class tag; overrides call their base first and add their keys after
  // it.
  dict.setObject(base::Value(className()), base::Value("__class"));
}

std::shared_ptr<base::Dictionary> WBDataTransferObject::dictionary() const {
  LW_DCHECK_MAIN_THREAD();
  auto dict = base::Dictionary::create();
  storeToDictionary(*dict);
  return dict;
}

std::shared_ptr<WBDataTransferObject> WBDataTransferObject::mappedObjectWithDictionary(
    const base::Dictionary& dict) {
  LW_DCHECK_MAIN_THREAD();
  // A missing or non-string "__class" and an unknown name both give null rather than a partly
  // built object.
  auto name = wbStringFor(dict, "__class");
  if (!name) return nullptr;
  auto it = registry().find(*name);
  if (it == registry().end()) return nullptr;
  auto object = it->second();
  // Virtual, so the concrete class reads its own keys from the same dictionary.
  object->loadFromDictionary(dict);
  return object;
}

std::vector<std::string> WBDataTransferObject::transferClassNames() {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::string> names;
  for (const auto& [name, factory] : registry()) names.push_back(name);
  return names;
}

WBTransferKind WBDataTransferObject::kindOf(const WBDataTransferObject& object) {
  LW_DCHECK_MAIN_THREAD();
  // Anything but "response", including the base class's none, counts as a request.
  return object.transferType() == "response" ? WBTransferKind::Response : WBTransferKind::Request;
}

// ---- Pasteboard

std::string WBDataTransferObject::pasteboardNameWithID(WBTransferKind kind, const std::string& id) {
  LW_DCHECK_MAIN_THREAD();
  // For example, a request with id "abc" goes to "weibosdk_request_" followed by the upper-case
  // MD5 of "abc", so requests and responses that share an id still get different names.
  return base::format("weibosdk_%@_%@", typeName(kind), WBSDKUtil::md5Upper(id));
}

std::string WBDataTransferObject::pasteboardName() const {
  LW_DCHECK_MAIN_THREAD();
  // An object with no id is named as if its id were empty.
  return pasteboardNameWithID(kindOf(*this), objectID().value_or(""));
}

base::ErrorOr<std::vector<device::Pasteboard::Item>> WBDataTransferObject::transferObjectsForPasteboard()
    const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<device::Pasteboard::Item> items;
  // BASE_TRY returns the archiving error at once, so a value that cannot be archived yields no
  // items at all and never a partial set.
  items.push_back({{kWBItemTransferObject, BASE_TRY(wbArchive(base::Value(dictionary())))}});
  if (userInfo) items.push_back({{kWBItemUserInfo, BASE_TRY(wbArchive(base::Value(userInfo)))}});
  if (app)
    items.push_back(
        {{kWBItemApp, BASE_TRY(wbArchive(base::Value(WeiboSDK3rdApp::dictionaryWithApp(*app))))}});
  // The version goes as raw bytes rather than an archive, so a reader takes it without unarchiving
  // it.
  items.push_back({{kWBItemSdkVersion, base::Value(base::Data(std::string(kWBSDKVersion)))}});
  return items;
}

std::shared_ptr<WBDataTransferObject> WBDataTransferObject::objectFromPasteboardWithID(
    WBTransferKind kind, const std::string& id) {
  LW_DCHECK_MAIN_THREAD();
  // The false argument is passed on to WeiboSDK::pasteboardWithName; when that gives no
  // pasteboard, the result is null.
  auto pasteboard = WeiboSDK::pasteboardWithName(pasteboardNameWithID(kind, id), false);
  if (!pasteboard) return nullptr;
  const auto items = pasteboard->items();
  // Of several items of one kind the last is taken, so only it is read: another app may name one
  // archive in any number of items.
  const base::Value* objectItem = nullptr;
  const base::Value* appItem = nullptr;
  const base::Value* userInfoItem = nullptr;
  WBText version;
  // The else-if chain reads at most one of the object, app and version keys from each item, while
  // userInfo is checked on every item on its own.
  for (const auto& item : items) {
    if (auto it = item.find(kWBItemTransferObject); it != item.end()) {
      objectItem = &it->second;
    } else if (auto it = item.find(kWBItemApp); it != item.end()) {
      appItem = &it->second;
    } else if (auto it = item.find(kWBItemSdkVersion); it != item.end()) {
      version = textOf(it->second);
    }
    if (auto it = item.find(kWBItemUserInfo); it != item.end()) userInfoItem = &it->second;
  }
  if (!objectItem) return nullptr;
  auto dict = wbUnarchiveDictionary(*objectItem);
  // An object item that does not unarchive, and one whose class the registry does not know, both
  // fall through to the empty object below.
  std::shared_ptr<WBDataTransferObject> object = dict ? mappedObjectWithDictionary(**dict) : nullptr;
  if (!object) {
    object = emptyObject(kind);
    // The empty object takes the asked id, so it passes the id check below and reaches the caller,
    // whose validation then rejects it.
    object->setObjectID(id);
  }
  std::shared_ptr<WeiboSDK3rdApp> app;
  if (appItem) {
    auto appDict = wbUnarchiveDictionary(*appItem);
    app = appDict ? WeiboSDK3rdApp::appWithDictionary(**appDict) : nullptr;
  }
  // An app item that does not unarchive leaves app null instead of failing the whole read.
  object->app = app;
  object->sdkVersion = version;
  // A mapped object keeps the id from its own dictionary, so one whose id differs from the
  // pasteboard's name is discarded here.
  if (object->objectID() != id) return nullptr;
  // Only now that the id matched is the pasteboard this object's: its user info comes from it.
  if (userInfoItem) {
    auto userInfo = wbUnarchiveDictionary(*userInfoItem);
    object->userInfo = userInfo ? *userInfo : nullptr;
  }
  return object;
}

std::shared_ptr<WBDataTransferObject> WBDataTransferObject::objectOnGeneralPasteboard() {
  LW_DCHECK_MAIN_THREAD();
  // Only the first item that has a transferObject key counts: if it does not unarchive, the result
  // is null and later items are not tried.
  for (const auto& item : device::Pasteboard::general()->items()) {
    auto it = item.find(kWBItemTransferObject);
    if (it == item.end()) continue;
    auto dict = wbUnarchiveDictionary(it->second);
    return dict ? mappedObjectWithDictionary(**dict) : nullptr;
  }
  return nullptr;
}

void WBDataTransferObject::removeFromPasteboardWithID(WBTransferKind kind, const std::string& id) {
  LW_DCHECK_MAIN_THREAD();
  const std::string name = pasteboardNameWithID(kind, id);
  // With access to private pasteboards, the named one is removed directly without reading it.
  if (WeiboSDK::canAccessPrivatePasteboard()) {
    WeiboSDK::removePasteboardWithName(name);
    return;
  }
  // The general pasteboard: emptied only while it holds that very object, never what was copied since.
  auto general = device::Pasteboard::general();
  // An archive several items name is read once.
  std::unordered_set<const char*> read;
  for (const auto& item : general->items()) {
    auto it = item.find(kWBItemTransferObject);
    // The read set is keyed by the address of each archive's bytes, so an archive that several
    // items share is unarchived and mapped only once.
    if (it == item.end() || (it->second.isData() && !read.insert(it->second.data().view().data()).second))
      continue;
    auto dict = wbUnarchiveDictionary(it->second);
    auto object = dict ? mappedObjectWithDictionary(**dict) : nullptr;
    // Kind and id must both match, so a response with the same id as a pending request does not
    // clear the request's pasteboard.
    if (object && kindOf(*object) == kind && object->objectID() == id) {
      WeiboSDK::removePasteboardWithName(name);
      return;
    }
  }
}

void WBDataTransferObject::removeFromPasteboard() const {
  LW_DCHECK_MAIN_THREAD();
  // An object with no id removes nothing.
  if (auto id = objectID()) removeFromPasteboardWithID(kindOf(*this), *id);
}

// ---- URLs

std::string WBDataTransferObject::openWeiboAppScheme() const {
  LW_DCHECK_MAIN_THREAD();
  return base::format("weibosdk://%@?id=%@&sdkversion=%@", transferType().value_or(""),
                      objectID().value_or(""), kWBSDKVersion);
}

std::string WBDataTransferObject::open3rdAppSchemeWithAppKey(const std::string& appKey) const {
  LW_DCHECK_MAIN_THREAD();
  return base::format("wb%@://%@?id=%@&sdkversion=%@", appKey, transferType().value_or(""),
                      objectID().value_or(""), kWBSDKVersion);
}
