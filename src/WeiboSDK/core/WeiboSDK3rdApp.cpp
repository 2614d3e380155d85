/*
 * Describes the app that hosts the kit as a WeiboSDK3rdApp and converts it to and from a
 * dictionary. currentApp reads the name, bundle id and an icon from the main bundle, the
 * registered key from WBSDKKitState, and the stored install id from user defaults.
 * dictionaryWithApp writes only the fields that are set, and appWithDictionary reads them back
 * under the same keys. The callback scheme and the installed check depend on the app key: without
 * one there is no scheme, and the app counts as not installed.
 */
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"

#include <filesystem>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "src/WeiboSDK/core/WBMessageObject.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

namespace {

// The byte limit passed when reading an icon file: 1 << 20 = 1,048,576 bytes.
constexpr size_t kMaxIconBytes = 1 << 20;

std::optional<base::Data> loadIcon(const base::Bundle& bundle, const std::string& file) {
  std::filesystem::path p(file);
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  auto path = bundle.pathForResource((p.parent_path() / p.stem()).string(), ext);
  if (!path) return std::nullopt;
  auto bytes = base::files::readRegularFile(*path, kMaxIconBytes);
  if (!bytes) return std::nullopt;
  return *bytes;
}

std::vector<std::string> iconFiles(const base::Dictionary& info) {
  const base::Value* list = info.objectForKey("CFBundleIconFiles");
  // Falls back to the nested CFBundleIcons, CFBundlePrimaryIcon, CFBundleIconFiles list when the
  // flat key is absent; non-string entries are skipped below.
  if (!list) list = &info.valueForKey("CFBundleIcons")["CFBundlePrimaryIcon"]["CFBundleIconFiles"];
  std::vector<std::string> files;
  if (const base::Array* a = list->array())
    for (const auto& v : *a)
      if (v.isString()) files.push_back(v.str());
  return files;
}

}  // namespace

std::shared_ptr<WeiboSDK3rdApp> WeiboSDK3rdApp::currentApp() {
  LW_DCHECK_MAIN_THREAD();
  auto app = std::make_shared<WeiboSDK3rdApp>();
  auto bundle = base::Bundle::mainBundle();
  auto info = bundle->infoDictionary();
  app->name = wbStringFor(*info, "CFBundleDisplayName");
  if (std::string id = bundle->bundleIdentifier(); !id.empty()) app->bundleID = id;
  auto files = iconFiles(*info);
  if (!files.empty()) app->iconData = loadIcon(*bundle, files.size() >= 2 ? files[1] : files[0]);
  // The fixed names are tried in order, and only while no icon has loaded yet.
  for (const char* fallback : {"icon@2x.png", "Icon@2x.png", "icon.png", "Icon.png"}) {
    if (app->iconData) break;
    app->iconData = loadIcon(*bundle, fallback);
  }
  app->appKey = WBSDKKitState::registeredAppKey();
  app->aid = base::UserDefaults::standardUserDefaults()->stringForKey("WEIBOSDKAID");
  return app;
}

std::shared_ptr<base::Dictionary> WeiboSDK3rdApp::dictionaryWithApp(const WeiboSDK3rdApp& app) {
  auto dict = base::Dictionary::create();
  auto put = [&](const WBText& s, const char* key) {
    if (s) dict->setObject(base::Value(*s), base::Value(key));
  };
  put(app.name, "name");
  put(app.appKey, "appKey");
  put(app.bundleID, "bundleID");
  if (app.iconData) dict->setObject(base::Value(*app.iconData), base::Value("iconData"));
  put(app.aid, "aid");
  return dict;
}

std::shared_ptr<WeiboSDK3rdApp> WeiboSDK3rdApp::appWithDictionary(const base::Dictionary& dict) {
  auto app = std::make_shared<WeiboSDK3rdApp>();
  app->name = wbStringFor(dict, "name");
  app->appKey = wbStringFor(dict, "appKey");
  app->bundleID = wbStringFor(dict, "bundleID");
  app->iconData = wbDataFor(dict, "iconData");
  app->aid = wbStringFor(dict, "aid");
  return app;
}

std::string WeiboSDK3rdApp::callbackSchemeWithAppKey(const std::string& appKey) {
  return callbackSchemePrefix() + appKey + "://";
}

WBText WeiboSDK3rdApp::callbackScheme() const {
  LW_DCHECK_MAIN_THREAD();
  if (!appKey) return std::nullopt;
  return callbackSchemeWithAppKey(*appKey);
}

bool WeiboSDK3rdApp::isAppInstalled() const {
  LW_DCHECK_MAIN_THREAD();
  if (!appKey) {
    if (WBSDKKitState::isDebugModeEnabled())
      base::log(base::LogLevel::Info, "WeiboSDK3rdApp isAppInstalled appKey 为空，默认返回未安装！");
    return false;
  }
  return ui::Application::sharedApplication().canOpenURL(*callbackScheme());
}

bool WeiboSDK3rdApp::isEqual(const base::Object& other) const {
  if (this == &other) return true;
  const auto* app = dynamic_cast<const WeiboSDK3rdApp*>(&other);
  // Two distinct apps are equal only when both have an app key and a bundle id and both pairs
  // match, so an app lacking either equals only itself.
  return app && appKey && bundleID && app->appKey == appKey && app->bundleID == bundleID;
}
