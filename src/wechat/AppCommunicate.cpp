#include "src/wechat/AppCommunicate.h"

#include "platform/base/sequence_checker.h"
#include "src/wechat/WeChatApiUtil.h"

namespace {

std::shared_ptr<device::Pasteboard> persistentBoard(const std::string& name) {
  auto board = device::Pasteboard::withName(name, true);
  if (board) board->setPersistent(true);
  return board;
}

// The board's property list; the item is cleared once it decodes.
base::Value readAndClear(const std::shared_ptr<device::Pasteboard>& board) {
  if (!board) return {};
  auto data = board->dataForType(kWXPasteboardType);
  if (!data) return {};
  base::Value plist = WeChatApiUtil::propertyListFromData(*data);
  if (!plist.isNil()) board->setData(base::Data(), kWXPasteboardType);
  return plist;
}

base::Value entryFor(const base::Value& all, const WXText& appId) {
  if (!appId || !all.isDictionary()) return {};
  const base::Value& entry = all[*appId];
  return entry.isDictionary() ? entry : base::Value();
}

bool writeList(const std::shared_ptr<device::Pasteboard>& board, const base::Value& plist) {
  if (!board) return false;
  auto data = WeChatApiUtil::dataFromPropertyList(plist);
  if (!data) return false;
  board->setData(*data, kWXPasteboardType);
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

bool AppCommunicate::setPropertyList(const std::shared_ptr<base::Dictionary>& entry, const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!entry || !appId) return false;
  base::Value old = propertyListForAllApp();
  auto all = old.isDictionary() ? old.dictionary()->mutableCopy() : base::Dictionary::create();
  all->setObject(base::Value(entry), base::Value(*appId));
  return writeList(getDataPasteboard(), base::Value(all));
}

bool AppCommunicate::setPropertyListForiOS7Plus(const std::shared_ptr<base::Dictionary>& entry,
                                                const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!entry || !appId) return false;
  auto all = base::Dictionary::create({{base::Value(*appId), base::Value(entry)}});
  return writeList(getDataPasteboardForiOS7Plus(), base::Value(all));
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
  if (!setPropertyList(record->propertList(), appId)) return false;
  return setFileData(record->fileData(), appId);
}

bool AppCommunicate::setAppCommunicateDataForiOS7Plus(const std::shared_ptr<AppCommunicateData>& record,
                                                      const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!record || !appId) return false;
  return setPropertyListForiOS7Plus(record->propertList(), appId);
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
