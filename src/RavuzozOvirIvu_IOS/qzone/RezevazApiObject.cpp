/*
 * Implements the archived transport objects. Each message class writes the base fields and then
 * its own through the key tables in RezevazArchivedFields, and reads them back through
 * decodeMessage, which fills a fresh object base-first and returns null at the first field of the
 * wrong type. Validity checks bound texts with units and data with bytes, while the image-or-video
 * setters keep at most one part carrying content. RezevazArchive ties it together: decode
 * registers every class once, enforces the size, depth and allow-list limits, and hands back the
 * root value or an error.
 */
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazApiObject.h"

#include <cstddef>
#include <mutex>

#include "platform/base/archived_fields.h"
#include "platform/base/exception.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/image.h"

namespace {

// Counts UTF-16 units, not bytes or characters; for example, "a😀" counts 3 because the emoji is a
// surrogate pair. An absent text counts 0, so it always passes a limit.
size_t units(const std::optional<std::string>& s) {
  return s ? base::utf16Length(*s) : 0;
}
// An absent value counts 0 bytes.
size_t bytes(const std::optional<base::Data>& d) {
  return d ? d->size() : 0;
}
// Runs a full image decode on every call, so each setter and validity check that uses it pays that
// cost. Absent data, and data the platform cannot decode, both give false.
bool decodesAsImage(const std::optional<base::Data>& d) {
  return d && ui::Image::imageWithData(*d) != nullptr;
}

// One archived field of a record. Absent values are written as nil; a value of another kind (or a
// 32-bit field out of range) refuses the whole record.
template <class Record>
using ArchivedField =
    base::ArchivedField<Record, std::optional<std::string>, std::optional<base::Data>, int64_t, int32_t,
                        float, std::shared_ptr<base::Dictionary>, std::optional<RezevazMessageList>,
                        std::shared_ptr<RezevazImageMessageObjV1>, std::shared_ptr<RezevazVideoMessageV1>,
                        std::shared_ptr<RezevazApiReq>>;

// Shared by every encodeWithCoder; a subclass writes the base table first and then its own into
// the same keyed coder, so the two tables must not share a key.
template <class Record, size_t N>
void encodeFields(const Record& record, const ArchivedField<Record> (&fields)[N], base::KeyedArchiver& c) {
  base::encodeFields(record, fields, c, base::ArchivedNone::kWrittenAsNil);
}

// False when a field is of another kind.
template <class Record, size_t N>
bool decodeFields(Record& record, const ArchivedField<Record> (&fields)[N], base::KeyedUnarchiver& c) {
  return base::decodeFields(record, fields, c, base::ArchivedRead::kStrict);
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
  // These key strings are the wire names the client reads; renaming a member is harmless, but
  // changing a key breaks the format. No subclass table may reuse nVersion, sName or
  // dictExpandInfo, because base and subclass fields land in one container.
  static constexpr ArchivedField<Base> kBase[] = {
      {"nVersion", &Base::nVersion}, {"sName", &Base::sName}, {"dictExpandInfo", &Base::dictExpandInfo}};
  static constexpr ArchivedField<Text> kText[] = {{"sText", &Text::sText}};
  // The key "nType" feeds the private int32 nType_, so an archived value outside the 32-bit range
  // refuses the whole image record. For example, 2147483648 fails the decode.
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
  // The same "nType" key is 64-bit here, so values that an image would refuse are accepted for a
  // video.
  static constexpr ArchivedField<Video> kVideo[] = {{"sUrl", &Video::sUrl},
                                                    {"nType", &Video::nType_},
                                                    {"sImagePreviewUrl", &Video::sImagePreviewUrl},
                                                    {"dataImagePreview", &Video::dataImagePreview},
                                                    {"description", &Video::sDescription}};
  // Stored as they were written: the archive's parts are not cleared against each other.
  static constexpr ArchivedField<Both> kBoth[] = {{"imageMessage", &Both::image_},
                                                  {"videoMessage", &Both::video_}};
  // The request's four numbers have no setters, so this table is the only way they get values; a
  // request built in code keeps them at 0.
  static constexpr ArchivedField<RezevazApiReq> kReq[] = {
      {"nMessageType", &RezevazApiReq::nMessageType_}, {"nPlatform", &RezevazApiReq::nPlatform_},
      {"nSdkVersion", &RezevazApiReq::nSdkVersion_},   {"nSeq", &RezevazApiReq::nSeq_},
      {"arrMessage", &RezevazApiReq::arrMessage},      {"sAppID", &RezevazApiReq::sAppID},
      {"description", &RezevazApiReq::sDescription}};
  // objReq is read as a nested RezevazApiReq; under strict reading, an object of another class
  // there fails the response.
  static constexpr ArchivedField<RezevazApiResp> kResp[] = {{"nRetCode", &RezevazApiResp::nRetCode},
                                                            {"sRetMsg", &RezevazApiResp::sRetMsg},
                                                            {"objReq", &RezevazApiResp::objReq}};

  // A message of a subclass: the base's fields, then its own; null when a field is of another kind.
  template <class T, size_t N>
  static std::shared_ptr<T> decodeMessage(base::KeyedUnarchiver& coder, const ArchivedField<T> (&own)[N]) {
    // The constructor's version is only a default: decoding overwrites nVersion, and a missing key
    // reads as 0. An image decoded without "nVersion" therefore ends with 0, not 1.
    auto o = std::make_shared<T>();
    if (!o->decodeBase(coder)) return nullptr;
    // A wrong-typed field in either the base or the own table yields null, and with it the whole
    // archive fails.
    return decodeFields(*o, own, coder) ? o : nullptr;
  }
};

// ---- RezevazBaseMessageObj

std::vector<std::string> RezevazBaseMessageObj::classHierarchy() const {
  LW_DCHECK_MAIN_THREAD();
  // The chain is recorded so a reader lacking a subclass can fall back to an ancestor. The base
  // alone gives two names; any subclass gives three with its own name first, for example
  // {"RezevazTextMessageObjV1", "RezevazBaseMessageObj", "NSObject"}.
  if (className() == "RezevazBaseMessageObj") return {"RezevazBaseMessageObj", "NSObject"};
  return {className(), "RezevazBaseMessageObj", "NSObject"};
}

void RezevazBaseMessageObj::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  encodeFields(*this, RezevazArchivedFields::kBase, c);
}

bool RezevazBaseMessageObj::decodeBase(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  return decodeFields(*this, RezevazArchivedFields::kBase, coder);
}

std::shared_ptr<RezevazBaseMessageObj> RezevazBaseMessageObj::initWithCoder(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::make_shared<RezevazBaseMessageObj>();
  return o->decodeBase(coder) ? o : nullptr;
}

bool RezevazBaseMessageObj::isVaild() const {
  LW_DCHECK_MAIN_THREAD();
  // A name exactly kRezevazTextLimit units long passes, and an absent name passes.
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
  // isVaild is not overridden here, so a text object checked through a base pointer is judged only
  // on sName.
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
  // Only the type is set; with type 1 the object stays invalid until a non-empty sUrl is given.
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
  // Image data may reach 10 MiB, but the thumbnail is held to the 1 MiB text limit; each bound
  // passes at equality.
  if (bytes(dataImage) > kRezevazDataLimit || units(sUrl) > kRezevazTextLimit ||
      bytes(dataThumbImage) > kRezevazTextLimit || units(sDescription) > kRezevazTextLimit) {
    return false;
  }
  // Type 1 needs a non-empty URL and type 2 needs data that decodes; type 0, and any other type,
  // skips both checks. For example, type 2 with a few bytes that are not an image fails.
  if (nType_ == 1 && units(sUrl) == 0) return false;
  if (nType_ == 2 && !decodesAsImage(dataImage)) return false;
  return true;
}

// ---- Audio and video

namespace {

template <class T>
bool mediaValid(const T& m) {
  // The qualified call skips virtual dispatch; calling isVaild() here would reach the subclass
  // override, which calls mediaValid again without end. The preview data is held to the 1 MiB text
  // limit.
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
  // The URL starts absent.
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
  // Both parts are always created, so isVaild's check for a missing part passes from the start.
  o->image_ = RezevazImageMessageObjV1::initWithImageData(std::nullopt);
  o->video_ = RezevazVideoMessageV1::initWithVideoUrl(std::nullopt, 0);
  // Data that decodes wins, and the video URL is dropped. Otherwise the URL is kept and the image
  // data is discarded even if present; for example, undecodable bytes with URL "u" leave the image
  // part empty and the video URL "u".
  if (decodesAsImage(image)) {
    o->image_->dataImage = std::move(image);
  } else {
    o->video_->sUrl = std::move(videoUrl);
  }
  return o;
}

void RezevazImageAndVideoMessageObjV1::setDataImage(std::optional<base::Data> data) {
  LW_DCHECK_MAIN_THREAD();
  if (!image_) image_ = RezevazImageMessageObjV1::initWithImageData(std::nullopt);
  // The decode is checked before the move, because the moved-from value can no longer be
  // inspected. Undecodable data is still stored, but it does not clear the video URL.
  const bool isImage = decodesAsImage(data);
  image_->dataImage = std::move(data);
  // A video part that is absent is not created here; only an existing one is cleared.
  if (isImage && video_) video_->sUrl = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setVideoUrl(std::optional<std::string> url) {
  LW_DCHECK_MAIN_THREAD();
  if (!video_) video_ = RezevazVideoMessageV1::initWithVideoUrl(std::nullopt, 0);
  // Checked before the move for the same reason; an empty or absent URL is stored without clearing
  // the image data.
  const bool notEmpty = url && !url->empty();
  video_->sUrl = std::move(url);
  if (notEmpty && image_) image_->dataImage = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setObjImageMessage(std::shared_ptr<RezevazImageMessageObjV1> part) {
  LW_DCHECK_MAIN_THREAD();
  image_ = std::move(part);
  // The new part is kept as given. Because parts are shared pointers, clearing the current video's
  // URL is visible to any other holder of that video object.
  if (image_ && decodesAsImage(image_->dataImage) && video_) video_->sUrl = std::nullopt;
}

void RezevazImageAndVideoMessageObjV1::setObjVideoMessage(std::shared_ptr<RezevazVideoMessageV1> part) {
  LW_DCHECK_MAIN_THREAD();
  video_ = std::move(part);
  // A null part is stored as is, which makes isVaild fail until a part is set again.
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
  return RezevazBaseMessageObj::isVaild() && image_ && video_ && image_->isVaild() && video_->isVaild();
}

// ---- Envelopes

void RezevazApiReq::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  // Only the envelope table is written; a request has none of the base message fields.
  encodeFields(*this, RezevazArchivedFields::kReq, c);
}

std::shared_ptr<RezevazApiReq> RezevazApiReq::initWithCoder(base::KeyedUnarchiver& coder) {
  LW_DCHECK_MAIN_THREAD();
  auto o = std::shared_ptr<RezevazApiReq>(new RezevazApiReq());
  return decodeFields(*o, RezevazArchivedFields::kReq, coder) ? o : nullptr;
}

std::shared_ptr<RezevazApiResp> RezevazApiResp::respFromReq(const std::shared_ptr<RezevazApiReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  // handleOpenURL reaches this only with a decoded request, so the throw guards direct callers.
  // The new response keeps nRetCode 0.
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
  return decodeFields(*o, RezevazArchivedFields::kResp, coder) ? o : nullptr;
}

// ---- Archives

namespace RezevazArchive {

const std::set<std::string>& classes() {
  // The set is allocated once and never destroyed, so the reference stays valid for every caller,
  // including during static teardown.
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
  // call_once keeps repeated decodes from registering the factories again.
  std::call_once(once, [] {
    using Coder = base::KeyedUnarchiver;
    auto add = [](const char* name, auto make) {
      // Each typed initWithCoder is wrapped into a factory returning the shared base object; a
      // null from a failed decode passes through unchanged.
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
  // Gives none when the root holds a value the archiver cannot write.
  return base::KeyedArchiver::archivedDataWithRootObject(root, kRootKey);
}

base::ErrorOr<base::Value> decode(const base::Data& data) {
  // The factories must be registered before the first unarchive can find them, so every decode
  // ensures it.
  registerClasses();
  // The size is checked before any parsing; exactly kRezevazDataLimit bytes passes, and anything
  // larger gives error 1.
  if (data.size() > kRezevazDataLimit) {
    return base::Error::make("RezevazArchive", 1, "the archive is larger than 10 MiB");
  }
  base::UnarchiveLimits limits;
  limits.allowedClasses = classes();
  limits.maxDepth = kMaxDepth;
  limits.topKey = kRootKey;
  // A class missing from the allow-list is read as the first allowed class in its recorded chain
  // instead of failing.
  limits.substituteAncestors = true;
  std::string why;
  base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(data, limits, &why);
  // Success is judged only by an empty reason, so a root that is nil with no reason comes back as
  // a value rather than error 2.
  if (!why.empty()) return base::Error::make("RezevazArchive", 2, why);
  return root;
}

}  // namespace RezevazArchive
