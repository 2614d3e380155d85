#include "tools/phone/kit_entries.h"

#include <functional>
#include <utility>

#include "platform/base/settings.h"
#include "src/Config/SettingKeys.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/RavuzozOvirIvu_IOS/RezevazOAuth.h"
#include "src/WeiboSDK/WeiboSDK.h"
#include "src/app/base/AppSettings.h"
#include "src/screens/ShareContent.h"

namespace phone {
namespace {

bool weiboShare(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  if (!WeiboSDK::isWeiboAppInstalled()) return *error = "您没有安装微博客户端！", false;
  if (!WeiboSDK::isCanShareInWeiboAPP()) return *error = "您微博客户端版本过低，不能分享！", false;
  auto request = ShareContent::weiboShareRequest();
  // The screen does not look at the result: an answer, if any, comes through the app's URL entry.
  *answer = WeiboSDK::sendRequest(request) ? "YES" : "NO";
  return true;
}

bool qqRegister(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  auto settings = base::Settings::shared();
  auto appId = settings ? settings->string(kQQAppIdSetting) : std::nullopt;
  if (!appId || appId->empty()) return *error = "no QQ app id in the settings", false;
  // The screen keeps no reference: the facade goes at once, and the requests it started finish
  // without it.
  *answer = RezevazOAuth::initWithAppId(appId, {})->isConfigured() ? "configured" : "unconfigured";
  return true;
}

bool qzoneShare(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  if (!QQApiInterface::isQQInstalled()) return *error = "您没有安装QQ！", false;
  if (!QQApiInterface::isQQSupportApi()) return *error = "您当前的QQ版本过低，不支持分享！", false;
  auto settings = base::Settings::shared();
  auto appId = settings ? settings->string(kQQAppIdSetting) : std::nullopt;
  if (!appId || appId->empty()) return *error = "no QQ app id in the settings", false;
  (void)RezevazOAuth::initWithAppId(appId, {});
  auto news = QQApiNewsObject::objectWithPreviewURL(AppSettings::shareDownloadURL(), ShareContent::kTitle,
                                                    ShareContent::kDescription, AppSettings::shareLogoURL());
  *answer = std::to_string(QQApiInterface::SendReqToQZone(SendMessageToQQReq::reqWithContent(news)));
  return true;
}

bool weiboSmsLogin(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  if (!WeiboSDK::activityViewController()) return *error = "no controller to present on", false;
  WeiboSDK::messageRegister(std::nullopt);
  *answer = "presented";
  return true;
}

}  // namespace

const std::vector<KitEntry>& kitEntries() {
  static const std::vector<KitEntry> table = {
      {kWeiboShareEntry, {}, weiboShare},
      {kQQRegisterEntry, {}, qqRegister},
      {kQZoneShareEntry, {}, qzoneShare},
      {kWeiboSmsLoginEntry, {}, weiboSmsLogin},
  };
  return table;
}

std::vector<std::string> kitEntryNames() {
  std::vector<std::string> names;
  for (const auto& entry : kitEntries()) names.push_back(entry.name);
  return names;
}

bool callKitEntry(const std::vector<KitEntry>& table, const std::string& name,
                  const std::vector<std::string>& args, std::string* answer, std::string* error) {
  std::string said, why;
  for (const auto& entry : table) {
    if (entry.name != name) continue;
    if (args.size() != entry.params.size()) {
      std::string usage = "kit " + name;
      for (const auto& param : entry.params) usage += " <" + param + ">";
      why = "kit entry \"" + name + "\" takes " + std::to_string(entry.params.size()) + " argument" +
            (entry.params.size() == 1 ? "" : "s") + ", got " + std::to_string(args.size()) + " (" + usage +
            ")";
    } else if (entry.call(args, &said, &why)) {
      if (answer) *answer = said;
      return true;
    }
    if (error) *error = why;
    return false;
  }
  if (error) *error = "no kit entry \"" + name + "\"";
  return false;
}

bool callKitEntry(const std::string& name, const std::vector<std::string>& args, std::string* answer,
                  std::string* error) {
  return callKitEntry(kitEntries(), name, args, answer, error);
}

}  // namespace phone
