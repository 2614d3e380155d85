#include "tools/phone/kit_entries.h"

#include <functional>
#include <utility>

#include "platform/base/format.h"
#include "platform/base/settings.h"
#include "src/Config/SettingKeys.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/RavuzozOvirIvu_IOS/RezevazOAuth.h"
#include "src/WeiboSDK/WeiboSDK.h"
#include "src/app/base/AppSettings.h"
#include "src/screens/ShareContent.h"
#include "tools/phone/qq_host.h"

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

// ---- The phone as the QQ login kit's host app (qq_host.h)

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

bool qqLogin(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", false;
  const bool started = oauth->authorize(splitList(args[0]));
  *answer = base::format("%@, authorize state %d", started ? "YES" : "NO",
                         static_cast<int>(RezevazOAuth::authorizeState()));
  return true;
}

bool qqSession(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", false;
  std::string events;
  for (const auto& e : QQHost::shared().events()) events += (events.empty() ? "" : ", ") + e;
  *answer = base::format("callbacks: %@; open id %@; session %@", events.empty() ? "none" : events,
                         oauth->openId().value_or("none"), oauth->isSessionValid() ? "valid" : "not valid");
  return true;
}

bool qqLogout(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", false;
  oauth->logout(nullptr);
  *answer = "logged out";
  return true;
}

}  // namespace

const std::vector<KitEntry>& kitEntries() {
  static const std::vector<KitEntry> table = {
      {kWeiboShareEntry, {}, weiboShare},
      {kQQRegisterEntry, {}, qqRegister},
      {kQZoneShareEntry, {}, qzoneShare},
      // The phone as the QQ login kit's host app.
      {kQQLoginEntry, {"permissions"}, qqLogin},
      {kQQSessionEntry, {}, qqSession},
      {kQQLogoutEntry, {}, qqLogout},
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
