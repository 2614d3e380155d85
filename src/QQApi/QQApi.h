#pragma once
// QQApi: who the app is to the QQ messaging kit, what the QQ client on the phone can take, and the
// client's launch.
//
// The login kit registers the app id, open id, QQ number and access token (kept in QQApiDatastore,
// in memory) and the app's callback scheme ("QQ" + 8 upper-case hex digits), for which
// registerPluginWithId leaves the app's QQPluginMetadata record (bundle identifier, version, display
// name, up to two icons from the app package) on the shared registration pasteboard, where the
// client looks for it.
//
// The probes ask whether an installed app answers one of the client's schemes:
//   isQQInstalled "mqq://", isQQSupportApi "mqqapi://", isQQSupportQZoneShare "mqqopensdkapiV2://",
//   isQQSupportApiForWallet "mqqapiwallet://", isQQSupportAddFriend "mqqopensdkfriend://",
//   isQQSupportApiForWPA "mqqwpa://", isQQSupportApiForGameConsortiumBindingGroup
//   "mqqgamebindinggroup://", isQQSupportApiForDataLine "mqqopensdkdataline://",
//   isQQSupportQQGroupTribeShare "mqqopensdkgrouptribeshare://".
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/QQApi/QQApiInterfaceObject.h"

class QQApiInterfaceDelegate;

class QQApi {
 public:
  static void registerQQConnectAppId(const QQText& appId);
  static void registerQQConnectOpenId(const QQText& openId);
  static void registerQQUin(const QQText& uin);
  static void registerAccessToken(const QQText& token);
  // Builds and stores the app's registration record, then keeps the scheme.
  static void registerPluginWithId(const QQText& scheme);

  static bool isQQInstalled();
  static bool isQQSupportApi();
  static bool isQQSupportQZoneShare();
  static bool isQQSupportApiForWallet();
  static bool isQQSupportAddFriend();
  static bool isQQSupportApiForWPA();
  static bool isQQSupportApiForGameConsortiumBindingGroup();
  static bool isQQSupportApiForDataLine();
  static bool isQQSupportQQGroupTribeShare();

  // The client's page in the app store.
  static std::string getQQInstallURL();
  // Opens "mqq://sourceScheme=<registered scheme>"; YES when it opened.
  static bool openQQApp();
  // Opens the group's card in the client ("mqqapi://card/show_pslcard?...", the number and the key
  // percent-escaped; without "uin" when the number is none or empty); NO, and nothing opened, when
  // the client does not answer.
  static bool joinGroup(const QQText& groupNumber, const QQText& key);
  // Starts the online-status task for the QQ numbers; it answers the delegate (not retained).
  static void getQQUinOnlineStatues(const std::vector<std::string>& uins,
                                    const std::shared_ptr<QQApiInterfaceDelegate>& delegate);
  static std::optional<std::vector<std::shared_ptr<QQApiAdItem>>> getAdItemArray();

  // ---- Messages from the client (QQApiMessageUtil) and to it ----
  // The message a URL opened in the app carries; null when it carries none or is malformed.
  static std::shared_ptr<QQApiMessage> handleOpenURL(const QQText& url);
  static std::shared_ptr<QQApiMessage> handleOpenURL(const QQText& url, const QQText& sourceApplication,
                                                     const base::Value& annotation);
  // Sends a message to the client; 0 sent. This build has no send engine: every message is refused
  // with -1 and nothing is opened.
  static int32_t sendMessage(const std::shared_ptr<QQApiMessage>& message);
};
