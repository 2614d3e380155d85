#include "src/RavuzozOvirIvu_IOS/weblogin/TCLoginViewKit.h"

#include "platform/base/clock.h"
#include "platform/base/dispatch.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/device/environment.h"
#include "platform/security/random.h"
#include "platform/ui/application.h"
#include "platform/ui/web_view.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/QQServices/RezevazRequest.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TcApiTool.h"
#include "src/QQServices/URLTools.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazExpiry.h"
#include "src/RavuzozOvirIvu_IOS/core/RezevazLoginDelegate.h"

namespace {

// The page's redirect goes to this scheme followed by the redirect URI. The navigation check looks
// for that same prefix.
constexpr const char* kRedirectScheme = "auth://";
constexpr const char* kBrowserSwitch = "auth://browser";
// Hex-encoded in openWithSafariAndExtraParams, these 16 bytes become a 32-character state string.
constexpr size_t kBrowserStateBytes = 16;  // 128 bits from the system's random source

// The origin is read from settings on each call, so a changed setting applies to the next login.
std::string authorizeURL() {
  return qqSetting(kQQOAuthOriginSetting, kQQOAuthOriginDefault) + "/oauth2.0/m_authorize";
}

// Joins with commas and no trailing separator: {"a","b","c"} gives "a,b,c", and an empty list
// gives "".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out;
}

bool canOpen(const std::string& url) {
  return ui::Application::sharedApplication().canOpenURL(url);
}

// setObject takes the value first and the key second.
void put(base::Dictionary& d, const char* key, const std::string& value) {
  d.setObject(base::Value(value), base::Value(key));
}

// Gives nothing when the key is absent or its value is not a string, so callers need no type
// check.
std::optional<std::string> stringFor(const base::Dictionary& d, const char* key) {
  const base::Value& v = d.valueForKey(key);
  return v.isString() ? std::optional<std::string>(v.str()) : std::nullopt;
}

}  // namespace

// The kit must be owned by a shared_ptr before shared_from_this can be called. Only then can it
// make itself its own delegate.
std::shared_ptr<TCLoginViewKit> TCLoginViewKit::create() {
  LW_DCHECK_MAIN_THREAD();
  auto kit = std::make_shared<TCLoginViewKit>();
  kit->setDelegate(std::static_pointer_cast<TCLoginViewKit>(kit->shared_from_this()));
  return kit;
}

std::shared_ptr<TCLoginViewKit> TCLoginViewKit::initWithAppId(const std::optional<std::string>& appId,
                                                              const std::optional<std::string>& redirectURI,
                                                              const std::vector<std::string>& permissions,
                                                              std::weak_ptr<TCLoginViewDelegate> delegate) {
  LW_DCHECK_MAIN_THREAD();
  auto kit = create();
  kit->authMode_ = RezevazAuthModeToken;
  kit->setAuthorData(appId, redirectURI, permissions);
  kit->loginDelegate_ = std::move(delegate);
  // Below system 5 the kit listens for resigning active; from 5 on it listens for entering the
  // background. Either way appEnterBackground runs.
  const char* leaving = TcApiTool::systemVersion() < 5.0f ? ui::kApplicationWillResignActiveNotification
                                                          : ui::kApplicationDidEnterBackgroundNotification;
  // The observer block holds the kit weakly. Once the kit is gone, lock() fails and the call is
  // skipped.
  std::weak_ptr<TCLoginViewKit> weak = kit;
  // The registration ends with the kit.
  base::NotificationCenter::defaultCenter().addObserver(kit, leaving, base::Value(),
                                                        [weak](const base::Notification&) {
                                                          if (auto k = weak.lock()) k->appEnterBackground();
                                                        });
  return kit;
}

bool TCLoginViewKit::openWithAppId(const std::optional<std::string>& appId,
                                   const std::optional<std::string>& redirectURI,
                                   const std::vector<std::string>& permissions,
                                   std::weak_ptr<TCLoginViewDelegate> delegate) {
  // Unlike initWithAppId, this leaves authMode_ and the background observer as they are. Only the
  // three values and the delegate are replaced before the in-kit road opens.
  setAuthorData(appId, redirectURI, permissions);
  loginDelegate_ = std::move(delegate);
  return open();
}

// Clears only the login result. App id, redirect URI, permissions, serial and pending browser
// logins stay.
void TCLoginViewKit::cleanUp() {
  LW_DCHECK_MAIN_THREAD();
  accessToken_.reset();
  openId_.reset();
  expirationDate_.reset();
}

// Keeps appId_, serial_, loginDict_, extraParams_, encryToken_, payToken_, passData_ and the three
// flags.
void TCLoginViewKit::clearData() {
  LW_DCHECK_MAIN_THREAD();
  accessToken_.reset();
  openId_.reset();
  errorUrl_.reset();
  expirationDate_.reset();
  newloginDelegate_.reset();
  permissions_.clear();
  redirectURI_.reset();
  redirectError_.reset();
}

void TCLoginViewKit::setAuthorData(const std::optional<std::string>& appId,
                                   const std::optional<std::string>& redirectURI,
                                   const std::vector<std::string>& permissions) {
  LW_DCHECK_MAIN_THREAD();
  appId_ = appId;
  redirectURI_ = redirectURI;
  permissions_ = permissions;
}

void TCLoginViewKit::normaliseRedirectURI() {
  if (!redirectURI_) redirectURI_ = "https://" + qqSetting(kQQWebHostSetting, kQQWebHostDefault);
  const size_t at = redirectURI_->find("://");
  if (at != std::string::npos) redirectURI_ = redirectURI_->substr(at + 3);
}

std::string TCLoginViewKit::getOwnBaseUrl() const {
  LW_DCHECK_MAIN_THREAD();
  return base::format("rezevaz%@://%@", appId_.value_or(""), redirectURI_.value_or(""));
}

// Precondition: appId_ and redirectURI_ are set, since both are dereferenced. For the browser
// road, serial_ must also be set.
std::shared_ptr<base::Dictionary> TCLoginViewKit::pageParams(
    bool browser, const std::shared_ptr<base::Dictionary>& extras) {
  auto params = base::Dictionary::create();
  // "code" is asked for only on the browser road in RezevazAuthModeServerSide. The in-kit page
  // always asks for "token".
  put(*params, "response_type", browser && authMode_ == RezevazAuthModeServerSide ? "code" : "token");
  put(*params, "client_id", *appId_);
  put(*params, "redirect_uri", kRedirectScheme + *redirectURI_);
  put(*params, "display", "mobile");
  if (!browser) put(*params, "state", "test");
  if (browser) put(*params, "browser", "1");
  put(*params, "switch", "1");
  if (browser) {
    // base::now() is scaled by 1000 and truncated: a value of 1700.25 gives "1700250".
    put(*params, "b_time", base::format("%llu", static_cast<unsigned long long>(base::now() * 1000)));
    // operator[] would insert an empty entry for an unknown serial. openWithSafariAndExtraParams
    // stores the entry before calling here.
    const PendingBrowserLogin& pending = loginDict_[*serial_];
    put(*params, "token_key", pending.tokenKey);
    put(*params, "serial", *serial_);
    put(*params, "state", pending.state);
  }
  TcApiTool::SDKInfo()->enumerate([&](const base::Value& k, const base::Value& v) {
    params->setObject(v, k);
    return true;
  });
  if (extras && extras->count() > 0)
    extras->enumerate([&](const base::Value& k, const base::Value& v) {
      params->setObject(v, k);
      return true;
    });
  // Permissions become one comma-separated scope. The field is left out when the list is empty.
  if (!permissions_.empty()) put(*params, "scope", joined(permissions_));
  return params;
}

// Cleared so that this page's callbacks report outcomes: webViewKitDidFinishedWithError stays
// silent while isUseSafari_ is set.
bool TCLoginViewKit::openWithExtraParams(const std::shared_ptr<base::Dictionary>& extraParams) {
  LW_DCHECK_MAIN_THREAD();
  isUseSafari_ = false;
  // Without an app id nothing loads, and a pending browser_error flag is dropped.
  if (!appId_) {
    isBrowserError_ = false;
    return false;
  }
  normaliseRedirectURI();
  redirectError_.reset();
  // browser_error=1 goes out only after a fall-back from the browser road. The flag is consumed so
  // the next open does not carry it.
  auto params = pageParams(false, extraParams);
  if (isBrowserError_) {
    put(*params, "browser_error", "1");
    isBrowserError_ = false;
  }
  // The kit passes itself as the page's delegate, so the page's navigations come back to
  // webViewKitShouldStartLoadWithRequest.
  loadReqURL(generateUrlString(authorizeURL(), params.get()), "",
             std::static_pointer_cast<TCLoginViewKit>(shared_from_this()));
  return true;
}

bool TCLoginViewKit::openWithSafariAndExtraParams(const std::shared_ptr<base::Dictionary>& extraParams) {
  LW_DCHECK_MAIN_THREAD();
  // serial_ must have been set with setSerial, because it keys the pending login.
  if (!appId_ || !serial_) return false;
  normaliseRedirectURI();
  // The entry must exist before pageParams reads its key and state. Any older entry for the same
  // serial is replaced. The entry is erased again on each path that opens no browser, so
  // loginDict_ holds only logins a browser may answer.
  loginDict_[*serial_] =
      PendingBrowserLogin{TcApiTool::random16Str(),
                          base::hexEncode(security::randomBytes(kBrowserStateBytes)), newloginDelegate_};
  auto params = pageParams(true, extraParams);
  // Both are required: the reply comes back through the app's rezevaz<app id> scheme.
  if (!TcApiTool::isRegistSchemeInfoPlistFile("rezevaz" + *appId_) ||
      !device::Environment::shared().isMultitaskingSupported()) {
    loginDict_.erase(*serial_);
    return false;
  }
  put(*params, "redirect_uri", getOwnBaseUrl());
  const std::string url = RezevazRequest::serializeURL(authorizeURL(), params.get(), "GET");
  auto& app = ui::Application::sharedApplication();
  // The new QQ Browser scheme is tried first, then the old one (system 6 and up only), then the
  // default browser. Each step runs only while no earlier one has opened.
  isUseSafari_ = false;
  if (isNewQQBrowserInstall()) isUseSafari_ = app.openURL(base::format("%@url=%@", "mqqbrowser://", url));
  if (!isUseSafari_ && isOldQQBrowserInstall() && TcApiTool::systemVersion() >= 6.0f)
    isUseSafari_ = app.openURL(base::format("%@url=%@", "mttbrowser://", url));
  // The default browser counts as well: the login now comes back through the app's scheme, so the
  // kit's own page must not report it.
  if (!isUseSafari_ && canOpen(url)) isUseSafari_ = app.openURL(url);
  if (!isUseSafari_) loginDict_.erase(*serial_);
  return isUseSafari_;
}

// cleanUp runs first so that a token from an earlier login cannot be reported as success when this
// page finishes.
bool TCLoginViewKit::openWithUrl(const std::string& url, const std::string& webTitle) {
  LW_DCHECK_MAIN_THREAD();
  cleanUp();
  loadReqURL(url, webTitle, std::static_pointer_cast<TCLoginViewKit>(shared_from_this()));
  return true;
}

bool TCLoginViewKit::isNewQQBrowserInstall() {
  LW_DCHECK_MAIN_THREAD();
  return canOpen("mqqbrowser://");
}

bool TCLoginViewKit::isOldQQBrowserInstall() {
  LW_DCHECK_MAIN_THREAD();
  return canOpen("mttbrowser://");
}

// "cb_1" and "$f" pass, while "1cb", "a.b", "" and any name over 128 characters fail. Only a bare
// function name, never an expression, is used to build doJsFun's script.
bool TCLoginViewKit::isPlainIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

std::string TCLoginViewKit::generateUrlString(const std::string& base, const base::Dictionary* params) {
  if (!params) return base;
  std::string pairs;
  params->enumerate([&](const base::Value& k, const base::Value& v) {
    if (!pairs.empty()) pairs += "&";
    pairs += k.description() + "=" + URLExtend::stringByEncodeUrl(v.description());
    return true;
  });
  return base::format("%@?%@", base, pairs);
}

// Null input gives null rather than an empty dictionary. Callers treat both as no reply.
std::shared_ptr<base::Dictionary> TCLoginViewKit::parseURLParams(
    const std::optional<std::string_view>& query) {
  if (!query) return nullptr;
  auto params = base::Dictionary::create();
  // The first field of a name is its value: a later one cannot replace a token or an error.
  for (const base::URLField& field : base::firstOfEachName(base::fieldsOf(*query))) {
    if (field.hasValue) params->setObject(base::Value(field.value), base::Value(field.name));
  }
  return params;
}

// The script runs only when a web view exists; the kit closes either way.
void TCLoginViewKit::doJsFun(const std::string& script) {
  LW_DCHECK_MAIN_THREAD();
  if (auto web = webViewController() ? webViewController()->webview() : nullptr)
    web->stringByEvaluatingJavaScriptFromString(script);
  doClose();
}

// ---- Replies

bool TCLoginViewKit::canHandleOpenURL(const std::string& url) const {
  LW_DCHECK_MAIN_THREAD();
  if (!appId_) return false;
  // The check is starts-with (rfind at 0). It accepts the settings callback host under the app's
  // scheme and, when a redirect URI is set, the address the browser road asked to return to.
  const std::string callback =
      "rezevaz" + *appId_ + "://" + qqSetting(kQQLoginCallbackHostSetting, kQQLoginCallbackHostDefault);
  return url.rfind(callback, 0) == 0 || (redirectURI_ && url.rfind(getOwnBaseUrl(), 0) == 0);
}

bool TCLoginViewKit::handleOpenURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  // With no browser login pending, every address is refused.
  if (!canHandleOpenURL(url) || loginDict_.empty()) return false;
  if (!base::URL::parse(url)) return false;
  const base::AddressTail tail = base::tailOfAddress(url);
  auto params = parseURLParams(tail.fragment ? tail.fragment : tail.query);
  if (!params || params->count() == 0) return false;
  // Only a reply to a login this kit started and still waits for, carrying that login's one-time
  // state, is taken, once; nothing of it runs before. The serial alone is a small counter anyone
  // can guess.
  const auto serial = stringFor(*params, "serial");
  auto entry = serial ? loginDict_.find(*serial) : loginDict_.end();
  if (entry == loginDict_.end()) return false;
  const auto state = stringFor(*params, "state");
  // An empty stored state never matches, so such an entry cannot be answered.
  if (!state || entry->second.state.empty() || *state != entry->second.state) return false;
  const std::string key = entry->second.tokenKey;
  loginDict_.erase(entry);
  // serial_ now names the answered login, and every delegate call below passes it.
  serial_ = serial;

  const auto cb = stringFor(*params, "cb");
  // The callback receives every reply field, token included, as pretty JSON, or {} when
  // serialisation fails. It runs on a later main-queue turn and only if the kit still exists.
  if (cb && isPlainIdentifier(*cb)) {
    auto json = JSONCodecSerializing::JSONStringWithOptions(
        base::Value::fromDictionary(params), JCSerializeOptionPretty | JCSerializeOptionEscapeUnicode,
        nullptr);
    std::weak_ptr<TCWebViewKit> weak = shared_from_this();
    const std::string script = base::format("%@(%@)", *cb, json.value_or("{}"));
    base::dispatchMain([weak, script] {
      if (auto kit = std::static_pointer_cast<TCLoginViewKit>(weak.lock())) kit->doJsFun(script);
    });
  } else {
    // Without a usable cb the kit closes at once; with one, doJsFun closes it after the script.
    doClose();
  }

  const auto token = stringFor(*params, "access_token");
  // A token is decoded only with a non-empty stored key. Otherwise the reply falls through to the
  // error checks below.
  if (token && !key.empty()) {
    accessToken_ = TcApiTool::decodeAccessToken(token, key);
    if (auto openId = stringFor(*params, "openid")) openId_ = openId;
    // When no expiry comes out, the login fails with kRezevazErrorNoUsableToken even if the token
    // decoded.
    expirationDate_ = rezevazExpiryFromExpiresIn(params->valueForKey("expires_in"), base::now());
    if (accessToken_ && !accessToken_->empty() && expirationDate_) {
      if (auto d = loginDelegate_.lock()) d->loginViewKitDidSucceedLogin(*this, serial_);
    } else {
      reportFailure(std::make_shared<base::Error>(kRezevazErrorDomain, kRezevazErrorNoUsableToken));
    }
    return true;
  }
  const auto error = stringFor(*params, "error");
  // Moves the login to the browser road. The serial_ just set keys its new pending entry.
  if (error == "service_disabled_use_browser") {
    openWithSafari();
    return true;
  }
  // No error_code, together with no error or access_denied, is a cancel and reports a null error.
  // Anything else is reported as an error with an empty domain and code 0.
  if (!params->objectForKey(std::string_view("error_code")) && (!error || error == "access_denied")) {
    reportFailure(nullptr);
  } else {
    reportFailure(std::make_shared<base::Error>("", 0));
  }
  return true;
}

// Reports nothing when the delegate is gone.
void TCLoginViewKit::reportFailure(const base::ErrorPtr& error) {
  if (auto d = loginDelegate_.lock()) d->loginViewKitDidFailuredWithError(*this, error, serial_);
}

// ---- The kit's own page

void TCLoginViewKit::takeRedirect(const std::string& url) {
  // The fragment is tried first; the query is tried only when the fragment gives no fields.
  const base::AddressTail tail = base::tailOfAddress(url);
  auto params = parseURLParams(tail.fragment);
  if (!params || params->count() == 0) params = parseURLParams(tail.query);
  // A token is a field of that name, not those letters anywhere in the address.
  if (!params || !params->objectForKey(std::string_view("access_token"))) return;
  accessToken_ = stringFor(*params, "access_token");
  // openid is overwritten even when absent, unlike handleOpenURL, which keeps an earlier value.
  openId_ = stringFor(*params, "openid");
  expirationDate_ = rezevazExpiryFromExpiresIn(params->valueForKey("expires_in"), base::now());
  // The token is kept, but this error is recorded. webViewKitDidFinishedWithError then reports it
  // instead of success.
  if (!expirationDate_)
    redirectError_ = std::make_shared<base::Error>(kRezevazErrorDomain, kRezevazErrorNoUsableToken);
  encryToken_ = stringFor(*params, "encrytoken");
  payToken_ = stringFor(*params, "pay_token");
  // Fields not removed here, pay_token among them, remain in passData_.
  for (const char* key :
       {"access_token", "openid", "expires_in", "encrytoken", "page_type", "auth_time", "state"})
    params->removeObjectForKey(base::Value(key));
  passData_ = params;
}

bool TCLoginViewKit::webViewKitShouldStartLoadWithRequest(TCWebViewKit&, const ui::WebRequest& request,
                                                          ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  const std::string& url = request.url;
  // An empty address is refused. The page's own request address is always let through, so the
  // authorise page loads.
  if (url.empty()) return false;
  if (url == requestUrl()) return true;
  const std::string appId = appId_.value_or("");
  // Here the callback prefix ends in "/" and may appear anywhere in the address, not only at its
  // start.
  const std::string callback =
      "rezevaz" + appId + "://" + qqSetting(kQQLoginCallbackHostSetting, kQQLoginCallbackHostDefault) + "/";
  // The redirect is the page's own "auth:" scheme and the redirect URI, from the start.
  const bool redirect = redirectURI_ && url.rfind(kRedirectScheme + *redirectURI_, 0) == 0;
  const bool cancel = url == base::format("rezevaz%@://cancel", appId);
  const bool browser = url.rfind(kBrowserSwitch, 0) == 0;
  // Addresses matching none of the four cases load normally.
  if (!redirect && !cancel && !browser && url.find(callback) == std::string::npos) return true;
  // Only the vendor's login pages end, cancel or move the login: a frame, or a page of another site
  // reached from the window, could otherwise log the app in to an account of its choosing.
  if (!navigationMayAct(request, type)) {
    base::log(base::LogLevel::Warning, "TCLoginViewKit: a login address from another page is refused");
    return false;
  }
  if (redirect) {
    // Each handled case returns false so the page does not load the address; the kit acts on it
    // instead.
    takeRedirect(url);
    doClose();
    return false;
  }
  // handleOpenURL applies its own checks; its result is ignored and the load is stopped either
  // way.
  if (url.find(callback) != std::string::npos) {
    handleOpenURL(url);
    return false;
  }
  if (cancel) {
    // isUserCancel_ makes the next finish report a null error, the cancel signal. Clearing
    // isUseSafari_ keeps that report from being silenced.
    isUseSafari_ = false;
    isUserCancel_ = true;
    doClose();
    return false;
  }
  auto params = parseURLParams(base::tailOfAddress(url).query);
  if (params && url.find("redir") != std::string::npos) errorUrl_ = stringFor(*params, "redir");
  if (openWithSafariAndExtraParams(extraParams_)) return false;  // the page now lives in the browser
  // With fall_to_wv=1 the in-kit page reopens with browser_error=1 on a later main-queue turn,
  // outside this delegate call.
  if (params && stringFor(*params, "fall_to_wv") == "1") {
    isBrowserError_ = true;
    std::weak_ptr<TCWebViewKit> weak = shared_from_this();
    base::dispatchMain([weak] {
      if (auto kit = std::static_pointer_cast<TCLoginViewKit>(weak.lock()))
        kit->openWithExtraParams(kit->extraParams_);
    });
    return false;
  }
  // Otherwise the redir page loads in the kit's window under a fixed title.
  if (errorUrl_ && !errorUrl_->empty()) {
    std::weak_ptr<TCWebViewKit> weak = shared_from_this();
    const std::string errorUrl = *errorUrl_;
    base::dispatchMain([weak, errorUrl] {
      if (auto kit = weak.lock())
        kit->loadReqURL(errorUrl, "错误", std::static_pointer_cast<TCLoginViewKit>(kit));
    });
    return false;
  }
  return true;
}

void TCLoginViewKit::webViewKitDidFinishedWithError(TCWebViewKit&, const base::ErrorPtr& error) {
  LW_DCHECK_MAIN_THREAD();
  // A token with an expiry means success, unless the browser road took over. In that case the flag
  // is cleared and the browser reply reports instead.
  if (accessToken_ && !accessToken_->empty() && expirationDate_) {
    if (isUseSafari_) {
      isUseSafari_ = false;
      return;
    }
    if (auto d = loginDelegate_.lock()) d->loginViewKitDidSucceedLogin(*this, serial_);
    return;
  }
  // While the browser road is active, a closing page is not a failure.
  if (isUseSafari_) return;
  // A recorded redirect error takes precedence over the page's error and is consumed. A user
  // cancel overrides both with a null error.
  base::ErrorPtr reported = redirectError_ ? redirectError_ : error;
  redirectError_.reset();
  if (isUserCancel_) {
    isUserCancel_ = false;
    reported = nullptr;
  }
  reportFailure(reported);
}

void TCLoginViewKit::webViewKitDidLoadWithNetworkError(TCWebViewKit&, const base::Error& error) {
  LW_DCHECK_MAIN_THREAD();
  // Network errors are silenced too while the browser road is active.
  if (isUseSafari_) return;
  reportFailure(std::make_shared<base::Error>(error));
}

bool TCLoginViewKit::webViewKitShouldAutorotateToInterfaceOrientation(TCWebViewKit&,
                                                                      ui::InterfaceOrientation orientation) {
  // Each rotation question goes to the login delegate while it exists, otherwise the same defaults
  // TCLoginViewDelegate gives.
  auto delegate = loginDelegate();
  return delegate ? delegate->loginViewKitShouldAutorotateToInterfaceOrientation(*this, orientation) : true;
}

unsigned TCLoginViewKit::supportedInterfaceOrientationsWithWebkit(TCWebViewKit&) {
  auto delegate = loginDelegate();
  return delegate ? delegate->supportedInterfaceOrientationsWithLoginWebkit(*this) : 30;
}

bool TCLoginViewKit::shouldAutorotateWithWebkit(TCWebViewKit&) {
  auto delegate = loginDelegate();
  return delegate ? delegate->shouldAutorotateWithLoginWebkit(*this) : true;
}
