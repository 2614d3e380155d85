#include "src/RavuzozOvirIvu_IOS/RezevazApiObject.h"

#include <mutex>

#include "platform/base/exception.h"
#include "platform/base/strings.h"
#include "platform/ui/image.h"

namespace {

// Reads an object's fields: a missing field is nil, a field of another type marks the read failed.
class Fields {
 public:
  explicit Fields(base::KeyedUnarchiver& coder) : c_(coder) {}
  bool ok() const { return ok_; }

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
  int64_t integer(const char* key) {
    base::Value v = c_.decodeObjectForKey(key);
    if (v.isNil()) return 0;
    if (!v.isInteger()) return bad(), 0;
    return v.longLongValue();
  }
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
    if (v.isNil()) return nullptr;
    auto object = v.isObject() ? std::dynamic_pointer_cast<T>(v.objectPtr()) : nullptr;
    if (!object) bad();
    return object;
  }
  std::optional<RezevazMessageList> messages(const char* key) {
    base::Value v = c_.decodeObjectForKey(key);
    if (v.isNil()) return std::nullopt;
    const base::Array* items = v.array();
    if (!items) return bad();
    RezevazMessageList list;
    for (size_t i = 0; i < items->count(); ++i) {
      auto message = as<RezevazBaseMessageObj>(items->objectAtIndex(i));
      if (!message) return bad();
      list.push_back(std::move(message));
    }
    return list;
  }

 private:
  std::nullopt_t bad() {
    ok_ = false;
    return std::nullopt;
  }
  base::KeyedUnarchiver& c_;
  bool ok_ = true;
};

void putText(base::KeyedArchiver& c, const std::optional<std::string>& v, const char* key) {
  c.encodeObject(v ? base::Value(*v) : base::Value(), key);
}
void putData(base::KeyedArchiver& c, const std::optional<base::Data>& v, const char* key) {
  c.encodeObject(v ? base::Value(*v) : base::Value(), key);
}
void putObject(base::KeyedArchiver& c, const std::shared_ptr<base::Object>& v, const char* key) {
  c.encodeObject(v ? base::Value(v) : base::Value(), key);
}

size_t units(const std::optional<std::string>& s) {
  return s ? base::utf16Length(*s) : 0;
}
size_t bytes(const std::optional<base::Data>& d) {
  return d ? d->size() : 0;
}
bool decodesAsImage(const std::optional<base::Data>& d) {
  return d && ui::Image::imageWithData(*d) != nullptr;
}

template <class T>
std::shared_ptr<T> decoded(std::shared_ptr<T> object, const Fields& fields) {
  return fields.ok() ? object : nullptr;
}

}  // namespace

// ---- RezevazBaseMessageObj

std::vector<std::string> RezevazBaseMessageObj::classHierarchy() const {
  if (className() == "RezevazBaseMessageObj") return {"RezevazBaseMessageObj", "NSObject"};
  return {className(), "RezevazBaseMessageObj", "NSObject"};
}

void RezevazBaseMessageObj::encodeWithCoder(base::KeyedArchiver& c) const {
  c.encodeInteger(nVersion, "nVersion");
  putText(c, sName, "sName");
  putObject(c, dictExpandInfo, "dictExpandInfo");
}

bool RezevazBaseMessageObj::decodeBase(base::KeyedUnarchiver& coder) {
  Fields f(coder);
  nVersion = f.integer("nVersion");
  sName = f.text("sName");
  dictExpandInfo = f.dictionary("dictExpandInfo");
  return f.ok();
}

std::shared_ptr<RezevazBaseMessageObj> RezevazBaseMessageObj::initWithCoder(base::KeyedUnarchiver& coder) {
  auto o = std::make_shared<RezevazBaseMessageObj>();
  return o->decodeBase(coder) ? o : nullptr;
}

bool RezevazBaseMessageObj::isVaild() const {
  return units(sName) <= kRezevazTextLimit;
}

// ---- Text

std::shared_ptr<RezevazTextMessageObjV1> RezevazTextMessageObjV1::initWithText(
    std::optional<std::string> text) {
  auto o = std::make_shared<RezevazTextMessageObjV1>();
  o->sText = std::move(text);
  return o;
}

void RezevazTextMessageObjV1::encodeWithCoder(base::KeyedArchiver& c) const {
  RezevazBaseMessageObj::encodeWithCoder(c);
  putText(c, sText, "sText");
}

std::shared_ptr<RezevazTextMessageObjV1> RezevazTextMessageObjV1::initWithCoder(
    base::KeyedUnarchiver& coder) {
  auto o = std::make_shared<RezevazTextMessageObjV1>();
  if (!o->decodeBase(coder)) return nullptr;
  Fields f(coder);
  o->sText = f.text("sText");
  return decoded(o, f);
}

bool RezevazTextMessageObjV1::isValid() const {
  return RezevazBaseMessageObj::isVaild() && units(sText) <= kRezevazTextLimit;
}

// ---- Image

std::shared_ptr<RezevazImageMessageObjV1> RezevazImageMessageObjV1::initWithImageData(
    std::optional<base::Data> data) {
  auto o = std::make_shared<RezevazImageMessageObjV1>();
  o->dataImage = std::move(data);
  return o;
}

std::shared_ptr<RezevazImageMessageObjV1> RezevazImageMessageObjV1::initWithImageUrl(
    std::optional<std::string> url) {
  auto o = std::make_shared<RezevazImageMessageObjV1>();
  o->sUrl = std::move(url);
  return o;
}

std::shared_ptr<RezevazImageMessageObjV1> RezevazImageMessageObjV1::initWithType(int32_t type) {
  auto o = std::make_shared<RezevazImageMessageObjV1>();
  o->nType_ = type;
  return o;
}

void RezevazImageMessageObjV1::encodeWithCoder(base::KeyedArchiver& c) const {
  RezevazBaseMessageObj::encodeWithCoder(c);
  putData(c, dataImage, "dataImage");
  putText(c, sUrl, "sUrl");
  putData(c, dataThumbImage, "dataThumbImage");
  putText(c, sDescription, "description");
  c.encodeObject(base::Value(imageWidth), "imageWidth");
  c.encodeObject(base::Value(imageHeight), "imageHeight");
  c.encodeInteger(nType_, "nType");
}

std::shared_ptr<RezevazImageMessageObjV1> RezevazImageMessageObjV1::initWithCoder(
    base::KeyedUnarchiver& coder) {
  auto o = std::make_shared<RezevazImageMessageObjV1>();
  if (!o->decodeBase(coder)) return nullptr;
  Fields f(coder);
  o->dataImage = f.data("dataImage");
  o->sUrl = f.text("sUrl");
  o->dataThumbImage = f.data("dataThumbImage");
  o->sDescription = f.text("description");
  o->imageWidth = f.real("imageWidth");
  o->imageHeight = f.real("imageHeight");
  const int64_t type = f.integer("nType");
  if (type < INT32_MIN || type > INT32_MAX) return nullptr;
  o->nType_ = static_cast<int32_t>(type);
  return decoded(o, f);
}

bool RezevazImageMessageObjV1::isVaild() const {
  if (!RezevazBaseMessageObj::isVaild()) return false;
  if (bytes(dataImage) > kRezevazDataLimit || units(sUrl) > kRezevazTextLimit ||
      bytes(dataThumbImage) > kRezevazTextLimit || units(sDescription) > kRezevazTextLimit) {
    return false;
  }
  if (nType_ == 1 && units(sUrl) == 0) return false;
  if (nType_ == 2 && !decodesAsImage(dataImage)) return false;
  return true;
}

// ---- Audio and video

namespace {

template <class T>
bool mediaValid(const T& m) {
  return m.RezevazBaseMessageObj::isVaild() && units(m.sUrl) <= kRezevazTextLimit &&
         units(m.sImagePreviewUrl) <= kRezevazTextLimit && bytes(m.dataImagePreview) <= kRezevazTextLimit &&
         units(m.sDescription) <= kRezevazTextLimit;
}

}  // namespace

std::shared_ptr<RezevazAudioMessageObjV1> RezevazAudioMessageObjV1::initWithAudioUrl(
    std::optional<std::string> url) {
  auto o = std::make_shared<RezevazAudioMessageObjV1>();
  o->sUrl = std::move(url);
  return o;
}

void RezevazAudioMessageObjV1::encodeWithCoder(base::KeyedArchiver& c) const {
  RezevazBaseMessageObj::encodeWithCoder(c);
  putText(c, sUrl, "sUrl");
  putText(c, sImagePreviewUrl, "sImagePreviewUrl");
  putData(c, dataImagePreview, "dataImagePreview");
  putText(c, sDescription, "description");
}

std::shared_ptr<RezevazAudioMessageObjV1> RezevazAudioMessageObjV1::initWithCoder(
    base::KeyedUnarchiver& coder) {
  auto o = std::make_shared<RezevazAudioMessageObjV1>();
  if (!o->decodeBase(coder)) return nullptr;
  Fields f(coder);
  o->sUrl = f.text("sUrl");
  o->sImagePreviewUrl = f.text("sImagePreviewUrl");
  o->dataImagePreview = f.data("dataImagePreview");
  o->sDescription = f.text("description");
  return decoded(o, f);
}

bool RezevazAudioMessageObjV1::isVaild() const {
  return mediaValid(*this);
}

std::shared_ptr<RezevazVideoMessageV1> RezevazVideoMessageV1::initWithVideoUrl(std::optional<std::string> url,
                                                                               int64_t type) {
  auto o = std::make_shared<RezevazVideoMessageV1>();
  o->sUrl = std::move(url);
  o->nType_ = type;
  return o;
}

std::shared_ptr<RezevazVideoMessageV1> RezevazVideoMessageV1::initWithType(int64_t type) {
  return initWithVideoUrl(std::nullopt, type);
}

void RezevazVideoMessageV1::encodeWithCoder(base::KeyedArchiver& c) const {
  RezevazBaseMessageObj::encodeWithCoder(c);
  putText(c, sUrl, "sUrl");
  c.encodeInteger(nType_, "nType");
  putText(c, sImagePreviewUrl, "sImagePreviewUrl");
  putData(c, dataImagePreview, "dataImagePreview");
  putText(c, sDescription, "description");
}

std::shared_ptr<RezevazVideoMessageV1> RezevazVideoMessageV1::initWithCoder(base::KeyedUnarchiver& coder) {
  auto o = std::make_shared<RezevazVideoMessageV1>();
  if (!o->decodeBase(coder)) return nullptr;
  Fields f(coder);
  o->sUrl = f.text("sUrl");
  o->nType_ = f.integer("nType");
  o->sImagePreviewUrl = f.text("sImagePreviewUrl");
  o->dataImagePreview = f.data("dataImagePreview");
  o->sDescription = f.text("description");
  return decoded(o, f);
}

bool RezevazVideoMessageV1::isVaild() const {
  return mediaValid(*this);
}

// ---- Image or video

std::shared_ptr<RezevazImageAndVideoMessageObjV1> RezevazImageAndVideoMessageObjV1::initWithMessage(
    std::optional<base::Data> image, std::optional<std::string> videoUrl) {
  auto o = std::make_shared<RezevazImageAndVideoMessageObjV1>();
  o->image_ = RezevazImageMessageObjV1::initWithImageData(std::nullopt);
  o->video_ = RezevazVideoMessageV1::initWithVideoUrl(std::nullopt, 0);
  if (decodesAsImage(image)) {
    o->image_->dataImage = std::move(image);
  } else {
    o->video_->sUrl = std::move(videoUrl);
  }
  return o;
}

void RezevazImageAndVideoMessageObjV1::setDataImage(std::optional<base::Data> data) {
  if (!image_) image_ = RezevazImageMessageObjV1::initWithImageData(std::nullopt);
  const bool isImage = decodesAsImage(data);
  image_->dataImage = std::move(data);
  if (isImage && video_) video_->sUrl = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setVideoUrl(std::optional<std::string> url) {
  if (!video_) video_ = RezevazVideoMessageV1::initWithVideoUrl(std::nullopt, 0);
  const bool notEmpty = url && !url->empty();
  video_->sUrl = std::move(url);
  if (notEmpty && image_) image_->dataImage = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setObjImageMessage(std::shared_ptr<RezevazImageMessageObjV1> part) {
  image_ = std::move(part);
  if (image_ && decodesAsImage(image_->dataImage) && video_) video_->sUrl = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setObjVideoMessage(std::shared_ptr<RezevazVideoMessageV1> part) {
  video_ = std::move(part);
  if (video_ && video_->sUrl && !video_->sUrl->empty() && image_) image_->dataImage = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::encodeWithCoder(base::KeyedArchiver& c) const {
  RezevazBaseMessageObj::encodeWithCoder(c);
  putObject(c, image_, "imageMessage");
  putObject(c, video_, "videoMessage");
}

std::shared_ptr<RezevazImageAndVideoMessageObjV1> RezevazImageAndVideoMessageObjV1::initWithCoder(
    base::KeyedUnarchiver& coder) {
  auto o = std::make_shared<RezevazImageAndVideoMessageObjV1>();
  if (!o->decodeBase(coder)) return nullptr;
  Fields f(coder);
  // Stored as they were written: the archive's parts are not cleared against each other.
  o->image_ = f.object<RezevazImageMessageObjV1>("imageMessage");
  o->video_ = f.object<RezevazVideoMessageV1>("videoMessage");
  return decoded(o, f);
}

bool RezevazImageAndVideoMessageObjV1::isVaild() const {
  return RezevazBaseMessageObj::isVaild() && image_ && video_ && image_->isVaild() && video_->isVaild();
}

// ---- Envelopes

void RezevazApiReq::encodeWithCoder(base::KeyedArchiver& c) const {
  c.encodeInteger(nMessageType_, "nMessageType");
  c.encodeInteger(nPlatform_, "nPlatform");
  c.encodeInteger(nSdkVersion_, "nSdkVersion");
  c.encodeInteger(nSeq_, "nSeq");
  if (arrMessage) {
    std::vector<base::Value> items;
    for (const auto& m : *arrMessage) {
      if (m) items.emplace_back(m);
    }
    c.encodeObject(base::Value(base::Array::create(std::move(items), false)), "arrMessage");
  } else {
    c.encodeObject(base::Value(), "arrMessage");
  }
  putText(c, sAppID, "sAppID");
  putText(c, sDescription, "description");
}

std::shared_ptr<RezevazApiReq> RezevazApiReq::initWithCoder(base::KeyedUnarchiver& coder) {
  auto o = std::shared_ptr<RezevazApiReq>(new RezevazApiReq());
  Fields f(coder);
  o->nMessageType_ = f.integer("nMessageType");
  o->nPlatform_ = f.integer("nPlatform");
  o->nSdkVersion_ = f.integer("nSdkVersion");
  o->nSeq_ = f.integer("nSeq");
  o->arrMessage = f.messages("arrMessage");
  o->sAppID = f.text("sAppID");
  o->sDescription = f.text("description");
  return decoded(o, f);
}

std::shared_ptr<RezevazApiResp> RezevazApiResp::respFromReq(const std::shared_ptr<RezevazApiReq>& req) {
  if (!req) throw base::Exception("RezevazApiResp init error", "req is not RezevazApiReq class or subClass");
  auto resp = std::make_shared<RezevazApiResp>();
  resp->objReq = req;
  return resp;
}

void RezevazApiResp::encodeWithCoder(base::KeyedArchiver& c) const {
  c.encodeInteger(nRetCode, "nRetCode");
  putText(c, sRetMsg, "sRetMsg");
  putObject(c, objReq, "objReq");
}

std::shared_ptr<RezevazApiResp> RezevazApiResp::initWithCoder(base::KeyedUnarchiver& coder) {
  auto o = std::make_shared<RezevazApiResp>();
  Fields f(coder);
  o->nRetCode = f.integer("nRetCode");
  o->sRetMsg = f.text("sRetMsg");
  o->objReq = f.object<RezevazApiReq>("objReq");
  return decoded(o, f);
}

// ---- Archives

namespace RezevazArchive {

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
  static std::once_flag once;
  std::call_once(once, [] {
    using Coder = base::KeyedUnarchiver;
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
  return base::KeyedArchiver::archivedDataWithRootObject(root, kRootKey);
}

base::ErrorOr<base::Value> decode(const base::Data& data) {
  registerClasses();
  if (data.size() > kRezevazDataLimit) {
    return base::Error::make("RezevazArchive", 1, "the archive is larger than 10 MiB");
  }
  base::UnarchiveLimits limits;
  limits.allowedClasses = classes();
  limits.maxDepth = kMaxDepth;
  limits.topKey = kRootKey;
  limits.substituteAncestors = true;
  std::string why;
  base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(data, limits, &why);
  if (!why.empty()) return base::Error::make("RezevazArchive", 2, why);
  return root;
}

}  // namespace RezevazArchive
