#pragma once
// The app's calls into its messaging kits, made the way the app's screens make them, for the phone's
// `kit` action: each entry checks what the screen checks first and then builds and sends what the
// screen sends. The kits' later entries join the table in kit_entries.cpp. Main thread only.
//
//   weibo-share   the task screen's Weibo share: the client must be installed and able to share (else
//                 the screen's toast text is the error); a WBSendMessageToWeiboRequest with a web page
//                 (the package image "icon_57" as thumbnail), a WBAuthorizeRequest (scope "all") and
//                 the four-entry user info, sent with WeiboSDK::sendRequest.
//   qq-register   the task screen's QQ set-up: the login facade made with the app's QQ app id (setting
//                 "qq_app_id") and released at once; making it registers the app with the QQ client
//                 and has the kit fetch its server policy and share limit.

#include <string>
#include <vector>

namespace phone {

inline constexpr const char* kWeiboShareEntry = "weibo-share";
inline constexpr const char* kQQRegisterEntry = "qq-register";

// The entries' names, in the table's order.
std::vector<std::string> kitEntryNames();
// Makes the entry's call; false with the reason when there is no such entry or the screen would not
// have made the call.
bool callKitEntry(const std::string& name, std::string* error);

}  // namespace phone
