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

#include "platform/base/error_list.h"
#include "src/QQApi/QQApiInterfaceObject.h"

class QQApiInterfaceDelegate;
class TCWebViewKit;

// The send engine's answers.
#define LW_QQAPI_SEND_RESULTS(X)                                                                        \
  /* The message went to the client, or to the web share page when the client cannot take it. */        \
  X(QQApiSendResultSent, 0, "The message was sent.")                                                    \
  /* No client is installed and the message has no web road. */                                         \
  X(QQApiSendResultQQNotInstalled, 1, "The QQ client is not installed.")                                \
  /* The installed client does not take this kind of message. */                                        \
  X(QQApiSendResultApiNotSupported, 2, "The QQ client does not support this message.")                  \
  /* A message type the engine does not send. */                                                        \
  X(QQApiSendResultBadMessageType, 3, "The message type is not one the kit sends.")                     \
  /* The message holds no object. */                                                                    \
  X(QQApiSendResultNilObject, 4, "The message holds no object.")                                        \
  /* The object fails its checks (lengths, sizes, a result object). */                                  \
  X(QQApiSendResultBadObject, 5, "The message's object is not valid.")                                  \
  /* The app has registered no callback scheme. */                                                      \
  X(QQApiSendResultAppNotRegistered, 6, "The app is not registered with the kit.")                      \
  /* The preview picture is being fetched; the download task sends the message again. */                \
  X(QQApiSendResultSentAsync, 7, "The message is sent once its preview picture arrives.")               \
  /* The client's data line cannot take the message; the error page is shown. */                        \
  X(QQApiSendResultDataLineNotSupported, 8, "The QQ client's data line does not support this message.") \
  /* The client's URL could not be opened. */                                                           \
  X(QQApiSendResultFailed, -1, "The QQ client could not be opened.")                                    \
  /* QZone takes no plain text. */                                                                      \
  X(QQApiSendResultQZoneNoText, 10000, "QZone does not take a text message.")                           \
  /* QZone takes no single image. */                                                                    \
  X(QQApiSendResultQZoneNoImage, 10001, "QZone does not take an image message.")
enum QQApiSendResultCode : int32_t { LW_QQAPI_SEND_RESULTS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(QQApiSendResultCode, kQQApiSendResultCodes, LW_QQAPI_SEND_RESULTS)

class QQApi {
 public:
  // Whether an app is registered (its callback scheme). Every entry that sends, reports or shows
  // something (the sends and responses, the launch and group card, the online statuses, the share
  // reports and share checks, the error page) asks it first: without it, it fails at once, with
  // nothing opened, sent or shown.
  static bool isRegistered();
  // Forgets what was registered: app id, open id, QQ number, access token, app name and callback
  // scheme. A set-up refused after an earlier one calls it, so nothing of the earlier one stands.
  static void clearRegistration();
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
  // completed by the download task: 7, and the task sends it again. Main thread only (checked where
  // thread checks are on, as everywhere).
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
