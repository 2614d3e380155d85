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
class TCWebViewKit;

// The send engine's answers.
enum QQApiSendResultCode : int32_t {
  QQApiSendResultSent = 0,
  QQApiSendResultQQNotInstalled = 1,
  QQApiSendResultApiNotSupported = 2,
  QQApiSendResultBadMessageType = 3,
  QQApiSendResultNilObject = 4,
  QQApiSendResultBadObject = 5,
  QQApiSendResultAppNotRegistered = 6,
  QQApiSendResultSentAsync = 7,
  QQApiSendResultDataLineNotSupported = 8,
  QQApiSendResultFailed = -1,
  QQApiSendResultQZoneNoText = 10000,
  QQApiSendResultQZoneNoImage = 10001,
};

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
  // The send engine: gets the message to the client (its URL opened, the large data on the
  // pasteboard), to the web share page when the client cannot take it, or refuses it; answers the
  // result code (QQApiErrors.h). A URL object with a preview address and no preview data is first
  // completed by the download task: 7, and the task sends it again. Main thread only; another
  // thread stops the process.
  static int32_t sendMessage(const std::shared_ptr<QQApiMessage>& message);
  // The URL object's checks (lengths in UTF-16 units; a group-tribe message has its own bounds).
  static bool checkQQApiURLMessage(const std::shared_ptr<QQApiMessage>& message);
  // The error page for a message the client's data line cannot take, in the kit's web-view window.
  static void showErrorWithWebView(const std::shared_ptr<QQApiMessage>& message);
  // The last error page's window kit (kept while its window may show); none before the first.
  static std::shared_ptr<TCWebViewKit> errorPage();
  static void resetErrorPageForTesting();
  // The share report of news, image, audio and text objects; nothing for other classes.
  static void cgiShareReportWithMessage(const std::shared_ptr<QQApiMessage>& message, int32_t actType,
                                        int32_t reportType, int32_t callSource);
  // The error pages on the vendor's web host.
  static std::string errorPageURL(uint64_t cflag);
};
