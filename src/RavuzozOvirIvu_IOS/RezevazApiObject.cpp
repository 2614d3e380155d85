/*
 * Archives and restores the login kit's message objects and their request and response envelopes
 * through the platform's keyed archiver. Each class lists its archived fields once, as key and
 * member pointer, in RezevazArchivedFields; encodeFields and decodeFields walk those tables,
 * picking the archiver call by member type, while Fields records whether any read met a value of
 * the wrong kind. A message subclass writes and reads the base table before its own, and a decode
 * that meets a wrong field yields null, not a partly filled object. RezevazArchive decodes only
 * the listed classes, after a size check.
 */
#include "src/RavuzozOvirIvu_IOS/RezevazApiObject.h"

#include <climits>
#include <cstddef>
#include <mutex>
#include <type_traits>
#include <variant>

#include "platform/base/exception.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/image.h"

namespace {

// Reads an object's fields: a missing field is nil, a field of another type marks the read failed.
class Fields {
 public:
  explicit Fields(base::KeyedUnarchiver& coder) : c_(coder) {}
  bool ok() const { return ok_; }

  // A wrong-typed value returns nullopt just like a missing one; only ok() tells them apart, so
  // callers must check it after reading.
  std::optional<std::string> text(const char* key) {
    base::Value v = c_.decodeObjectForKey(key);
    if (v.isNil()) return std::nullopt;
    if (!v.isString()) return bad();
    return v.str();
  }
  std::optional<base::Data> data(const char* key) {
    base::Value v = c_.decodeObjectForKey(key);
    if (v.isNil()) return std::nullopt;
    if (!v.isData()) return bad();
    return v.data();
  }
  // A missing value reads as 0; a non-integer also returns 0 but marks the read failed, through
  // the comma operator in the return.
  int64_t integer(const char* key) {
    base::Value v = c_.decodeObjectForKey(key);
    if (v.isNil()) return 0;
    if (!v.isInteger()) return bad(), 0;
    return v.longLongValue();
  }
  // Accepts either an integer or a double and narrows it to float; a missing value reads as 0.
  float real(const char* key) {
    base::Value v = c_.decodeObjectForKey(key);
    if (v.isNil()) return 0;
    if (!(v.isInteger() || v.isDouble())) return bad(), 0.0f;
    return v.floatValue();
  }
  std::shared_ptr<base::Dictionary> dictionary(const char* key) {
    base::Value v = c_.decodeObjectForKey(key);
    if (v.isNil()) return nullptr;
    if (!v.isDictionary()) return bad(), nullptr;
    return v.dictionaryPtr();
  }
  template <class T>
  std::shared_ptr<T> object(const char* key) {
    return as<T>(c_.decodeObjectForKey(key));
  }
  template <class T>
  std::shared_ptr<T> as(const base::Value& v) {
    // Nil gives null with the read still ok; a non-object, or an object that is not a T, gives
    // null and marks the read failed.
    if (v.isNil()) return nullptr;
    auto object = v.isObject() ? std::dynamic_pointer_cast<T>(v.objectPtr()) : nullptr;
    if (!object) bad();
    return object;
  }
  // All or nothing: a value that is not an array, or any element that is nil or not a message,
  // fails the whole list and returns nullopt instead of a partial list.
  std::optional<RezevazMessageList> messages(const char* key) {
    base::Value v = c_.decodeObjectForKey(key);
    if (v.isNil()) return std::nullopt;
    const base::Array* items = v.array();
    if (!items) return bad();
    RezevazMessageList list;
    for (size_t i = 0; i < items->count(); ++i) {
      auto message = as<RezevazBaseMessageObj>(items->objectAtIndex(i));
      // A nil element comes back null from as() without being marked, so this bad() is what fails
      // the read for it.
      if (!message) return bad();
      list.push_back(std::move(message));
    }
    return list;
  }
  // Lets a caller refuse a value that was read successfully but cannot be kept, as decodeFields
  // does for out-of-range 32-bit integers.
  void markBad() { ok_ = false; }

 private:
  // Returns nullopt_t so each optional-returning reader can write return bad() whatever its
  // optional type.
  std::nullopt_t bad() {
    ok_ = false;
    return std::nullopt;
  }
  base::KeyedUnarchiver& c_;
  bool ok_ = true;
};

// An empty optional is archived as nil, which Fields reads back as nullopt, so absence survives a
// round trip.
void putText(base::KeyedArchiver& c, const std::optional<std::string>& v, const char* key) {
  c.encodeObject(v ? base::Value(*v) : base::Value(), key);
}
void putData(base::KeyedArchiver& c, const std::optional<base::Data>& v, const char* key) {
  c.encodeObject(v ? base::Value(*v) : base::Value(), key);
}
void putObject(base::KeyedArchiver& c, const std::shared_ptr<base::Object>& v, const char* key) {
  c.encodeObject(v ? base::Value(v) : base::Value(), key);
}

// Text length as counted by base::utf16Length, 0 for no text; the text limits in the validity
// checks are compared against this count.
size_t units(const std::optional<std::string>& s) {
  return s ? base::utf16Length(*s) : 0;
}
size_t bytes(const std::optional<base::Data>& d) {
  return d ? d->size() : 0;
}
// True only when data is present and ui::Image can build an image from it; tells image bytes apart
// from any other bytes.
bool decodesAsImage(const std::optional<base::Data>& d) {
  return d && ui::Image::imageWithData(*d) != nullptr;
}

// Discards the whole object when any field read failed, so a decoder never hands back a partly
// filled record.
template <class T>
std::shared_ptr<T> decoded(std::shared_ptr<T> object, const Fields& fields) {
  return fields.ok() ? object : nullptr;
}

// True only for a shared_ptr to an Archivable subclass; decodeFields uses it to reject at compile
// time a member type that none of its branches handles.
template <class T>
inline constexpr bool kIsArchivedObject = false;
template <class T>
inline constexpr bool kIsArchivedObject<std::shared_ptr<T>> = std::is_base_of_v<base::Archivable, T>;

// One archived field: its key and member; the member's type is its kind (text, data, a 64- or 32-bit
// integer, a real, a dictionary, a message list, or an archived object of one class).
template <class Record>
struct ArchivedField {
  const char* key;
  // A new member type needs a new alternative here and a branch in both encodeFields and
  // decodeFields; the static_assert on the decode side catches a missing branch.
  std::variant<std::optional<std::string> Record::*, std::optional<base::Data> Record::*, int64_t Record::*,
               int32_t Record::*, float Record::*, std::shared_ptr<base::Dictionary> Record::*,
               std::optional<RezevazMessageList> Record::*,
               std::shared_ptr<RezevazImageMessageObjV1> Record::*,
               std::shared_ptr<RezevazVideoMessageV1> Record::*, std::shared_ptr<RezevazApiReq> Record::*>
      member;
};

template <class Record, size_t N>
void encodeFields(const Record& record, const ArchivedField<Record> (&fields)[N], base::KeyedArchiver& c) {
  for (const auto& field : fields) {
    std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            putText(c, value, field.key);
          } else if constexpr (std::is_same_v<T, std::optional<base::Data>>) {
            putData(c, value, field.key);
          } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, int32_t>) {
            // Both integer widths are written through encodeInteger; only on decode is the 32-bit
            // kind range-checked.
            c.encodeInteger(value, field.key);
          } else if constexpr (std::is_same_v<T, float>) {
            // A float is archived as a value object, which Fields::real reads back from either an
            // integer or a double.
            c.encodeObject(base::Value(value), field.key);
          } else if constexpr (std::is_same_v<T, std::optional<RezevazMessageList>>) {
            // No list archives as nil and an empty list as an empty array, so decoding tells them
            // apart: nullopt versus an empty list.
            if (!value) {
              c.encodeObject(base::Value(), field.key);
              return;
            }
            std::vector<base::Value> items;
            for (const auto& m : *value) {
              // Null entries are dropped: a list of a, null, b archives as a two-element array
              // holding a and b.
              if (m) items.emplace_back(m);
            }
            c.encodeObject(base::Value(base::Array::create(std::move(items), false)), field.key);
          } else {
            // The remaining kinds are the dictionary and the archived object pointers, each
            // written as an object value or as nil.
            putObject(c, value, field.key);
          }
        },
        field.member);
  }
}

template <class Record, size_t N>
void decodeFields(Record& record, const ArchivedField<Record> (&fields)[N], Fields& f) {
  // Every field is read even after an earlier failure; Fields only records that a failure
  // happened.
  for (const auto& field : fields) {
    std::visit(
        [&](auto member) {
          auto& value = record.*member;
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            value = f.text(field.key);
          } else if constexpr (std::is_same_v<T, std::optional<base::Data>>) {
            value = f.data(field.key);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            value = f.integer(field.key);
          } else if constexpr (std::is_same_v<T, int32_t>) {
            // Out of the 32-bit range: the record is refused.
            const int64_t wide = f.integer(field.key);
            // For example, an archived 3000000000 exceeds INT32_MAX, 2147483647: the member keeps
            // its prior value and the read is marked failed, so the whole object comes back null.
            if (wide < INT32_MIN || wide > INT32_MAX)
              f.markBad();
            else
              value = static_cast<int32_t>(wide);
          } else if constexpr (std::is_same_v<T, float>) {
            value = f.real(field.key);
          } else if constexpr (std::is_same_v<T, std::shared_ptr<base::Dictionary>>) {
            value = f.dictionary(field.key);
          } else if constexpr (std::is_same_v<T, std::optional<RezevazMessageList>>) {
            value = f.messages(field.key);
          } else {
            // By here T can only be one of the archived object pointers; passing element_type lets
            // object() check the decoded class by dynamic cast.
            static_assert(kIsArchivedObject<T>);
            value = f.object<typename T::element_type>(field.key);
          }
        },
        field.member);
  }
}

}  // namespace

// The archived fields, class by class (a message's table follows the base message's).
struct RezevazArchivedFields {
  using Base = RezevazBaseMessageObj;
  using Text = RezevazTextMessageObjV1;
  using Image = RezevazImageMessageObjV1;
  using Audio = RezevazAudioMessageObjV1;
  using Video = RezevazVideoMessageV1;
  using Both = RezevazImageAndVideoMessageObjV1;
  // Keys are the names stored in the archive, and the table order is the write order; renaming a
  // key makes archives written earlier read that field as nil.
  static constexpr ArchivedField<Base> kBase[] = {
      {"nVersion", &Base::nVersion}, {"sName", &Base::sName}, {"dictExpandInfo", &Base::dictExpandInfo}};
  static constexpr ArchivedField<Text> kText[] = {{"sText", &Text::sText}};
  // Several classes share the keys sUrl and description; each class's table maps them to its own
  // member, and description maps to sDescription.
  static constexpr ArchivedField<Image> kImage[] = {{"dataImage", &Image::dataImage},
                                                    {"sUrl", &Image::sUrl},
                                                    {"dataThumbImage", &Image::dataThumbImage},
                                                    {"description", &Image::sDescription},
                                                    {"imageWidth", &Image::imageWidth},
                                                    {"imageHeight", &Image::imageHeight},
                                                    {"nType", &Image::nType_}};
  static constexpr ArchivedField<Audio> kAudio[] = {{"sUrl", &Audio::sUrl},
                                                    {"sImagePreviewUrl", &Audio::sImagePreviewUrl},
                                                    {"dataImagePreview", &Audio::dataImagePreview},
                                                    {"description", &Audio::sDescription}};
  static constexpr ArchivedField<Video> kVideo[] = {{"sUrl", &Video::sUrl},
                                                    {"nType", &Video::nType_},
                                                    {"sImagePreviewUrl", &Video::sImagePreviewUrl},
                                                    {"dataImagePreview", &Video::dataImagePreview},
                                                    {"description", &Video::sDescription}};
  // Stored as they were written: the archive's parts are not cleared against each other.
  static constexpr ArchivedField<Both> kBoth[] = {{"imageMessage", &Both::image_},
                                                  {"videoMessage", &Both::video_}};
  static constexpr ArchivedField<RezevazApiReq> kReq[] = {
      {"nMessageType", &RezevazApiReq::nMessageType_}, {"nPlatform", &RezevazApiReq::nPlatform_},
      {"nSdkVersion", &RezevazApiReq::nSdkVersion_},   {"nSeq", &RezevazApiReq::nSeq_},
      {"arrMessage", &RezevazApiReq::arrMessage},      {"sAppID", &RezevazApiReq::sAppID},
      {"description", &RezevazApiReq::sDescription}};
  // objReq is restored through the archived-object path, so it must decode as a RezevazApiReq or a
  // subclass, or the whole response fails.
  static constexpr ArchivedField<RezevazApiResp> kResp[] = {{"nRetCode", &RezevazApiResp::nRetCode},
                                                            {"sRetMsg", &RezevazApiResp::sRetMsg},
                                                            {"objReq", &RezevazApiResp::objReq}};

  // A message of a subclass: the base's fields, then its own; null when a field is of another kind.
  template <class T, size_t N>
  static std::shared_ptr<T> decodeMessage(base::KeyedUnarchiver& coder, const ArchivedField<T> (&own)[N]) {
    auto o = std::make_shared<T>();
    // The base fields are read first, and a failure there returns null before the subclass's own
    // fields are touched.
    if (!o->decodeBase(coder)) return nullptr;
    Fields f(coder);
    decodeFields(*o, own, f);
    return decoded(o, f);
  }
};

// ---- RezevazBaseMessageObj

std::vector<std::string> RezevazBaseMessageObj::classHierarchy() const {
  LW_DCHECK_MAIN_THREAD();
  // The base class lists itself once; a subclass puts its own name in front, e.g.
  // RezevazTextMessageObjV1, RezevazBaseMessageObj, NSObject.
  if (className() == "RezevazBaseMessageObj") return {"RezevazBaseMessageObj", "NSObject"};
  return {className(), "RezevazBaseMessageObj", "NSObject"};
}

void RezevazBaseMessageObj::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  // Writes only the base table; each subclass calls this first and then writes its own table, so
  // the base keys come before the subclass's.
  encodeFields(*this, RezevazArchivedFields::kBase, c);
}

// Shared by every message decoder: fills the base fields in place and reports whether all of them
// had the right kind.
bool RezevazBaseMessageObj::decodeBase(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  Fields f(coder);
  decodeFields(*this, RezevazArchivedFields::kBase, f);
  return f.ok();
}

std::shared_ptr<RezevazBaseMessageObj> RezevazBaseMessageObj::initWithCoder(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazBaseMessageObj>();
  // Null when any base field failed to read.
  return o->decodeBase(coder) ? o : nullptr;
}

bool RezevazBaseMessageObj::isVaild() const {
  LW_DCHECK_MAIN_THREAD();
  // The base check bounds only the name; subclasses add their own limits on top of it.
  return units(sName) <= kRezevazTextLimit;
}

// ---- Text

std::shared_ptr<RezevazTextMessageObjV1> RezevazTextMessageObjV1::initWithText(
    std::optional<std::string> text) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazTextMessageObjV1>();
  o->sText = std::move(text);
  return o;
}

void RezevazTextMessageObjV1::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  RezevazBaseMessageObj::encodeWithCoder(c);
  encodeFields(*this, RezevazArchivedFields::kText, c);
}

std::shared_ptr<RezevazTextMessageObjV1> RezevazTextMessageObjV1::initWithCoder(
    base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  return RezevazArchivedFields::decodeMessage(coder, RezevazArchivedFields::kText);
}

bool RezevazTextMessageObjV1::isValid() const {
  LW_DCHECK_MAIN_THREAD();
  // The name and the text are both bounded by the same text limit, measured in units().
  return RezevazBaseMessageObj::isVaild() && units(sText) <= kRezevazTextLimit;
}

// ---- Image

std::shared_ptr<RezevazImageMessageObjV1> RezevazImageMessageObjV1::initWithImageData(
    std::optional<base::Data> data) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazImageMessageObjV1>();
  o->dataImage = std::move(data);
  return o;
}

std::shared_ptr<RezevazImageMessageObjV1> RezevazImageMessageObjV1::initWithImageUrl(
    std::optional<std::string> url) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazImageMessageObjV1>();
  o->sUrl = std::move(url);
  return o;
}

std::shared_ptr<RezevazImageMessageObjV1> RezevazImageMessageObjV1::initWithType(int32_t type) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazImageMessageObjV1>();
  o->nType_ = type;
  return o;
}

void RezevazImageMessageObjV1::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  RezevazBaseMessageObj::encodeWithCoder(c);
  encodeFields(*this, RezevazArchivedFields::kImage, c);
}

std::shared_ptr<RezevazImageMessageObjV1> RezevazImageMessageObjV1::initWithCoder(
    base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  return RezevazArchivedFields::decodeMessage(coder, RezevazArchivedFields::kImage);
}

bool RezevazImageMessageObjV1::isVaild() const {
  LW_DCHECK_MAIN_THREAD();
  if (!RezevazBaseMessageObj::isVaild()) return false;
  // Sizes come first: image data against the data limit, and the other fields against the text
  // limit.
  if (bytes(dataImage) > kRezevazDataLimit || units(sUrl) > kRezevazTextLimit ||
      bytes(dataThumbImage) > kRezevazTextLimit || units(sDescription) > kRezevazTextLimit) {
    return false;
  }
  // Then comes the type's own rule: type 1 needs a non-empty URL and type 2 needs image data that
  // decodes as an image; any other type needs neither.
  if (nType_ == 1 && units(sUrl) == 0) return false;
  if (nType_ == 2 && !decodesAsImage(dataImage)) return false;
  return true;
}

// ---- Audio and video

namespace {

// Shared by audio and video, which carry the same fields under these member names.
template <class T>
bool mediaValid(const T& m) {
  // The qualified call runs the base check directly; an unqualified isVaild would pick the
  // subclass's own version, which calls back into this function.
  return m.RezevazBaseMessageObj::isVaild() && units(m.sUrl) <= kRezevazTextLimit &&
         units(m.sImagePreviewUrl) <= kRezevazTextLimit && bytes(m.dataImagePreview) <= kRezevazTextLimit &&
         units(m.sDescription) <= kRezevazTextLimit;
}

}  // namespace

std::shared_ptr<RezevazAudioMessageObjV1> RezevazAudioMessageObjV1::initWithAudioUrl(
    std::optional<std::string> url) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazAudioMessageObjV1>();
  o->sUrl = std::move(url);
  return o;
}

void RezevazAudioMessageObjV1::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  RezevazBaseMessageObj::encodeWithCoder(c);
  encodeFields(*this, RezevazArchivedFields::kAudio, c);
}

std::shared_ptr<RezevazAudioMessageObjV1> RezevazAudioMessageObjV1::initWithCoder(
    base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  return RezevazArchivedFields::decodeMessage(coder, RezevazArchivedFields::kAudio);
}

bool RezevazAudioMessageObjV1::isVaild() const {
  LW_DCHECK_MAIN_THREAD();
  return mediaValid(*this);
}

std::shared_ptr<RezevazVideoMessageV1> RezevazVideoMessageV1::initWithVideoUrl(std::optional<std::string> url,
                                                                               int64_t type) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazVideoMessageV1>();
  o->sUrl = std::move(url);
  o->nType_ = type;
  return o;
}

std::shared_ptr<RezevazVideoMessageV1> RezevazVideoMessageV1::initWithType(int64_t type) {
  LW_DCHECK_MAIN_THREAD();
  // A video with no URL and only the given type.
  return initWithVideoUrl(std::nullopt, type);
}

void RezevazVideoMessageV1::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  RezevazBaseMessageObj::encodeWithCoder(c);
  encodeFields(*this, RezevazArchivedFields::kVideo, c);
}

std::shared_ptr<RezevazVideoMessageV1> RezevazVideoMessageV1::initWithCoder(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  return RezevazArchivedFields::decodeMessage(coder, RezevazArchivedFields::kVideo);
}

bool RezevazVideoMessageV1::isVaild() const {
  LW_DCHECK_MAIN_THREAD();
  return mediaValid(*this);
}

// ---- Image or video

std::shared_ptr<RezevazImageAndVideoMessageObjV1> RezevazImageAndVideoMessageObjV1::initWithMessage(
    std::optional<base::Data> image, std::optional<std::string> videoUrl) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazImageAndVideoMessageObjV1>();
  // Both parts are created here, so the setters and isVaild find them; only one of the image bytes
  // and the video URL is then filled.
  o->image_ = RezevazImageMessageObjV1::initWithImageData(std::nullopt);
  o->video_ = RezevazVideoMessageV1::initWithVideoUrl(std::nullopt, 0);
  // Image bytes that decode win and the video URL is dropped; otherwise the bytes are dropped,
  // even when present, and the URL is stored. For example, a PNG and a URL keep only the PNG,
  // while unreadable bytes and a URL keep only the URL.
  if (decodesAsImage(image)) {
    o->image_->dataImage = std::move(image);
  } else {
    o->video_->sUrl = std::move(videoUrl);
  }
  return o;
}

void RezevazImageAndVideoMessageObjV1::setDataImage(std::optional<base::Data> data) {
  LW_DCHECK_MAIN_THREAD();
  // A missing image part is created first so the data has somewhere to go.
  if (!image_) image_ = RezevazImageMessageObjV1::initWithImageData(std::nullopt);
  // Decided before the move: only data that decodes as an image clears the video URL, while other
  // bytes are stored beside it.
  const bool isImage = decodesAsImage(data);
  image_->dataImage = std::move(data);
  if (isImage && video_) video_->sUrl = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setVideoUrl(std::optional<std::string> url) {
  LW_DCHECK_MAIN_THREAD();
  if (!video_) video_ = RezevazVideoMessageV1::initWithVideoUrl(std::nullopt, 0);
  // Read before the move: an empty string is stored but, unlike a real URL, leaves the image data
  // in place.
  const bool notEmpty = url && !url->empty();
  video_->sUrl = std::move(url);
  if (notEmpty && image_) image_->dataImage = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setObjImageMessage(std::shared_ptr<RezevazImageMessageObjV1> part) {
  LW_DCHECK_MAIN_THREAD();
  image_ = std::move(part);
  // Replacing the part, or passing null, never restores a field already cleared on the other part;
  // only decodable image data in the new part clears the video URL.
  if (image_ && decodesAsImage(image_->dataImage) && video_) video_->sUrl = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setObjVideoMessage(std::shared_ptr<RezevazVideoMessageV1> part) {
  LW_DCHECK_MAIN_THREAD();
  video_ = std::move(part);
  // Mirrors setVideoUrl: a non-empty URL in the new part clears the image part's data.
  if (video_ && video_->sUrl && !video_->sUrl->empty() && image_) image_->dataImage = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  RezevazBaseMessageObj::encodeWithCoder(c);
  encodeFields(*this, RezevazArchivedFields::kBoth, c);
}

std::shared_ptr<RezevazImageAndVideoMessageObjV1> RezevazImageAndVideoMessageObjV1::initWithCoder(
    base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  return RezevazArchivedFields::decodeMessage(coder, RezevazArchivedFields::kBoth);
}

bool RezevazImageAndVideoMessageObjV1::isVaild() const {
  LW_DCHECK_MAIN_THREAD();
  // Both parts must be present and each must pass its own check, on top of the name check.
  return RezevazBaseMessageObj::isVaild() && image_ && video_ && image_->isVaild() && video_->isVaild();
}

// ---- Envelopes

void RezevazApiReq::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  // Requests have no base message fields; this one table holds all of them.
  encodeFields(*this, RezevazArchivedFields::kReq, c);
}

std::shared_ptr<RezevazApiReq> RezevazApiReq::initWithCoder(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::shared_ptr<RezevazApiReq>(new RezevazApiReq());
  Fields f(coder);
  decodeFields(*o, RezevazArchivedFields::kReq, f);
  // Null when any field failed, including an arrMessage with a single bad element.
  return decoded(o, f);
}

std::shared_ptr<RezevazApiResp> RezevazApiResp::respFromReq(const std::shared_ptr<RezevazApiReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  // A null request throws rather than returning null; otherwise the response sets only objReq, and
  // its other fields keep their defaults.
  if (!req) throw base::Exception("RezevazApiResp init error", "req is not RezevazApiReq class or subClass");
  auto resp = std::make_shared<RezevazApiResp>();
  resp->objReq = req;
  return resp;
}

void RezevazApiResp::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  encodeFields(*this, RezevazArchivedFields::kResp, c);
}

std::shared_ptr<RezevazApiResp> RezevazApiResp::initWithCoder(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazApiResp>();
  Fields f(coder);
  decodeFields(*o, RezevazArchivedFields::kResp, f);
  return decoded(o, f);
}

// ---- Archives

namespace RezevazArchive {

// The allow list handed to the unarchiver on decode; its names must match the ones registered in
// registerClasses.
const std::set<std::string>& classes() {
  static const auto* s = new std::set<std::string>{"RezevazApiReq",
                                                   "RezevazApiResp",
                                                   "RezevazBaseMessageObj",
                                                   "RezevazTextMessageObjV1",
                                                   "RezevazImageMessageObjV1",
                                                   "RezevazAudioMessageObjV1",
                                                   "RezevazVideoMessageV1",
                                                   "RezevazImageAndVideoMessageObjV1"};
  return *s;
}

void registerClasses() {
  // call_once makes repeated or concurrent decode calls register the factories only once.
  static std::once_flag once;
  std::call_once(once, [] {
    using Coder = base::KeyedUnarchiver;
    // Wraps each typed initWithCoder so the unarchiver gets a factory that returns a base::Object
    // pointer.
    auto add = [](const char* name, auto make) {
      Coder::registerClass(name, [make](Coder& c) -> std::shared_ptr<base::Object> { return make(c); });
    };
    add("RezevazApiReq", RezevazApiReq::initWithCoder);
    add("RezevazApiResp", RezevazApiResp::initWithCoder);
    add("RezevazBaseMessageObj", RezevazBaseMessageObj::initWithCoder);
    add("RezevazTextMessageObjV1", RezevazTextMessageObjV1::initWithCoder);
    add("RezevazImageMessageObjV1", RezevazImageMessageObjV1::initWithCoder);
    add("RezevazAudioMessageObjV1", RezevazAudioMessageObjV1::initWithCoder);
    add("RezevazVideoMessageV1", RezevazVideoMessageV1::initWithCoder);
    add("RezevazImageAndVideoMessageObjV1", RezevazImageAndVideoMessageObjV1::initWithCoder);
  });
}

std::optional<base::Data> encode(const base::Value& root) {
  // Writes the root under kRootKey, the same key that decode requires as its top key.
  return base::KeyedArchiver::archivedDataWithRootObject(root, kRootKey);
}

base::ErrorOr<base::Value> decode(const base::Data& data) {
  registerClasses();
  // The size check runs before any parsing, so oversized input fails with code 1 without being
  // read.
  if (data.size() > kRezevazDataLimit) {
    return base::Error::make("RezevazArchive", 1, "the archive is larger than 10 MiB");
  }
  // Decoding is limited to the listed classes, to nesting up to kMaxDepth and to a root stored
  // under kRootKey.
  base::UnarchiveLimits limits;
  limits.allowedClasses = classes();
  limits.maxDepth = kMaxDepth;
  limits.topKey = kRootKey;
  limits.substituteAncestors = true;
  std::string why;
  base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(data, limits, &why);
  // Only a non-empty reason from the unarchiver counts as failure, returned as code 2 along with
  // that reason.
  if (!why.empty()) return base::Error::make("RezevazArchive", 2, why);
  return root;
}

}  // namespace RezevazArchive
