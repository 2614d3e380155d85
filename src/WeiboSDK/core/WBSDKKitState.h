#pragma once
// WBSDKKitState: the Weibo kit's process state that every folder of the kit reads, kept under them
// and filled by the front (WeiboSDK: registerApp keeps the key, enableDebugMode the flag): the
// registered app key, the debug flag, the key hash, the user info of requests while they are with
// the client, the install alert, and the kit's own answers on their way to the app. The network,
// storage, widget and page folders ask here, never the front above them.
//
// One shared instance of the app's scope (base::resetSharedInstances forgets it, as a new process
// would). The debug flag may be read on any thread (the statistics and database classes read it on
// their queues); the rest is main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/collections.h"
#include "src/WeiboSDK/core/InstallWeiboAppAlert.h"

class WBBaseResponse;

class WBSDKKitState {
 public:
  // The registered key, none before registration.
  static std::optional<std::string> registeredAppKey();
  static void setRegisteredAppKey(const std::optional<std::string>& appKey);
  // The refusal of the kit's set-up (WBSDKHosts::checkPageTransport, at registerApp): the message that
  // names the setting; none while the kit is set up or was never asked. Every call the kit sends
  // (WBHttpRequest) fails at once with it.
  static std::optional<std::string> setupRefusal();
  static void setSetupRefusal(std::optional<std::string> refusal);
  static bool isDebugModeEnabled();
  static void setDebugModeEnabled(bool enabled);
  // The key-hash setting, empty without it.
  static std::string hashKey();
  // Request id to the user info kept while the request is with the client (from system 7 on).
  static std::map<std::string, std::shared_ptr<base::Dictionary>>& requestUserInfoCache();
  // The install alert, made on first need.
  static std::shared_ptr<InstallWeiboAppAlert> installAlert();
  // Hands the response to the app's URL entry on the next turn of the main loop, in process: it waits
  // here under its id, which the front takes back (takeDirectAnswer) when the app opens the URL.
  static void directlySendResponseToCurrentApp(const std::shared_ptr<WBBaseResponse>& response);
  // The kit's own answer of that id, handed over once; none for another id.
  static std::shared_ptr<WBBaseResponse> takeDirectAnswer(const std::string& responseID);

  // Test hook: forgets this state alone (WeiboSDK::resetFacadeForTesting).
  static void resetForTesting();
};
