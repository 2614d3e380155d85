#include "src/wechat/AppRegisterInfo.h"

#include <mutex>

#include "platform/base/format.h"

namespace {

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

void encodeText(base::KeyedArchiver& c, const WXText& text, const char* key) {
  if (text) c.encodeObject(base::Value(*text), key);
}

WXText decodeText(base::KeyedUnarchiver& c, const char* key) {
  base::Value v = c.decodeObjectForKey(key);
  if (!v.isString()) return std::nullopt;
  return v.str();
}

uint32_t decodeU32(base::KeyedUnarchiver& c, const char* key) {
  return static_cast<uint32_t>(c.decodeIntegerForKey(key));
}

}  // namespace

AppSettingItem::AppSettingItem() {
  registerClasses();
}

std::shared_ptr<AppSettingItem> AppSettingItem::initWithCoder(base::KeyedUnarchiver& c) {
  auto item = std::make_shared<AppSettingItem>();
  item->appID = decodeText(c, "appID");
  item->openID = decodeText(c, "openID");
  item->flag = decodeU32(c, "flag");
  item->appAddedByUser = c.decodeBoolForKey("appAddedByUser");
  return item;
}

void AppSettingItem::encodeWithCoder(base::KeyedArchiver& c) const {
  encodeText(c, appID, "appID");
  encodeText(c, openID, "openID");
  c.encodeInteger(static_cast<int32_t>(flag), "flag");
  c.encodeBool(appAddedByUser, "appAddedByUser");
}

AppRegisterInfo::AppRegisterInfo() {
  registerClasses();
}

std::shared_ptr<AppRegisterInfo> AppRegisterInfo::initWithCoder(base::KeyedUnarchiver& c) {
  auto i = std::make_shared<AppRegisterInfo>();
  i->appAddedByUser = c.decodeBoolForKey("added");
  i->appID = decodeText(c, "appID");
  i->appIdentifier = decodeText(c, "appIdentifier");
  i->appName = decodeText(c, "appName");
  i->appName4ZhTw = decodeText(c, "appName4ZhTw");
  i->appName4EnUs = decodeText(c, "appName4EnUs");
  i->appDescription = decodeText(c, "description");
  i->appDescription4EnUs = decodeText(c, "description4EnUs");
  i->appDescription4ZhTw = decodeText(c, "description4ZhTw");
  i->appInstallUrl = decodeText(c, "appurl");
  i->needUpdateInfo = c.decodeBoolForKey("needUpdateInfo");
  i->needUpdateIcon = c.decodeBoolForKey("needUpdateIcon");
  i->needUpdateWatermark = c.decodeBoolForKey("needUpdateWaterMark");
  i->appInfoVer = decodeU32(c, "appInfoVer");
  i->appIconUrl = decodeText(c, "appiconurl");
  i->appWatermarkUrl = decodeText(c, "appwatermarkurl");
  i->lastUpdateInfoTime = decodeU32(c, "lastUpdateInfoTime");
  i->lastUpdateWatermarkTime = decodeU32(c, "lastUpdateWatermarkTime");
  i->lastUpdateIconTime = decodeU32(c, "lastUpdateIconTime");
  i->appTypeList = decodeText(c, "apptypelist");
  i->appDevInfo = decodeText(c, "appdevinfo");
  i->appInfoFlag = decodeU32(c, "appinfoflag");
  i->appUpdateVersion = decodeU32(c, "appupdateversion");
  i->appCanShowNew = c.decodeBoolForKey("appcanshownew");
  i->isNewApp = c.decodeBoolForKey("isnewapp");
  i->appDownloadUrl = decodeText(c, "appdownloadurl");
  i->appDownloadUrlMD5 = decodeText(c, "appdownloadurlmd5");
  i->nextUpdateInfoTime = decodeU32(c, "nextupdateinfotime");
  return i;
}

void AppRegisterInfo::encodeWithCoder(base::KeyedArchiver& c) const {
  c.encodeBool(appAddedByUser, "added");
  encodeText(c, appID, "appID");
  encodeText(c, appIdentifier, "appIdentifier");
  encodeText(c, appName, "appName");
  encodeText(c, appName4ZhTw, "appName4ZhTw");
  encodeText(c, appName4EnUs, "appName4EnUs");
  encodeText(c, appDescription, "description");
  encodeText(c, appDescription4EnUs, "description4EnUs");
  encodeText(c, appDescription4ZhTw, "description4ZhTw");
  encodeText(c, appInstallUrl, "appurl");
  c.encodeBool(needUpdateInfo, "needUpdateInfo");
  c.encodeBool(needUpdateIcon, "needUpdateIcon");
  c.encodeBool(needUpdateWatermark, "needUpdateWaterMark");
  c.encodeInteger(appInfoVer, "appInfoVer");
  encodeText(c, appIconUrl, "appiconurl");
  encodeText(c, appWatermarkUrl, "appwatermarkurl");
  c.encodeInteger(lastUpdateInfoTime, "lastUpdateInfoTime");
  c.encodeInteger(lastUpdateWatermarkTime, "lastUpdateWatermarkTime");
  c.encodeInteger(lastUpdateIconTime, "lastUpdateIconTime");
  encodeText(c, appTypeList, "apptypelist");
  encodeText(c, appDevInfo, "appdevinfo");
  c.encodeInteger(static_cast<int32_t>(appInfoFlag), "appinfoflag");
  c.encodeInteger(static_cast<int32_t>(appUpdateVersion), "appupdateversion");
  c.encodeBool(appCanShowNew, "appcanshownew");
  c.encodeBool(isNewApp, "isnewapp");
  encodeText(c, appDownloadUrl, "appdownloadurl");
  encodeText(c, appDownloadUrlMD5, "appdownloadurlmd5");
  c.encodeInteger(static_cast<int32_t>(nextUpdateInfoTime), "nextupdateinfotime");
}

std::string AppRegisterInfo::description() const {
  return base::format("{ name:%@ appid:%@}", appName ? base::Value(*appName) : base::Value(),
                      appID ? base::Value(*appID) : base::Value());
}

namespace {
// Archives may be read before any record was made in this process.
[[maybe_unused]] const bool gRegistered = (registerClasses(), true);
}  // namespace
