/*
 * Registers two archivable record classes with the keyed unarchiver and maps each class's members
 * to archive keys through static field tables, which one pair of encode and decode helpers walks.
 * Registration runs once per process, both during static initialization and from each constructor,
 * so unarchiving works whichever comes first.
 */
#include "src/wechat/AppRegisterInfo.h"

#include <cstddef>
#include <mutex>

#include "platform/base/archived_fields.h"
#include "platform/base/format.h"

namespace {

// call_once turns the repeated calls from constructors and static initialization into a single
// registration.
void registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    base::KeyedUnarchiver::registerClass("AppSettingItem",
                                         [](base::KeyedUnarchiver& c) -> std::shared_ptr<base::Object> {
                                           return AppSettingItem::initWithCoder(c);
                                         });
    base::KeyedUnarchiver::registerClass("AppRegisterInfo",
                                         [](base::KeyedUnarchiver& c) -> std::shared_ptr<base::Object> {
                                           return AppRegisterInfo::initWithCoder(c);
                                         });
  });
}

// One archived field: its key and member. A uint32 is archived as its value, or as the same 32 bits
// read as a signed number where the format has it so (`asSigned32`); both read back the same. A
// text without a value is left out; reading never fails: a key missing or of the wrong kind reads as
// empty, zero or false.
template <class Record>
using ArchivedField = base::ArchivedField<Record, WXText, bool, uint32_t>;

// Absent texts are left out of the archive rather than written as empty values.
template <class Record, size_t N>
void encodeFields(const Record& record, const ArchivedField<Record> (&fields)[N], base::KeyedArchiver& c) {
  base::encodeFields(record, fields, c, base::ArchivedNone::kOmitted);
}

// The lenient read's result is discarded, so a bad or missing key leaves that member at its
// default and decoding always produces a record.
template <class Record, size_t N>
void decodeFields(Record& record, const ArchivedField<Record> (&fields)[N], base::KeyedUnarchiver& c) {
  (void)base::decodeFields(record, fields, c, base::ArchivedRead::kLenient);
}

// The trailing true marks flag to be archived as a signed 32-bit number with the same bits.
const ArchivedField<AppSettingItem> kSettingItemFields[] = {
    {"appID", &AppSettingItem::appID},
    {"openID", &AppSettingItem::openID},
    {"flag", &AppSettingItem::flag, true},
    {"appAddedByUser", &AppSettingItem::appAddedByUser},
};

using I = AppRegisterInfo;
// Keys follow the archive format, not the member names. rankWeight has no entry and so stays 0
// after decoding.
const ArchivedField<AppRegisterInfo> kRegisterInfoFields[] = {
    {"added", &I::appAddedByUser},
    {"appID", &I::appID},
    {"appIdentifier", &I::appIdentifier},
    {"appName", &I::appName},
    {"appName4ZhTw", &I::appName4ZhTw},
    {"appName4EnUs", &I::appName4EnUs},
    {"description", &I::appDescription},
    {"description4EnUs", &I::appDescription4EnUs},
    {"description4ZhTw", &I::appDescription4ZhTw},
    {"appurl", &I::appInstallUrl},
    {"needUpdateInfo", &I::needUpdateInfo},
    {"needUpdateIcon", &I::needUpdateIcon},
    {"needUpdateWaterMark", &I::needUpdateWatermark},
    {"appInfoVer", &I::appInfoVer},
    {"appiconurl", &I::appIconUrl},
    {"appwatermarkurl", &I::appWatermarkUrl},
    {"lastUpdateInfoTime", &I::lastUpdateInfoTime},
    {"lastUpdateWatermarkTime", &I::lastUpdateWatermarkTime},
    {"lastUpdateIconTime", &I::lastUpdateIconTime},
    {"apptypelist", &I::appTypeList},
    {"appdevinfo", &I::appDevInfo},
    {"appinfoflag", &I::appInfoFlag, true},
    {"appupdateversion", &I::appUpdateVersion, true},
    {"appcanshownew", &I::appCanShowNew},
    {"isnewapp", &I::isNewApp},
    {"appdownloadurl", &I::appDownloadUrl},
    {"appdownloadurlmd5", &I::appDownloadUrlMD5},
    {"nextupdateinfotime", &I::nextUpdateInfoTime, true},
};

}  // namespace

AppSettingItem::AppSettingItem() {
  registerClasses();
}

// make_shared runs the constructor, which ensures registration, before the fields are decoded into
// the new item.
std::shared_ptr<AppSettingItem> AppSettingItem::initWithCoder(base::KeyedUnarchiver& c) {
  auto item = std::make_shared<AppSettingItem>();
  decodeFields(*item, kSettingItemFields, c);
  return item;
}

void AppSettingItem::encodeWithCoder(base::KeyedArchiver& c) const {
  encodeFields(*this, kSettingItemFields, c);
}

AppRegisterInfo::AppRegisterInfo() {
  registerClasses();
}

// Same path as AppSettingItem: a default record, then a lenient decode of every key in the table.
std::shared_ptr<AppRegisterInfo> AppRegisterInfo::initWithCoder(base::KeyedUnarchiver& c) {
  auto info = std::make_shared<AppRegisterInfo>();
  decodeFields(*info, kRegisterInfoFields, c);
  return info;
}

void AppRegisterInfo::encodeWithCoder(base::KeyedArchiver& c) const {
  encodeFields(*this, kRegisterInfoFields, c);
}

// An absent name or id is passed as an empty value instead of a string.
std::string AppRegisterInfo::description() const {
  return base::format("{ name:%@ appid:%@}", appName ? base::Value(*appName) : base::Value(),
                      appID ? base::Value(*appID) : base::Value());
}

namespace {
// Archives may be read before any record was made in this process.
[[maybe_unused]] const bool gRegistered = (registerClasses(), true);
}  // namespace
