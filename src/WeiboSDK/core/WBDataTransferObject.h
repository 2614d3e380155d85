#pragma once
// WBDataTransferObject: the base of every request and response the Weibo kit exchanges with the
// Weibo client (and of the answers its own pages give the app): identity, the sender's user info and
// app description, the validation hooks, the dictionary form with its "__class" key, the pasteboard
// it travels on and the URLs that announce it.
//
// Pasteboard items of an object, in order: "transferObject" (keyed archive of the dictionary form),
// "userInfo" (keyed archive, when set), "app" (keyed archive of the app's dictionary, when set),
// "sdkVersion" (the kit's version as UTF-8 bytes). The pasteboard is "weibosdk_<type>_<MD5 of the id,
// upper-case>" below system 7 and the general pasteboard from 7 on (WeiboSDK::pasteboardWithName).
//
// What another app leaves is untrusted: every archive is read bounded in size and nesting and only
// with property-list values (no registered classes); a "__class" that names none of the kit's
// transfer classes gives the empty object of the asked kind, which is then handled as unsupported.
// The user info of an object read from a pasteboard is read from the same pasteboard after its id
// matched; a locally made object has only the user info it was given.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/error_or.h"
#include "platform/device/pasteboard.h"
#include "src/WeiboSDK/core/WBSDKUtil.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"

// The kit's version, sent in URLs and pasteboard items.
inline constexpr const char* kWBSDKVersion = "003123000";
// The bounds of what the kit reads from another app's archive.
inline constexpr size_t kWBMaxArchiveBytes = 0xA00000 + 0x100000;
inline constexpr int kWBMaxArchiveDepth = 32;
// The largest archive of user info an object may carry.
inline constexpr size_t kWBMaxUserInfoBytes = 0xA00000;

// The pasteboard types of a transfer object's items.
inline constexpr const char* kWBItemTransferObject = "transferObject";
inline constexpr const char* kWBItemUserInfo = "userInfo";
inline constexpr const char* kWBItemApp = "app";
inline constexpr const char* kWBItemSdkVersion = "sdkVersion";

enum class WBTransferKind { Request, Response };

class WBDataTransferObject : public base::Object {
 public:
  WBDataTransferObject() = default;

  // The identity (requests keep it as requestID, responses as responseID); none in the base class.
  virtual WBText objectID() const { return std::nullopt; }
  virtual void setObjectID(const WBText&) {}
  // "request", "response"; none for the base class.
  virtual WBText transferType() const { return std::nullopt; }

  std::shared_ptr<base::Dictionary> userInfo;
  std::shared_ptr<WeiboSDK3rdApp> app;
  WBText sdkVersion = std::string(kWBSDKVersion);
  bool shouldOpenWeiboAppInstallPageIfNotInstalled = true;

  // ---- Validation: none when acceptable, otherwise the error text
  virtual WBText validate() const { return std::nullopt; }
  WBText validateUserInfo() const;
  virtual bool canBeSent() const { return false; }
  virtual bool canBeReceived() const { return false; }
  virtual WBText validateBeforeSend() const;
  virtual WBText validateAfterReceive() const;

  // ---- Dictionary form
  // Writes "__class" (the class name); subclasses add their keys after their base class.
  virtual void storeToDictionary(base::Dictionary& dict) const;
  virtual void loadFromDictionary(const base::Dictionary&) {}
  std::shared_ptr<base::Dictionary> dictionary() const;
  // A new object of the kit's transfer class named by "__class" loaded from the dictionary; null when
  // the name is missing or names no transfer class.
  static std::shared_ptr<WBDataTransferObject> mappedObjectWithDictionary(const base::Dictionary& dict);
  // The names of the kit's transfer classes.
  static std::vector<std::string> transferClassNames();

  // ---- Pasteboard
  static std::string pasteboardNameWithID(WBTransferKind kind, const std::string& id);
  std::string pasteboardName() const;
  // The items in the order above; an error when a value cannot be archived.
  base::ErrorOr<std::vector<device::Pasteboard::Item>> transferObjectsForPasteboard() const;
  // The object of that kind and id on its pasteboard: its class from "__class" (the empty object of
  // the kind when that names no transfer class), its app and version from their items, its user info
  // from the "userInfo" items. Null when there is no pasteboard, no object item, or the id differs.
  static std::shared_ptr<WBDataTransferObject> objectFromPasteboardWithID(WBTransferKind kind,
                                                                          const std::string& id);
  // The object the general pasteboard holds (its "transferObject" item, mapped as above, nothing else
  // read); null when there is none or it names no transfer class.
  static std::shared_ptr<WBDataTransferObject> objectOnGeneralPasteboard();
  // Removes the object's pasteboard: below system 7 the named one; from 7 on the general pasteboard is
  // emptied only while it still holds that object.
  static void removeFromPasteboardWithID(WBTransferKind kind, const std::string& id);
  virtual void removeFromPasteboard() const;

  // ---- URLs
  // "weibosdk://<type>?id=<id>&sdkversion=003123000".
  std::string openWeiboAppScheme() const;
  // "wb<key>://<type>?id=<id>&sdkversion=003123000".
  std::string open3rdAppSchemeWithAppKey(const std::string& appKey) const;

  std::string className() const override { return "WBDataTransferObject"; }

 protected:
  static WBTransferKind kindOf(const WBDataTransferObject& object);
};

// ---- Archives on pasteboards (shared with the kit's readers)

// The keyed archive of a property-list value.
base::ErrorOr<base::Data> wbArchive(const base::Value& value);
// A dictionary from an archive another app left: bounded, property-list values only.
base::ErrorOr<std::shared_ptr<base::Dictionary>> wbUnarchiveDictionary(const base::Value& item);
// A fresh identity: an upper-case UUID text.
std::string wbNewObjectID();
