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
//
// The phone as the QQ login kit's host app (qq_host.h; one facade with a recording session delegate
// kept across actions, the kit's scheme routed to the kit):
//   qq-login      <permissions, comma-separated>: the facade's authorize, through the QQ client when it
//                 can take the login, else the web page. Answer: YES or NO and the authorize state.
//   qq-session    the callbacks heard so far (the session delegate's, with the QZone client's requests
//                 it took and answered, and the online-status answers), the open id, and whether the
//                 session is valid (never the token).
//   qq-logout     the facade's logout.
//   qq-incr-auth  <permissions, comma-separated>: the facade's incremental authorisation (the session's
//                 token kept, the permissions added); needs a session. Answer: YES or NO and the
//                 authorize state; the outcome (rezevazDidUpdate or rezevazFailedUpdate) in qq-session.
//   qq-reauth     <permissions, comma-separated>: the facade's re-authorisation (a new login for exactly
//                 those permissions), answered and ended the same way.
//
// The Open API through that facade (the replies come later; QQHost::openApiReplies holds them):
//   qq-openapi    <call>: "get_simple_userinfo", "add_share" (the task screen's share texts and
//                 addresses), "get_vip_info", "list_album" or "check_page_fans" (page 314). Answer:
//                 "sent", or the refusal without a session.
//   qq-cloud-upload <name> <size>: a made-up file of that many bytes to the cloud store (the ticket,
//                 then the storage server in chunks of 512 KiB). Answer: "sent" or the refusal.
//   qq-cloud-download  the file the last upload stored. Answer: "sent" or the refusal.
//   qq-head-picture  the facade's setUserHeadpic with a made-up 960 x 1280 picture ("me.png"): the kit's
//                 head picture screen in its own window (the nickname asked for when unknown); the
//                 upload's reply comes later. Answer: YES or NO.
//   qq-social     <action>: the facade's social action with fixed texts: "story", "invite", "challenge"
//                 ("pk"), "brag", "gift" ("request") or "freegift": the kit's local page in its window
//                 below QZone version 4 (the story always), else the QZone client's command; the
//                 answers reach the session delegate (qq-session lists them). Answer: YES or NO.
//   qq-share      <friend|tribe>: the facade made (it registers the app with the messaging kit), then a
//                 news share (the download page, the task screen's texts, the app's icon as preview)
//                 to a QQ friend (QQApiInterface::sendReq) or to a QQ group tribe
//                 (SendReqToQQGroupTribe). Answer: the kit's code (0 sent); the client's answer comes
//                 through the app's QQ scheme to the app's delegate.
//   qq-online     <QQ numbers, comma-separated>: the online-status query (getQQUinOnlineStatues) with
//                 the host's receiver; its answer ("isOnlineResponse 10001 YES, ...") is listed by
//                 qq-session, nothing when the query failed. Answer: "asked".
//   weibo-web-auth  a host app's Weibo authorisation without the client: a WBAuthorizeRequest (the app's
//                 redirect URI, scope "all") sent with WeiboSDK::sendRequest, which shows the kit's
//                 authorisation page. Answer: YES or NO.
//   weibo-web-share a host app's Weibo share without the client, with the token it holds: a
//                 WBSendMessageToWeiboRequest with text, a WBAuthorizeRequest and the token (argument),
//                 which shows the kit's share composer. Answer: YES or NO.

#include <functional>
#include <string>
#include <vector>

namespace phone {

inline constexpr const char* kWeiboShareEntry = "weibo-share";
inline constexpr const char* kQQRegisterEntry = "qq-register";
inline constexpr const char* kQZoneShareEntry = "qzone-share";
inline constexpr const char* kQQLoginEntry = "qq-login";
inline constexpr const char* kQQSessionEntry = "qq-session";
inline constexpr const char* kQQLogoutEntry = "qq-logout";
inline constexpr const char* kQQOpenApiEntry = "qq-openapi";
inline constexpr const char* kQQCloudUploadEntry = "qq-cloud-upload";
inline constexpr const char* kQQCloudDownloadEntry = "qq-cloud-download";
inline constexpr const char* kQQHeadPictureEntry = "qq-head-picture";
inline constexpr const char* kQQSocialEntry = "qq-social";
inline constexpr const char* kQQShareEntry = "qq-share";
inline constexpr const char* kQQOnlineEntry = "qq-online";
inline constexpr const char* kQQOpenApiUserInfo = "get_simple_userinfo";
inline constexpr const char* kQQOpenApiAddShare = "add_share";
inline constexpr const char* kQQOpenApiVipInfo = "get_vip_info";
inline constexpr const char* kQQOpenApiListAlbum = "list_album";
inline constexpr const char* kQQOpenApiCheckPageFans = "check_page_fans";
inline constexpr const char* kQQIncrAuthEntry = "qq-incr-auth";
inline constexpr const char* kQQReauthEntry = "qq-reauth";
inline constexpr const char* kWeiboWebAuthEntry = "weibo-web-auth";
inline constexpr const char* kWeiboWebShareEntry = "weibo-web-share";
// The Weibo kit's SMS log-in screen (WeiboSDK::messageRegister, no title), presented on the app's top
// controller. Answer: "presented", or the refusal when the app has no controller to present on.
inline constexpr const char* kWeiboSmsLoginEntry = "weibo-sms-login";

// The phone as a host app of the Weibo kit (weibo_host.h keeps its token, the answers its delegate
// heard and its replies). Every entry but the first two and the statistics needs the token.
//   weibo-quick-auth   a WBQuickAuth (the app's redirect URI, scope "all") to the world's grant
//                      address; its answer reaches the app's delegate and gives the host its token.
//                      Answer: "started".
//   weibo-host-answers the delegate's answers heard so far, the replies, the user id and whether a
//                      token is held (never the token).
//   weibo-recommend <uids, comma-separated>: a WBSDKAppRecommendRequest with the token: the kit's
//                      invitation page ("邀请好友"; an app request without ids). Answer: YES or NO.
//   weibo-follow <uid> a follow button (the token's user, that account) pressed: the follow page; the
//                      page's result is a reply. Answer: "opened".
//   weibo-hot-comments <keyword>: a hot-comments button pressed: the comments page. Answer: "opened".
//   weibo-user <uid>, weibo-friendship <uid>: the Open API's user profile, and the friendship of the
//                      token's user with that account; the result is a reply. Answer: "sent".
//   weibo-logout       the kit's log-out with the token (the page cookies go, the token is revoked);
//                      the server's answer is a reply. Answer: "sent".
//   weibo-composer-picture <text>: a share of the text and a made-up 640 x 480 picture with the
//                      token: the kit's composer page once the picture is uploaded. Answer: YES or NO.
//   weibo-page-view <page> <begin|end>, weibo-event <event>, weibo-stats-upload: the kit's statistics:
//                      a page view begun or ended, an event, the records sent now (a host app
//                      that logs its own turns statistics on: each does). Answer: "recorded" or
//                      "uploading".
inline constexpr const char* kWeiboQuickAuthEntry = "weibo-quick-auth";
inline constexpr const char* kWeiboHostAnswersEntry = "weibo-host-answers";
inline constexpr const char* kWeiboRecommendEntry = "weibo-recommend";
inline constexpr const char* kWeiboFollowEntry = "weibo-follow";
inline constexpr const char* kWeiboHotCommentsEntry = "weibo-hot-comments";
inline constexpr const char* kWeiboUserEntry = "weibo-user";
inline constexpr const char* kWeiboFriendshipEntry = "weibo-friendship";
inline constexpr const char* kWeiboLogOutEntry = "weibo-logout";
inline constexpr const char* kWeiboComposerPictureEntry = "weibo-composer-picture";
inline constexpr const char* kWeiboPageViewEntry = "weibo-page-view";
inline constexpr const char* kWeiboEventEntry = "weibo-event";
inline constexpr const char* kWeiboStatsUploadEntry = "weibo-stats-upload";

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
