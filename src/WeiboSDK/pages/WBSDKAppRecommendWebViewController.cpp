/*
 * Builds the invitation page's parameters and address, loads it, and watches each navigation for
 * the kit's close address. startWebViewRequest takes the parameters from
 * defaultParaDictsForRequest and picks the path and title by whether "uids" is among them. A
 * close-address navigation has its query read into a response by
 * appReconmendDidFinishWithResponseInfo, and the close button builds a cancel response. Both go
 * through answer, where claimAnswer lets only the first one through and the app receives it once
 * the page is dismissed.
 */
#include "src/WeiboSDK/pages/WBSDKAppRecommendWebViewController.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"

std::shared_ptr<base::Dictionary> WBSDKAppRecommendWebViewController::defaultParaDictsForRequest() const {
  LW_DCHECK_MAIN_THREAD();
  auto params = base::Dictionary::create();
  // Absent values leave their key out rather than storing an empty entry.
  auto set = [&](const char* key, const std::optional<std::string>& value) {
    if (value) params->setObject(base::Value(*value), base::Value(key));
  };
  // The app is the running one, whatever the request carries.
  auto app = WeiboSDK3rdApp::currentApp();
  set("version", WeiboSDK::getSDKVersion());
  set("source", app ? app->appKey : std::nullopt);
  set("packagename", app ? app->bundleID : std::nullopt);
  set("key_hash", WBSDKKitState::hashKey());
  set("aid", WeiboSDK::getWeiboAid());
  if (auto request = std::dynamic_pointer_cast<WBSDKAppRecommendRequest>(weibosdkRequest())) {
    set("access_token", request->access_token);
    if (!request->uids.empty()) {
      std::string uids;
      // Joins without a trailing comma: {"1","2"} gives "1,2".
      for (const auto& uid : request->uids) uids += (uids.empty() ? "" : ",") + uid;
      set("uids", uids);
    }
  }
  return params;
}

void WBSDKAppRecommendWebViewController::startWebViewRequest() {
  LW_DCHECK_MAIN_THREAD();
  auto params = defaultParaDictsForRequest();
  // "uids" is only set for a request with a non-empty id list, so this picks invite versus app
  // request.
  const bool invite = params->objectForKey("uids") != nullptr;
  setNavigationBarTitle(invite ? kInviteFriendsTitle : kAppRequestTitle);
  auto url = WeiboSDK::serializeURLString(
      WBSDKHosts::urlFor(kWeiboWidgetWebURLSetting, invite ? kWBSDKInviteFriendsPath : kWBSDKAppRequestPath),
      *params);
  // If serialization fails, nothing is loaded.
  if (url) loadKitPage(WBSDKPages::plainRequest(*url));
}

bool WBSDKAppRecommendWebViewController::wbsdk_webViewShouldStartLoadWithRequest(
    WBSDKWebView& view, const ui::WebRequest& request, ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  // A case-insensitive prefix test: rfind at position 0 succeeds only when the lowered URL starts
  // with the close address.
  if (base::lowercaseString(request.url).rfind(WBSDKNormalWebViewController::kCloseURL, 0) == 0) {
    if (!navigationMayAct(view, request, type)) return false;  // a frame, another site
    auto url = base::URL::parse(request.url);
    appReconmendDidFinishWithResponseInfo(
        WeiboSDK::queryDictionaryOfURLQuery(url && url->query() ? *url->query() : ""));
    // The close address itself is never loaded.
    return false;
  }
  return allowNavigation(view, request, type);
}

void WBSDKAppRecommendWebViewController::appReconmendDidFinishWithResponseInfo(
    const std::shared_ptr<base::Dictionary>& info) {
  LW_DCHECK_MAIN_THREAD();
  auto response = std::make_shared<WBSDKAppRecommendResponse>();
  response->userInfo = info;
  if (auto request = weibosdkRequest()) response->requestID = request->objectID();
  response->authResponse = WBSDKPages::authResponseFromInfo(info);
  const base::Value* code = info ? info->objectForKey("code") : nullptr;
  // A missing "code" counts as failure.
  response->statusCode =
      code && WBSDKPages::codeIsZero(*code) ? WBResponseStatusSuccess : WBResponseStatusWebShareFailed;
  answer(response);
}

void WBSDKAppRecommendWebViewController::closeBtnClicked() {
  LW_DCHECK_MAIN_THREAD();
  auto response = std::make_shared<WBSDKAppRecommendResponse>();
  response->statusCode = WBResponseStatusUserCancel;
  answer(response);
}

void WBSDKAppRecommendWebViewController::answer(const std::shared_ptr<WBSDKAppRecommendResponse>& response) {
  // Only the first answer passes; later closes or close-address navigations are dropped.
  if (!claimAnswer()) return;
  dismissPage([response] { WBSDKKitState::directlySendResponseToCurrentApp(response); });
}
