/*
 * Writes a QQApiObject into a keyed archive and reads it back, and holds the kit's archive entry
 * points. encodeWithCoder takes the first entry of kKinds that the object is a kind of (subclasses
 * come before their bases), writes its name as "objectType" and ApiVersion 1, then title and
 * description and that kind's field table. initWithCoder reads the name, makes an empty object of
 * that kind and fills the same tables. A kind not listed, such as QQApiFileObject, is written
 * under its first listed base, e.g. QQApiExtendObject, and decodes as that base. QQApiArchive
 * registers the class decoders once and bounds decoding by size, depth, the allowed class sets and
 * an optional read budget.
 */
#include "src/QQApi/QQApiObjectCoder.h"

#include <functional>
#include <mutex>
#include <type_traits>

#include "platform/base/archived_fields.h"
#include "platform/base/sequence_checker.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiErrors.h"

namespace {

// Says which field table a kind writes after the base fields; Base writes none.
enum class Fields { Text, Extend, URL, Result, Base };

struct Kind {
  const char* name;
  Fields fields;
  // Whether an object is a kind of this class.
  bool (*isKind)(const QQApiObject&);
  // Makes an empty object of this kind for the decoder to fill.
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

// The fields of each kind, after the title and description every object has. A text or data without a
// value is left out; a value of another kind reads as none.
template <class Object>
using Field = base::ArchivedField<Object, QQText, QQData, int32_t>;
// Written and read first for every kind.
constexpr Field<QQApiObject> kBaseFields[] = {{"title", &QQApiObject::title},
                                              {"description", &QQApiObject::description}};
constexpr Field<QQApiTextObject> kTextFields[] = {{"text", &QQApiTextObject::text}};
constexpr Field<QQApiExtendObject> kExtendFields[] = {
    {"data", &QQApiExtendObject::data}, {"previewImageData", &QQApiExtendObject::previewImageData}};
// targetContentType is the only integer field; the rest are texts or data.
constexpr Field<QQApiURLObject> kURLFields[] = {{"targetContentType", &QQApiURLObject::targetContentType},
                                                {"url", &QQApiURLObject::url},
                                                {"previewImageData", &QQApiURLObject::previewImageData}};
constexpr Field<QQApiResultObject> kResultFields[] = {
    {"error", &QQApiResultObject::error}, {"errorDescription", &QQApiResultObject::errorDescription}};

template <class Object, size_t N>
void put(const QQApiObject& o, const Field<Object> (&fields)[N], base::KeyedArchiver& c) {
  // The cast relies on the kind test that chose this table. An absent value is left out of the
  // archive and not written as a null.
  base::encodeFields(static_cast<const Object&>(o), fields, c, base::ArchivedNone::kOmitted);
}

template <class Object, size_t N>
void get(QQApiObject& o, const Field<Object> (&fields)[N], base::KeyedUnarchiver& c) {
  (void)base::decodeFields(static_cast<Object&>(o), fields, c, base::ArchivedRead::kLenient);
}

std::set<std::string> setOf(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

}  // namespace

QQApiObjectCoderImpl::QQApiObjectCoderImpl() {
  LW_DCHECK_MAIN_THREAD();
  // Registering here makes the class decoders available before any archive holding this coder is
  // read.
  QQApiArchive::registerClasses();
}

QQApiObjectCoderImpl::QQApiObjectCoderImpl(std::shared_ptr<QQApiObject> object) : QQApiObjectCoderImpl() {
  LW_DCHECK_MAIN_THREAD();
  obj = std::move(object);
}

void QQApiObjectCoderImpl::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  // Without an object nothing is written, not even "objectType".
  if (!obj) return;
  for (const Kind& kind : kKinds) {
    if (!kind.isKind(*obj)) continue;
    c.encodeObject(base::Value(kind.name), "objectType");
    c.encodeInteger(1, "ApiVersion");
    put(*obj, kBaseFields, c);
    switch (kind.fields) {
      case Fields::Text:
        put(*obj, kTextFields, c);
        break;
      case Fields::Extend:
        put(*obj, kExtendFields, c);
        break;
      case Fields::URL:
        put(*obj, kURLFields, c);
        break;
      case Fields::Result:
        put(*obj, kResultFields, c);
        break;
      case Fields::Base:
        break;
    }
    // Only the first matching kind is written.
    return;
  }
}

std::shared_ptr<QQApiObjectCoderImpl> QQApiObjectCoderImpl::initWithCoder(base::KeyedUnarchiver& c) {
  LW_DCHECK_MAIN_THREAD();
  auto coder = std::make_shared<QQApiObjectCoderImpl>();
  base::Value type = c.decodeObjectForKey("objectType");
  // A missing objectType reads as a text object; any other non-string value gives "", which
  // matches no kind.
  std::string name = type.isString() ? type.str() : type.isNil() ? "QQApiTextObject" : "";
  const Kind* kind = nullptr;
  // The loop does not stop early; the names are distinct, so at most one entry matches.
  for (const Kind& k : kKinds)
    if (name == k.name) kind = &k;
  // An unknown name gives a coder with no object.
  if (!kind) return coder;
  coder->obj = kind->make();
  // A version below 1 keeps the empty object of the named kind but reads none of its fields.
  if (c.decodeIntegerForKey("ApiVersion") < 1) return coder;
  QQApiObject& o = *coder->obj;
  get(o, kBaseFields, c);
  switch (kind->fields) {
    case Fields::Text:
      get(o, kTextFields, c);
      break;
    case Fields::Extend:
      get(o, kExtendFields, c);
      break;
    case Fields::URL:
      get(o, kURLFields, c);
      break;
    case Fields::Result:
      get(o, kResultFields, c);
      break;
    case Fields::Base:
      break;
  }
  return coder;
}

namespace QQApiArchive {

const std::set<std::string>& messageClasses() {
  // Allocated once and never freed, so the reference stays valid for the whole process.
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
  // call_once runs the registration once even though both the constructor and decode call this.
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
  // The archiver's reason travels in the error with kQQApiArchiveFailed.
  if (!data) return qqApiError(kQQApiArchiveFailed, why);
  return *data;
}

base::ErrorOr<base::Value> decode(const base::Data& data, const std::set<std::string>& allowedClasses,
                                  base::ReadBudget* budget) {
  registerClasses();
  // The size is checked before any unarchiving, so oversized data is refused without being read.
  if (data.size() > kMaxBytes) return qqApiError(kQQApiArchiveTooLarge);
  base::UnarchiveLimits limits{allowedClasses, kMaxDepth};
  limits.budget = budget;
  std::string why;
  base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(data, limits, &why);
  // Failure is judged by a non-empty reason, not by the root; a nil root with no reason is
  // returned as is.
  if (!why.empty()) return qqApiError(kQQApiArchiveUnreadable, why);
  return root;
}

}  // namespace QQApiArchive
