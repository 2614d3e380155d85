#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"

#include <cstdlib>

#include "platform/base/ascii.h"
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
  // A part (cut at the last separator) is read once, by whole fields, each starting after "&", "?" or
  // "#" as the part may hold them, and names in any case: the verdict and the answer's parameters both
  // come from that one reading, so no field counts for one and not for the other. An error is there
  // when the first field of its name is, whatever it holds: a bare or undecodable "error" before the
  // real one cannot hide it. A token is there only with a value that decodes.
  struct Reading {
    base::URLFields fields;
    bool error = false, token = false;
  };
  auto read = [](const std::string& fixed) {
    Reading r;
    r.fields = base::fieldsOf(
        std::string_view(fixed).substr(std::string_view(kWBSDKAuthorizePlaceholderPrefix).size()), "&?#");
    auto present = [&](const char* name) { return base::firstField(r.fields, name, true) != nullptr; };
    auto given = [&](const char* name) {
      const base::URLField* field = base::firstField(r.fields, name, true);
      return field && field->hasValue && field->decoded;
    };
    r.error = present("error") && present("error_code");
    r.token = given("access_token") && given("expires_in");
    return r;
  };
  std::optional<std::string> chosen = fixedUrlStringFromURL(address, "#");
  Reading reading;
  if (chosen) reading = read(*chosen);
  if (!reading.error && !reading.token) {
    chosen = fixedUrlStringFromURL(address, "?");
    reading = chosen ? read(*chosen) : Reading{};
  }
  if (!chosen || (!reading.error && !reading.token)) return std::nullopt;
  if (reading.token && !reading.error) {
    // An error anywhere in the query or the fragment is the answer, whichever part holds a token: a
    // deny redirect's fields before a fragment the redirect address already held stay a refusal.
    const size_t tail = address.find_first_of("?#");
    Reading whole = read(kWBSDKAuthorizePlaceholderPrefix + address.substr(tail + 1));
    if (whole.error) reading = std::move(whole);
  }
  // The parameters: the first field of each name (any case, named in lower case, as the answer's
  // fields are read), when it is a pair whose value decodes.
  auto info = base::Dictionary::create();
  for (const base::URLField& field : base::firstOfEachName(reading.fields, true)) {
    if (!field.hasValue || !field.decoded) continue;
    info->setObject(base::Value(field.value), base::Value(base::asciiLower(field.name)));
  }
  return Caught{reading.error ? WBResponseStatusAuthDenied : WBResponseStatusSuccess, info->copy()};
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
