#pragma once
// The app's calls into its messaging kits, made the way the app's screens make them, for the phone's
// `kit` action: each entry checks what the screen checks first and then builds and sends what the
// screen sends, and answers with the kit's answer as text. An entry takes a fixed list of arguments.
// The kits' later entries join the table in kit_entries.cpp. Main thread only.
//
//   weibo-share   the task screen's Weibo share: the client must be installed and able to share (else
//                 the screen's toast text is the error); a WBSendMessageToWeiboRequest with a web page
//                 (the package image "icon_57" as thumbnail), a WBAuthorizeRequest (scope "all") and
//                 the four-entry user info, sent with WeiboSDK::sendRequest. Answer: its result, YES
//                 or NO.
//   qq-register   the task screen's QQ set-up: the login facade made with the app's QQ app id (setting
//                 "qq_app_id") and released at once; making it registers the app with the QQ client
//                 and has the kit fetch its server policy and share limit. Answer: "configured" or
//                 "unconfigured" (the facade's state).
//   qzone-share   the task screen's QZone share: the client must be installed and take the API (else
//                 the screen's toast text is the error); the login facade made as for qq-register,
//                 then a news share (the download page, the share logo's address from the settings as
//                 its preview) sent with QQApiInterface::SendReqToQZone. Answer: the kit's code (7
//                 while the preview is fetched; the message then goes again by itself).

#include <functional>
#include <string>
#include <vector>

namespace phone {

inline constexpr const char* kWeiboShareEntry = "weibo-share";
inline constexpr const char* kQQRegisterEntry = "qq-register";
inline constexpr const char* kQZoneShareEntry = "qzone-share";
// The Weibo kit's SMS log-in screen (WeiboSDK::messageRegister, no title), presented on the app's top
// controller. Answer: "presented", or the refusal when the app has no controller to present on.
inline constexpr const char* kWeiboSmsLoginEntry = "weibo-sms-login";

struct KitEntry {
  std::string name;
  std::vector<std::string> params;  // the arguments' names, for the usage text
  // Makes the call with exactly params.size() arguments: true with the answer, or false with the
  // reason when the screen would not have made the call.
  std::function<bool(const std::vector<std::string>& args, std::string* answer, std::string* error)> call;
};

// The app's entries, in the table's order.
const std::vector<KitEntry>& kitEntries();
std::vector<std::string> kitEntryNames();
// Makes the call of the entry of `table` named `name` with `args`; false with the reason when there is
// no such entry, the argument count is not the entry's, or the entry refused.
bool callKitEntry(const std::vector<KitEntry>& table, const std::string& name,
                  const std::vector<std::string>& args, std::string* answer, std::string* error);
// The same over kitEntries().
bool callKitEntry(const std::string& name, const std::vector<std::string>& args, std::string* answer,
                  std::string* error);

}  // namespace phone
