// The kits' readers of what other apps and their own files hand them: the QQ and WeChat boards, the Weibo
// kit's transfer objects, addresses and statistics, each kit's reader of the URLs other apps open the app
// with, and the analytics store.

#include <memory>

#include "platform/base/collections.h"
#include "platform/base/files.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"
#include "platform/base/sqlite_statement.h"
#include "platform/device/pasteboard.h"
#include "src/Analytics/STAWXODataConfig.h"
#include "src/Analytics/STAWXOStore.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterfaceObject.h"
#include "src/QQApi/QQApiObjectCoder.h"
#include "src/QQApi/QQApiURLCoder.h"
#include "src/QQServices/URLTools.h"
#include "src/WeiboSDK/core/WBDataTransferObject.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/storage/WBSDKSQLDatabase.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecord.h"
#include "src/wechat/AppCommunicate.h"
#include "src/wechat/MMApiRegister.h"
#include "src/wechat/WXApi.h"
#include "src/wechat/WeChatApiUtil.h"
#include "tests/all/crafted_lists.h"
#include "tests/all/outside_readers.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/temp_dir.h"

namespace {

using outside_readers::asciiObject;
using outside_readers::withObjectReplaced;

void writeFile(const std::string& path, const std::string& bytes) {
  if (!base::files::writeAtomically(path, bytes)) std::abort();
}

std::string readFile(const std::string& path) {
  auto bytes = base::files::read(path);
  if (!bytes) std::abort();
  return bytes->str();
}

// The QQ kit's object board: many ad items sharing one title as long as half the archive (the
// archive's objects name the title once per item; the file holds it once). The items are archived
// with a short title and the long one is written in its one place afterwards: archiving the long title
// itself copies it once per item.
std::string qqAdItemsOfOneTitle(size_t size) {
  QQApiArchive::registerClasses();
  const std::string placeholder = "the one title";
  std::vector<base::Value> items(1200);
  for (auto& item : items) {
    auto ad = std::make_shared<QQApiAdItem>();
    ad->title = placeholder;
    item = base::Value(ad);
  }
  const std::string archive =
      QQApiArchive::encode(base::Value::fromArray(base::Array::create(std::move(items), false)))->str();
  // The writer's short ASCII string: its length in the marker's low bits.
  const std::string shortTitle = std::string(1, static_cast<char>(0x50 | placeholder.size())) + placeholder;
  const size_t at = archive.find(shortTitle);
  if (at == std::string::npos || archive.find(shortTitle, at + 1) != std::string::npos) std::abort();
  return withObjectReplaced(archive, at, shortTitle.size(), asciiObject(std::string(size / 2, 't')));
}

// The QQ kit's registration board: one element archive named by every entry of the array.
std::string qqBoardOfOneElement(size_t size) {
  QQApiArchive::registerClasses();
  auto element = std::make_shared<QQPluginMetadata>();
  element->scheme = "QQ00000002";
  element->iconFiles["Icon.png"] = base::Data(std::string(8192, 'p'));
  const base::Value archive(*QQApiArchive::encode(base::Value(element)));
  auto array = std::make_shared<QQDataArray>();
  array->dataArray.assign(size / 8, archive);
  return QQApiArchive::encode(base::Value(array))->str();
}

void readQQBoard(const std::string& bytes) {
  device::Pasteboard::resetAll();
  QQApiDatastore::resetForTesting();
  device::Pasteboard::withName(kQQRegisterAppPluginPasteboard)
      ->setData(base::Data(bytes), kQQRegisterAppPluginPasteboard);
  (void)QQApiDatastore::getPluginMetadataArray();
  device::Pasteboard::resetAll();
}

// The Weibo kit's transfer object on the general pasteboard: a dictionary of many keys naming one
// long text.
std::string weiboTransferOfOneText(size_t size) {
  const base::Value text(std::string(4096, 'w'));
  auto dict = base::Dictionary::create();
  for (size_t i = 0; i < size / 16; ++i) dict->setObject(text, base::Value("k" + std::to_string(i)));
  return base::KeyedArchiver::archivedDataWithRootObject(base::Value(dict))->str();
}

void readWeiboTransfer(const std::string& bytes) {
  device::Pasteboard::resetAll();
  device::Pasteboard::general()->setItems({{{kWBItemTransferObject, base::Value(base::Data(bytes))}}});
  (void)WBDataTransferObject::objectOnGeneralPasteboard();
  device::Pasteboard::resetAll();
}

// The WeChat client's board of the apps' records: a dictionary of many apps naming one record.
std::string wechatRecordsOfOneEntry(size_t size) {
  const base::Value entry(base::Dictionary::create({{"content", base::Data(std::string(4096, 'c'))}}));
  auto all = base::Dictionary::create();
  for (size_t i = 0; i < size / 16; ++i) all->setObject(entry, base::Value("wx" + std::to_string(i)));
  return base::plist::writeBinary(base::Value(all))->str();
}

void readWechatRecords(const std::string& bytes) {
  device::Pasteboard::resetAll();
  AppCommunicate::getDataPasteboard()->setData(base::Data(bytes), kWXPasteboardType);
  (void)AppCommunicate::propertyListForAppID(std::string("wx1"));
  device::Pasteboard::resetAll();
}

// The WeChat client's board of registered apps, read back when an app registers.
void readWechatRegister(const std::string& bytes) {
  device::Pasteboard::resetAll();
  auto board = device::Pasteboard::withName(MMApiRegister::getRegisterPasteboardName(), true);
  board->setData(base::Data(bytes), kWXPasteboardType);
  (void)MMApiRegister::getRegisterDictionary(board);
  device::Pasteboard::resetAll();
}

// The board where the WeChat client tells its SDK version: a dictionary of many keys naming one
// record, beside the version.
std::string sdkInfoOfOneEntry(size_t size) {
  const base::Value entry(base::Dictionary::create({{"content", base::Data(std::string(4096, 'c'))}}));
  auto all = base::Dictionary::create({{"version", base::Value("1.8")}});
  for (size_t i = 0; i < size / 16; ++i) all->setObject(entry, base::Value("k" + std::to_string(i)));
  return base::plist::writeBinary(base::Value(all))->str();
}

void readWechatSDKInfo(const std::string& bytes) {
  device::Pasteboard::resetAll();
  device::Pasteboard::withName("wechat_sdk_infomation", true)->setData(base::Data(bytes), "content");
  (void)WeChatApiUtil::_internal_getSDKVersion();
  device::Pasteboard::resetAll();
}

// Short pairs, each of a name of its own.
std::string distinctPairs(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + "=b&";
  return text;
}

// The Weibo kit's statistics: many small records, each with an empty dictionary of extras.
std::string weiboStatistics(size_t size) {
  testsupport::TempDir dir("lw-readers");
  const std::string path = dir / "statistics.db";
  {
    auto db = WBSDKSQLDatabase::databaseWithPath(path);
    if (!db->open()) std::abort();
    WBSDKStatisticsRecord::objectClass().createTableIfNeeded(*db);
    const std::string insert =
        "insert into " + WBSDKStatisticsRecord::tableName() +
        " (uniqueID, type, time, extendPara) with recursive c(i) as (select 1 union all select i + 1 from c "
        "where i < " +
        std::to_string(size / 24) + ") select i, 0, 1, '{}' from c";
    if (!db->executeUpdate(insert)) std::abort();
    db->close();
  }
  return readFile(path);
}

outside_readers::Reader::Read readWeiboStatistics(const std::string& bytes) {
  auto dir = std::make_shared<testsupport::TempDir>("lw-readers");
  writeFile(*dir / "statistics.db", bytes);
  return [dir] {
    auto db = WBSDKSQLDatabase::databaseWithPath(*dir / "statistics.db");
    if (!db->open()) return;
    std::vector<std::shared_ptr<WBSDKDBObjectAccessDelgate>> records;
    const auto& records_class = WBSDKStatisticsRecord::objectClass();
    if (auto rs = records_class.selectDB(*db, 0, 1e18)) {
      {
        WBSDKSQLDatabase::ConnectionLock lock(*db);
        records_class.objectsFromRS(*rs, records);
      }
      rs->close();
    }
    db->close();
  };
}

// The analytics store: many configurations and many users, each a row of a few bytes.
std::string analyticsStore(size_t size) {
  testsupport::TempDir dir("lw-readers");
  const std::string path = dir / "analytics.db";
  {
    auto db = base::sqlite::Database::open(path);
    if (!db) std::abort();
    const std::string rows = std::to_string(size / 24);
    const std::string numbers =
        " with recursive c(i) as (select 1 union all select i + 1 from c where i < " + rows + ") ";
    if (!db->exec(
            "create table user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid));"
            "create table config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY "
            "KEY(type));"
            "insert into user" +
            numbers + "select i, 0, null, 0 from c;insert into config" + numbers +
            "select i, null, null, 0 from c;"))
      std::abort();
  }
  return readFile(path);
}

outside_readers::Reader::Read readAnalyticsStore(const std::string& bytes) {
  auto sandbox = std::make_shared<testsupport::AppSandbox>();
  // In place before the store opens it: a file replaced under an open connection is not read.
  const std::string documents = base::sandbox::documentsPath();
  (void)base::files::createDirectory(documents);
  writeFile(base::files::stringByAppendingPathComponent(documents, kSTAWXODatabaseName), bytes);
  STAWXOStore::resetForTesting();
  return [sandbox] {
    size_t configs = 0;
    STAWXOStore::getInstance().loadConfig([&](const STAWXODataConfig&) { ++configs; });
    (void)STAWXOStore::getInstance().loadUser();
    if (configs == 0) std::abort();  // the crafted rows are read
    STAWXOStore::resetForTesting();
  };
}

const bool registered = outside_readers::add({
    {"QQArchive_AdItemsOfOneTitle", 64 * 1024, qqAdItemsOfOneTitle,
     [](const std::string& bytes) {
       (void)QQApiArchive::decode(base::Data(bytes), QQApiArchive::objectClasses());
     }},
    {"QQRegistrationBoard_OneElementManyTimes", 64 * 1024, qqBoardOfOneElement, readQQBoard},
    {"WeiboPasteboard_TransferOfOneText", 64 * 1024, weiboTransferOfOneText, readWeiboTransfer},
    {"WeChatBoard_RecordsOfOneEntry", 64 * 1024, wechatRecordsOfOneEntry, readWechatRecords},
    {"WeChatRegisterBoard_RecordsOfOneEntry", 64 * 1024, wechatRecordsOfOneEntry, readWechatRegister},
    {"WeChatSDKInfoBoard_RecordsOfOneEntry", 64 * 1024, sdkInfoOfOneEntry, readWechatSDKInfo},
    // What another app opens the app with: each kit's reader of the URL's query.
    {"WeiboQueryDictionary_DistinctPairs", 256 * 1024, distinctPairs,
     [](const std::string& bytes) { (void)WeiboSDK::queryDictionaryOfURLQuery(bytes); }},
    {"QQReplyQuery_DistinctPairs", 256 * 1024, distinctPairs,
     [](const std::string& bytes) {
       (void)URLExtend::dictionaryByParseUrlFromSeparator("rezevaz1://qzapp?" + bytes, "?");
     }},
    {"QQApiURLDecoder_DistinctPairs", 256 * 1024, distinctPairs,
     [](const std::string& bytes) {
       (void)QQApiURLDecoder::decoderWithUrl("mqqapi://share/to_fri?" + bytes);
     }},
    {"WeChatURLParams_DistinctPairs", 256 * 1024, distinctPairs,
     [](const std::string& bytes) { (void)WXApi::parseURLParams(bytes); }},
    {"WeiboStatistics_SmallRecords", 256 * 1024, weiboStatistics, readWeiboStatistics},
    {"AnalyticsStore_SmallRows", 256 * 1024, analyticsStore, readAnalyticsStore},
});

}  // namespace
