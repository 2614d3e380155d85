#include "src/QQApi/QQApiObjectCoder.h"

#include <functional>
#include <mutex>
#include <type_traits>

#include "platform/base/sequence_checker.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiErrors.h"

namespace {

enum class Fields { Text, Extend, URL, Result, Base };

struct Kind {
  const char* name;
  Fields fields;
  // Whether an object is a kind of this class.
  bool (*isKind)(const QQApiObject&);
  std::shared_ptr<QQApiObject> (*make)();
};

template <class T>
bool isKindOf(const QQApiObject& o) {
  if constexpr (std::is_same_v<T, QQApiObject>) {
    return true;  // every object is one (and the optimiser would call the cast's test pointless)
  } else {
    return dynamic_cast<const T*>(&o) != nullptr;
  }
}

template <class T>
std::shared_ptr<QQApiObject> makeObject() {
  return std::make_shared<T>();
}

// Tested in this order: the first kind an object is decides its name and fields.
constexpr Kind kKinds[] = {
    {"QQApiTextObject", Fields::Text, isKindOf<QQApiTextObject>, makeObject<QQApiTextObject>},
    {"QQApiImageObject", Fields::Extend, isKindOf<QQApiImageObject>, makeObject<QQApiImageObject>},
    {"QQApiExtendObject", Fields::Extend, isKindOf<QQApiExtendObject>, makeObject<QQApiExtendObject>},
    {"QQApiAudioObject", Fields::URL, isKindOf<QQApiAudioObject>, makeObject<QQApiAudioObject>},
    {"QQApiVideoObject", Fields::URL, isKindOf<QQApiVideoObject>, makeObject<QQApiVideoObject>},
    {"QQApiNewsObject", Fields::URL, isKindOf<QQApiNewsObject>, makeObject<QQApiNewsObject>},
    {"QQApiURLObject", Fields::URL, isKindOf<QQApiURLObject>, makeObject<QQApiURLObject>},
    {"QQApiResultObject", Fields::Result, isKindOf<QQApiResultObject>, makeObject<QQApiResultObject>},
    {"QQApiObject", Fields::Base, isKindOf<QQApiObject>, makeObject<QQApiObject>},
};

void putText(base::KeyedArchiver& c, const QQText& text, const char* key) {
  if (text) c.encodeObject(base::Value(*text), key);
}

void putData(base::KeyedArchiver& c, const QQData& data, const char* key) {
  if (data) c.encodeObject(base::Value(*data), key);
}

QQText getText(base::KeyedUnarchiver& c, const char* key) {
  base::Value v = c.decodeObjectForKey(key);
  if (!v.isString()) return std::nullopt;
  return v.str();
}

QQData getData(base::KeyedUnarchiver& c, const char* key) {
  base::Value v = c.decodeObjectForKey(key);
  if (!v.isData()) return std::nullopt;
  return v.data();
}

std::set<std::string> setOf(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

}  // namespace

QQApiObjectCoderImpl::QQApiObjectCoderImpl() {
  LW_DCHECK_MAIN_THREAD();
  QQApiArchive::registerClasses();
}

QQApiObjectCoderImpl::QQApiObjectCoderImpl(std::shared_ptr<QQApiObject> object) : QQApiObjectCoderImpl() {
  LW_DCHECK_MAIN_THREAD();
  obj = std::move(object);
}

void QQApiObjectCoderImpl::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  if (!obj) return;
  for (const Kind& kind : kKinds) {
    if (!kind.isKind(*obj)) continue;
    c.encodeObject(base::Value(kind.name), "objectType");
    c.encodeInteger(1, "ApiVersion");
    putText(c, obj->title, "title");
    putText(c, obj->description, "description");
    switch (kind.fields) {
      case Fields::Text:
        putText(c, static_cast<const QQApiTextObject&>(*obj).text, "text");
        break;
      case Fields::Extend: {
        const auto& e = static_cast<const QQApiExtendObject&>(*obj);
        putData(c, e.data, "data");
        putData(c, e.previewImageData, "previewImageData");
        break;
      }
      case Fields::URL: {
        const auto& u = static_cast<const QQApiURLObject&>(*obj);
        c.encodeInteger(u.targetContentType, "targetContentType");
        putText(c, u.url, "url");
        putData(c, u.previewImageData, "previewImageData");
        break;
      }
      case Fields::Result: {
        const auto& r = static_cast<const QQApiResultObject&>(*obj);
        putText(c, r.error, "error");
        putText(c, r.errorDescription, "errorDescription");
        break;
      }
      case Fields::Base:
        break;
    }
    return;
  }
}

std::shared_ptr<QQApiObjectCoderImpl> QQApiObjectCoderImpl::initWithCoder(base::KeyedUnarchiver& c) {
  LW_DCHECK_MAIN_THREAD();
  auto coder = std::make_shared<QQApiObjectCoderImpl>();
  base::Value type = c.decodeObjectForKey("objectType");
  std::string name = type.isString() ? type.str() : type.isNil() ? "QQApiTextObject" : "";
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (name == k.name) kind = &k;
  if (!kind) return coder;
  coder->obj = kind->make();
  if (c.decodeIntegerForKey("ApiVersion") < 1) return coder;
  QQApiObject& o = *coder->obj;
  o.title = getText(c, "title");
  o.description = getText(c, "description");
  switch (kind->fields) {
    case Fields::Text:
      static_cast<QQApiTextObject&>(o).text = getText(c, "text");
      break;
    case Fields::Extend: {
      auto& e = static_cast<QQApiExtendObject&>(o);
      e.data = getData(c, "data");
      e.previewImageData = getData(c, "previewImageData");
      break;
    }
    case Fields::URL: {
      auto& u = static_cast<QQApiURLObject&>(o);
      u.targetContentType = static_cast<int32_t>(c.decodeIntegerForKey("targetContentType"));
      u.url = getText(c, "url");
      u.previewImageData = getData(c, "previewImageData");
      break;
    }
    case Fields::Result: {
      auto& r = static_cast<QQApiResultObject&>(o);
      r.error = getText(c, "error");
      r.errorDescription = getText(c, "errorDescription");
      break;
    }
    case Fields::Base:
      break;
  }
  return coder;
}

namespace QQApiArchive {

const std::set<std::string>& messageClasses() {
  static const auto* s = new std::set<std::string>(setOf({"QQApiMessage"}));
  return *s;
}

const std::set<std::string>& coderClasses() {
  static const auto* s = new std::set<std::string>(setOf({"QQApiObjectCoderImpl"}));
  return *s;
}

const std::set<std::string>& arrayClasses() {
  static const auto* s = new std::set<std::string>(setOf({"QQDataArray"}));
  return *s;
}

const std::set<std::string>& elementClasses() {
  static const auto* s = new std::set<std::string>(setOf({"QQPluginMetadata", "QQApiAdItem"}));
  return *s;
}

const std::set<std::string>& objectClasses() {
  static const auto* s =
      new std::set<std::string>(setOf({"QQApiMessage", "QQApiAdItem", "QQPluginMetadata"}));
  return *s;
}

void registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    using Coder = base::KeyedUnarchiver;
    Coder::registerClass("QQApiMessage", [](Coder& c) -> std::shared_ptr<base::Object> {
      return QQApiMessage::initWithCoder(c);
    });
    Coder::registerClass("QQApiObjectCoderImpl", [](Coder& c) -> std::shared_ptr<base::Object> {
      return QQApiObjectCoderImpl::initWithCoder(c);
    });
    Coder::registerClass("QQApiAdItem", [](Coder& c) -> std::shared_ptr<base::Object> {
      return QQApiAdItem::initWithCoder(c);
    });
    Coder::registerClass("QQDataArray", [](Coder& c) -> std::shared_ptr<base::Object> {
      return QQDataArray::initWithCoder(c);
    });
    Coder::registerClass("QQPluginMetadata", [](Coder& c) -> std::shared_ptr<base::Object> {
      return QQPluginMetadata::initWithCoder(c);
    });
  });
}

base::ErrorOr<base::Data> encode(const base::Value& root) {
  std::string why;
  auto data = base::KeyedArchiver::archivedDataWithRootObject(root, &why);
  if (!data) return qqApiError(kQQApiArchiveFailed, why);
  return *data;
}

base::ErrorOr<base::Value> decode(const base::Data& data, const std::set<std::string>& allowedClasses) {
  registerClasses();
  if (data.size() > kMaxBytes) return qqApiError(kQQApiArchiveTooLarge);
  base::UnarchiveLimits limits{allowedClasses, kMaxDepth};
  std::string why;
  base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(data, limits, &why);
  if (!why.empty()) return qqApiError(kQQApiArchiveUnreadable, why);
  return root;
}

}  // namespace QQApiArchive
