#pragma once
// Keyed-archive records of apps known to the WeChat side: AppSettingItem (an app's open id and flags)
// and AppRegisterInfo (an app's registration data: names and descriptions by locale, icon, watermark
// and download addresses, update flags and times).
//
// The archive keys are the format and differ from the field names in places ("added",
// "description", "appurl", "needUpdateWaterMark", the lower-case keys); rankWeight is not archived.
// Both classes are registered for unarchiving on first use of either. Reading an archive from
// outside never fails loudly: a key that is missing or of the wrong kind reads as empty, zero or false.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/keyed_archive.h"
#include "src/wechat/WXApiObject.h"

class AppSettingItem : public base::Archivable {
 public:
  AppSettingItem();
  static std::shared_ptr<AppSettingItem> initWithCoder(base::KeyedUnarchiver& coder);
  std::string className() const override { return "AppSettingItem"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;

  WXText appID;
  WXText openID;
  uint32_t flag = 0;
  bool appAddedByUser = false;
};

class AppRegisterInfo : public base::Archivable {
 public:
  AppRegisterInfo();
  static std::shared_ptr<AppRegisterInfo> initWithCoder(base::KeyedUnarchiver& coder);
  std::string className() const override { return "AppRegisterInfo"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  // "{ name:<appName> appid:<appID>}"
  std::string description() const override;

  bool appAddedByUser = false;
  WXText appID;
  WXText appIdentifier;
  WXText appName;
  WXText appName4ZhTw;
  WXText appName4EnUs;
  WXText appDescription;
  WXText appDescription4EnUs;
  WXText appDescription4ZhTw;
  WXText appInstallUrl;
  bool needUpdateInfo = false;
  bool needUpdateIcon = false;
  bool needUpdateWatermark = false;
  uint32_t appInfoVer = 0;
  WXText appIconUrl;
  WXText appWatermarkUrl;
  uint32_t lastUpdateInfoTime = 0;
  uint32_t lastUpdateWatermarkTime = 0;
  uint32_t lastUpdateIconTime = 0;
  WXText appTypeList;
  WXText appDevInfo;
  uint32_t appInfoFlag = 0;
  uint32_t appUpdateVersion = 0;
  bool appCanShowNew = false;
  bool isNewApp = false;
  WXText appDownloadUrl;
  WXText appDownloadUrlMD5;
  uint32_t nextUpdateInfoTime = 0;
  uint32_t rankWeight = 0;  // not archived
};
