/*
 * Runs one authorisation GET whose redirect target carries the answer, and turns every outcome
 * into exactly one response to the host app. start() builds the request and keeps the object alive
 * through a reference to itself. Each request callback maps its case to a status and parameters,
 * then calls authorizeDidFinishWithResponseCode. That call answers once, disconnects the request
 * and drops the self-reference.
 */
#include "src/WeiboSDK/WBQuickAuth.h"

#include <utility>

#include "platform/base/sequence_checker.h"
#include "platform/net/url_connection.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"

void WBQuickAuth::start(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  // A second start, a start after the finish, or a start with no authorisation request does
  // nothing, so an object runs at most one request.
  if (finished_ || realRequest_ || !authorizeRequest_) return;
  if (!authorizeRequest_->app) authorizeRequest_->app = WeiboSDK3rdApp::currentApp();
  // The request is handed only a weak delegate pointer, so this self-reference keeps the object
  // alive until the finish releases it.
  retainedSelf_ = shared_from_this();
  realRequest_ = WBHttpRequest::requestWithURLNotFollowingRedirects(
      url.empty() ? WBSDKHosts::urlFor(kWeiboAuthorizeWebURLSetting, kWBSDKAuthorizePath) : url, "GET",
      WBSDKAuthorizeWebViewController::pageParameters(*authorizeRequest_), weak_from_this(), kWBQuickAuthTag);
}

void WBQuickAuth::requestDidReceiveResponse(WBHttpRequest&, const net::HTTPMessage& response) {
  LW_DCHECK_MAIN_THREAD();
  // A redirect's target comes on its own.
  if (response.statusCode() == 302) return;
  // Any status other than 302, such as 200 or 301, finishes as denied with no parameters.
  authorizeDidFinishWithResponseCode(WBResponseStatusAuthDenied, nullptr);
}

void WBQuickAuth::requestDidFailWithError(WBHttpRequest&, const base::ErrorPtr& error) {
  LW_DCHECK_MAIN_THREAD();
  // With a null error the text reads "didFailWithError :(null)".
  const std::string text = "didFailWithError :" + (error ? error->description() : std::string("(null)"));
  authorizeDidFinishWithResponseCode(WBResponseStatusAuthDenied,
                                     base::Dictionary::create({{"URL", base::Value(text)}}));
}

void WBQuickAuth::requestDidReciveRedirectResponseWithURI(WBHttpRequest& request, const std::string& uri) {
  LW_DCHECK_MAIN_THREAD();
  // A redirect over plain http is whatever the network wrote: its target is no answer.
  if (!net::mayCarrySecret(request.url())) {
    authorizeDidFinishWithResponseCode(WBResponseStatusAuthDenied, nullptr);
    return;
  }
  // When the target holds a token pair or an error pair, the status and info it yields go through
  // unchanged.
  if (auto caught = WBSDKAuthorizeWebViewController::catchResult(uri)) {
    authorizeDidFinishWithResponseCode(caught->status, caught->info);
    return;
  }
  authorizeDidFinishWithResponseCode(WBResponseStatusAuthDenied,
                                     base::Dictionary::create({{"URL", base::Value(uri)}}));
}

void WBQuickAuth::authorizeDidFinishWithResponseCode(long status,
                                                     const std::shared_ptr<base::Dictionary>& info) {
  LW_DCHECK_MAIN_THREAD();
  // The flag is set before the response is sent, so a callback that arrives during or after the
  // send returns here unanswered.
  if (finished_) return;
  finished_ = true;
  // Only a success builds the response from info; every other status gets an empty response. Both
  // get info as userInfo.
  std::shared_ptr<WBAuthorizeResponse> response = status == WBResponseStatusSuccess
                                                      ? WBSDKPages::authResponseFromInfo(info)
                                                      : WBAuthorizeResponse::response();
  response->statusCode = status;
  response->userInfo = info;
  if (authorizeRequest_) response->requestID = authorizeRequest_->objectID();
  WeiboSDK::directlySendResponseToCurrentApp(response);
  // Nothing more of the request reaches this object; then let it go (which may end its life).
  if (auto request = std::exchange(realRequest_, nullptr)) request->disconnect();
  // Moving the self-reference into a local clears the member while the object is still alive. The
  // object can then die only when `keep` leaves scope, and nothing runs after that.
  auto keep = std::exchange(retainedSelf_, nullptr);
}
