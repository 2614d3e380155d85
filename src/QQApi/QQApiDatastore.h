#pragma once
// The QQ messaging kit's shared state: what the app registered (QQApiDatastore, in memory) and what
// it leaves for the QQ client on the phone's pasteboards, as keyed archives:
//
//   "com.rezevaz.mqq.api.registerAppPlugin"  array   QQPluginMetadata records, one per app
//   "com.rezevaz.mqq.api.apiMessage"         object  one QQApiMessage
//   "com.rezevaz.mqq.api.apiLargeData"       object  the large data of a share (a dictionary); on the
//                                                    general pasteboard under that type when the client
//                                                    reads it there
//   "com.rezevaz.mqq.api.aditems"            array   QQApiAdItem entries
//
// A named pasteboard is persistent (marked so at every access) and holds its archive under the type
// equal to its name. An array pasteboard holds the archive of a QQDataArray; adding appends to the
// stored array and removing takes out only that index, so the records that other apps keep on the
// shared registration pasteboard stay.
//
// An object's item may also say who wrote it, beside the archive under "<name>.sender" (a string):
// the large data the app leaves for the client says "app"; what the client leaves for the app (the
// data of a "request_from_qq/view") says nothing, and the kit takes only that as the client's. The
// archive's bytes are the same either way.
//
// Every archive on these pasteboards may come from another app: it is read through
// QQApiArchive::decode (bounded, the kit's classes only); what does not read is absent.
//
// The datastore's first use hands its app id and open id to the QQ kits' reports
// (TCDataReport::setRegisteredIdsSource).
//
// Main thread only: the singletons are not guarded.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/error_or.h"
#include "platform/base/keyed_archive.h"
#include "platform/device/pasteboard.h"
#include "src/QQApi/QQApiInterfaceObject.h"

inline constexpr const char* kQQRegisterAppPluginPasteboard = "com.rezevaz.mqq.api.registerAppPlugin";
inline constexpr const char* kQQApiMessagePasteboard = "com.rezevaz.mqq.api.apiMessage";
inline constexpr const char* kQQApiLargeDataPasteboard = "com.rezevaz.mqq.api.apiLargeData";
inline constexpr const char* kQQAdItemsPasteboard = "com.rezevaz.mqq.api.aditems";
// The type beside an object's archive that says who wrote it, and what an app's kit says.
inline std::string qqSenderType(const std::string& name) {
  return name + ".sender";
}
inline constexpr const char* kQQSenderApp = "app";

// The roads on which a share the kit sent is answered: the client's "response_from_qq", the web share
// page in a browser app (its result URL), and the kit's own share page, whose result URL carries the
// wait's token (kQQPageAnswerTokenKey) to the app.
enum class QQAnswerRoad { Client, Web, Page };

// An app's registration record, as the QQ client reads it.
class QQPluginMetadata : public base::Archivable {
 public:
  QQPluginMetadata();
  std::string className() const override { return "QQPluginMetadata"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  // The five objects are read only when "ApiVersion" is at least 1; entries of the wrong kind (an
  // icon that is not name to data) read as absent.
  static std::shared_ptr<QQPluginMetadata> initWithCoder(base::KeyedUnarchiver& coder);
  // "ApiVersion: 1\nscheme: ...\n..." with each icon's name and size (never its bytes).
  std::string description() const override;

  int32_t ApiVersion = 1;
  QQText scheme;
  QQText displayName;
  QQText bundleIdentifier;
  QQText version;
  std::map<std::string, base::Data> iconFiles;  // icon file name to its bytes
};

// A list kept as the archives of its objects (the null object where archiving gave nothing).
class QQDataArray : public base::Archivable {
 public:
  QQDataArray();
  static std::shared_ptr<QQDataArray> arrayWithObjectArray(const std::vector<base::Value>& objects);
  std::string className() const override { return "QQDataArray"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  // A missing array, or entries that are neither data nor the null object, read as absent.
  static std::shared_ptr<QQDataArray> initWithCoder(base::KeyedUnarchiver& coder);

  // Each element read back (the kit's element classes only); the null object where that fails.
  // Each distinct element is read once, and all of them together build no more than a read of the
  // archive this array came from (with the elements added since) may.
  std::vector<base::Value> objectArray() const;
  size_t count() const { return dataArray.size(); }
  void addObject(const base::Value& object);  // nil is ignored
  bool replaceObjectAtIndex(long index, const base::Value& object);
  bool removeObjectAtIndex(long index);
  void removeAllObjects() { dataArray.clear(); }

  std::vector<base::Value> dataArray;  // base::Data or the null object

 private:
  void add(const base::Value& archive);
  size_t budgetBytes_ = 0;  // the archive read, and the elements added since
};

class QQPasteboard {
 public:
  explicit QQPasteboard(std::string name);
  virtual ~QQPasteboard() = default;
  const std::string& name() const { return name_; }
  // Removes the name's type from the named pasteboard and from the general one.
  void clear();

 protected:
  // The named pasteboard, made when missing and marked persistent.
  std::shared_ptr<device::Pasteboard> board() const;
  std::optional<base::Data> storedData() const;
  void store(const base::Data& data) const;

 private:
  const std::string name_;
};

class QQObjectPasteboard : public QQPasteboard {
 public:
  using QQPasteboard::QQPasteboard;
  // The archive of the object, and beside it who wrote it when `sender` is given; nil removes both.
  void setObject(const base::Value& object, const std::optional<std::string>& sender = std::nullopt);
  void setObjectByGeneralPastboard(const base::Value& object,
                                   const std::optional<std::string>& sender = std::nullopt);
  // Who wrote the named pasteboard's archive, as said beside it; none when nothing is said.
  std::optional<std::string> sender() const;
  // The content read back; nil when there is none or it does not read.
  base::Value object() const;
  base::Value objectFromGeneralPastboard() const;
};

class QQArrayPasteboard : public QQPasteboard {
 public:
  using QQPasteboard::QQPasteboard;
  // Appends the object's archive to the stored array (a new array when there is none or the stored
  // one does not read); nil does nothing.
  void addObject(const base::Value& object);
  // Removes that element only; 0 done, -1 when there is no such element.
  int32_t removeObjectAtIndex(size_t index);
  // Replaces that element when the array reads and holds it; otherwise nothing.
  void replaceObjectAtIndex(size_t index, const base::Value& object);
  // The stored objects; none when there is no data or it does not read.
  std::optional<std::vector<base::Value>> objectArray() const;

 private:
  base::ErrorOr<std::shared_ptr<QQDataArray>> storedArray() const;
};

class QQPasteboardMgr {
 public:
  static std::shared_ptr<QQPasteboardMgr> instance();
  // Null for an empty name or one first made as the other kind.
  std::shared_ptr<QQObjectPasteboard> getObjectPasteboardByName(const std::string& name);
  std::shared_ptr<QQArrayPasteboard> getArrayPasteboardByName(const std::string& name);

  static void resetForTesting();

 private:
  std::vector<std::shared_ptr<QQPasteboard>> boards_;
};

class QQApiDatastore {
 public:
  static std::shared_ptr<QQApiDatastore> instance();
  static void resetForTesting();

  QQText scheme;
  QQText appId;
  QQText openId;
  QQText appName;
  QQText uin;
  QQText webviewToken;

  // Replaces the stored record of the same bundle identifier, else adds the record; 0 done, -1 for
  // null or no pasteboard.
  static int32_t registerWithMetadata(const std::shared_ptr<QQPluginMetadata>& metadata);
  // The stored registration records, in order; records that do not read are left out.
  static std::vector<std::shared_ptr<QQPluginMetadata>> getPluginMetadataArray();

  // Clears the ad items, then adds each entry in order; none only clears.
  static int32_t setAdItemArray(const std::optional<std::vector<std::shared_ptr<QQApiAdItem>>>& items);
  static std::optional<std::vector<std::shared_ptr<QQApiAdItem>>> getAdItemArray();

  static int32_t setApiMessage(const std::shared_ptr<QQApiMessage>& message);
  static std::shared_ptr<QQApiMessage> getApiMessage();
  static int32_t clearApiMessage();

  // Null clears; else, said to be the app's ("sender" "app"), on the general pasteboard when the client
  // reads it there, on the named one otherwise.
  static int32_t setApiLargeData(const std::shared_ptr<base::Dictionary>& data);
  static std::shared_ptr<base::Dictionary> getApiLargeData();
  // The large data the client left for the app on the named pasteboard: none when there is none, or
  // when an app wrote what lies there (this app's own last share among them).
  static std::shared_ptr<base::Dictionary> getClientLargeData();
  static std::shared_ptr<base::Dictionary> getApiLargeDataByGeneralPastboard();
  static int32_t clearApiLargeData();

  // Whether the client takes large data on the general pasteboard ("mqqopensdkapiV2://").
  static bool isQQSupportApiGeneralPastboard();

  // The shares sent and not yet answered, one per road (AnswerWaits): the send engine notes each one
  // it got out, replacing the one that waited on that road, and gets its token; an answer is taken
  // only while one waits on its road (with the road's token where it carries one), once; a road that
  // reports its end (the page closed without an answer it could hand over) ends its wait.
  // `standsFor`: what the share is for (the app's userInfo of its request), kept with the wait.
  static std::string noteAnswerWaiting(QQAnswerRoad road,
                                       const std::shared_ptr<base::Dictionary>& standsFor = nullptr);
  static bool takeWaitingAnswer(QQAnswerRoad road, std::optional<std::string_view> token = std::nullopt);
  // As takeWaitingAnswer; what the share was for (nil for nothing), none when no answer was taken.
  static std::optional<base::Value> takeAnswerStandingFor(
      QQAnswerRoad road, std::optional<std::string_view> token = std::nullopt);
  static void endWaitingAnswer(QQAnswerRoad road);
};
