#pragma once
// WeiboSDK3rdApp: the host app as the Weibo kit describes it to the Weibo client: display name, app
// key, bundle identifier, icon bytes and the kit's install id. A copy travels with every transfer
// object and one is recorded on the registry pasteboard. Every field may be absent. Main thread only.

#include <memory>
#include <optional>

#include "platform/base/collections.h"
#include "src/WeiboSDK/core/WBSDKUtil.h"

class WeiboSDK3rdApp : public base::Object {
 public:
  WBText name;
  WBText appKey;
  WBText bundleID;
  std::optional<base::Data> iconData;
  WBText aid;

  // The host app now: the main bundle's display name, identifier and icon (the icon files the info
  // dictionary lists, else "icon@2x.png", "Icon@2x.png", "icon.png", "Icon.png"), the registered key
  // and the kept install id. A new object on every call.
  static std::shared_ptr<WeiboSDK3rdApp> currentApp();
  // "name", "appKey", "bundleID", "iconData", "aid", each only when set.
  static std::shared_ptr<base::Dictionary> dictionaryWithApp(const WeiboSDK3rdApp& app);
  // Every field from its key; a missing key, or a value of another kind, gives none.
  static std::shared_ptr<WeiboSDK3rdApp> appWithDictionary(const base::Dictionary& dict);

  static std::string callbackSchemePrefix() { return "wb"; }
  // "wb<key>://".
  static std::string callbackSchemeWithAppKey(const std::string& appKey);
  // The callback scheme of this app's key; none without a key.
  WBText callbackScheme() const;
  // Whether some app answers this app's callback scheme; false without a key.
  bool isAppInstalled() const;

  std::string className() const override { return "WeiboSDK3rdApp"; }
  // Same app key and bundle identifier, both set; another class (not a subclass) is unequal.
  bool isEqual(const base::Object& other) const override;
};
