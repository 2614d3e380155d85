#pragma once
// WeiboSDK: the front of the Weibo kit: registration on the shared registry pasteboard, the probes of
// the Weibo client by URL scheme, the choice of pasteboard by system version, the URL query helpers,
// and the traffic: sending requests and responses to the client (sendRequest, sendResponse), answering
// the app directly (directlySendResponseToCurrentApp) and taking the URLs opened in the app
// (handleOpenURL), which end at the app's WeiboSDKDelegate.
//
// Roads: an object goes on its pasteboard and the client is opened with "weibosdk://<type>?id=..";
// answers come back as "wb<app key>://<type>?id=..&sdkversion=..". The kit's own answers to the app
// (its pages, the install alert's refusal, the -99 of a request the client cannot take) are handed
// over in process, never through the shared general pasteboard. When the client cannot take an
// authorisation or share request, the kit's page for it stands in (setPagePresenter; none yet: then
// the send answers false) or, if the object allows it, the install alert. A response from the
// pasteboard is taken only when it names a request the client was opened with and has not answered
// yet, and only once: whatever else another app leaves there reaches no delegate. A response carrying a
// grant lies on the general pasteboard only while the request it answers waits: registration and the
// user's return to the app erase one that no living wait takes (PasteboardSecrets).
//
// Every log line is written only in debug mode. Main thread only (each member checks it), except where
// a member or section says "Any thread": isDebugModeEnabled, getWeiboAid and the statistics, whose
// state is the platform's thread-safe defaults and the statistics manager's own queue. getSDKVersion,
// unregisterApp and didReceiveUnSupportedResponse hold no state and answer the same on any thread. The
// delegate is called synchronously from handleOpenURL and is not retained.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/device/pasteboard.h"
#include "platform/ui/view_controller.h"
#include "src/WeiboSDK/core/InstallWeiboAppAlert.h"
#include "src/WeiboSDK/core/WBBaseRequest.h"
#include "src/WeiboSDK/core/WeiboSDK3rdApp.h"

class WeiboSDKDelegate {
 public:
  virtual ~WeiboSDKDelegate() = default;
  virtual void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>& /*request*/) {}
  virtual void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& /*response*/) {}
};

inline constexpr const char* kWeiboRegistryPasteboardName = "weibosdk_registed_apps";
// The bundle identifier the kit's direct answers come from, as if the client had sent them.
inline constexpr const char* kWeiboClientBundleID = "com.weibo.client";
// Settings: the host of the client's store page, of the vendor's download page, and the key hash.
inline constexpr const char* kWeiboAppStoreHostSetting = "weibo_app_store_host";
inline constexpr const char* kWeiboDownloadHostSetting = "weibo_download_host";
inline constexpr const char* kWeiboKeyHashSetting = "weibo_key_hash";

class WBHttpRequestDelegate;

class WeiboSDK {
 public:
  // ---- Registration
  static void enableDebugMode(bool enabled);
  // Any thread (the statistics and database classes read it on their queues).
  static bool isDebugModeEnabled();
  // registerAppWithAppKey; false (nothing kept) for no key. False too, with an error log line that
  // names the setting, when a page host is not https (WBSDKHosts::checkPageTransport): the kit is then
  // not set up (no key kept) and every call it sends fails at once with that refusal (WBHttpRequest).
  static bool registerApp(const std::optional<std::string>& appKey);
  static bool registerAppWithAppKey(const std::optional<std::string>& appKey);
  // Records the app on "weibosdk_registed_apps" (its entry replaced, else put first); always true.
  static bool registerAppWithApp(const WeiboSDK3rdApp& app);
  static bool unregisterApp() { return true; }
  // The registered key, none before registerApp.
  static std::optional<std::string> registeredAppKey();
  // "wb<key>://", or "wb" before registration.
  static std::string callbackSchemePrefix();
  static std::string getSDKVersion() { return kWBSDKVersion; }
  // The key-hash setting, empty without it.
  static std::string hashKey();
  // Any thread. The stored install id; without one, none (and a fetch starts on the main thread:
  // WBAidManager).
  static std::optional<std::string> getWeiboAid();

  // ---- The client
  static bool isWeiboAppInstalled();
  static bool isCanSSOAndShareInWeiboApp();
  static bool isCanSSOInWeiboApp();    // isCanSSOAndShareInWeiboApp
  static bool isCanShareInWeiboAPP();  // isCanSSOAndShareInWeiboApp
  static bool isCanPayInWeiboApp();
  static bool isWeiboAppFullSupportQuickAuth();  // isCanPayInWeiboApp
  // "2.5", "2.1", "1.0" or none, by the schemes the client answers.
  static std::optional<std::string> getWeiboAppSupportMaxSDKVersion();
  static bool openWeiboApp();
  // http://<store host>/cn/app/id350962117?mt=8
  static std::string getWeiboAppInstallUrl();

  // ---- Pasteboards
  // Below system 7.
  static bool canAccessPrivatePasteboard();
  // Below system 7 the named pasteboard, from 7 on the general one.
  static std::shared_ptr<device::Pasteboard> pasteboardWithName(const std::string& name, bool create);
  // Below system 7 removes the named pasteboard; from 7 on empties the general one.
  static void removePasteboardWithName(const std::string& name);
  // Request id to the user info kept while the request is with the client (from system 7 on).
  static std::map<std::string, std::shared_ptr<base::Dictionary>>& requestUserInfoCache();

  // The controller the kit's pages are presented on: the root controller of the key window (or, when
  // that is not at the normal level, of the first window that is) and then whatever it presents, to
  // the last; none without a window, a window without subviews, or without a root controller.
  static std::shared_ptr<ui::ViewController> activityViewController();

  // ---- Query helpers
  // The value of the first field of that name (any case; a trailing "=" of the name is dropped) in
  // the URL's query, then its fragment (base::fieldsOfAddress; text without "?" or "#" is a bare
  // query), percent-decoded; none when there is no such field, or the first one has no "=" or does
  // not decode. "xid" is no "id".
  static std::optional<std::string> queryValueWithName(const std::string& name,
                                                       const std::optional<std::string>& urlString);
  // The URL with the pairs appended after "?" or "&" (values escaped for a query), fragment kept.
  static std::optional<std::string> serializeURLString(const std::optional<std::string>& base,
                                                       const base::Dictionary& params);
  // Fields split at "&" and ";" (base::fieldsOf); the first field of each name is its value, and
  // when that one has no "=" or a second one, or does not decode, the name is left out.
  static std::shared_ptr<base::Dictionary> queryDictionaryOfURLQuery(const std::string& query);

  // ---- Traffic
  static bool sendRequest(const std::shared_ptr<WBBaseRequest>& request);
  static bool sendResponse(const std::shared_ptr<WBBaseResponse>& response);
  static bool openAppWithTransferObject(const std::shared_ptr<WBDataTransferObject>& object);
  // Hands the response to the app's URL entry on the next turn of the main loop, in process.
  static void directlySendResponseToCurrentApp(const std::shared_ptr<WBBaseResponse>& response);
  // Answers the sender of a request the kit cannot take with -99, 0.5 s later.
  static void didReceiveUnSupportedRequest(const std::shared_ptr<WBBaseRequest>& request);
  static void didReceiveUnSupportedResponse(const std::shared_ptr<WBBaseResponse>&) {}
  // Whether the URL was the kit's (a refused response on the kit's scheme is the kit's too).
  static bool handleOpenURL(const std::string& url, const std::shared_ptr<WeiboSDKDelegate>& delegate);

  // The kit's own pages for requests the client cannot take: the presenter shows the page for the
  // request and answers whether it did. Without one the kit presents its own pages
  // (WBSDKPagePresenter.h).
  using PagePresenter = std::function<bool(const std::shared_ptr<WBBaseRequest>&)>;
  static void setPagePresenter(PagePresenter presenter);
  // The install alert, made on first need.
  static std::shared_ptr<InstallWeiboAppAlert> installAlert();

  // ---- SMS log-in: the code log-in screen in a portrait-only navigation stack, presented (animated)
  // on activityViewController(); its answer reaches the app as a WBAuthorizeResponse. A kit that is not
  // set up (never registered, or its set-up refused) shows nothing, as every other entry fails at once.
  static void messageRegister(const std::optional<std::string>& title);

  // ---- Statistics. Any thread. The setters write the statistics settings; the rest forward to the
  // statistics manager and do nothing while statistics are disabled.
  static void setStatisticsEnabled(bool enabled);
  static void setStatisticsLogEnabled(bool enabled);
  static void setChannelID(const std::optional<std::string>& channelID);  // none is ignored
  static void setVersion(const std::optional<std::string>& version);      // none is ignored
  // 90..28800 s; anything else is refused with a log line and nothing is stored.
  static void setUploadFrequecy(double seconds);
  static void beginLogPageView(const std::string& pageID);
  static void endLogPageView(const std::string& pageID);
  static void beginLogEvent(const std::optional<std::string>& eventID);
  static void endLogEvent(const std::optional<std::string>& eventID);
  static void beginLogEvent(const std::optional<std::string>& eventID,
                            const std::optional<std::string>& pageID,
                            const std::shared_ptr<base::Dictionary>& userInfo);
  static void endLogEvent(const std::optional<std::string>& eventID, const std::optional<std::string>& pageID,
                          const std::shared_ptr<base::Dictionary>& userInfo);
  static void event(const std::optional<std::string>& eventID);
  static void event(const std::optional<std::string>& eventID, const std::optional<std::string>& pageID,
                    const std::shared_ptr<base::Dictionary>& userInfo);
  static void forceUploadRecords();

  // ---- Open API entries (delegate style; defined with the Open API calls, WBOpenAPI.cpp)
  // Deletes the cookies of the kit's pages, then revokes the token ("oauth2/revokeoauth2").
  static void logOutWithToken(const std::optional<std::string>& token,
                              std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag);
  // POST "2/messages/invite.json" on the mobile host with "uid" and "data".
  static void inviteFriend(const std::optional<std::string>& data, const std::optional<std::string>& uid,
                           const std::optional<std::string>& token,
                           std::weak_ptr<WBHttpRequestDelegate> delegate, std::string tag);

  // Test hook: forgets the front's and the kit state's registration, debug flag, caches, presenter,
  // alert and pending answers, while the install-id fetch, the statistics and their database go on
  // (a fuzz target starts each input so). base::resetSharedInstances ends those too, as a killed
  // process would.
  static void resetFacadeForTesting();
};
