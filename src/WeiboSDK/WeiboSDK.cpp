#include "src/WeiboSDK/core/WeiboSDK.h"

#include <atomic>
#include <set>

#include "platform/base/ascii.h"
#include "platform/base/dispatch.h"
#include "platform/base/format.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/timer.h"
#include "platform/base/url.h"
#include "platform/device/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/Libs/AnswerWaits/PasteboardSecrets.h"
#include "src/WeiboSDK/core/WBSDKKitState.h"
#include "src/WeiboSDK/network/WBAidManager.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "src/WeiboSDK/pages/WBMessageRegisterViewController.h"
#include "src/WeiboSDK/pages/WBSDKPagePresenter.h"
#include "src/WeiboSDK/storage/WBSDKDBManager.h"
#include "src/WeiboSDK/storage/WBSDKDBObjectStore.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecordManager.h"

namespace {

constexpr const char* kSchemeWeibo = "weiboapp://";
constexpr const char* kSchemeWeiboHD = "weiboapphd://";
constexpr const char* kSchemeSDK = "weibosdk://";
constexpr const char* kSchemeSDK25 = "weibosdk2.5://";
constexpr double kUnsupportedAnswerDelay = 0.5;

// The front's own process-wide state (what the lower folders read is in WBSDKKitState).
struct FrontState : std::enable_shared_from_this<FrontState> {
  WeiboSDK::PagePresenter pagePresenter;
  // The user back in the app, and the waits that return ended: eraseLeftGrant.
  std::shared_ptr<const void> returnObserver, waitsEndedObserver;
};

// The request the client was opened with and has not answered yet, by its id (AnswerWaits, kept with
// the app's defaults): a response from the client is taken only when it names it, once; a newer
// request replaces it.
constexpr const char* kWaitRequest = "weibo.request";

// Dropped with the answers it still has to hand over.
constinit base::SharedInstance<FrontState> gState{
    [](FrontState& old) { base::cancelPreviousPerformRequests(old.weak_from_this()); }};

FrontState& state() {
  return *gState.get();
}

template <class... Args>
void debugLog(const char* fmt, const Args&... args) {
  if (WBSDKKitState::isDebugModeEnabled()) base::logf(base::LogLevel::Info, fmt, args...);
}

bool canOpen(const char* url) {
  return ui::Application::sharedApplication().canOpenURL(url);
}

bool isAuthorizeOrShare(const WBDataTransferObject& object) {
  return dynamic_cast<const WBAuthorizeRequest*>(&object) ||
         dynamic_cast<const WBSendMessageToWeiboRequest*>(&object);
}

// A response the client left on the general pasteboard that carries a grant lies there only while the
// request it answers waits (PasteboardSecrets): one that no living wait takes goes. The kit writes no
// grant itself, and below system 7 every object has a pasteboard of its own, named after its id.
void eraseLeftGrant() {
  if (WeiboSDK::canAccessPrivatePasteboard()) return;
  auto response =
      std::dynamic_pointer_cast<WBBaseResponse>(WBDataTransferObject::objectOnGeneralPasteboard());
  if (!response || !response->carriesSecret()) return;
  const bool awaited = response->requestID && AnswerWaits::isWaiting(kWaitRequest, *response->requestID);
  if (!PasteboardSecrets::mayStay({.kitsOwnAsWritten = false, .awaitedThere = awaited}))
    response->removeFromPasteboard();
}

// Puts the object's items on its pasteboard; false when they cannot be made.
bool writeToPasteboard(const WBDataTransferObject& object) {
  auto items = object.transferObjectsForPasteboard();
  if (!items) {
    debugLog("WeiboSDK send %@ error : %@", object.className(), items.errorDescription());
    return false;
  }
  auto pasteboard = WeiboSDK::pasteboardWithName(object.pasteboardName(), true);
  pasteboard->setPersistent(true);
  pasteboard->setItems(std::move(*items));
  return true;
}

}  // namespace

// ---- Registration

void WeiboSDK::enableDebugMode(bool enabled) {
  LW_DCHECK_MAIN_THREAD();
  WBSDKKitState::setDebugModeEnabled(enabled);
}

bool WeiboSDK::isDebugModeEnabled() {
  return WBSDKKitState::isDebugModeEnabled();
}

bool WeiboSDK::registerApp(const std::optional<std::string>& appKey) {
  LW_DCHECK_MAIN_THREAD();
  return registerAppWithAppKey(appKey);
}

bool WeiboSDK::registerAppWithAppKey(const std::optional<std::string>& appKey) {
  LW_DCHECK_MAIN_THREAD();
  if (!appKey) {
    debugLog("WeiboSDK registerApp error : appKey不能为空");
    return false;
  }
  // A page host over plain http would hand the network the user's token: the kit is not set up, and
  // every call it is asked for fails with the refusal.
  auto refusal = WBSDKHosts::checkPageTransport();
  WBSDKKitState::setSetupRefusal(refusal);
  if (refusal) {
    base::log(base::LogLevel::Error, "WeiboSDK: " + *refusal);
    WBSDKKitState::setRegisteredAppKey(std::nullopt);
    return false;
  }
  WBSDKKitState::setRegisteredAppKey(appKey);
  auto app = WeiboSDK3rdApp::currentApp();
  app->appKey = appKey;
  return registerAppWithApp(*app);
}

bool WeiboSDK::registerAppWithApp(const WeiboSDK3rdApp& app) {
  LW_DCHECK_MAIN_THREAD();
  auto registry = device::Pasteboard::withName(kWeiboRegistryPasteboardName, true);
  registry->setPersistent(true);
  auto items = registry->items();
  const std::string key = app.appKey.value_or("");
  auto archive = wbArchive(base::Value(WeiboSDK3rdApp::dictionaryWithApp(app)));
  if (!archive) return true;
  device::Pasteboard::Item entry{{key, base::Value(*archive)}};
  bool replaced = false;
  for (size_t i = items.size(); i-- > 0;) {
    // An item's first key, in the item's own order.
    if (!items[i].empty() && items[i].begin()->first == key) {
      items[i] = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) items.insert(items.begin(), entry);
  registry->setItems(std::move(items));
  WBAidManager::sharedInstance()->fetchAidIfNeededWithApp(std::make_shared<WeiboSDK3rdApp>(app));
  // Made in every case (its observers and timer run from now on); a start record only while enabled.
  if (auto statistics = WBSDKStatisticsRecordManager::sharedManager()) statistics->startApp();
  // What an earlier process left on the general pasteboard, what is left there each time the user is
  // back in the app, and what was left for a request whose wait that return ended.
  eraseLeftGrant();
  if (!state().returnObserver) {
    state().returnObserver = base::NotificationCenter::defaultCenter().addObserverForName(
        ui::kApplicationDidBecomeActiveNotification, base::Value(),
        [](const base::Notification&) { eraseLeftGrant(); });
    state().waitsEndedObserver = base::NotificationCenter::defaultCenter().addObserverForName(
        kAnswerWaitsEndedAtReturnNotification, base::Value(),
        [](const base::Notification&) { eraseLeftGrant(); });
  }
  return true;
}

std::optional<std::string> WeiboSDK::registeredAppKey() {
  LW_DCHECK_MAIN_THREAD();
  return WBSDKKitState::registeredAppKey();
}

std::string WeiboSDK::callbackSchemePrefix() {
  LW_DCHECK_MAIN_THREAD();
  if (auto key = WBSDKKitState::registeredAppKey()) return WeiboSDK3rdApp::callbackSchemeWithAppKey(*key);
  return WeiboSDK3rdApp::callbackSchemePrefix();
}

std::string WeiboSDK::hashKey() {
  LW_DCHECK_MAIN_THREAD();
  return WBSDKKitState::hashKey();
}

// ---- The client

bool WeiboSDK::isWeiboAppInstalled() {
  LW_DCHECK_MAIN_THREAD();
  return canOpen(kSchemeWeibo) || canOpen(kSchemeWeiboHD);
}

bool WeiboSDK::isCanSSOAndShareInWeiboApp() {
  LW_DCHECK_MAIN_THREAD();
  return canOpen(kSchemeSDK);
}

bool WeiboSDK::isCanSSOInWeiboApp() {
  LW_DCHECK_MAIN_THREAD();
  return isCanSSOAndShareInWeiboApp();
}

bool WeiboSDK::isCanShareInWeiboAPP() {
  LW_DCHECK_MAIN_THREAD();
  return isCanSSOAndShareInWeiboApp();
}

bool WeiboSDK::isWeiboAppFullSupportQuickAuth() {
  LW_DCHECK_MAIN_THREAD();
  return isCanPayInWeiboApp();
}

bool WeiboSDK::isCanPayInWeiboApp() {
  LW_DCHECK_MAIN_THREAD();
  return canOpen(kSchemeSDK25);
}

std::optional<std::string> WeiboSDK::getWeiboAppSupportMaxSDKVersion() {
  LW_DCHECK_MAIN_THREAD();
  if (canOpen(kSchemeSDK25)) return "2.5";
  if (canOpen(kSchemeSDK)) return "2.1";
  if (isWeiboAppInstalled()) return "1.0";
  return std::nullopt;
}

bool WeiboSDK::openWeiboApp() {
  LW_DCHECK_MAIN_THREAD();
  // As every entry: a kit that is not set up opens nothing.
  if (!WBSDKKitState::registeredAppKey()) return false;
  const char* url = canOpen(kSchemeSDK)       ? kSchemeSDK
                    : canOpen(kSchemeWeiboHD) ? kSchemeWeiboHD
                                              : kSchemeWeibo;
  return ui::Application::sharedApplication().openURL(url);
}

std::string WeiboSDK::getWeiboAppInstallUrl() {
  LW_DCHECK_MAIN_THREAD();
  auto settings = base::Settings::shared();
  const std::string host = settings ? settings->string(kWeiboAppStoreHostSetting).value_or("") : "";
  return "http://" + host + "/cn/app/id350962117?mt=8";
}

std::map<std::string, std::shared_ptr<base::Dictionary>>& WeiboSDK::requestUserInfoCache() {
  LW_DCHECK_MAIN_THREAD();
  return WBSDKKitState::requestUserInfoCache();
}

// ---- Traffic

bool WeiboSDK::sendRequest(const std::shared_ptr<WBBaseRequest>& request) {
  LW_DCHECK_MAIN_THREAD();
  if (!request) return false;
  if (!canAccessPrivatePasteboard() && request->userInfo)
    WBSDKKitState::requestUserInfoCache()[request->requestID] = request->userInfo;
  request->app = WeiboSDK3rdApp::currentApp();
  return openAppWithTransferObject(request);
}

bool WeiboSDK::sendResponse(const std::shared_ptr<WBBaseResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  if (!response) return false;
  response->app = WeiboSDK3rdApp::currentApp();
  return openAppWithTransferObject(response);
}

bool WeiboSDK::openAppWithTransferObject(const std::shared_ptr<WBDataTransferObject>& object) {
  LW_DCHECK_MAIN_THREAD();
  if (!object) return false;
  debugLog("WeiboSDK openAppWithTransferObject");
  if (!WBSDKKitState::registeredAppKey()) {
    debugLog("WeiboSDK send %@ error : 尚未注册第三方应用，请先调用 [WeiboSDK registerApp:] 方法注册",
             object->className());
    return false;
  }
  if (auto error = object->validateBeforeSend()) {
    debugLog("WeiboSDK send %@ error : %@", object->className(), *error);
    return false;
  }
  if (!object->app) {
    debugLog("WeiboSDK send %@ error : object.app 不能为空", object->className());
    return false;
  }
  const std::string url = object->openWeiboAppScheme();
  // From system 7 on the pasteboard is the user's general one: it is written only when the client
  // is opened to read it, never for a road that ends at a kit page, an alert or a direct answer.
  const bool privateBoard = canAccessPrivatePasteboard();
  if (privateBoard && !writeToPasteboard(*object)) return false;
  debugLog("WeiboAppSupportSDKVersion %@", getWeiboAppSupportMaxSDKVersion().value_or("(null)"));

  auto request = std::dynamic_pointer_cast<WBBaseRequest>(object);
  const bool clientTakesIt = !request || request->canHandleByWeiboClientApp();
  if (!(isCanSSOAndShareInWeiboApp() && clientTakesIt) && request) {
    // The kit's own pages unless a presenter stands in for them.
    auto& custom = state().pagePresenter;
    const auto presenter = custom ? custom : PagePresenter(WBSDKPagePresenter::presentKitPage);
    bool askInstall = false;
    if (auto auth = std::dynamic_pointer_cast<WBAuthorizeRequest>(request)) {
      debugLog("WeiboSDK  CanNotAuthInWeiboApp %@", object->className());
      if (auth->shouldShowWebViewForAuthIfCannotSSO) return presenter && presenter(request);
      debugLog("WeiboSDK Don't use Weibo Auth Webview");
      askInstall = true;
    } else if (auto share = std::dynamic_pointer_cast<WBSendMessageToWeiboRequest>(request)) {
      debugLog("WeiboSDK  CanNotShareInWeiboApp %@", object->className());
      if (share->shouldShowComposerIfCannotShareInWBApp) return presenter && presenter(request);
      debugLog("WeiboSDK Don't use Weibo SDK Composer");
      askInstall = true;
    } else if (std::dynamic_pointer_cast<WBSDKAppRecommendRequest>(request)) {
      debugLog("WeiboSDK  CanNotShareInWeiboApp %@", object->className());
      return presenter && presenter(request);
    }
    if (askInstall) {
      if (!object->shouldOpenWeiboAppInstallPageIfNotInstalled) return false;
      debugLog("WeiboSDK 将询问是否打开微博客户端程序的安装页面");
      installAlert()->alertWithTransferObject(object);
      return true;
    }
  }
  if (!isCanPayInWeiboApp() && request && !isAuthorizeOrShare(*request)) {
    auto response = request->makeAssociatedResponse();
    response->statusCode = WBResponseStatusUnsupported;
    response->requestID = request->requestID;
    directlySendResponseToCurrentApp(response);
    return true;
  }
  debugLog("WeiboSDK sending %@ bundleID=(%@)", object->className(),
           object->app->bundleID.value_or("(null)"));
  // The wait, with what the request is for, is begun before the object is written and the client
  // opened, as on the other roads (PasteboardSecrets): an app ended right after the open still waits for
  // the answer; a write or an open that fails leaves nothing waiting.
  if (request)
    AnswerWaits::begin(kWaitRequest, kAnswerWaitLifetime, request->requestID,
                       AnswerWaits::Ends::OnReturnToTheApp,
                       request->userInfo ? base::Value(request->userInfo) : base::Value());
  if ((!privateBoard && !writeToPasteboard(*object)) || !ui::Application::sharedApplication().openURL(url)) {
    if (request) AnswerWaits::end(kWaitRequest);
    return false;
  }
  return true;
}

void WeiboSDK::directlySendResponseToCurrentApp(const std::shared_ptr<WBBaseResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  WBSDKKitState::directlySendResponseToCurrentApp(response);
}

void WeiboSDK::didReceiveUnSupportedRequest(const std::shared_ptr<WBBaseRequest>& request) {
  LW_DCHECK_MAIN_THREAD();
  auto response = WBBaseResponse::response();
  response->app = request->app;
  response->statusCode = WBResponseStatusUnsupported;
  response->requestID = request->requestID;
  std::weak_ptr<void> target = gState.get();
  base::performAfterDelay(target, kUnsupportedAnswerDelay,
                          [response] { (void)openAppWithTransferObject(response); });
}

bool WeiboSDK::handleOpenURL(const std::string& url, const std::shared_ptr<WeiboSDKDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  debugLog("WeiboSDK handleOpenURL %@", url);
  // Not set up (none yet, or a refused set-up cleared it): no URL is the kit's.
  if (!WBSDKKitState::registeredAppKey()) return false;
  if (!url.starts_with(callbackSchemePrefix())) return false;
  auto id = queryValueWithName("id", url);
  if (!id) return true;
  // The sender's version ("sdkversion", "2.1" when absent) does not change how an object is read.
  auto parsed = base::URL::parse(url);
  const std::string host = parsed ? parsed->host() : "";
  if (host == "request") {
    auto request = std::dynamic_pointer_cast<WBBaseRequest>(
        WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Request, *id));
    // The kit's own request, still on its place until the client takes it, is no request from the
    // client: the app would be handed its own message and the client would find nothing.
    if (!request || AnswerWaits::isWaiting(kWaitRequest, request->requestID)) return true;
    if (auto error = request->validateAfterReceive()) {
      debugLog("WeiboSDK didReceiveUnSupportedRequest error : %@ (%@)", *error, request->className());
      didReceiveUnSupportedRequest(request);
    } else {
      debugLog("WeiboSDK didReceiveWeiboRequest %@", request->className());
      if (delegate) delegate->didReceiveWeiboRequest(request);
    }
  } else if (host == "response") {
    // The kit's own answers come in process; one from the pasteboard is taken only when it answers a
    // request the client was opened with and has not answered yet, and only once. Whatever another
    // app left stays where it is.
    auto response = WBSDKKitState::takeDirectAnswer(*id);
    if (!response) {
      response = std::dynamic_pointer_cast<WBBaseResponse>(
          WBDataTransferObject::objectFromPasteboardWithID(WBTransferKind::Response, *id));
      if (!response) return true;
      auto standsFor = response->requestID ? AnswerWaits::takeStandingFor(kWaitRequest, *response->requestID)
                                           : std::nullopt;
      if (!standsFor) {
        debugLog("WeiboSDK didReceiveWeiboResponse for no request it waits for (%@)", response->className());
        return true;
      }
      // What the request was for comes with its wait, which a restart keeps; never from a pasteboard
      // another app may have written. The copy kept in memory for that request is done with.
      response->requestUserInfo = standsFor->isDictionary() ? standsFor->dictionaryPtr() : nullptr;
      WBSDKKitState::requestUserInfoCache().erase(*response->requestID);
    } else {
      if (response->requestID) AnswerWaits::take(kWaitRequest, *response->requestID);
      response->fillRequestUserInfo();
    }
    if (auto error = response->validateAfterReceive()) {
      debugLog("WeiboSDK didReceiveUnSupportedResponse error : %@ (%@)", *error, response->className());
      didReceiveUnSupportedResponse(response);
      response->removeFromPasteboard();
    } else if (response->statusCode == WBResponseStatusUnsupported) {
      debugLog("WeiboSDK didReceiveWeiboResponse %@", response->className());
      debugLog("WeiboSDK 将询问是否打开微博客户端程序更新");
      installAlert()->alertWithTransferObject(response, true);
    } else {
      debugLog("WeiboSDK didReceiveWeiboResponse %@", response->className());
      if (delegate) delegate->didReceiveWeiboResponse(response);
      response->removeFromPasteboard();
    }
  }
  return true;
}

void WeiboSDK::setPagePresenter(PagePresenter presenter) {
  LW_DCHECK_MAIN_THREAD();
  state().pagePresenter = std::move(presenter);
}

std::shared_ptr<InstallWeiboAppAlert> WeiboSDK::installAlert() {
  LW_DCHECK_MAIN_THREAD();
  return WBSDKKitState::installAlert();
}

// ---- SMS log-in

void WeiboSDK::messageRegister(const std::optional<std::string>& title) {
  LW_DCHECK_MAIN_THREAD();
  // A kit that is not set up shows no screen: its log-in would go out under no registration, or over a
  // page host the set-up refused.
  if (!WBSDKKitState::registeredAppKey()) {
    debugLog("WeiboSDK messageRegister error : %@",
             WBSDKKitState::setupRefusal().value_or(
                 "尚未注册第三方应用，请先调用 [WeiboSDK registerApp:] 方法注册"));
    return;
  }
  auto screen = WBMessageRegisterViewController::create(title);
  auto nav = WBSDKPortraitOnlyNavigationControllerWithRoot(screen);
  if (auto top = activityViewController()) top->presentViewController(nav, true);
}

void WeiboSDK::resetFacadeForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gState.reset();
  WBSDKKitState::resetForTesting();
}
