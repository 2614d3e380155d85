#pragma once
// QQApiInterface: the app's entry point into the QQ messaging kit: the URLs that the QQ client opens
// in the app, and the client probes and launch the app offers the QQ share by.
//
// handleOpenURL reads the URL as a message (QQApiMessageUtil) and hands it on by its type:
//   1 show request   onReq with a ShowMessageFromQQReq of the message's object; true
//   3 get request    onReq with a GetMessageFromQQReq; true
//   2, 4, 5          sent on to the client (QQApi::sendMessage); true when that answered 0
//   6 answer         onResp with a SendMessageToQQResp (result = the answer's "error"); true; an
//                    answer whose object is not exactly a QQApiResultObject gives false
// Any other type, and a URL that carries no message or is malformed, gives false and calls no one.
// Whoever opened the URL is not asked: the app routes its own "QQ%08X" and "rezevaz<app id>" schemes
// here, and any app may open those. So an answer is taken only for a share the kit sent and still
// waits for, on the road it went (the client's "response_from_qq", a browser's web-share result URL,
// the kit's own share page's result URL, which alone carries its wait's token), once (AnswerWaits:
// a newer share on the road, the page's end and the expiry end a wait too); an answer no share
// waits for gives false and reaches no one. A show request's data comes only from what the
// client left for the app, never from the app's own last share (QQApiDatastore::getClientLargeData).
// The other calls forward to QQApi. With no app registered (QQApi::isRegistered: none yet, or a
// refused set-up cleared it) handleOpenURL gives false and calls no one, the sends answer 6
// (QQApiSendResultAppNotRegistered) at once and nothing is reported, opened or shown. Main thread only; the
// delegate is not retained.

#include <memory>
#include <string>
#include <vector>

#include "src/QQApi/QQApiInterfaceObject.h"

// The receiver of what the QQ client sends the app.
class QQApiInterfaceDelegate {
 public:
  virtual ~QQApiInterfaceDelegate() = default;
  virtual void onReq(const std::shared_ptr<QQBaseReq>& /*req*/) {}
  virtual void onResp(const std::shared_ptr<QQBaseResp>& /*resp*/) {}
  // QQ number to "YES" or "NO", from the online-status query.
  virtual void isOnlineResponse(const std::shared_ptr<base::Dictionary>& /*response*/) {}
};

class QQApiInterface {
 public:
  // Whether the URL was a QQ message that the kit handled.
  static bool handleOpenURL(const std::string& url, const std::shared_ptr<QQApiInterfaceDelegate>& delegate);

  // The hand-ons of handleOpenURL: the two requests to the delegate, and the three messages sent on
  // (their QQApi::sendMessage codes).
  static void showMessageRequestFromQQ(const std::shared_ptr<QQApiObject>& object,
                                       const std::shared_ptr<QQApiInterfaceDelegate>& delegate);
  static void getMessageRequestFromQQ(const std::shared_ptr<QQApiInterfaceDelegate>& delegate);
  // `requestUserInfo`: what the answered share was for, from its wait.
  static bool responseToSendMessageToQQ(const std::shared_ptr<QQApiObject>& object,
                                        const std::shared_ptr<QQApiInterfaceDelegate>& delegate,
                                        const std::shared_ptr<base::Dictionary>& requestUserInfo = nullptr);
  static int32_t responseToShowMessageFromQQ(const std::shared_ptr<QQApiMessage>& message);
  static int32_t responseToGetMessageFromQQ(const std::shared_ptr<QQApiMessage>& message);
  static int32_t SendMessageToQQRequest(const std::shared_ptr<QQApiMessage>& message);

  // The app's shares: a SendMessageToQQReq of type 1 whose content goes to a QQ friend, to QZone or
  // to a group tribe (QQApi::sendMessage); -1 for none or another request. Every request but none is
  // reported to the share-check report.
  static int32_t sendReq(const std::shared_ptr<QQBaseReq>& req);
  static int32_t SendReqToQZone(const std::shared_ptr<QQBaseReq>& req);
  static int32_t SendReqToQQGroupTribe(const std::shared_ptr<QQBaseReq>& req);
  // Answers to the client's requests: type 0 a ShowMessageFromQQResp, type 1 a GetMessageFromQQResp;
  // -1 otherwise. Not reported.
  static int32_t sendResp(const std::shared_ptr<QQBaseResp>& resp);
  static int32_t sendShowMessageFromQQResp(const std::shared_ptr<QQBaseResp>& resp);
  static int32_t sendGetMessageFromQQResp(const std::shared_ptr<QQBaseResp>& resp);
  // Codes 3, 4, 5, 6, 10000 and 10001 as failures, 0 as success; others are not reported.
  static void reportSDKCheck(int32_t code, const std::string& cmd, bool isQzone);

  static bool isQQInstalled();
  static bool isQQSupportApi();
  static bool openQQ();
  static std::string getQQInstallUrl();
  // Starts the online-status task, then reports the call to the kit's statistics.
  static void getQQUinOnlineStatues(const std::vector<std::string>& uins,
                                    const std::shared_ptr<QQApiInterfaceDelegate>& delegate);
};
