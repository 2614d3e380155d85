#pragma once
// AppCommunicate: carries an AppCommunicateData record between the app and the WeChat client on a
// pasteboard, under the app id. Every item has the type "content" and holds a binary property list
// ({app id: record dictionary}), except the file pasteboard, which holds raw bytes.
//
// Systems from 7 on: the general pasteboard's item is replaced by {app id: record}, the file bytes
// inside the record under "fileData". Older systems: the record is merged into the persistent
// pasteboard "wechat_data" and the file bytes go to the persistent pasteboard "wechat_file".
//
// Reading clears what it read ("content" becomes empty data) as soon as it decodes as a property
// list, whatever app id it holds. What another app left there is untrusted: an item that does not
// decode, is too large, or whose entry for the app id is not a dictionary reads as no record.
//
// Both sides put their records under the app id, so the item says who wrote what: beside "content",
// an item holding records that apps left for the client lists their app ids under kWXAppRecordsType
// (an array of strings). A record the app leaves (AppCommunicateData::fromApp) is listed; one the
// client leaves is not, and writing it takes its app id off the list; reading, which replaces the
// item, drops the list. The list is anyone's to write, so it decides nothing for the app: the app
// reads its own side with clientDataForAppID, which leaves the record the kit itself left (known by
// its digest, kept with the app's answer waits across a restart) where it is and takes any other,
// listed or not. The "content" bytes are the same either way.
//
// Main thread only.

#include <memory>
#include <string>

#include "platform/device/pasteboard.h"
#include "src/wechat/AppCommunicateData.h"

inline constexpr const char* kWXPasteboardType = "content";
// The type beside "content" listing the app ids whose records in it apps left for the client.
inline constexpr const char* kWXAppRecordsType = "app_records";

class AppCommunicate {
 public:
  static std::string getDataPasteboardName() { return "wechat_data"; }
  static std::string getFilePasteboardName() { return "wechat_file"; }
  // The named pasteboards, created when absent and made persistent.
  static std::shared_ptr<device::Pasteboard> getDataPasteboard();
  static std::shared_ptr<device::Pasteboard> getFilePasteboard();
  static std::shared_ptr<device::Pasteboard> getDataPasteboardForiOS7Plus();

  // The whole {app id: record} dictionary (nil when there is none); clears the item once it decodes.
  static base::Value propertyListForAllApp();
  static base::Value propertyListForAllAppForiOS7Plus();
  // The entry of one app id (nil when there is none or it is no dictionary).
  static base::Value propertyListForAppID(const WXText& appId);
  static base::Value propertyListForAppIDForiOS7Plus(const WXText& appId);
  // Merges the entry into "wechat_data"; `fromApp`: an app leaves it for the client (listed).
  static bool setPropertyList(const std::shared_ptr<base::Dictionary>& entry, const WXText& appId,
                              bool fromApp = false);
  // Writes {app id: entry} alone to the general pasteboard.
  static bool setPropertyListForiOS7Plus(const std::shared_ptr<base::Dictionary>& entry, const WXText& appId,
                                         bool fromApp = false);
  // "wechat_file" gets the bytes (empty data when there are none).
  static bool setFileData(const base::Data& data, const WXText& appId);
  // The bytes of "wechat_file", whatever the app id; then clears it.
  static base::Data fileDataForAppID(const WXText& appId);

  // Stores / reads a record in the layout of the running system.
  static bool setAppCommunicateData(const std::shared_ptr<AppCommunicateData>& record, const WXText& appId);
  static bool setAppCommunicateDataForiOS7Plus(const std::shared_ptr<AppCommunicateData>& record,
                                               const WXText& appId);
  static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppID(const WXText& appId);
  static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppIDForiOS7Plus(const WXText& appId);
  // The record the client left for the app id, read as appCommunicateDataForAppID reads it; none, and
  // nothing read or cleared, while the record there is one an app left for the client (listed).
  static std::shared_ptr<AppCommunicateData> clientDataForAppID(const WXText& appId);
};
