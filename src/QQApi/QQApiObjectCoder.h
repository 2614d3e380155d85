#pragma once
// The keyed-archive forms of the QQ messaging kit, and the one road by which archives of other apps
// (the QQ client's, another app's registration) are read.
//
// QQApiObjectCoderImpl wraps a content object for archiving: "objectType" (the class name of the
// first of nine kinds the object is a kind of), "ApiVersion" 1 and that kind's fields. Fields that
// kind does not list (cflag, image arrays, preview URLs, flash URLs, file names, group fields) are
// not archived, so a file object comes back as a QQApiExtendObject. A missing "objectType" reads as
// "QQApiTextObject"; an unknown one leaves obj null. A field of the wrong kind reads as absent.
//
// QQApiArchive::decode reads an archive within QQApiArchive::kMaxBytes and kMaxDepth, naming only the
// classes the caller allows besides property-list values; anything else is an error, never a crash.
// The kit's archive classes are registered with the platform under their own names (written and
// read by the same name, whichever app wrote them) on first use of this header's functions or of the
// kit's archive classes. Main thread only.

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "platform/base/error_or.h"
#include "platform/base/keyed_archive.h"
#include "src/QQApi/QQApiInterfaceObject.h"

class QQApiObjectCoderImpl : public base::Archivable {
 public:
  QQApiObjectCoderImpl();
  explicit QQApiObjectCoderImpl(std::shared_ptr<QQApiObject> object);
  std::string className() const override { return "QQApiObjectCoderImpl"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  static std::shared_ptr<QQApiObjectCoderImpl> initWithCoder(base::KeyedUnarchiver& coder);

  std::shared_ptr<QQApiObject> obj;
};

namespace QQApiArchive {

// The largest archive read from a pasteboard: the largest share (5 MB of data, a 1 MB preview and
// its picture list) fits with room to spare.
inline constexpr size_t kMaxBytes = 32 * 1024 * 1024;
// The kit's own graphs nest a few levels (a registration record's icon dictionary, a common
// content's arrays); deeper is not the kit's.
inline constexpr int kMaxDepth = 16;

// The class sets of the kit's archives.
const std::set<std::string>& messageClasses();  // a pasteboard's message: QQApiMessage
const std::set<std::string>& coderClasses();    // a message's "object": QQApiObjectCoderImpl
const std::set<std::string>& arrayClasses();    // an array pasteboard: QQDataArray
const std::set<std::string>& elementClasses();  // an array's elements: QQPluginMetadata, QQApiAdItem
const std::set<std::string>& objectClasses();   // an object pasteboard: the message, an ad item, a record

// Registers the kit's archive classes with the platform (once).
void registerClasses();

base::ErrorOr<base::Data> encode(const base::Value& root);
// The root read within the limits; nil (no error) for an archive of nil. What it builds counts in
// `budget` when given (the archives one archive holds share its budget), else in its own.
base::ErrorOr<base::Value> decode(const base::Data& data, const std::set<std::string>& allowedClasses,
                                  base::ReadBudget* budget = nullptr);

}  // namespace QQApiArchive
