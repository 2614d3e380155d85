#pragma once
// The objects that travel between the host app and the QZone client in keyed archives (see
// RezevazApiInterface.h for the road): the request envelope RezevazApiReq (made only by decoding,
// the client is the one that asks), the response envelope RezevazApiResp wrapping the request it
// answers, and the message objects RezevazBaseMessageObj and its five kinds. The archive keys and
// value types are the wire format the client reads and writes.
//
// Decoding is strict where a field is there: a field of the wrong type (a number where a text
// belongs, a foreign object in the message list) makes the object's decode fail, and with it the
// whole archive. A missing field reads as nil (0 for numbers). RezevazArchive reads archives from
// other apps only through the allow-list of these classes and property-list values, bounded in size
// and depth; a class the app lacks is read as the first class of its recorded chain that it has.
//
// Lengths: texts in UTF-16 units, data in bytes; a length equal to a limit passes. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/error_or.h"
#include "platform/base/keyed_archive.h"
#include "platform/ui/geometry.h"

inline constexpr size_t kRezevazTextLimit = 1048576;   // 1 MiB: texts and small data
inline constexpr size_t kRezevazDataLimit = 10485760;  // 10 MiB: image data, archives

class RezevazBaseMessageObj : public base::Archivable {
 public:
  explicit RezevazBaseMessageObj(int64_t version = 0) : nVersion(version) {}
  static std::shared_ptr<RezevazBaseMessageObj> initWithVersion(int64_t version) {
    return std::make_shared<RezevazBaseMessageObj>(version);
  }
  std::string className() const override { return "RezevazBaseMessageObj"; }
  std::vector<std::string> classHierarchy() const override;
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<RezevazBaseMessageObj> initWithCoder(base::KeyedUnarchiver& coder);
  // The base rule: sName at most 1 MiB.
  virtual bool isVaild() const;

  int64_t nVersion = 0;
  std::optional<std::string> sName;
  std::shared_ptr<base::Dictionary> dictExpandInfo;

 protected:
  // The base fields; false when one has the wrong type.
  bool decodeBase(base::KeyedUnarchiver& coder);
  friend struct RezevazArchivedFields;  // the archived field tables
};

class RezevazTextMessageObjV1 : public RezevazBaseMessageObj {
 public:
  RezevazTextMessageObjV1() : RezevazBaseMessageObj(0) {}
  static std::shared_ptr<RezevazTextMessageObjV1> initWithText(std::optional<std::string> text);
  std::string className() const override { return "RezevazTextMessageObjV1"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<RezevazTextMessageObjV1> initWithCoder(base::KeyedUnarchiver& coder);
  // The text's own rule (isVaild stays the base rule): the base rule and sText at most 1 MiB.
  bool isValid() const;

  std::optional<std::string> sText;
};

class RezevazImageMessageObjV1 : public RezevazBaseMessageObj {
 public:
  RezevazImageMessageObjV1() : RezevazBaseMessageObj(1) {}
  static std::shared_ptr<RezevazImageMessageObjV1> initWithImageData(std::optional<base::Data> data);
  static std::shared_ptr<RezevazImageMessageObjV1> initWithImageUrl(std::optional<std::string> url);
  // 0 neither needed, 1 a URL needed, 2 image data that decodes needed.
  static std::shared_ptr<RezevazImageMessageObjV1> initWithType(int32_t type);
  std::string className() const override { return "RezevazImageMessageObjV1"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<RezevazImageMessageObjV1> initWithCoder(base::KeyedUnarchiver& coder);
  bool isVaild() const override;
  int32_t nType() const { return nType_; }

  std::optional<base::Data> dataImage;
  std::optional<std::string> sUrl;
  std::optional<base::Data> dataThumbImage;
  std::optional<std::string> sDescription;
  float imageWidth = 0, imageHeight = 0;  // szImage

 private:
  int32_t nType_ = 0;
  friend struct RezevazArchivedFields;  // the archived field tables
};

class RezevazAudioMessageObjV1 : public RezevazBaseMessageObj {
 public:
  RezevazAudioMessageObjV1() : RezevazBaseMessageObj(2) {}
  static std::shared_ptr<RezevazAudioMessageObjV1> initWithAudioUrl(std::optional<std::string> url);
  std::string className() const override { return "RezevazAudioMessageObjV1"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<RezevazAudioMessageObjV1> initWithCoder(base::KeyedUnarchiver& coder);
  bool isVaild() const override;

  std::optional<std::string> sUrl;
  std::optional<std::string> sImagePreviewUrl;
  std::optional<base::Data> dataImagePreview;
  std::optional<std::string> sDescription;
};

class RezevazVideoMessageV1 : public RezevazBaseMessageObj {
 public:
  RezevazVideoMessageV1() : RezevazBaseMessageObj(3) {}
  static std::shared_ptr<RezevazVideoMessageV1> initWithVideoUrl(std::optional<std::string> url,
                                                                 int64_t type);
  static std::shared_ptr<RezevazVideoMessageV1> initWithType(int64_t type);
  std::string className() const override { return "RezevazVideoMessageV1"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<RezevazVideoMessageV1> initWithCoder(base::KeyedUnarchiver& coder);
  bool isVaild() const override;
  int64_t nType() const { return nType_; }

  std::optional<std::string> sUrl;
  std::optional<std::string> sImagePreviewUrl;
  std::optional<base::Data> dataImagePreview;
  std::optional<std::string> sDescription;

 private:
  int64_t nType_ = 0;
  friend struct RezevazArchivedFields;  // the archived field tables
};

// An image part and a video part of which at most one carries content: image data that decodes
// clears the video URL, a non-empty video URL clears the image data.
class RezevazImageAndVideoMessageObjV1 : public RezevazBaseMessageObj {
 public:
  RezevazImageAndVideoMessageObjV1() : RezevazBaseMessageObj(4) {}
  static std::shared_ptr<RezevazImageAndVideoMessageObjV1> initWithMessage(
      std::optional<base::Data> image, std::optional<std::string> videoUrl);
  std::string className() const override { return "RezevazImageAndVideoMessageObjV1"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<RezevazImageAndVideoMessageObjV1> initWithCoder(base::KeyedUnarchiver& coder);
  // The base rule and both parts valid; a missing part is invalid.
  bool isVaild() const override;

  void setDataImage(std::optional<base::Data> data);
  void setVideoUrl(std::optional<std::string> url);
  const std::shared_ptr<RezevazImageMessageObjV1>& objImageMessage() const { return image_; }
  void setObjImageMessage(std::shared_ptr<RezevazImageMessageObjV1> part);
  const std::shared_ptr<RezevazVideoMessageV1>& objVideoMessage() const { return video_; }
  void setObjVideoMessage(std::shared_ptr<RezevazVideoMessageV1> part);

 private:
  std::shared_ptr<RezevazImageMessageObjV1> image_;
  std::shared_ptr<RezevazVideoMessageV1> video_;
  friend struct RezevazArchivedFields;  // the archived field tables
};

using RezevazMessageList = std::vector<std::shared_ptr<RezevazBaseMessageObj>>;

// A request of the QZone client; its numbers are read-only (set by decoding).
class RezevazApiReq : public base::Archivable {
 public:
  std::string className() const override { return "RezevazApiReq"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<RezevazApiReq> initWithCoder(base::KeyedUnarchiver& coder);

  int64_t nMessageType() const { return nMessageType_; }
  int64_t nPlatform() const { return nPlatform_; }  // 0 QQ client, 1 QZone client
  int64_t nSdkVersion() const { return nSdkVersion_; }
  int64_t nSeq() const { return nSeq_; }

  std::optional<RezevazMessageList> arrMessage;
  std::optional<std::string> sAppID;
  std::optional<std::string> sDescription;

 private:
  int64_t nMessageType_ = 0, nPlatform_ = 0, nSdkVersion_ = 0, nSeq_ = 0;
  friend struct RezevazArchivedFields;  // the archived field tables
};

class RezevazApiResp : public base::Archivable {
 public:
  // A response (code 0) to `req`; a null request raises "RezevazApiResp init error".
  static std::shared_ptr<RezevazApiResp> respFromReq(const std::shared_ptr<RezevazApiReq>& req);
  std::string className() const override { return "RezevazApiResp"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<RezevazApiResp> initWithCoder(base::KeyedUnarchiver& coder);

  int64_t nRetCode = 0;  // 0, or -1 refused by the host app
  std::optional<std::string> sRetMsg;
  std::shared_ptr<RezevazApiReq> objReq;
};

namespace RezevazArchive {

// The root key of the transport's archives.
inline constexpr const char* kRootKey = "object";
// The deepest nesting read: a response, its request, the list, an image-or-video object, its part,
// an expansion dictionary and a few levels of values in it.
inline constexpr int kMaxDepth = 12;

// The classes above (the allow-list of incoming archives).
const std::set<std::string>& classes();
// Registers the classes with the platform (once).
void registerClasses();

// The archive of `root` under kRootKey; none when it holds something that cannot be archived.
std::optional<base::Data> encode(const base::Value& root);
// The root read through the allow-list, at most kRezevazDataLimit bytes and kMaxDepth deep.
base::ErrorOr<base::Value> decode(const base::Data& data);

}  // namespace RezevazArchive
