#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"

#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/url.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"

namespace {

// "expires_in" as a decimal number of seconds; 0 when it does not read wholly as one.
double secondsIn(const base::Value& v) {
  if (v.isNumber()) return v.doubleValue();
  const std::string s = v.str();
  if (s.empty()) return 0;
  char* end = nullptr;
  const double n = std::strtod(s.c_str(), &end);
  return end && *end == '\0' ? n : 0;
}

std::optional<std::string> text(const base::Dictionary& d, const char* key) {
  const base::Value* v = d.objectForKey(key);
  if (!v || v->isNil()) return std::nullopt;
  return v->isString() ? v->str() : v->description();
}

}  // namespace

std::optional<std::string> WBSDKAuthorizeWebViewController::fixedUrlStringFromURL(
    const std::string& address, const std::string& separator) {
  const size_t at = address.rfind(separator);
  if (at == std::string::npos || separator.empty()) return std::nullopt;
  return kWBSDKAuthorizePlaceholderPrefix + address.substr(at + separator.size());
}

std::optional<WBSDKAuthorizeWebViewController::Caught> WBSDKAuthorizeWebViewController::catchResult(
    const std::string& address) {
  struct Pairs {
    bool error = false, token = false;
  };
  auto pairsIn = [](const std::string& f) {
    // The part cut at the last separator, read by whole fields, each starting after "&", "?" or "#" as
    // the part may hold them. An error is there when the first field of its name is, whatever it
    // holds: a bare or undecodable "error" before the real one cannot hide it. A token is there only
    // with a value that decodes.
    const std::string_view part =
        std::string_view(f).substr(std::string_view(kWBSDKAuthorizePlaceholderPrefix).size());
    const base::URLFields fields = base::fieldsOf(part, "&?#");
    auto present = [&](const char* name) { return base::firstField(fields, name, true) != nullptr; };
    auto given = [&](const char* name) {
      const base::URLField* field = base::firstField(fields, name, true);
      return field && field->hasValue && field->decoded;
    };
    return Pairs{present("error") && present("error_code"), given("access_token") && given("expires_in")};
  };
  std::optional<std::string> chosen = fixedUrlStringFromURL(address, "#");
  Pairs pairs;
  if (chosen) pairs = pairsIn(*chosen);
  if (!pairs.error && !pairs.token) {
    chosen = fixedUrlStringFromURL(address, "?");
    pairs = chosen ? pairsIn(*chosen) : Pairs{};
  }
  if (!chosen || (!pairs.error && !pairs.token)) return std::nullopt;
  if (pairs.token && !pairs.error) {
    // An error anywhere in the query or the fragment is the answer, whichever part holds a token: a
    // deny redirect's fields before a fragment the redirect address already held stay a refusal.
    const size_t tail = address.find_first_of("?#");
    std::string whole = kWBSDKAuthorizePlaceholderPrefix + address.substr(tail + 1);
    if (pairsIn(whole).error) {
      chosen = std::move(whole);
      pairs.error = true;
    }
  }
  // The text's query, whether or not it parses as a URL: an answer the parser refuses is still read.
  auto info =
      WeiboSDK::queryDictionaryOfURLQuery(std::string(base::tailOfAddress(*chosen).query.value_or("")));
  return Caught{pairs.error ? WBResponseStatusAuthDenied : WBResponseStatusSuccess, info};
}

std::shared_ptr<base::Dictionary> WBSDKAuthorizeWebViewController::pageParameters(
    const WBAuthorizeRequest& request) {
  const WBAuthorizeRequest* auth = &request;
  auto params = base::Dictionary::create();
  auto set = [&](const char* key, const std::optional<std::string>& value) {
    if (value) params->setObject(base::Value(*value), base::Value(key));
  };
  set("response_type", std::string("code"));
  set("version", WeiboSDK::getSDKVersion());
  set("client_id", auth->app ? auth->app->appKey : std::nullopt);
  set("redirect_uri", auth->redirectURI);
  set("scope", auth->scope);
  set("packagename", auth->app ? auth->app->bundleID : std::nullopt);
  set("key_hash", WBSDKKitState::hashKey());
  set("aid", WeiboSDK::getWeiboAid());
  return params;
}

std::optional<ui::WebRequest> WBSDKAuthorizeWebViewController::urlRequestFromWeiboSDKRequest(
    const std::shared_ptr<WBBaseRequest>& request, const std::shared_ptr<base::Dictionary>&) {
  LW_DCHECK_MAIN_THREAD();
  auto auth = std::dynamic_pointer_cast<WBAuthorizeRequest>(request);
  if (!auth) return std::nullopt;
  auto url = WeiboSDK::serializeURLString(
      WBSDKHosts::urlFor(kWeiboAuthorizeWebURLSetting, kWBSDKAuthorizePath), *pageParameters(*auth));
  if (!url) return std::nullopt;
  return WBSDKPages::plainRequest(*url);
}

bool WBSDKAuthorizeWebViewController::comesFromAuthorizePage(WBSDKWebView& view,
                                                             const ui::WebRequest& request,
                                                             ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  const auto& web = view.internalWebView();
  auto page = base::URL::parse(WBSDKHosts::urlFor(kWeiboAuthorizeWebURLSetting, kWBSDKAuthorizePath));
  return web && page && ui::navigationMayAct(*web, request, type, [&](const std::string& source) {
           auto from = base::URL::parse(source);
           return from && base::sameOrigin(*from, *page);
         });
}

bool WBSDKAuthorizeWebViewController::wbsdk_webViewShouldStartLoadWithRequest(
    WBSDKWebView& view, const ui::WebRequest& request, ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  auto caught = catchResult(request.url);
  // Another app opens from the authorisation server's pages only, as an answer does.
  if (!caught) return !ui::WebView::handsToAnApp(request.url) || comesFromAuthorizePage(view, request, type);
  // Only the authorisation server answers: a frame, or a page of another origin the user reached from
  // it, could otherwise hand the app a token (or a refusal) of its own choosing.
  if (!comesFromAuthorizePage(view, request, type)) {
    base::log(base::LogLevel::Warning,
              "WBSDKAuthorizeWebViewController: an answer from another page is refused");
    return false;
  }
  authorizeDidFinishWithResponseCode(caught->status, caught->info);
  return false;
}

void WBSDKAuthorizeWebViewController::authorizeDidFinishWithResponseCode(
    long status, const std::shared_ptr<base::Dictionary>& info) {
  LW_DCHECK_MAIN_THREAD();
  if (!claimAnswer()) return;  // one answer per page, however many addresses follow
  auto response = WBAuthorizeResponse::response();
  response->statusCode = status;
  response->userInfo = info;
  if (status == WBResponseStatusSuccess && info) {
    response->userID = text(*info, "uid");
    response->accessToken = text(*info, "access_token");
    const base::Value* expires = info->objectForKey("expires_in");
    response->expirationDate = base::now() + (expires ? secondsIn(*expires) : 0);
    response->refreshToken = text(*info, "refresh_token");
  }
  auto request = weibosdkRequest();
  dismissPage([response, request] {
    if (request) response->requestID = request->objectID();
    WBSDKKitState::directlySendResponseToCurrentApp(response);
  });
}
