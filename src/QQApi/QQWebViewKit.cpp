/*
 * Drives the web fallback for sharing. It builds the share page's query from a message, then
 * either opens the page in an in-app web window (the SDK share) or hands it to a browser app, and
 * it turns the page's result URL into an answer for the app. While the window is open,
 * webViewKitShouldStartLoadWithRequest screens every navigation: result URLs end the share,
 * bridge-scheme URLs go to the bridge handlers, and everything else loads. The bridge's
 * uploadImage path feeds the shared QQOpenUpload and returns its result to the page's script.
 * isComplete_, ret_ and isClosed_ hold the share's state from reset() until the window closes, and
 * pageWait_ keeps the waiting token until answerApp() uses it.
 */
#include "src/QQApi/QQWebViewKit.h"

#include <utility>

#include "platform/base/ascii.h"
#include "platform/base/bundle.h"
#include "platform/base/dispatch.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/device/environment.h"
#include "platform/net/url_connection.h"
#include "platform/ui/application.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQServices/ConfigManager.h"
#include "src/QQServices/TCOSDKReachability.h"
#include "src/QQServices/TCOpenSDKErrorUtil.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TcApiTool.h"
#include "src/QQServices/URLTools.h"

namespace {

// Built with its default constructor on the first instance() call.
constinit base::SharedInstance<QQWebViewKit> gShared;

std::string appId() {
  return QQApiDatastore::instance()->appId.value_or("");
}

std::string resultScheme() {
  // The result scheme is a fixed prefix followed by the app id; with no app id it is the bare
  // prefix, which isResultURL refuses.
  return "rezevaz" + appId();
}

std::string authHost() {
  return qqSetting(kQQAuthHostSetting, kQQAuthHostDefault);
}

// The result of a page whose "ret" has no code's shape ("unknown error"): never a success.
constexpr int32_t kUnreadableResult = -5;

bool empty(const QQText& text) {
  return !text || text->empty();
}

// The scheme and the authority ("host" or "host:port") of a URL text, read by hand: results come
// from pages and other apps in any shape.
struct SchemeAndHost {
  std::string scheme, host;
};
std::optional<SchemeAndHost> schemeAndHost(std::string_view url) {
  const size_t mark = url.find("://");
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(mark + 3);
  return SchemeAndHost{std::string(url.substr(0, mark)),
                       std::string(rest.substr(0, rest.find_first_of("/?#")))};
}

// A web-share result: the app's own result scheme (or its registered scheme), exactly, on the
// authorisation host. A page URL that merely contains both texts is not one.
bool isResultURL(std::string_view url) {
  auto parts = schemeAndHost(url);
  if (!parts || appId().empty()) return false;
  const QQText registered = QQApiDatastore::instance()->scheme;
  // The scheme must equal one of the two schemes exactly, while the host comparison ignores ASCII
  // case.
  const bool ours = parts->scheme == resultScheme() || (!empty(registered) && parts->scheme == *registered);
  return ours && base::equalsIgnoringASCIICase(parts->host, authHost());
}

std::string stringFor(const base::Dictionary& dict, std::string_view key) {
  const base::Value* v = dict.objectForKey(key);
  // A value that is not a string reads as empty, the same as a missing key.
  return v && v->isString() ? v->str() : std::string();
}

std::string cut(const std::string& text, size_t keep, size_t limit) {
  // Lengths are in UTF-16 units: with keep 39 and limit 41, a 41-unit title is cut to 39 units,
  // while a 40-unit title stays whole.
  return base::utf16Length(text) >= limit ? base::utf16Substring(text, 0, keep) : text;
}

void addSDKInfo(base::Dictionary& into) {
  TcApiTool::SDKInfo()->enumerate([&](const base::Value& key, const base::Value& value) {
    // Adds each SDK info entry under its own key, overwriting any entry with the same key.
    into.setObject(value, key);
    return true;
  });
}

std::string bundleIdentifier() {
  return base::Bundle::mainBundle()->bundleIdentifier();
}

}  // namespace

std::shared_ptr<QQWebViewKit> QQWebViewKit::instance() {
  LW_DCHECK_MAIN_THREAD();
  return gShared.get();
}

void QQWebViewKit::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gShared.reset();
}

QQWebViewKit::QQWebViewKit() : webViewKit_(TCWebViewKit::create({}, {})) {
  LW_DCHECK_MAIN_THREAD();
}

QQWebViewKit::~QQWebViewKit() {
  if (imageFetch_) imageFetch_->cancel();
  webViewKit_.reset();
  // Detaches this kit from the shared upload, so a later upload result never reaches it.
  if (auto upload = QQOpenUpload::existingInstance()) upload->uploadDelegate.reset();
}

// ---------------------------------------------------------------------------------------------------
// Result URLs

bool QQWebViewKit::canHanleOpenUrlFromSafari(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  return url && isResultURL(*url);
}

std::shared_ptr<QQApiMessage> QQWebViewKit::messageWithSafariUrl(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  if (!canHanleOpenUrlFromSafari(url)) return nullptr;
  // The fields are read from after the first "?#".
  auto params = dictionaryByParseUrlFromSeparator(*url, "?#");
  const std::string action = stringFor(*params, "action");
  if (action != "shareToQQ" && action != "share") return nullptr;
  auto object = std::make_shared<QQApiResultObject>();
  const std::string result = stringFor(*params, "result");
  if (result == "cancel") {
    // A cancel maps to -4, and any result other than cancel or complete maps to -5. For complete,
    // the codes come from the response JSON's "ret" and "msg", and they stay unset when that JSON
    // is not an object.
    object->error = "-4";
    object->errorDescription = "the user give up the current operation";
  } else if (result == "complete") {
    const base::Value response = JSONValue(stringFor(*params, "response"));
    if (const base::Dictionary* d = response.dictionary()) {
      if (const base::Value* ret = d->objectForKey("ret")) object->error = ret->description();
      if (const base::Value* msg = d->objectForKey("msg")) object->errorDescription = msg->description();
    }
  } else {
    object->error = "-5";
    object->errorDescription = "unknown error";
  }
  return QQApiMessage::messageWithObject(object, QQApiMessageTypeSendMessageToQQResponse);
}

base::Value QQWebViewKit::JSONValue(const QQText& text) {
  LW_DCHECK_MAIN_THREAD();
  if (!text) return {};
  return JSONCodecDeserializing::objectFromJSONString(*text);
}

std::shared_ptr<base::Dictionary> QQWebViewKit::dictionaryByParseUrlFromSeparator(
    std::string_view url, std::string_view separator) {
  LW_DCHECK_MAIN_THREAD();
  auto out = base::Dictionary::create();
  // The separator must match as a whole substring; without it, the result is an empty dictionary.
  const size_t at = url.find(separator);
  if (at != std::string_view::npos) {
    for (const base::URLField& field :
         base::firstOfEachName(base::fieldsOf(url.substr(at + separator.size())))) {
      // Only the first field of each name is considered, and it is skipped when it has no value,
      // has an empty name, has '=' in its raw value or fails to decode.
      if (!field.hasValue || field.name.empty() || field.rawValue.find('=') != std::string::npos ||
          !field.decoded)
        continue;
      out->setObject(field.value, field.name);
    }
  }
  // Returns a copy of the dictionary built here.
  return out->copy();
}

// ---------------------------------------------------------------------------------------------------
// Parameters and page URLs

int32_t QQWebViewKit::setShareParam(const std::shared_ptr<QQApiMessage>& message, base::Dictionary& param) {
  LW_DCHECK_MAIN_THREAD();
  auto object = message ? std::dynamic_pointer_cast<QQApiURLObject>(message->object) : nullptr;
  if (!object) return 1;
  auto entries = base::Dictionary::create();
  // Return codes are 1 when the message holds no URL object, 5 when the title or the target URL is
  // empty, and -1 without an app id. param changes only on success, because the entries are merged
  // into it at the end.
  if (empty(object->title)) return 5;
  entries->setObject(cut(*object->title, 39, 41), "title");
  // The summary is cut to 199 units once it reaches 201.
  if (object->description) entries->setObject(cut(*object->description, 199, 201), "summary");
  if (empty(object->url)) return 5;
  entries->setObject(*object->url, "targeturl");
  if (!empty(object->previewImageURL)) entries->setObject(*object->previewImageURL, "imageUrl");
  addSDKInfo(*entries);
  if (appId().empty()) return -1;
  entries->setObject(appId(), "appId");
  if (!bundleIdentifier().empty()) entries->setObject(bundleIdentifier(), "bundleid");
  param.addEntriesFromDictionary(*entries);
  return 0;
}

int32_t QQWebViewKit::setSDKWebShareParam(const std::shared_ptr<QQApiMessage>& message,
                                          base::Dictionary& param) {
  LW_DCHECK_MAIN_THREAD();
  auto object = message ? message->object : nullptr;
  auto text = std::dynamic_pointer_cast<QQApiTextObject>(object);
  auto link = std::dynamic_pointer_cast<QQApiURLObject>(object);
  auto news = std::dynamic_pointer_cast<QQApiNewsObject>(object);
  auto audio = std::dynamic_pointer_cast<QQApiAudioObject>(object);
  auto video = std::dynamic_pointer_cast<QQApiVideoObject>(object);
  const bool image = std::dynamic_pointer_cast<QQApiImageObject>(object) ||
                     std::dynamic_pointer_cast<QQApiWebImageObject>(object);
  // Only text, news, audio, video and the two image kinds pass; a plain URL object that is none of
  // these returns 1.
  if (!text && !news && !audio && !video && !image) return 1;

  auto entries = base::Dictionary::create();
  if (object->title) entries->setObject(cut(*object->title, 39, 41), "title");
  if (object->description) entries->setObject(cut(*object->description, 199, 201), "summary");
  // Each call draws a fresh id, so an id is taken only when an upload is planned. The id is drawn
  // before the later checks, so a call that then returns 5 or -1 still advances the counter.
  auto uploadId = [] { return base::format("%u", QQOpenUpload::getUploadID()); };
  if (image) {
    // Images are share type 1 and text is type 6; the other kinds pick their type by whether
    // preview bytes will be uploaded.
    entries->setObject("1", "shareType");
    entries->setObject(uploadId(), "uploadid");
  } else if (text) {
    entries->setObject("6", "shareType");
    entries->setObject(text->text.value_or(""), "textData");
  } else {
    const bool hasData = link->previewImageData && !link->previewImageData->empty();
    const char* type = nullptr;
    bool upload = false;
    if (news) {
      // News uploads its bytes only when it has no preview URL; with both set it is type 3 and the
      // URL is sent as imageUrl. Audio and video upload whenever bytes exist, becoming type 7 or 8
      // instead of 4 or 5.
      upload = hasData && empty(link->previewImageURL);
      type = upload ? "2" : "3";
    } else if (audio) {
      upload = hasData;
      type = upload ? "7" : "4";
    } else {
      upload = hasData;
      type = upload ? "8" : "5";
    }
    entries->setObject(type, "shareType");
    if (upload) entries->setObject(uploadId(), "uploadid");
    if (empty(link->url)) return 5;
    entries->setObject(*link->url, "targeturl");
    if (!empty(link->previewImageURL)) entries->setObject(*link->previewImageURL, "imageUrl");
  }
  addSDKInfo(*entries);
  if (appId().empty()) return -1;
  entries->setObject(appId(), "appId");
  entries->setObject("1", "nobar");
  // "wifi" is "1" only when networkStatus() answers 2.
  entries->setObject(TCOSDKReachability::networkStatus() == 2 ? "1" : "0", "wifi");
  if (!bundleIdentifier().empty()) entries->setObject(bundleIdentifier(), "bundleid");
  param.addEntriesFromDictionary(*entries);
  return 0;
}

namespace {

void addUser(base::Dictionary& param) {
  auto store = QQApiDatastore::instance();
  // The web-widget pages receive the user's open id and webview token; the browser shares below do
  // not.
  param.setObject(store->openId.value_or(""), "openid");
  param.setObject(store->webviewToken.value_or(""), "access_token");
}

void addSite(base::Dictionary& param) {
  // The site name is added only when appName is set and not empty.
  if (auto name = QQApiDatastore::instance()->appName; !empty(name)) param.setObject(*name, "site");
}

void addQZonePage(base::Dictionary& param) {
  param.setObject("qzshare.html", "page");
  param.setObject("loginindex.html", "loginpage");
  param.setObject("qzone", "logintype");
  addSite(param);
}

void addFriendPage(base::Dictionary& param) {
  param.setObject("shareindex.html", "page");
  param.setObject("9", "style");
  addSite(param);
}

std::string withQuery(const std::string& base, const base::Dictionary& param) {
  // When GetURLWithParam gives none, the bare base is used without any query.
  return TcApiTool::GetURLWithParam(base, &param).value_or(base);
}

}  // namespace

std::string QQWebViewKit::webShareToQZone(const std::shared_ptr<QQApiMessage>&, base::Dictionary& param) {
  LW_DCHECK_MAIN_THREAD();
  addUser(param);
  addQZonePage(param);
  return withQuery(qqSetting(kQQWebWidgetOriginSetting, kQQWebWidgetOriginDefault) + kQQSDKQZoneSharePath,
                   param);
}

std::string QQWebViewKit::webShareToFriend(const std::shared_ptr<QQApiMessage>&, base::Dictionary& param) {
  LW_DCHECK_MAIN_THREAD();
  addUser(param);
  addFriendPage(param);
  return withQuery(qqSetting(kQQWebWidgetOriginSetting, kQQWebWidgetOriginDefault) + kQQSDKFriendSharePath,
                   param);
}

std::string QQWebViewKit::shareToQZone(const std::shared_ptr<QQApiMessage>&, base::Dictionary& param) {
  LW_DCHECK_MAIN_THREAD();
  addQZonePage(param);
  return withQuery(qqSetting(kQQOpenApiOriginSetting, kQQOpenApiOriginDefault) + kQQBrowserQZoneSharePath,
                   param);
}

std::string QQWebViewKit::shareToFriend(const std::shared_ptr<QQApiMessage>&, base::Dictionary& param) {
  LW_DCHECK_MAIN_THREAD();
  addFriendPage(param);
  return withQuery(qqSetting(kQQOpenApiOriginSetting, kQQOpenApiOriginDefault) + kQQBrowserFriendSharePath,
                   param);
}

// ---------------------------------------------------------------------------------------------------
// The two shares

void QQWebViewKit::reset() {
  LW_DCHECK_MAIN_THREAD();
  // Clears the share state before each share, so the window's close reports only this share.
  isComplete_ = false;
  ret_ = 0;
  isClosed_ = 0;
}

void QQWebViewKit::openWebKit() {
  LW_DCHECK_MAIN_THREAD();
  // There is no timer to stop: nothing here schedules one.
  if (webViewKit_) webViewKit_->open();
}

int32_t QQWebViewKit::openSDKWebQQShare(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  reset();
  auto param = base::Dictionary::create();
  // A non-zero parameter code is returned unchanged and nothing is opened.
  if (int32_t code = setSDKWebShareParam(message, *param)) return code;
  const std::string url = message->type == QQApiMessageTypeSendMessageToQQQZoneRequest
                              ? webShareToQZone(message, *param)
                              : webShareToFriend(message, *param);
  // The page's address carries the user's token: never over plain http, whatever the settings say.
  if (!net::mayCarrySecret(url)) {
    base::log(base::LogLevel::Warning, "QQWebViewKit: the share page is not https; the token is not sent");
    return QQApiSendResultFailed;
  }
  // Returns 1 when the app's result scheme is not registered.
  if (!TcApiTool::isRegistSchemeInfoPlistFile(resultScheme())) return 1;
  // The upload inputs and the waiting token are set up only after every check has passed, just
  // before the window opens.
  setUploadImageData(message);
  // answerApp() uses the token returned here when the window closes.
  pageWait_ = QQApiDatastore::noteAnswerWaiting(QQAnswerRoad::Page, message->userInfo);
  webViewKit_->openWithUrl(url, "分享", weak_from_this());
  return 0;
}

int32_t QQWebViewKit::openWebQQShare(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  reset();
  auto param = base::Dictionary::create();
  if (int32_t code = setShareParam(message, *param)) return code;
  const std::string url = message->type == QQApiMessageTypeSendMessageToQQQZoneRequest
                              ? shareToQZone(message, *param)
                              : shareToFriend(message, *param);
  if (!net::mayCarrySecret(url)) {
    base::log(base::LogLevel::Warning,
              "QQWebViewKit: the browser share's page is not https; it is not opened");
    return QQApiSendResultFailed;
  }
  if (!TcApiTool::isRegistSchemeInfoPlistFile(resultScheme())) return 1;
  // Also returns 1 on devices without multitasking.
  if (!device::Environment::shared().isMultitaskingSupported()) return 1;
  auto& app = ui::Application::sharedApplication();
  std::string target;
  // The order of preference is the new browser's scheme, then the old browser's scheme on system
  // 6.0 or later, then the page URL itself if it can be opened; otherwise the result is 1. The
  // browser schemes carry the page after "url=".
  if (isNewQQBrowserInstall()) {
    target = base::format("%@url=%@", kQQNewBrowserScheme, url);
  } else if (isOldQQBrowserInstall() && TcApiTool::systemVersion() >= 6.0f) {
    target = base::format("%@url=%@", kQQOldBrowserScheme, url);
  } else if (app.canOpenURL(url)) {
    target = url;
  } else {
    return 1;
  }
  return app.openURL(target) ? 0 : 1;
}

bool QQWebViewKit::isNewQQBrowserInstall() const {
  LW_DCHECK_MAIN_THREAD();
  return ui::Application::sharedApplication().canOpenURL(kQQNewBrowserScheme);
}

bool QQWebViewKit::isOldQQBrowserInstall() const {
  LW_DCHECK_MAIN_THREAD();
  return ui::Application::sharedApplication().canOpenURL(kQQOldBrowserScheme);
}

void QQWebViewKit::setUploadImageData(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  auto upload = QQOpenUpload::instance();
  auto object = message ? message->object : nullptr;
  if (auto link = std::dynamic_pointer_cast<QQApiURLObject>(object)) {
    // A URL object's bytes are used only when it has no preview URL, the same rule as the news
    // upload above.
    if (empty(link->previewImageURL) && link->previewImageData && !link->previewImageData->empty())
      upload->uploadImageData = link->previewImageData;
  } else if (object && object->className() == "QQApiImageObject") {
    upload->uploadImageData = std::static_pointer_cast<QQApiImageObject>(object)->data;
  } else if (object && object->className() == "QQApiWebImageObject") {
    upload->uploadImageUrl = std::static_pointer_cast<QQApiWebImageObject>(object)->previewImageURL;
  }
  // appId is refreshed on every call.
  upload->appId = QQApiDatastore::instance()->appId;
}

// ---------------------------------------------------------------------------------------------------
// The window's navigations and close

void QQWebViewKit::cancelUpload() {
  // Stops a pending image fetch and then the shared upload, which also drops its delegate, image
  // and page parameters.
  if (imageFetch_) imageFetch_->cancel();
  imageFetch_.reset();
  QQOpenUpload::instance()->cancelUpload();
}

bool QQWebViewKit::showsVendorPage() const {
  auto controller = webViewKit_ ? webViewKit_->webViewController() : nullptr;
  auto web = controller ? controller->webview() : nullptr;
  // True only when the window's current request is on a vendor host.
  return web && web->request() && isQQVendorPageURL(web->request()->url);
}

bool QQWebViewKit::comesFromVendorPage(const ui::WebRequest& request, ui::WebViewNavigationType type) const {
  return webViewKit_ && webViewKit_->navigationMayAct(request, type);
}

bool QQWebViewKit::webViewKitShouldStartLoadWithRequest(TCWebViewKit&, const ui::WebRequest& request,
                                                        ui::WebViewNavigationType type) {
  LW_DCHECK_MAIN_THREAD();
  const std::string& url = request.url;
  // An empty URL loads normally.
  if (url.empty()) return true;
  if (!isResultURL(url)) {
    auto parts = schemeAndHost(url);
    // Non-result URLs load unless their scheme is the bridge scheme; bridge URLs are never loaded,
    // whether or not they are acted on.
    if (!parts || parts->scheme != kQQJSBridgeScheme) return true;
    // The bridge is the vendor page's own: a frame of it, or a page of another host, cannot drive it.
    if (comesFromVendorPage(request, type)) handleOpenJSBridge(request);
    return false;
  }
  // The share's answer is the vendor page's to give: a frame or a page of another host cannot end it.
  if (!comesFromVendorPage(request, type)) {
    base::log(base::LogLevel::Warning, "QQWebViewKit: a share result from a page of another host is refused");
    return false;
  }
  auto params = dictionaryByParseUrlFromSeparator(url, "?#");
  const std::string action = stringFor(*params, "action");
  // A result URL with any other action loads normally.
  if (action != "shareToQQ" && action != "share") return true;
  const std::string result = stringFor(*params, "result");
  if (result == "cancel") {
    // A cancel stops any upload in progress; the other results leave it running.
    cancelUpload();
  } else if (result == "complete") {
    isComplete_ = true;
    const base::Value response = JSONValue(stringFor(*params, "response"));
    const base::Dictionary* d = response.dictionary();
    const base::Value* ret = d ? d->objectForKey("ret") : nullptr;
    // A missing "ret" counts as 0, a code that passes isServerCode is taken as its integer, and
    // anything else becomes -5.
    ret_ = !ret ? 0 : TCOpenSDKErrorUtil::isServerCode(ret) ? ret->intValue() : kUnreadableResult;
  }
  // isClosed_ is set before doClose(), so webViewKitDidFinishedWithError() returns early instead
  // of answering a second time.
  isClosed_ = 1;
  // Holds a reference to this kit through doClose() and answerApp().
  auto keep = shared_from_this();
  webViewKit_->doClose();
  answerApp(url);
  return false;
}

void QQWebViewKit::webViewKitDidFinishedWithError(TCWebViewKit&, const base::ErrorPtr&) {
  LW_DCHECK_MAIN_THREAD();
  cancelUpload();
  // When a result URL has already closed the window, only the upload is cancelled.
  if (isClosed_) return;
  isClosed_ = 1;
  webViewKit_->doClose();
  // Otherwise a result URL is built from the recorded state. For example, isComplete_ with ret_ 0
  // gives result=complete&response= followed by the encoded {"ret":0}, and without completion the
  // URL ends in result=cancel.
  std::string url = resultScheme() + "://" + authHost() + "/?#action=shareToQQ&result=";
  if (isComplete_) {
    url += "complete&response=" + OAURLEncoding::URLEncodedString(base::format("{\"ret\":%d}", ret_));
  } else {
    url += "cancel";
  }
  answerApp(url);
}

void QQWebViewKit::answerApp(std::string url) {
  // The token is exchanged for an empty one, so each wait is answered at most once; with no token
  // nothing is sent.
  const std::string token = std::exchange(pageWait_, {});
  if (token.empty()) return;
  // The token field goes last, which pageAnswerToken() relies on.
  url += base::format("&%@=%@", kQQPageAnswerTokenKey, token);
  // Handed to the app itself, through the run loop as an opened URL comes: never through the system's
  // scheme lookup, where another app claiming the scheme would catch the token and answer with it.
  // A result the app does not take ends the wait here.
  base::RunLoop::main()->perform([url, token] {
    if (!ui::Application::sharedApplication().handleOpenURL(url,
                                                            base::Bundle::mainBundle()->bundleIdentifier()))
      QQApiDatastore::takeWaitingAnswer(QQAnswerRoad::Page, token);
  });
}

std::optional<std::string> QQWebViewKit::pageAnswerToken(const QQText& url) {
  LW_DCHECK_MAIN_THREAD();
  if (!url) return std::nullopt;
  // The kit appends its own field last, after whatever the page's address held: the last of its name.
  const size_t at = url->find("?#");
  if (at == std::string::npos) return std::nullopt;
  std::optional<std::string> token;
  for (const base::URLField& field : base::fieldsOf(std::string_view(*url).substr(at + 2))) {
    // Every field with this name is read and the last one wins; when that last field lacks a value
    // or fails to decode, the result is none, even if an earlier field had a value.
    if (field.name == kQQPageAnswerTokenKey)
      token = field.hasValue && field.decoded ? std::optional(field.value) : std::nullopt;
  }
  return token;
}

// ---------------------------------------------------------------------------------------------------
// The page's bridge

void QQWebViewKit::handleOpenJSBridge(const ui::WebRequest& request) {
  LW_DCHECK_MAIN_THREAD();
  // The bridge hands over the user's identity and persists the share switch: the vendor's pages only.
  if (!showsVendorPage()) {
    base::log(base::LogLevel::Warning, "QQWebViewKit: a bridge call from a page of another host is refused");
    return;
  }
  auto parts = schemeAndHost(request.url);
  if (!parts) return;
  // Bridge calls to any other host are ignored.
  if (parts->host == "uploadImage") {
    doUploadImage(request.url);
  } else if (parts->host == "updateSDKWebShare") {
    doUpdateSDKsWebShareEnableConfig(request.url);
  } else if (parts->host == "updateShareResult") {
    doUpdateShareResult(request.url);
  }
}

std::shared_ptr<base::Dictionary> QQWebViewKit::parseJSURLParamter(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto out = base::Dictionary::create();
  for (const base::URLField& field :
       base::firstOfEachName(base::fieldsOf(base::tailOfAddress(url).query.value_or("")))) {
    // Reads the query of the address's tail and keeps, for each name, the first field that has a
    // value and decodes.
    if (field.hasValue && field.decoded) out->setObject(field.value, field.name);
  }
  return out;
}

void QQWebViewKit::doUploadImage(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto params = parseJSURLParamter(url);
  auto upload = QQOpenUpload::instance();
  const base::Value* openId = params->objectForKey("openid");
  const base::Value* token = params->objectForKey("access_token");
  // The identity comes from the page's bridge call, and a missing field clears the stored value.
  upload->openId = openId ? QQText(openId->description()) : std::nullopt;
  upload->accessToken = token ? QQText(token->description()) : std::nullopt;
  upload->uploadDelegate = weak_from_this();
  // The page's parameters replace the previous ones entirely, and all of them, including the
  // identity fields, go into uploadDict.
  upload->uploadDict.clear();
  params->enumerate([&](const base::Value& key, const base::Value& value) {
    upload->uploadDict[key.description()] = value.description();
    return true;
  });
  // Bytes that are already present are posted at once.
  if (upload->uploadImageData && !upload->uploadImageData->empty()) {
    upload->postUploadImage();
    return;
  }
  // At this point any data present is empty; with empty data or no URL nothing is posted and the
  // page gets no callback.
  if (upload->uploadImageData || empty(upload->uploadImageUrl)) return;
  auto address = base::URL::parse(*upload->uploadImageUrl);
  if (!address) {
    // An address that does not parse posts empty data, which postUploadImage() turns into the
    // data-empty error for the page.
    upload->uploadImageData = base::Data();
    upload->postUploadImage();
    return;
  }
  net::FetchOptions options;
  // The fetch accepts at most kQQWebShareImageLimit bytes of body.
  options.maxBodyBytes = kQQWebShareImageLimit;
  std::weak_ptr<QQWebViewKit> weak = weak_from_this();
  // The fetch answers on this (main) run loop, so the bytes are stored where the upload lives.
  imageFetch_ = net::fetch(*address, options, [weak](net::FetchResult result) {
    auto self = weak.lock();
    // If the kit is gone, the fetched bytes are dropped.
    if (!self) return;
    self->imageFetch_.reset();
    auto upload = QQOpenUpload::instance();
    // A failed fetch posts empty data, so the page still receives the data-empty error.
    upload->uploadImageData = result.ok() ? base::Data(std::move(result.body)) : base::Data();
    upload->postUploadImage();
  });
}

void QQWebViewKit::doUpdateSDKsWebShareEnableConfig(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto params = parseJSURLParamter(url);
  // The call is accepted only when it names this app's id and that id is set.
  if (stringFor(*params, "appid") != appId() || appId().empty()) return;
  const std::string value = stringFor(*params, "sdkWebShare");
  if (value.empty()) return;
  // "0" stores 2 and "1" stores 1; any other value changes nothing.
  const int enable = base::Value(value).intValue();
  if (enable == 0) {
    ConfigManager::GetInstance()->updateServerSDKWebQQShare(2);
  } else if (enable == 1) {
    ConfigManager::GetInstance()->updateServerSDKWebQQShare(1);
  }
}

void QQWebViewKit::doUpdateShareResult(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  auto params = parseJSURLParamter(url);
  if (const base::Value* ret = params->objectForKey("ret"))
    ret_ = TCOpenSDKErrorUtil::isServerCode(ret) ? ret->intValue() : kUnreadableResult;
  // Without "ret", ret_ keeps its value, so right after reset() (ret_ 0) the share counts as
  // complete. With ret=3, if 3 passes isServerCode, ret_ becomes 3 and isComplete_ keeps its
  // earlier value.
  if (ret_ == 0) isComplete_ = true;
}

// ---------------------------------------------------------------------------------------------------
// The upload's answer

void QQWebViewKit::onQQOpenUploadResult(const std::shared_ptr<base::Dictionary>& result) {
  LW_DCHECK_MAIN_THREAD();
  // The upload's result goes straight back to the page.
  returnResultToJs(result);
}

void QQWebViewKit::returnResultToJs(const std::shared_ptr<base::Dictionary>& result) {
  LW_DCHECK_MAIN_THREAD();
  if (!result) return;
  auto json = JSONCodecSerializing::JSONString(base::Value(result));
  if (!json) return;
  // The page receives uploadImageCallback called with the result dictionary as JSON; a result that
  // does not serialize is dropped.
  executeJsScript(base::format("uploadImageCallback(%@)", *json));
}

void QQWebViewKit::executeJsScript(const std::string& script) {
  LW_DCHECK_MAIN_THREAD();
  std::weak_ptr<QQWebViewKit> weak = weak_from_this();
  // The script runs later on the main queue; if the kit or its web view is gone by then, the
  // script is dropped.
  base::dispatchMain([weak, script] {
    auto self = weak.lock();
    auto controller = self && self->webViewKit_ ? self->webViewKit_->webViewController() : nullptr;
    if (auto web = controller ? controller->webview() : nullptr)
      web->stringByEvaluatingJavaScriptFromString(script);
  });
}
