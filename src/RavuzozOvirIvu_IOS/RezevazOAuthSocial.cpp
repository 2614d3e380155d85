// The login facade's social actions (story, invitation, challenge, gift) and the answers of the
// kit's local page they show.

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/ui/alert_view.h"
#include "src/RavuzozOvirIvu_IOS/OpenApi.h"
#include "src/RavuzozOvirIvu_IOS/RezevazOAuth.h"
#include "src/RavuzozOvirIvu_IOS/SetHeadImageViewController.h"
#include "src/RavuzozOvirIvu_IOS/TCUiKit.h"
#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"
#include "src/RavuzozOvirIvu_IOS/services/TCOpenSDKErrorUtil.h"
#include "src/RavuzozOvirIvu_IOS/services/URLTools.h"

namespace {

// The three alert texts are shown as they stand; the story title check passes the facade as the
// alert's delegate, while the challenge and gift checks use plainAlert with no delegate.
constexpr const char* kStoryAlertTitle = "分享失败";
constexpr const char* kStoryAlertMessage = "标题不能为空";
constexpr const char* kStoryAlertButton = "我知道啦";
constexpr const char* kChallengeAlertTitle = "挑战炫耀";
constexpr const char* kChallengeAlertMessage =
    "参数错误: (receiver.length > 0 && ([type isEqualToString:@\"pk\"] || [type isEqualToString:@\"brag\"]))";
constexpr const char* kGiftAlertTitle = "请求/赠送礼物";
constexpr const char* kGiftAlertMessage =
    "参数错误: (([type isEqualToString:@\"request\"] || [type isEqualToString:@\"freegift\"]))";
constexpr const char* kStoryReport = "10784";
constexpr const char* kLocalPageName = "local";
constexpr const char* kLocalPageType = "html";
// Page answer results and the error codes they carry.
constexpr const char* kResultSuccess = "/success";
constexpr const char* kResultCancel = "/cancel";
constexpr const char* kResultFail = "/fail";
// Passed to apiResponseFromErrorCode when the page answers /cancel; that response then gets
// retCode 1, while a /fail answer keeps retCode 0 with kFailErrorCode.
constexpr int32_t kCancelErrorCode = 2;
constexpr int32_t kFailErrorCode = 12;

// One-button alert with no delegate, so tapping the button reports to nobody; used by the
// challenge and gift checks.
void plainAlert(const char* title, const char* message, const char* button) {
  ui::AlertView::create(title, message, {}, std::string(button))->show();
}

}  // namespace

// ---- Social actions

RezevazSocialSession RezevazOAuth::socialSession() const {
  // A missing app id, open id or token becomes an empty string rather than a failure, so each send
  // method checks isSessionValid and isOpenIdValid before building a session.
  return RezevazSocialSession{appId_.value_or(""), openId_.value_or(""), accessToken_.value_or(""),
                              localEncrytedToken()};
}

const std::shared_ptr<TCUiKit>& RezevazOAuth::tcUiKit() {
  // Created lazily on first use with the app id of that moment, then reused by every later page.
  if (!tcUiKit_) tcUiKit_ = TCUiKit::initWithAppId(appId_);
  return tcUiKit_;
}

// Finds the kit's resource bundle inside the main bundle, then the local html page inside that
// bundle; if either lookup fails there is no URL and no page is shown.
std::optional<std::string> RezevazOAuth::localPageURL() {
  auto bundle = base::Bundle::mainBundle()->pathForResource(kRezevazKitBundleName, "bundle");
  if (!bundle) return std::nullopt;
  auto page = base::Bundle(*bundle).pathForResource(kLocalPageName, kLocalPageType);
  if (!page) return std::nullopt;
  // The kit's web screen knows its packed page by the host "localhost".
  const std::string file = base::URL::fileURL(*page).absoluteString();
  return "file://localhost" + file.substr(std::string_view("file://").size());
}

// Appends params to the local page URL and opens it in the kit's web window with the facade as
// delegate, so the page's answers come back through webViewKitShouldStartLoadWithRequest; false
// when the page or the URL cannot be built.
bool RezevazOAuth::showLocalPage(const std::shared_ptr<base::Dictionary>& params, const std::string& title) {
  auto page = localPageURL();
  if (!page) return false;
  auto url = URLTools::GetURLWithParam(page, params.get());
  if (!url) return false;
  // Aliasing shared_ptr: it shares the facade's ownership but points at its TCWebViewKitDelegate
  // base, so the kit's weak reference expires together with the facade.
  std::weak_ptr<TCWebViewKitDelegate> self = std::shared_ptr<TCWebViewKitDelegate>(shared_from_this(), this);
  return tcUiKit()->popWebViewWnd(*url, title, self);
}

// A story needs a string title that is still non-empty after trimming; a null dictionary, a
// non-string title or a whitespace-only title shows the alert and refuses. The friend list is not
// examined.
bool RezevazOAuth::checkSendStoryParam(const base::Dictionary* params, const std::vector<base::Value>&) {
  const base::Value title = params ? params->valueForKey("title") : base::Value();
  if (title.isString() && !URLExtend::trim(title.str()).empty()) return true;
  ui::AlertView::create(kStoryAlertTitle, kStoryAlertMessage, weak_from_this(),
                        std::string(kStoryAlertButton))
      ->show();
  return false;
}

bool RezevazOAuth::sendStory(const std::shared_ptr<base::Dictionary>& params,
                             const std::vector<base::Value>& friendList) {
  // Without a valid session and open id the call refuses before any check, alert or report.
  if (!isSessionValid() || !isOpenIdValid()) return false;
  if (!checkSendStoryParam(params.get(), friendList)) return false;
  // Reported only when friends are named; a story without friends is still shown.
  if (!friendList.empty())
    TCDataReport::reportDataWithTime(false, kStoryReport, appId_, base::now(), std::nullopt);
  // Dereferencing params is reached only after checkSendStoryParam accepted it, and that check
  // refuses a null dictionary.
  auto story = RezevazSocialParams::story(socialSession(), *params, friendList);
  showLocalPage(story, RezevazSocialParams::windowTitle(RezevazSocialAction::Story));
  TCDataReport::staReportApi("story");
  return true;
}

bool RezevazOAuth::sendAppInvitationWithDescription(const RezevazText& desc, const RezevazText& imageURL,
                                                    const RezevazText& source) {
  if (!isSessionValid() || !isOpenIdValid()) return false;
  const auto action = RezevazSocialAction::Invitation;
  // The form depends on the version OpenApi reports: Page shows the local page in the kit's web
  // window, and any other form sends the same params as an OpenApi command.
  const auto form = RezevazSocialParams::formFor(action, OpenApi::qzoneVersion());
  auto params = RezevazSocialParams::invitation(socialSession(), form, desc, imageURL, source);
  if (form == RezevazSocialForm::Page)
    showLocalPage(params, RezevazSocialParams::windowTitle(action));
  else
    OpenApi::sendCommandToQZone(RezevazSocialParams::command(action), *params);
  return true;
}

bool RezevazOAuth::sendChallenge(const RezevazText& receiver, const RezevazText& type,
                                 const RezevazText& imageURL, const RezevazText& message,
                                 const RezevazText& source) {
  if (!isSessionValid() || !isOpenIdValid()) return false;
  // The validity rules live in RezevazSocialParams; a refusal shows a plain alert and returns
  // false without building params.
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

bool RezevazOAuth::sendGiftRequest(const RezevazText& receiver, const RezevazText& exclude,
                                   const RezevazText& specified, int32_t only, const RezevazText& type,
                                   const RezevazText& title, const RezevazText& message,
                                   const RezevazText& imageURL, const RezevazText& source) {
  if (!isSessionValid() || !isOpenIdValid()) return false;
  // Only the type is checked here; receiver, exclude, specified and only pass through to the
  // params unchecked.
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

std::optional<RezevazOAuth::PageAnswer> RezevazOAuth::parsePageAnswer(const std::string& url,
                                                                      const std::string& scheme) {
  const size_t colon = url.find(':');
  if (scheme.empty() || colon == std::string::npos || url.compare(0, colon, scheme) != 0 ||
      colon != scheme.size())
    return std::nullopt;
  // From here on an answer is always returned, with json starting as an empty dictionary, even
  // when the URL does not parse.
  PageAnswer answer;
  answer.json = base::Dictionary::create();
  auto parsed = base::URL::parse(url);
  if (!parsed) return answer;  // ours, but unreadable: no message
  answer.message = parsed->host();
  answer.result = parsed->path();
  for (const auto& part : base::componentsSeparatedByString(parsed->query().value_or(""), "&")) {
    auto pieces = base::componentsSeparatedByString(part, "=");
    // A part without exactly one '=' is dropped, as is a value whose percent escapes cannot be
    // undone; keys are used as they are.
    if (pieces.size() != 2) continue;
    auto value = base::percentUnescape(pieces[1]);
    if (!value) continue;
    answer.json->setObject(base::Value(*value), base::Value(pieces[0]));
  }
  return answer;
}

bool RezevazOAuth::webViewKitShouldStartLoadWithRequest(TCWebViewKit& kit, const ui::WebRequest& request,
                                                        ui::WebViewNavigationType) {
  // The scheme is "rezevaz" followed by the app id; a URL that is not an answer, or any URL while
  // no app id is set, is allowed to load (true).
  auto answer = parsePageAnswer(request.url, "rezevaz" + appId_.value_or(""));
  if (!answer || !appId_) return true;
  // The page is done whatever it answered.
  if (tcUiKit_ && tcUiKit_->webViewKit())
    tcUiKit_->webViewKit()->doClose();
  else
    kit.doClose();
  // From here every answer is consumed (false), so the web view never loads it; an answer without
  // a message or without a delegate reaches nobody.
  if (answer->message.empty()) return false;
  auto delegate = sessionDelegate();
  if (!delegate) return false;
  std::shared_ptr<APIResponse> response;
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
    // An unknown result path such as /other is swallowed without a callback.
    return false;
  }
  // The page's query pairs are delivered as the response's jsonResponse.
  response->jsonResponse = answer->json;
  // A SendStory answer goes first to sendStoryResponse; only when that returns false does it fall
  // through to responseDidReceived with the action name.
  if (answer->message == "SendStory" && delegate->sendStoryResponse(response)) return false;
  delegate->responseDidReceived(response, answer->message);
  return false;
}
