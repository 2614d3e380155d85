/*
 * Drives the social actions (story, app invitation, challenge and gift request) and handles what
 * the kit's web page answers. Each action first checks that the session may call and validates its
 * input, showing an alert on failure. It then builds parameters through RezevazSocialParams from
 * the session's ids and token. Next it either opens the bundled local HTML page with those
 * parameters in the kit's web window or sends a command to the QZone client, as formFor decides
 * from the QZone version. The page finishes by loading a URL whose scheme is "rezevaz" plus the
 * app id, which webViewKitShouldStartLoadWithRequest catches and turns into an APIResponse.
 */
#include "src/RavuzozOvirIvu_IOS/qzone/RezevazSocialPages.h"

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/ui/alert_view.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCOpenSDKErrorUtil.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/URLTools.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSession.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazSessionDelegate.h"
#include "src/RavuzozOvirIvu_IOS/headpic/SetHeadImageViewController.h"
#include "src/RavuzozOvirIvu_IOS/headpic/TCUiKit.h"
#include "src/RavuzozOvirIvu_IOS/openapi/OpenApi.h"

namespace {

constexpr const char* kStoryAlertTitle = "分享失败";
constexpr const char* kStoryAlertMessage = "标题不能为空";
constexpr const char* kStoryAlertButton = "我知道啦";
constexpr const char* kChallengeAlertTitle = "挑战炫耀";
constexpr const char* kChallengeAlertMessage =
    "参数错误: (receiver.length > 0 && ([type isEqualToString:@\"pk\"] || [type isEqualToString:@\"brag\"]))";
constexpr const char* kGiftAlertTitle = "请求/赠送礼物";
constexpr const char* kGiftAlertMessage =
    "参数错误: (([type isEqualToString:@\"request\"] || [type isEqualToString:@\"freegift\"]))";
// Passed to reportDataWithTime, only for stories sent with a friend list.
constexpr const char* kStoryReport = "10784";
constexpr const char* kLocalPageName = "local";
constexpr const char* kLocalPageType = "html";
// Page answer results and the error codes they carry.
constexpr const char* kResultSuccess = "/success";
constexpr const char* kResultCancel = "/cancel";
constexpr const char* kResultFail = "/fail";
constexpr int32_t kCancelErrorCode = 2;
constexpr int32_t kFailErrorCode = 12;

void plainAlert(const char* title, const char* message, const char* button) {
  ui::AlertView::create(title, message, {}, std::string(button))->show();
}

}  // namespace

// ---- Social actions

RezevazSocialSession RezevazSocialPages::socialSession() const {
  // Missing ids and token become empty strings, so the built parameters get empty text rather than
  // none.
  const RezevazSession& s = *session_;
  return RezevazSocialSession{s.appId().value_or(""), s.openId().value_or(""), s.accessToken().value_or(""),
                              s.localEncrytedToken()};
}

std::optional<std::string> RezevazSocialPages::localPageURL() {
  LW_DCHECK_MAIN_THREAD();
  // The page sits inside the kit's resource bundle within the main bundle; failing either lookup
  // gives none.
  auto bundle = base::Bundle::mainBundle()->pathForResource(kRezevazKitBundleName, "bundle");
  if (!bundle) return std::nullopt;
  auto page = base::Bundle(*bundle).pathForResource(kLocalPageName, kLocalPageType);
  if (!page) return std::nullopt;
  // The kit's web screen knows its packed page by the host "localhost".
  const std::string file = base::URL::fileURL(*page).absoluteString();
  return "file://localhost" + file.substr(std::string_view("file://").size());
}

bool RezevazSocialPages::showLocalPage(const std::shared_ptr<base::Dictionary>& params,
                                       const std::string& title) {
  auto page = localPageURL();
  if (!page) return false;
  auto url = URLTools::GetURLWithParam(page, params.get());
  if (!url) return false;
  // An aliasing shared_ptr that shares ownership with shared_from_this but points at this object
  // as its web delegate. It is handed over as a weak_ptr, which owns nothing itself.
  std::weak_ptr<TCWebViewKitDelegate> self = std::shared_ptr<TCWebViewKitDelegate>(shared_from_this(), this);
  return uiKit_->popWebViewWnd(*url, title, self);
}

bool RezevazSocialPages::checkSendStoryParam(const base::Dictionary* params,
                                             const std::vector<base::Value>&) {
  LW_DCHECK_MAIN_THREAD();
  const base::Value title = params ? params->valueForKey("title") : base::Value();
  // A title of only whitespace counts as empty once trimmed. A missing or non-string title fails
  // too; the friend list plays no part in the check.
  if (title.isString() && !URLExtend::trim(title.str()).empty()) return true;
  ui::AlertView::create(kStoryAlertTitle, kStoryAlertMessage, {}, std::string(kStoryAlertButton))->show();
  return false;
}

bool RezevazSocialPages::sendStory(const std::shared_ptr<base::Dictionary>& params,
                                   const std::vector<base::Value>& friendList) {
  LW_DCHECK_MAIN_THREAD();
  if (!session_->mayCall()) return false;
  if (!checkSendStoryParam(params.get(), friendList)) return false;
  // The timed report is made only when friends are chosen, while the API report below runs for
  // every story that passes the checks.
  if (!friendList.empty())
    TCDataReport::reportDataWithTime(false, kStoryReport, session_->appId(), base::now(), std::nullopt);
  auto story = RezevazSocialParams::story(socialSession(), *params, friendList);
  // showLocalPage's result is not checked, so true is returned even when the page or its URL
  // cannot be made.
  showLocalPage(story, RezevazSocialParams::windowTitle(RezevazSocialAction::Story));
  TCDataReport::staReportApi("story");
  return true;
}

bool RezevazSocialPages::sendAppInvitationWithDescription(const RezevazText& desc,
                                                          const RezevazText& imageURL,
                                                          const RezevazText& source) {
  LW_DCHECK_MAIN_THREAD();
  if (!session_->mayCall()) return false;
  const auto action = RezevazSocialAction::Invitation;
  // The Page form opens the local page; any other form sends the action's command to the QZone
  // client instead.
  const auto form = RezevazSocialParams::formFor(action, OpenApi::qzoneVersion());
  auto params = RezevazSocialParams::invitation(socialSession(), form, desc, imageURL, source);
  if (form == RezevazSocialForm::Page)
    showLocalPage(params, RezevazSocialParams::windowTitle(action));
  else
    OpenApi::sendCommandToQZone(RezevazSocialParams::command(action), *params);
  return true;
}

bool RezevazSocialPages::sendChallenge(const RezevazText& receiver, const RezevazText& type,
                                       const RezevazText& imageURL, const RezevazText& message,
                                       const RezevazText& source) {
  LW_DCHECK_MAIN_THREAD();
  if (!session_->mayCall()) return false;
  // As the alert text states, a challenge needs a non-empty receiver and a type of "pk" or "brag".
  if (!RezevazSocialParams::challengeValid(receiver, type)) {
    plainAlert(kChallengeAlertTitle, kChallengeAlertMessage, "OK");
    return false;
  }
  const auto action = RezevazSocialAction::Challenge;
  const auto form = RezevazSocialParams::formFor(action, OpenApi::qzoneVersion());
  auto params =
      RezevazSocialParams::challenge(socialSession(), form, receiver, type, imageURL, message, source);
  if (form == RezevazSocialForm::Page)
    showLocalPage(params, RezevazSocialParams::windowTitle(action, type));
  else
    OpenApi::sendCommandToQZone(RezevazSocialParams::command(action), *params);
  return true;
}

bool RezevazSocialPages::sendGiftRequest(const RezevazText& receiver, const RezevazText& exclude,
                                         const RezevazText& specified, int32_t only, const RezevazText& type,
                                         const RezevazText& title, const RezevazText& message,
                                         const RezevazText& imageURL, const RezevazText& source) {
  LW_DCHECK_MAIN_THREAD();
  if (!session_->mayCall()) return false;
  // As the alert text states, a gift's type must be "request" or "freegift"; the other fields are
  // not checked here.
  if (!RezevazSocialParams::giftValid(type)) {
    plainAlert(kGiftAlertTitle, kGiftAlertMessage, "OK");
    return false;
  }
  const auto action = RezevazSocialAction::Gift;
  const auto form = RezevazSocialParams::formFor(action, OpenApi::qzoneVersion());
  auto params = RezevazSocialParams::gift(socialSession(), form, receiver, exclude, specified, only, type,
                                          title, message, imageURL, source);
  if (form == RezevazSocialForm::Page)
    showLocalPage(params, RezevazSocialParams::windowTitle(action, type));
  else
    OpenApi::sendCommandToQZone(RezevazSocialParams::command(action), *params);
  return true;
}

// ---- Page answers

std::optional<RezevazSocialPages::PageAnswer> RezevazSocialPages::parsePageAnswer(const std::string& url,
                                                                                  const std::string& scheme) {
  LW_DCHECK_MAIN_THREAD();
  const size_t colon = url.find(':');
  if (scheme.empty() || colon == std::string::npos || url.compare(0, colon, scheme) != 0 ||
      colon != scheme.size())
    return std::nullopt;
  PageAnswer answer;
  answer.json = base::Dictionary::create();
  auto parsed = base::URL::parse(url);
  if (!parsed) return answer;  // ours, but unreadable: no message
  answer.message = parsed->host();
  answer.result = parsed->path();
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(parsed->query().value_or("")))) {
    // A field is left out of json when it has no "=", when its raw value holds another "=", or
    // when it fails to decode. For "a=1&a=2" only a=1 is tried.
    if (!field.hasValue || field.rawValue.find('=') != std::string::npos || !field.decoded) continue;
    answer.json->setObject(base::Value(field.value), base::Value(field.name));
  }
  return answer;
}

bool RezevazSocialPages::webViewKitShouldStartLoadWithRequest(TCWebViewKit& kit,
                                                              const ui::WebRequest& request,
                                                              ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  const auto& appId = session_->appId();
  auto answer = parsePageAnswer(request.url, "rezevaz" + appId.value_or(""));
  // Without an app id the expected scheme is just "rezevaz". Even if that matches, the load is let
  // through untouched, as is any URL that is not an answer.
  if (!answer || !appId) return true;
  // The answer is the kit's page's own: a frame, or a page of another host, cannot end it.
  if (!kit.navigationMayAct(request, type)) return false;
  // The page is done whatever it answered.
  if (uiKit_->webViewKit())
    uiKit_->webViewKit()->doClose();
  else
    kit.doClose();
  // An answer without a host closes the page but reports to no one.
  if (answer->message.empty()) return false;
  auto delegate = session_->sessionDelegate();
  if (!delegate) return false;
  std::shared_ptr<APIResponse> response;
  // Success uses code 0 with both return codes 0; cancel uses code 2 with retCode 1; fail uses
  // code 12 with retCode 0. Any other path closes the page with no response.
  if (answer->result == kResultSuccess) {
    response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(0);
    response->retCode = 0;
    response->detailRetCode = 0;
  } else if (answer->result == kResultCancel) {
    response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(kCancelErrorCode);
    response->retCode = 1;
  } else if (answer->result == kResultFail) {
    response = TCOpenSDKErrorUtil::apiResponseFromErrorCode(kFailErrorCode);
    response->retCode = 0;
  } else {
    return false;
  }
  response->jsonResponse = answer->json;
  // A SendStory answer goes to sendStoryResponse first, and responseDidReceived runs only when
  // that returns false.
  if (answer->message == "SendStory" && delegate->sendStoryResponse(response)) return false;
  delegate->responseDidReceived(response, answer->message);
  // Every answer URL returns false, so the web view never loads it.
  return false;
}
