/*
 * Holds the table behind the `kit` action: named entries that take positional string arguments,
 * fill an answer or an error, and drive the app's Weibo, QQ and QZone kits as the task screen or a
 * host app would. callKitEntry finds an entry by name, checks the argument count against the
 * entry's parameter names, and only then calls it. Most results arrive later and are not in the
 * answer: QQHost and WeiboHost collect them as events and reply lines, which the session and
 * host-answers entries read back. The cloud delegate, the log-out delegate and the table itself
 * are each allocated once and never freed.
 */
#include "tools/phone/kit_entries.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/log_mask.h"
#include "platform/base/settings.h"
#include "platform/security/digest.h"
#include "platform/ui/image.h"
#include "src/Config/SettingKeys.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQServices/WeiYunRequests.h"
#include "src/RavuzozOvirIvu_IOS/facade/RezevazOAuth.h"
#include "src/WeiboSDK/WBQuickAuth.h"
#include "src/WeiboSDK/WBSDKBasicButton.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/network/WBOpenAPI.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "src/WeiboSDK/network/WeiboUser.h"
#include "src/app/base/AppSettings.h"
#include "src/screens/ShareContent.h"
#include "tools/phone/qq_host.h"
#include "tools/phone/weibo_host.h"

namespace phone {
namespace {

// Refuses with user-facing texts when the client is missing or cannot share; the answer only says
// whether the request went out.
bool weiboShare(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  if (!WeiboSDK::isWeiboAppInstalled()) return *error = "您没有安装微博客户端！", false;
  if (!WeiboSDK::isCanShareInWeiboAPP()) return *error = "您微博客户端版本过低，不能分享！", false;
  auto request = ShareContent::weiboShareRequest();
  // The screen does not look at the result: an answer, if any, comes through the app's URL entry.
  *answer = WeiboSDK::sendRequest(request) ? "YES" : "NO";
  return true;
}

// A missing settings store, a missing key and an empty id each refuse the call. The answer reports
// only whether the newly made facade is configured.
bool qqRegister(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  auto settings = base::Settings::shared();
  auto appId = settings ? settings->string(kQQAppIdSetting) : std::nullopt;
  if (!appId || appId->empty()) return *error = "no QQ app id in the settings", false;
  // The screen keeps no reference: the facade goes at once, and the requests it started finish
  // without it.
  *answer = RezevazOAuth::initWithAppId(appId, {})->isConfigured() ? "configured" : "unconfigured";
  return true;
}

// Install and API support are checked before the app id, so with no QQ client the error names the
// client rather than the settings.
bool qzoneShare(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  if (!QQApiInterface::isQQInstalled()) return *error = "您没有安装QQ！", false;
  if (!QQApiInterface::isQQSupportApi()) return *error = "您当前的QQ版本过低，不支持分享！", false;
  auto settings = base::Settings::shared();
  auto appId = settings ? settings->string(kQQAppIdSetting) : std::nullopt;
  if (!appId || appId->empty()) return *error = "no QQ app id in the settings", false;
  (void)RezevazOAuth::initWithAppId(appId, {});
  // The news carries the app's download URL and the share logo as its preview address; the answer
  // is the send's numeric code as text, not the client's later answer.
  auto news = QQApiNewsObject::objectWithPreviewURL(AppSettings::shareDownloadURL(), ShareContent::kTitle,
                                                    ShareContent::kDescription, AppSettings::shareLogoURL());
  *answer = std::to_string(QQApiInterface::SendReqToQZone(SendMessageToQQReq::reqWithContent(news)));
  return true;
}

// ---- The phone as the QQ login kit's host app (qq_host.h)

std::vector<std::string> splitList(const std::string& text) {
  // Splits on commas and drops empty parts: "a,,b," gives {"a", "b"} and "" gives nothing. The
  // loop runs while start <= size so a last part with no comma after it is still taken; start
  // passes the size only after the end is consumed.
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

// args[0] is a comma-separated permission list, and callKitEntry has already checked it is the
// only argument. The login finishes later through the client, so the answer pairs whether
// authorize started with the kit's authorize state as a number.
bool qqLogin(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", false;
  const bool started = oauth->authorize(splitList(args[0]));
  *answer = base::format("%@, authorize state %d", started ? "YES" : "NO",
                         static_cast<int>(RezevazKitInfo::authorizeState()));
  return true;
}

// Joins the host's recorded callbacks with ", " ("none" when there are none) and adds the
// session's open id and validity, so one answer shows what the delegates received so far.
bool qqSession(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", false;
  std::string events;
  for (const auto& e : QQHost::shared().events()) events += (events.empty() ? "" : ", ") + e;
  *answer = base::format("callbacks: %@; open id %@; session %@", events.empty() ? "none" : events,
                         oauth->session().openId().value_or("none"),
                         oauth->isSessionValid() ? "valid" : "not valid");
  return true;
}

// More permissions for the session the host holds: the incremental road keeps the token and adds the
// permissions; the re-authorisation logs in again for exactly them. The outcome reaches the session
// delegate (rezevazDidUpdate or rezevazFailedUpdate).
bool qqIncrAuth(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", false;
  const bool started = oauth->incrAuthWithPermissions(splitList(args[0]));
  *answer = base::format("%@, authorize state %d", started ? "YES" : "NO",
                         static_cast<int>(RezevazKitInfo::authorizeState()));
  return true;
}

// Same shape as the incremental road; only the kit call differs.
bool qqReauth(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", false;
  const bool started = oauth->reauthorizeWithPermissions(splitList(args[0]));
  *answer = base::format("%@, authorize state %d", started ? "YES" : "NO",
                         static_cast<int>(RezevazKitInfo::authorizeState()));
  return true;
}

// The facade must be configured as for the other login entries; the answer is fixed text whatever
// the kit does with the call.
bool qqLogout(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", false;
  oauth->logout(nullptr);
  *answer = "logged out";
  return true;
}

// ---- The Open API and the cloud store through the host app's facade

std::shared_ptr<RezevazOAuth> loggedInFacade(std::string* error) {
  // Checks only that the host's facade exists and is configured, not that it holds a session. A
  // missing session shows later as a send returning false, answered "refused: no session".
  auto oauth = QQHost::shared().oauth();
  if (!oauth || !oauth->isConfigured()) return *error = "no QQ app id in the settings", nullptr;
  return oauth;
}

// Picks one Open API call by the name in args[0]; each returns whether the request went out, and
// its reply reaches the host's delegates later. An unknown name is an error, not a false answer.
bool qqOpenApi(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  auto oauth = loggedInFacade(error);
  if (!oauth) return false;
  bool sent;
  if (args[0] == kQQOpenApiUserInfo) {
    sent = oauth->getUserInfo();
  } else if (args[0] == kQQOpenApiAddShare) {
    // The task screen's share, as a QZone share of the Open API.
    sent = oauth->addShareWithParams(base::Dictionary::create({
        {"title", ShareContent::kTitle},
        {"url", AppSettings::shareDownloadURL().value_or("")},
        {"summary", ShareContent::kDescription},
        {"images", AppSettings::shareLogoURL().value_or("")},
    }));
  } else if (args[0] == kQQOpenApiVipInfo) {
    sent = oauth->getVipInfo();
  } else if (args[0] == kQQOpenApiListAlbum) {
    sent = oauth->getListAlbum();
  } else if (args[0] == kQQOpenApiCheckPageFans) {
    // The page id is a fixed value passed as text.
    sent = oauth->checkPageFansWithParams(base::Dictionary::create({{"page_id", "314"}}));
  } else {
    return *error = "no Open API call \"" + args[0] + "\"", false;
  }
  *answer = sent ? "sent" : "refused: no session";
  return true;
}

// The cloud requests' callback: each final answer as one of the host's reply lines.
class CloudReplies : public TCAPIRequestDelegate {
 public:
  // The upload and the download share this one delegate, told apart by the request's class name.
  // The upload's file id is read from jsonResponse, then data, then file_id, and kept only when
  // the detail code is 0, so a failed upload leaves the earlier id in place.
  void cgiRequestDidResponse(TCAPIRequest& request, const std::shared_ptr<APIResponse>& r) override {
    const base::Dictionary* json = r->jsonResponse.get();
    if (request.className() == "WeiYun_upload_photo_GET") {
      const base::Value& first = json ? json->valueForKey("jsonResponse") : base::Value::nil();
      const base::Value& ticket =
          first.isDictionary() ? first.dictionary()->valueForKey("data") : base::Value::nil();
      if (ticket.isDictionary() && r->detailRetCode == 0)
        fileId = ticket.dictionary()->valueForKey("file_id").str();
      QQHost::shared().addOpenApiReply(base::format("cloud upload: retCode %d, code %d, file %@",
                                                    static_cast<int>(r->retCode),
                                                    static_cast<int>(r->detailRetCode), fileId));
      return;
    }
    // Any request other than the upload is reported as the download: its bytes come from the
    // top-level data value, and an absent or non-data value counts as zero bytes.
    const base::Value& data = json ? json->valueForKey("data") : base::Value::nil();
    const std::string bytes = data.isData() ? data.data().str() : std::string();
    QQHost::shared().addOpenApiReply(
        base::format("cloud download: retCode %d, code %d, %d bytes, %@", static_cast<int>(r->retCode),
                     static_cast<int>(r->detailRetCode), static_cast<int>(bytes.size()),
                     !uploaded.empty() && bytes == uploaded ? "the uploaded file" : "not the uploaded file"));
  }
  // Shared by both requests: fileId feeds qqCloudDownload, and each upload overwrites uploaded.
  std::string fileId, uploaded;
};

// One delegate for the process, allocated once and never freed, so it outlives every request that
// holds it and is not destroyed at exit.
std::shared_ptr<CloudReplies> cloudReplies() {
  static const auto& replies = *new const std::shared_ptr<CloudReplies>(std::make_shared<CloudReplies>());
  return replies;
}

// args are the file name and the size in bytes. strtol reads a non-number as 0, which falls
// outside the allowed range of 1 byte to 16 MiB and is refused.
bool qqCloudUpload(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  auto oauth = loggedInFacade(error);
  if (!oauth) return false;
  const long size = std::strtol(args[1].c_str(), nullptr, 10);
  if (size <= 0 || size > 16 * 1024 * 1024) return *error = "a size of 1 byte to 16 MiB", false;
  // A made-up photo: what matters is that the same bytes come back.
  std::string bytes(static_cast<size_t>(size), '\0');
  // A fixed pattern, so a download can be compared byte for byte: byte 0 is 0, byte 1 is 7, byte
  // 251 is (1757 + 1) & 0xFF = 222.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  auto request = std::make_shared<WeiYun_upload_photo_GET>();
  // The SHA-1 and MD5 of the bytes go hex-encoded, and the size goes as decimal text, beside the
  // data itself.
  request->setParam_sha(base::Value(base::hexEncode(security::sha1(bytes))));
  request->setParam_md5(base::Value(base::hexEncode(security::md5(bytes))));
  request->setParam_size(base::Value(std::to_string(bytes.size())));
  request->setParam_name(base::Value(args[0]));
  request->setParamUploadData(base::Data(bytes));
  // Set before the send, so a reply arriving during sendAPIRequest already compares against these
  // bytes.
  cloudReplies()->uploaded = bytes;
  // The request is not kept here: it lives until its final answer.
  *answer = oauth->sendAPIRequest(request, cloudReplies()) ? "sent" : "refused: no session";
  return true;
}

// Needs a file id from a successful upload reply; the reply is judged against the last uploaded
// bytes.
bool qqCloudDownload(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  auto oauth = loggedInFacade(error);
  if (!oauth) return false;
  if (cloudReplies()->fileId.empty()) return *error = "nothing uploaded yet", false;
  auto request = std::make_shared<WeiYun_download_photo_GET>();
  request->setParam_file_id(base::Value(cloudReplies()->fileId));
  *answer = oauth->sendAPIRequest(request, cloudReplies()) ? "sent" : "refused: no session";
  return true;
}

// A made-up portrait photo: a sky darkening upwards over a green hill, a sun on the left.
ui::ImagePtr headPicture() {
  // Sky red and green grow with y (r 40 at the top to 159 at the bottom), so the sky darkens
  // upwards. The sun is a disc of radius 150 at (300, 420). The hill's top is y = 900 + (x - 480)²
  // / 1200: 900 in the middle and 1092 at x = 0. Below it the green cycles through 140 to 179
  // every 40 rows.
  constexpr int kW = 960, kH = 1280;
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint32_t r = 40 + y * 120 / kH, g = 90 + y * 120 / kH, b = 200;
      const int dx = x - 300, dy = y - 420, hill = 900 + (x - 480) * (x - 480) / 1200;
      if (dx * dx + dy * dy < 150 * 150) r = 250, g = 200, b = 60;
      if (y > hill) r = 50, g = 140 + (y - hill) % 40, b = 60;
      // Packs opaque ARGB with 0xFF in the top byte. Every channel stays under 256, so no shift
      // spills into its neighbour.
      pixels[static_cast<size_t>(y) * kW + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return ui::Image::create(kW, kH, 1, std::move(pixels), false);
}

// The kit gets the picture under "pic" and a file name under "filename"; setObject takes the value
// first and its key second.
bool qqHeadPicture(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  auto oauth = loggedInFacade(error);
  if (!oauth) return false;
  auto params = base::Dictionary::create();
  params->setObject(ui::imageValue(headPicture()), base::Value("pic"));
  params->setObject(base::Value("me.png"), base::Value("filename"));
  *answer = oauth->setUserHeadpic(params) ? "YES" : "NO";
  return true;
}

// The host app's social actions through its facade, with fixed texts: the kit's local page in its
// window below QZone version 4 (the story always), else the QZone client's command.
bool qqSocial(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  auto oauth = loggedInFacade(error);
  if (!oauth) return false;
  const std::string& action = args[0];
  // One fixed preview image address for every action.
  const std::string image = "https://qzs.qq.test/logo.png";
  bool sent;
  if (action == "story") {
    sent =
        oauth->sendStory(base::Dictionary::create({{"title", ShareContent::kTitle}, {"summary", "小翎WiFi"}}),
                         {base::Value("friend-1")});
  } else if (action == "invite") {
    sent = oauth->sendAppInvitationWithDescription("一起用小翎WiFi", image, "phone");
  } else if (action == "challenge" || action == "brag") {
    sent = oauth->sendChallenge("friend-1", action == "challenge" ? "pk" : "brag", image, "来比比", "phone");
  } else if (action == "gift" || action == "freegift") {
    sent = oauth->sendGiftRequest("friend-1", "", "", 0, action == "gift" ? "request" : "freegift", "礼物",
                                  "送你", image, "phone");
  } else {
    // An unknown action answers with the accepted ones as its error.
    return *error = "story, invite, challenge, brag, gift or freegift", false;
  }
  *answer = sent ? "YES" : "NO";
  return true;
}

// The host app's shares through the messaging kit: the task screen's download page with its texts and
// the app's icon as preview, to a QQ friend or to a QQ group tribe. The client's answer comes through
// the app's QQ scheme to the app's delegate, like the task screen's.
bool qqShare(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  // The target word is checked before the facade, so a wrong word fails even without a QQ app id.
  if (args[0] != "friend" && args[0] != "tribe") return *error = "friend or tribe", false;
  // The facade registers the app with the kit.
  if (!loggedInFacade(error)) return false;
  auto news = QQApiNewsObject::objectWithURL(AppSettings::shareDownloadURL(), ShareContent::kTitle,
                                             ShareContent::kDescription, ShareContent::packageIcon());
  auto request = SendMessageToQQReq::reqWithContent(news);
  // Friend and tribe take the same request and differ only in the send call. The answer is that
  // call's numeric code as text.
  const int32_t code =
      args[0] == "friend" ? QQApiInterface::sendReq(request) : QQApiInterface::SendReqToQQGroupTribe(request);
  *answer = std::to_string(code);
  return true;
}

// The host app asks whether QQ numbers are online; the kit's answer reaches the host's receiver and is
// listed with the session's callbacks (qq-session).
bool qqOnline(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  // The numbers are checked before the facade; a lone "," splits to nothing and is refused.
  const auto uins = splitList(args[0]);
  if (uins.empty()) return *error = "one or more QQ numbers, comma-separated", false;
  if (!loggedInFacade(error)) return false;
  // The host's message receiver takes the answer later; nothing is read back here, so the answer
  // is only "asked".
  QQApiInterface::getQQUinOnlineStatues(uins, QQHost::shared().messages());
  *answer = "asked";
  return true;
}

// A host app's calls when the Weibo client is missing: the kit's own pages take them.
std::shared_ptr<WBAuthorizeRequest> hostAuthRequest() {
  // A fresh request on each call, with the app's redirect URI and scope "all"; web authorisation,
  // web share, quick authorisation and the composer all build on it.
  auto auth = WBAuthorizeRequest::request();
  auth->redirectURI = AppSettings::weiboRedirectURI();
  auth->scope = "all";
  return auth;
}

bool weiboWebAuth(const std::vector<std::string>& /*args*/, std::string* answer, std::string* /*error*/) {
  *answer = WeiboSDK::sendRequest(hostAuthRequest()) ? "YES" : "NO";
  return true;
}

// args[0] is the access token sent with the message, whose text is only the share title.
bool weiboWebShare(const std::vector<std::string>& args, std::string* answer, std::string* /*error*/) {
  auto message = WBMessageObject::message();
  message->text = std::string(ShareContent::kTitle);
  auto request = WBSendMessageToWeiboRequest::requestWithMessage(message, hostAuthRequest(), args[0]);
  *answer = WeiboSDK::sendRequest(request) ? "YES" : "NO";
  return true;
}

// Needs a view controller to present on. The call with no value opens the kit's SMS log-in, whose
// outcome reaches the app's delegate once the screen has gone.
bool weiboSmsLogin(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  if (!WeiboSDK::activityViewController()) return *error = "no controller to present on", false;
  WeiboSDK::messageRegister(std::nullopt);
  *answer = "presented";
  return true;
}

// ---- The phone as a host app of the Weibo kit (weibo_host.h): the token its last authorisation
// granted, the kit's pages, buttons, Open API calls and statistics.

bool weiboQuickAuth(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  // An empty base URL means the setting is absent. The grant path is appended directly to the
  // base.
  const std::string host = WBSDKHosts::baseURL(kWeiboAuthorizeWebURLSetting);
  if (host.empty()) return *error = "no Weibo authorisation host in the settings", false;
  // As in the other Weibo host entries, listen runs before anything that waits on or reads the
  // host's state.
  WeiboHost::shared().listen();
  // The grant address answers at once with the redirect that carries the token; the object keeps
  // itself alive until its answer went to the app.
  std::make_shared<WBQuickAuth>(hostAuthRequest())->start(host + "oauth2/authorize/grant");
  *answer = "started";
  return true;
}

// Comma-joins lines, with "none" for an empty list, so an empty list never reads as a blank field.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : ", ") + line;
  return out.empty() ? "none" : out;
}

// Reports everything the host has collected: the kit's answers, the reply lines of buttons, API
// calls and log-out, the user id, and whether a token is held.
bool weiboHostAnswers(const std::vector<std::string>& /*args*/, std::string* answer, std::string* /*error*/) {
  auto& host = WeiboHost::shared();
  host.listen();
  *answer =
      base::format("answers: %@; replies: %@; user %@, %@", joined(host.answers()), joined(host.replies()),
                   host.uid().value_or("none"), host.token() ? "token held" : "no token");
  return true;
}

// The host's token, or the refusal.
bool heldToken(std::string* error) {
  // The gate for every entry that uses the token: without one it refuses and tells the user to run
  // the quick authorisation first.
  WeiboHost::shared().listen();
  if (!WeiboHost::shared().token()) return *error = "no Weibo token yet (weibo-quick-auth first)", false;
  return true;
}

// A page's result, one "key=value" pair each in key order, secrets masked.
std::string resultText(const std::shared_ptr<base::Dictionary>& info) {
  // Sorting the pairs makes the text independent of the dictionary's key order: {b: 2, a: 1} gives
  // "a=1&b=2" before masking.
  if (!info) return "no result";
  std::vector<std::string> pairs;
  for (const auto& key : info->allKeys())
    pairs.push_back(key.str() + "=" + info->valueForKey(key.str()).str());
  std::sort(pairs.begin(), pairs.end());
  std::string text;
  for (const auto& pair : pairs) text += (text.empty() ? "" : "&") + pair;
  // Masking runs on the joined text, read as a query string, so secret values are masked as they
  // would be in a URL.
  return base::maskQuerySecrets(text);
}

// kind is captured by value, so the handler outlives this call. Each reply names the kind, the
// button's accessibility label, success or failure, and the sorted result.
WBSDKBasicButton::CompletionHandler buttonReply(std::string kind) {
  return [kind](WBSDKBasicButton& button, bool success, const std::shared_ptr<base::Dictionary>& info) {
    WeiboHost::shared().addReply(base::format("%@ button \"%@\": %@, %@", kind, button.accessibilityLabel(),
                                              success ? "success" : "failure", resultText(info)));
  };
}

// args[0] is a comma-separated list of user ids, sent with the held token.
bool weiboRecommend(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  if (!heldToken(error)) return false;
  auto request = WBSDKAppRecommendRequest::requestWithUIDs(splitList(args[0]), WeiboHost::shared().token());
  *answer = WeiboSDK::sendRequest(request) ? "YES" : "NO";
  return true;
}

// args[0] is the user id to follow, beside the host's own token and uid. The button goes to the
// host with keep, since nothing here holds it past the return; pressing it opens its page at once.
bool weiboFollow(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  if (!heldToken(error)) return false;
  auto& host = WeiboHost::shared();
  auto button = WBSDKRelationshipButton::create({0, 0, 80, 30}, host.token(), host.uid(), args[0],
                                                buttonReply("follow"));
  host.keep("follow", button);
  button->didPressButton();
  *answer = "opened";
  return true;
}

// args[0] is the keyword for the page. As with follow, the host keeps the button while its page is
// open.
bool weiboHotComments(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  if (!heldToken(error)) return false;
  auto button =
      std::make_shared<WBSDKCommentButton>(ui::Rect{0, 0, 100, 30}, WeiboHost::shared().token(), args[0],
                                           std::nullopt, std::nullopt, buttonReply("comments"));
  WeiboHost::shared().keep("comments", button);
  button->didPressButton();
  *answer = "opened";
  return true;
}

// Gives "no result" when no error came either.
std::string replyError(const base::ErrorPtr& e) {
  return e ? base::maskQuerySecrets(e->localizedDescription()) : "no result";
}

// The uid is captured into the handler so the reply line names it. The result is read as a
// WeiboUser, and a user without a screen name reads "(no name)".
bool weiboUser(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  if (!heldToken(error)) return false;
  WBOpenAPI::CallArgs call;
  call.accessToken = WeiboHost::shared().token();
  call.handler = [uid = args[0]](WBHttpRequest&, const base::Value& result, const base::ErrorPtr& e) {
    auto user = result.as<WeiboUser>();
    WeiboHost::shared().addReply(
        user ? base::format("user %@: %@", uid, user->screenName.value_or("(no name)"))
             : base::format("user %@: %@", uid, replyError(e)));
  };
  WBOpenAPI::requestForUserProfile(args[0], std::move(call));
  *answer = "sent";
  return true;
}

// Asks about args[0] against the host's own uid. The reply reads the source side's following and
// followed_by flags, and a result with no source dictionary falls back to the error text.
bool weiboFriendship(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  if (!heldToken(error)) return false;
  WBOpenAPI::CallArgs call;
  call.accessToken = WeiboHost::shared().token();
  call.handler = [uid = args[0]](WBHttpRequest&, const base::Value& result, const base::ErrorPtr& e) {
    const base::Value& source = result.isDictionary() ? result["source"] : base::Value::nil();
    WeiboHost::shared().addReply(source.isDictionary()
                                     ? base::format("friendship with %@: following %@, followed by %@", uid,
                                                    source["following"].boolValue() ? "yes" : "no",
                                                    source["followed_by"].boolValue() ? "yes" : "no")
                                     : base::format("friendship with %@: %@", uid, replyError(e)));
  };
  WBOpenAPI::requestForFriendshipDetailBetweenTargetUser(args[0], WeiboHost::shared().uid(), std::move(call));
  *answer = "sent";
  return true;
}

// The log-out's delegate: the revocation's answer as a reply line.
class LogOutReply : public WBHttpRequestDelegate {
 public:
  // Only a JSON body whose result is the string "true" drops the token. Any other body, or a
  // failure, leaves the token held; each case adds one reply line.
  void requestDidFinishLoadingWithResult(WBHttpRequest&, const std::optional<std::string>& result) override {
    // The server confirmed the revocation: the token is no longer the host's.
    const base::Value answer = JSONCodecDeserializing::objectFromJSONString(result.value_or(""));
    if (answer.isDictionary() && answer["result"].isString() && answer["result"].str() == "true")
      WeiboHost::shared().forgetToken();
    WeiboHost::shared().addReply("log-out: " + base::maskQuerySecrets(result.value_or("(not text)")));
  }
  void requestDidFailWithError(WBHttpRequest&, const base::ErrorPtr& e) override {
    WeiboHost::shared().addReply("log-out: " + replyError(e));
  }
};

bool weiboLogOut(const std::vector<std::string>& /*args*/, std::string* answer, std::string* error) {
  if (!heldToken(error)) return false;
  // One delegate for the process, made on the first log-out and never freed, so it is alive when
  // the answer arrives.
  static const auto& reply = *new const std::shared_ptr<LogOutReply>(std::make_shared<LogOutReply>());
  WeiboSDK::logOutWithToken(WeiboHost::shared().token(), reply, "logout");
  *answer = "sent";
  return true;
}

// A made-up landscape photo: a blue sky over a green field, a red roof in the middle.
base::Data composerPicture() {
  // The sky's blue falls from 230 at the top to 193 at row 300. Below row 300 is the field, whose
  // green drops by one every 4 rows (160 to 116). Rows 201 to 300, in columns 251 to 389, are red,
  // since the diagonal test holds throughout that range.
  constexpr int kW = 640, kH = 480;
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint32_t r = 70, g = 140, b = 230 - y * 60 / kH;
      if (y > 300) r = 60, g = 160 - (y - 300) / 4, b = 50;
      if (y > 200 && y <= 300 && x > 250 && x < 390 && y - 200 > std::abs(x - 320) - 70)
        r = 200, g = 40, b = 30;
      pixels[static_cast<size_t>(y) * kW + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  // A failed PNG encoding gives empty data rather than an error.
  return ui::pngRepresentation(*ui::Image::create(kW, kH, 1, std::move(pixels), false))
      .value_or(base::Data());
}

// args[0] is the post's text; the picture rides in the image object, and the held token goes with
// the request.
bool weiboComposerPicture(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  if (!heldToken(error)) return false;
  auto message = WBMessageObject::message();
  message->text = args[0];
  message->imageObject = WBImageObject::object();
  message->imageObject->imageData = composerPicture();
  auto request = WBSendMessageToWeiboRequest::requestWithMessage(message, hostAuthRequest(),
                                                                 WeiboHost::shared().token());
  *answer = WeiboSDK::sendRequest(request) ? "YES" : "NO";
  return true;
}

// The app keeps the kit's statistics off; a host app that logs its own turns them on first.
void statisticsOn() {
  // Each statistics entry calls this before it records, so recording works whatever the app set
  // earlier.
  WeiboSDK::setStatisticsEnabled(true);
}

bool weiboPageView(const std::vector<std::string>& args, std::string* answer, std::string* error) {
  // The mode is checked before statistics are turned on, so a wrong mode changes nothing.
  if (args[1] != "begin" && args[1] != "end") return *error = "begin or end", false;
  statisticsOn();
  if (args[1] == "begin")
    WeiboSDK::beginLogPageView(args[0]);
  else
    WeiboSDK::endLogPageView(args[0]);
  *answer = "recorded";
  return true;
}

bool weiboEvent(const std::vector<std::string>& args, std::string* answer, std::string* /*error*/) {
  statisticsOn();
  WeiboSDK::event(args[0]);
  *answer = "recorded";
  return true;
}

bool weiboStatsUpload(const std::vector<std::string>& /*args*/, std::string* answer, std::string* /*error*/) {
  statisticsOn();
  WeiboSDK::forceUploadRecords();
  *answer = "uploading";
  return true;
}

}  // namespace

// Allocated once and never destroyed. Each row holds the entry's name, its parameter names (used
// for the count check and the usage text) and its function; kitEntryNames lists the rows in this
// order.
const std::vector<KitEntry>& kitEntries() {
  static const auto& table = *new const std::vector<KitEntry>{
      {kWeiboShareEntry, {}, weiboShare},
      {kQQRegisterEntry, {}, qqRegister},
      {kQZoneShareEntry, {}, qzoneShare},
      // The phone as the QQ login kit's host app.
      {kQQLoginEntry, {"permissions"}, qqLogin},
      {kQQSessionEntry, {}, qqSession},
      {kQQLogoutEntry, {}, qqLogout},
      {kQQIncrAuthEntry, {"permissions"}, qqIncrAuth},
      {kQQReauthEntry, {"permissions"}, qqReauth},
      // The Open API and the cloud store through the host app's facade.
      {kQQOpenApiEntry, {"call"}, qqOpenApi},
      {kQQCloudUploadEntry, {"name", "size"}, qqCloudUpload},
      {kQQCloudDownloadEntry, {}, qqCloudDownload},
      {kQQHeadPictureEntry, {}, qqHeadPicture},
      // The host app's social actions.
      {kQQSocialEntry, {"action"}, qqSocial},
      // The host app's shares through the messaging kit and its online-status query.
      {kQQShareEntry, {"friend|tribe"}, qqShare},
      {kQQOnlineEntry, {"uins"}, qqOnline},
      {kWeiboWebAuthEntry, {}, weiboWebAuth},
      {kWeiboWebShareEntry, {"token"}, weiboWebShare},
      {kWeiboSmsLoginEntry, {}, weiboSmsLogin},
      // The phone as a host app of the Weibo kit.
      {kWeiboQuickAuthEntry, {}, weiboQuickAuth},
      {kWeiboHostAnswersEntry, {}, weiboHostAnswers},
      {kWeiboRecommendEntry, {"uids"}, weiboRecommend},
      {kWeiboFollowEntry, {"uid"}, weiboFollow},
      {kWeiboHotCommentsEntry, {"keyword"}, weiboHotComments},
      {kWeiboUserEntry, {"uid"}, weiboUser},
      {kWeiboFriendshipEntry, {"uid"}, weiboFriendship},
      {kWeiboLogOutEntry, {}, weiboLogOut},
      {kWeiboComposerPictureEntry, {"text"}, weiboComposerPicture},
      {kWeiboPageViewEntry, {"page", "begin|end"}, weiboPageView},
      {kWeiboEventEntry, {"event"}, weiboEvent},
      {kWeiboStatsUploadEntry, {}, weiboStatsUpload},
  };
  return table;
}

std::vector<std::string> kitEntryNames() {
  std::vector<std::string> names;
  for (const auto& entry : kitEntries()) names.push_back(entry.name);
  return names;
}

// Stops at the first row with the name: a wrong argument count or a refused call is final, and
// later rows with the same name are never tried. answer and error may be null and are written only
// on success and on failure respectively.
bool callKitEntry(const std::vector<KitEntry>& table, const std::string& name,
                  const std::vector<std::string>& args, std::string* answer, std::string* error) {
  std::string said, why;
  for (const auto& entry : table) {
    if (entry.name != name) continue;
    // The count is checked before any call, which lets entries index args[0] and args[1] without
    // checks of their own. Example: two parameters "name" and "size" given one argument yield
    // "takes 2 arguments, got 1 (kit <name> <name> <size>)".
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
  // Reached only when no row has the name.
  if (error) *error = "no kit entry \"" + name + "\"";
  return false;
}

bool callKitEntry(const std::string& name, const std::vector<std::string>& args, std::string* answer,
                  std::string* error) {
  return callKitEntry(kitEntries(), name, args, answer, error);
}

}  // namespace phone
