#include "src/wechat/AppCommunicate.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/hex.h"
#include "platform/base/sequence_checker.h"
#include "platform/security/digest.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/wechat/WeChatApiUtil.h"

namespace {

std::shared_ptr<device::Pasteboard> persistentBoard(const std::string& name) {
  auto board = device::Pasteboard::withName(name, true);
  if (board) board->setPersistent(true);
  return board;
}

// The board's property list, left where it is.
base::Value peek(const std::shared_ptr<device::Pasteboard>& board) {
  if (!board) return {};
  auto data = board->dataForType(kWXPasteboardType);
  if (!data) return {};
  return WeChatApiUtil::propertyListFromData(*data);
}

// The board's property list; the item is cleared (its list of the apps' records too) once it decodes.
base::Value readAndClear(const std::shared_ptr<device::Pasteboard>& board) {
  base::Value plist = peek(board);
  if (!plist.isNil()) board->setData(base::Data(), kWXPasteboardType);
  return plist;
}

// The app ids whose records on the board apps left for the client.
std::vector<std::string> appRecordsOn(const std::shared_ptr<device::Pasteboard>& board) {
  std::vector<std::string> ids;
  if (!board) return ids;
  base::Value list = board->valueForType(kWXAppRecordsType);
  if (const base::Array* a = list.array()) {
    for (size_t i = 0; i < a->count(); ++i)
      if (a->objectAtIndex(i).isString()) ids.push_back(a->objectAtIndex(i).str());
  }
  return ids;
}

base::Value entryFor(const base::Value& all, const WXText& appId) {
  if (!appId || !all.isDictionary()) return {};
  const base::Value& entry = all[*appId];
  return entry.isDictionary() ? entry : base::Value();
}

// The record the kit left for the client, known by the digest of its entry as the board holds it
// (AnswerWaits, so a restart keeps it): the list of the apps' records is anyone's to write and
// decides nothing.
constexpr const char* kOwnRecord = "wechat.ownRecord";
// It stays the kit's own for as long as it lies there for the client (the kit's next record replaces
// it): a year.
constexpr double kOwnRecordLifetime = 365 * 86400.0;

std::string fingerprint(const std::shared_ptr<device::Pasteboard>& board, const WXText& appId) {
  base::Value entry = entryFor(peek(board), appId);
  if (entry.isNil()) return {};
  auto data = WeChatApiUtil::dataFromPropertyList(entry);
  return data ? base::hexEncode(security::sha256(data->view())) : std::string();
}

void rememberOwnRecord(const std::shared_ptr<device::Pasteboard>& board, const WXText& appId) {
  const std::string print = fingerprint(board, appId);
  if (print.empty())
    AnswerWaits::end(kOwnRecord);
  else
    AnswerWaits::begin(kOwnRecord, kOwnRecordLifetime, print);
}

// Replaces the board's item by the list and, beside it, the app ids of the records apps left in it.
bool writeList(const std::shared_ptr<device::Pasteboard>& board, const base::Value& plist,
               const std::vector<std::string>& appRecords) {
  if (!board) return false;
  auto data = WeChatApiUtil::dataFromPropertyList(plist);
  if (!data) return false;
  device::Pasteboard::Item item{{kWXPasteboardType, base::Value(*data)}};
  if (!appRecords.empty()) {
    auto ids = base::Array::create();
    for (const std::string& id : appRecords) ids->addObject(base::Value(id));
    item.emplace(kWXAppRecordsType, base::Value::fromArray(ids));
  }
  board->setItems({std::move(item)});
  return true;
}

}  // namespace

std::shared_ptr<device::Pasteboard> AppCommunicate::getDataPasteboard() {
  LW_DCHECK_MAIN_THREAD();
  return persistentBoard(getDataPasteboardName());
}

std::shared_ptr<device::Pasteboard> AppCommunicate::getFilePasteboard() {
  LW_DCHECK_MAIN_THREAD();
  return persistentBoard(getFilePasteboardName());
}

std::shared_ptr<device::Pasteboard> AppCommunicate::getDataPasteboardForiOS7Plus() {
  LW_DCHECK_MAIN_THREAD();
  return device::Pasteboard::general();
}

base::Value AppCommunicate::propertyListForAllApp() {
  LW_DCHECK_MAIN_THREAD();
  return readAndClear(getDataPasteboard());
}

base::Value AppCommunicate::propertyListForAllAppForiOS7Plus() {
  LW_DCHECK_MAIN_THREAD();
  return readAndClear(getDataPasteboardForiOS7Plus());
}

base::Value AppCommunicate::propertyListForAppID(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  return entryFor(propertyListForAllApp(), appId);
}

base::Value AppCommunicate::propertyListForAppIDForiOS7Plus(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  return entryFor(propertyListForAllAppForiOS7Plus(), appId);
}

bool AppCommunicate::setPropertyList(const std::shared_ptr<base::Dictionary>& entry, const WXText& appId,
                                     bool fromApp) {
  LW_DCHECK_MAIN_THREAD();
  if (!entry || !appId) return false;
  auto board = getDataPasteboard();
  // The records already there keep their writers; this one is listed only when an app leaves it.
  std::vector<std::string> appRecords = appRecordsOn(board);
  base::Value old = propertyListForAllApp();
  auto all = old.isDictionary() ? old.dictionary()->mutableCopy() : base::Dictionary::create();
  all->setObject(base::Value(entry), base::Value(*appId));
  std::erase_if(appRecords, [&](const std::string& id) { return id == *appId || !all->objectForKey(id); });
  if (fromApp) appRecords.push_back(*appId);
  if (!writeList(board, base::Value(all), appRecords)) return false;
  if (fromApp) rememberOwnRecord(board, appId);
  return true;
}

bool AppCommunicate::setPropertyListForiOS7Plus(const std::shared_ptr<base::Dictionary>& entry,
                                                const WXText& appId, bool fromApp) {
  LW_DCHECK_MAIN_THREAD();
  if (!entry || !appId) return false;
  auto all = base::Dictionary::create({{base::Value(*appId), base::Value(entry)}});
  auto board = getDataPasteboardForiOS7Plus();
  if (!writeList(board, base::Value(all),
                 fromApp ? std::vector<std::string>{*appId} : std::vector<std::string>{}))
    return false;
  if (fromApp) rememberOwnRecord(board, appId);
  return true;
}

bool AppCommunicate::setFileData(const base::Data& data, const WXText& /*appId*/) {
  LW_DCHECK_MAIN_THREAD();
  auto board = getFilePasteboard();
  if (!board) return false;
  board->setData(data, kWXPasteboardType);
  return true;
}

base::Data AppCommunicate::fileDataForAppID(const WXText& /*appId*/) {
  LW_DCHECK_MAIN_THREAD();
  auto board = getFilePasteboard();
  if (!board) return {};
  auto data = board->dataForType(kWXPasteboardType);
  if (!data) return {};
  board->setData(base::Data(), kWXPasteboardType);
  return *data;
}

bool AppCommunicate::setAppCommunicateData(const std::shared_ptr<AppCommunicateData>& record,
                                           const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!record || !appId) return false;
  if (WeChatApiUtil::isiOS7plus()) return setAppCommunicateDataForiOS7Plus(record, appId);
  if (!setPropertyList(record->propertList(), appId, record->fromApp())) return false;
  return setFileData(record->fileData(), appId);
}

bool AppCommunicate::setAppCommunicateDataForiOS7Plus(const std::shared_ptr<AppCommunicateData>& record,
                                                      const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!record || !appId) return false;
  return setPropertyListForiOS7Plus(record->propertList(), appId, record->fromApp());
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppID(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!appId) return nullptr;
  if (WeChatApiUtil::isiOS7plus()) return appCommunicateDataForAppIDForiOS7Plus(appId);
  base::Value entry = propertyListForAppID(appId);
  base::Data file = fileDataForAppID(appId);
  auto record = AppCommunicateData::fromPropertList(entry);
  if (record) record->setFileData(file);
  return record;
}

std::shared_ptr<AppCommunicateData> AppCommunicate::clientDataForAppID(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!appId) return nullptr;
  const bool seven = WeChatApiUtil::isiOS7plus();
  // The record the kit left for the client stays for the client, untouched, with its file.
  const std::string print = fingerprint(seven ? getDataPasteboardForiOS7Plus() : getDataPasteboard(), appId);
  if (!print.empty() && AnswerWaits::isWaiting(kOwnRecord, print)) return nullptr;
  return seven ? appCommunicateDataForAppIDForiOS7Plus(appId) : appCommunicateDataForAppID(appId);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppIDForiOS7Plus(
    const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!appId) return nullptr;
  base::Value entry = propertyListForAppIDForiOS7Plus(appId);
  auto record = AppCommunicateData::fromPropertList(entry);
  if (record) {
    const base::Value& file = entry["fileData"];
    if (file.isData()) record->setFileData(file.data());
  }
  return record;
}
