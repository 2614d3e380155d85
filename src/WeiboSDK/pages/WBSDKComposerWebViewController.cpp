/*
 * Runs the share composer page: it builds the kit's share parameters from a
 * WBSendMessageToWeiboRequest, optionally uploads a JPEG of the message image first, then loads
 * the share page. startWebViewRequest picks upload or direct load; the upload callbacks either
 * load the share page with the returned "picinfo" or answer failure. The page's close address is
 * turned into a WBSendMessageToWeiboResponse with an authorisation part. answer claims the single
 * answer, stamps the request id and sends it to the host app after dismissal.
 */
#include "src/WeiboSDK/pages/WBSDKComposerWebViewController.h"

#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "src/WeiboSDK/widgets/WBSDKImageHelpers.h"

// The request starts before it is returned; the delegate is held weakly.
std::shared_ptr<WBComposerHttpRequest> WBComposerHttpRequest::requestWithURL(
    std::string url, std::string httpMethod, Params params, std::weak_ptr<WBHttpRequestDelegate> delegate,
    std::string tag) {
  LW_DCHECK_MAIN_THREAD();
  auto request =
      std::make_shared<WBComposerHttpRequest>(std::move(url), std::move(httpMethod), std::move(params));
  request->startWithDelegate(std::move(delegate), std::move(tag));
  return request;
}

void WBComposerHttpRequest::setHttpHeaderForRequest(
    std::vector<std::pair<std::string, std::string>>& headers) {
  // Both headers are appended with the same agent string, next to any the list already has.
  const std::string agent = WBSDKPages::agentString();
  headers.emplace_back("User-Agent", agent);
  headers.emplace_back("X-User-Agent", agent);
}

namespace {

// Non-string values come back as their description text; nil or missing gives no value.
std::optional<std::string> text(const base::Dictionary& d, const char* key) {
  const base::Value* v = d.objectForKey(key);
  if (!v || v->isNil()) return std::nullopt;
  return v->isString() ? v->str() : v->description();
}

// A number is used as is; text counts only when fully numeric: "90" gives 90, "90s" and "" give 0,
// as does a missing key.
double seconds(const base::Dictionary& d, const char* key) {
  const base::Value* v = d.objectForKey(key);
  if (!v) return 0;
  if (v->isNumber()) return v->doubleValue();
  const std::string s = v->str();
  char* end = nullptr;
  const double n = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' ? n : 0;
}

}  // namespace

std::shared_ptr<WBSendMessageToWeiboRequest> WBSDKComposerWebViewController::shareRequest() const {
  // Null when the page's request is not a share request; each caller here handles that.
  return std::dynamic_pointer_cast<WBSendMessageToWeiboRequest>(weibosdkRequest());
}

void WBSDKComposerWebViewController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  // The base call builds the bar and starts loading; the title set afterwards also updates the
  // label it built.
  WBSDKBasicWebViewController::viewDidLoad();
  setNavigationBarTitle(kTitle);
}

std::shared_ptr<base::Dictionary> WBSDKComposerWebViewController::defaultParaDictsForRequest() const {
  LW_DCHECK_MAIN_THREAD();
  auto params = base::Dictionary::create();
  auto share = shareRequest();
  auto set = [&](const char* key, const std::optional<std::string>& value) {
    if (value) params->setObject(base::Value(*value), base::Value(key));
  };
  // The app comes from the share request, or failing that from its attached auth request; absent
  // values are left out.
  std::shared_ptr<WeiboSDK3rdApp> app = share ? share->app : nullptr;
  if (!app && share && share->authRequest) app = share->authRequest->app;
  set("version", WeiboSDK::getSDKVersion());
  set("source", app ? app->appKey : std::nullopt);
  set("packagename", app ? app->bundleID : std::nullopt);
  set("key_hash", WBSDKKitState::hashKey());
  set("aid", WeiboSDK::getWeiboAid());
  set("access_token", share ? share->access_token : std::nullopt);
  set("title", share && share->message ? share->message->text : std::nullopt);
  return params;
}

void WBSDKComposerWebViewController::loadSharePage(const std::shared_ptr<base::Dictionary>& params) {
  // If the address cannot be serialized nothing loads and no answer is sent.
  if (auto url = WeiboSDK::serializeURLString(
          WBSDKHosts::urlFor(kWeiboShareWebURLSetting, kWBSDKSharePagePath), *params))
    loadKitPage(WBSDKPages::plainRequest(*url));
}

void WBSDKComposerWebViewController::startWebViewRequest() {
  LW_DCHECK_MAIN_THREAD();
  auto share = shareRequest();
  // With an image the page first uploads it; the share page loads from the upload's callback.
  if (share && share->message && share->message->imageObject)
    postImageToServer();
  else
    loadSharePage(defaultParaDictsForRequest());
}

std::optional<base::Data> WBSDKComposerWebViewController::compressImage(const ui::ImagePtr& image) {
  LW_DCHECK_MAIN_THREAD();
  // A failed resize gives no data; otherwise the reduced image is encoded as JPEG at quality 0.9.
  auto reduced = WBSDKResize::wbsdk_resizedImageWithCompressionLevelHighResolution(image);
  if (!reduced) return std::nullopt;
  return ui::jpegRepresentation(*reduced, 0.9);
}

void WBSDKComposerWebViewController::postImageToServer() {
  LW_DCHECK_MAIN_THREAD();
  auto share = shareRequest();
  auto params = defaultParaDictsForRequest();
  ui::ImagePtr image =
      share && share->message && share->message->imageObject ? share->message->imageObject->image() : nullptr;
  auto jpeg = compressImage(image);
  // When compression fails the "img" field is the encoding of empty data and the upload still goes
  // out.
  params->setObject(
      base::Value(WBSDKBase64::wbsdk_base64EncodedString(jpeg ? jpeg->view() : std::string_view())),
      base::Value("img"));
  WBComposerHttpRequest::requestWithURL(
      WBSDKHosts::urlFor(kWeiboShareWebURLSetting, kWBSDKShareUploadPath), "POST", params,
      std::weak_ptr<WBHttpRequestDelegate>(
          std::static_pointer_cast<WBSDKComposerWebViewController>(shared_from_this())),
      kWBSDKShareUploadTag);
}

std::optional<base::Value> WBSDKComposerWebViewController::pictureReference(
    const std::optional<std::string>& reply) {
  LW_DCHECK_MAIN_THREAD();
  // A missing reply is parsed as empty text. Only a dictionary whose "data" is a string counts:
  // {"data":"abc"} gives "abc", {"data":5} gives none.
  const base::Value json =
      WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(reply.value_or(""));
  const base::Value& data = json["data"];
  if (json.isDictionary() && data.isString()) return data;
  return std::nullopt;
}

void WBSDKComposerWebViewController::requestDidFinishLoadingWithResult(
    WBHttpRequest&, const std::optional<std::string>& result) {
  LW_DCHECK_MAIN_THREAD();
  // A picture reference reloads the parameters with "picinfo"; any other reply answers with the
  // share-failed status.
  if (auto picture = pictureReference(result)) {
    auto params = defaultParaDictsForRequest();
    params->setObject(*picture, base::Value("picinfo"));
    loadSharePage(params);
    return;
  }
  auto response = std::make_shared<WBSendMessageToWeiboResponse>();
  response->statusCode = WBResponseStatusWebShareFailed;
  answer(response);
}

void WBSDKComposerWebViewController::requestDidFailWithError(WBHttpRequest&, const base::ErrorPtr& error) {
  LW_DCHECK_MAIN_THREAD();
  auto response = std::make_shared<WBSendMessageToWeiboResponse>();
  response->statusCode = WBResponseStatusWebShareFailed;
  // The error's userInfo is copied into the response so the host sees the failure details.
  if (error) response->userInfo = error->userInfo().mutableCopy();
  answer(response);
}

bool WBSDKComposerWebViewController::wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView& view,
                                                                             const ui::WebRequest& request,
                                                                             ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  // The close address is consumed and never loaded; a frame or another site's page has it refused
  // without answering.
  if (auto info = closeAddressInfo(request.url)) {
    if (!navigationMayAct(view, request, type)) return false;  // a frame, another site
    shardDidFinishWithResponseInfo(*info);
    return false;
  }
  return allowNavigation(view, request, type);
}

std::optional<std::shared_ptr<base::Dictionary>> WBSDKComposerWebViewController::closeAddressInfo(
    const std::string& address) {
  LW_DCHECK_MAIN_THREAD();
  // Only the close address is recognised, compared without case; the data-transfer address gets no
  // handling here.
  if (base::lowercaseString(address).rfind(WBSDKNormalWebViewController::kCloseURL, 0) != 0)
    return std::nullopt;
  auto url = base::URL::parse(address);
  return WeiboSDK::queryDictionaryOfURLQuery(url && url->query() ? *url->query() : "");
}

void WBSDKComposerWebViewController::shardDidFinishWithResponseInfo(
    const std::shared_ptr<base::Dictionary>& info) {
  LW_DCHECK_MAIN_THREAD();
  answer(responseWithInfo(info));
}

std::shared_ptr<WBSendMessageToWeiboResponse> WBSDKComposerWebViewController::responseWithInfo(
    const std::shared_ptr<base::Dictionary>& info) {
  LW_DCHECK_MAIN_THREAD();
  auto response = std::make_shared<WBSendMessageToWeiboResponse>();
  response->userInfo = info;
  // The authorisation part is filled from the same query: uid and tokens as text, expiry now plus
  // "expires_in" seconds.
  auto auth = WBAuthorizeResponse::response();
  if (info) {
    auth->userID = text(*info, "uid");
    auth->accessToken = text(*info, "access_token");
    auth->refreshToken = text(*info, "refresh_token");
  }
  auth->expirationDate = base::now() + (info ? seconds(*info, "expires_in") : 0);
  response->authResponse = auth;
  const base::Value* code = info ? info->objectForKey("code") : nullptr;
  // Success only when "code" reads as zero; a missing info or code gives the share-failed status.
  response->statusCode =
      code && WBSDKPages::codeIsZero(*code) ? WBResponseStatusSuccess : WBResponseStatusWebShareFailed;
  return response;
}

void WBSDKComposerWebViewController::answer(const std::shared_ptr<WBSendMessageToWeiboResponse>& response) {
  // A page answers once; later calls, such as an upload failing after a close, are dropped.
  if (!claimAnswer()) return;
  if (auto request = weibosdkRequest()) response->requestID = request->objectID();
  dismissPage([response] { WBSDKKitState::directlySendResponseToCurrentApp(response); });
}
