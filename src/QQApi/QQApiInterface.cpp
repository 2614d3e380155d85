/*
 * Routes URLs opened in the app to the delegate or back to the client, and sends the app's shares
 * and answers through QQApi. handleOpenURL needs QQApi::isRegistered, reads the URL as a message
 * through QQApi::handleOpenURL and branches on its type; a share answer must first claim its
 * road's wait in QQApiDatastore through takeAnswer. The three share calls meet in sendShare, which
 * wraps the request's content in a message of its road's type and hands the resulting code to
 * reportSDKCheck.
 */
#include "src/QQApi/QQApiInterface.h"

#include "platform/base/sequence_checker.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQWebViewKit.h"
#include "src/QQServices/TCDataReport.h"

namespace {

// What the share the answer ends was for (nil for nothing); none when no share waits on its road.
std::optional<base::Value> takeAnswer(const std::string& url) {
  // A URL that QQWebViewKit does not take as coming from a browser can only claim the client
  // road's wait.
  if (!QQWebViewKit::canHanleOpenUrlFromSafari(url))
    return QQApiDatastore::takeAnswerStandingFor(QQAnswerRoad::Client);
  // A URL with a page token claims the page road only, with that token; a wrong token gives none
  // instead of falling through to the web road, so a browser result without a token never ends the
  // page's wait.
  if (auto token = QQWebViewKit::pageAnswerToken(url))
    return QQApiDatastore::takeAnswerStandingFor(QQAnswerRoad::Page, *token);
  return QQApiDatastore::takeAnswerStandingFor(QQAnswerRoad::Web);
}

}  // namespace

bool QQApiInterface::handleOpenURL(const std::string& url,
                                   const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  // With no registration the URL is not even read and the delegate is not called.
  if (!QQApi::isRegistered()) return false;
  auto message = QQApi::handleOpenURL(url);
  if (!message) return false;
  switch (message->type) {
    case QQApiMessageTypeShowMessageFromQQRequest:
      showMessageRequestFromQQ(message->object, delegate);
      return true;
    case QQApiMessageTypeGetMessageFromQQRequest:
      getMessageRequestFromQQ(delegate);
      return true;
    case QQApiMessageTypeShowMessageFromQQResponse:
      // The client's requests and replies are passed straight on; true only when
      // QQApi::sendMessage returned 0.
      return responseToShowMessageFromQQ(message) == 0;
    case QQApiMessageTypeGetMessageFromQQResponse:
      return responseToGetMessageFromQQ(message) == 0;
    case QQApiMessageTypeSendMessageToQQRequest:
      return SendMessageToQQRequest(message) == 0;
    case QQApiMessageTypeSendMessageToQQResponse:
      // An answer only to a share the kit sent on that road and still waits for, once: the kit's own
      // page hands its result with its wait's token, a browser's result and the client's carry none.
      if (auto standsFor = takeAnswer(url))
        return responseToSendMessageToQQ(message->object, delegate,
                                         standsFor->isDictionary() ? standsFor->dictionaryPtr() : nullptr);
      // No share waits on that road, or its token did not match: the delegate hears nothing.
      return false;
    default:
      return false;
  }
}

void QQApiInterface::showMessageRequestFromQQ(const std::shared_ptr<QQApiObject>& object,
                                              const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  if (delegate) delegate->onReq(ShowMessageFromQQReq::reqWithContent(object));
}

void QQApiInterface::getMessageRequestFromQQ(const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  if (delegate) delegate->onReq(GetMessageFromQQReq::req());
}

bool QQApiInterface::responseToSendMessageToQQ(const std::shared_ptr<QQApiObject>& object,
                                               const std::shared_ptr<QQApiInterfaceDelegate>& delegate,
                                               const std::shared_ptr<base::Dictionary>& requestUserInfo) {
  LW_DCHECK_MAIN_THREAD();
  // The class name must match exactly, so the static_cast below is reached only for a
  // QQApiResultObject itself.
  if (!object || object->className() != "QQApiResultObject") return false;
  const auto& answer = static_cast<const QQApiResultObject&>(*object);
  auto resp = SendMessageToQQResp::respWithResult(answer.error.value_or(""),
                                                  answer.errorDescription.value_or(""), answer.extendInfo);
  resp->requestUserInfo = requestUserInfo;
  // With no delegate the answer is still used up and true comes back.
  if (delegate) delegate->onResp(resp);
  return true;
}

// This and the next two send the message unchanged and return QQApi::sendMessage's code as it is.
int32_t QQApiInterface::responseToShowMessageFromQQ(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  return QQApi::sendMessage(message);
}

int32_t QQApiInterface::responseToGetMessageFromQQ(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  return QQApi::sendMessage(message);
}

int32_t QQApiInterface::SendMessageToQQRequest(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  return QQApi::sendMessage(message);
}

namespace {

int32_t sendShare(const std::shared_ptr<QQBaseReq>& req, uint32_t messageType, bool isQzone) {
  LW_DCHECK_MAIN_THREAD();
  // Nothing registered: the share fails at once, its check reported to no one.
  if (!QQApi::isRegistered()) return QQApiSendResultAppNotRegistered;
  if (!req) return -1;
  // A request of another type or class keeps -1, which reportSDKCheck leaves unreported.
  int32_t code = -1;
  // Both the type and the exact class name are checked before the static_cast.
  if (req->type == 1 && req->className() == "SendMessageToQQReq") {
    const auto& share = static_cast<const SendMessageToQQReq&>(*req);
    auto message = QQApiMessage::messageWithObject(share.message, messageType);
    message->userInfo = share.userInfo;
    code = QQApiInterface::SendMessageToQQRequest(message);
  }
  QQApiInterface::reportSDKCheck(code, "SHARE_CHECK_SDK", isQzone);
  return code;
}

}  // namespace

int32_t QQApiInterface::sendReq(const std::shared_ptr<QQBaseReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  return sendShare(req, QQApiMessageTypeSendMessageToQQRequest, false);
}

int32_t QQApiInterface::SendReqToQZone(const std::shared_ptr<QQBaseReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  return sendShare(req, QQApiMessageTypeSendMessageToQQQZoneRequest, true);
}

// Group-tribe shares report as share_type=0, the same as friend shares.
int32_t QQApiInterface::SendReqToQQGroupTribe(const std::shared_ptr<QQBaseReq>& req) {
  LW_DCHECK_MAIN_THREAD();
  return sendShare(req, QQApiMessageTypeSendMessageToQQGroupTribeRequest, false);
}

int32_t QQApiInterface::sendResp(const std::shared_ptr<QQBaseResp>& resp) {
  LW_DCHECK_MAIN_THREAD();
  if (!resp) return -1;
  // The type picks the sender, which then checks the class name too, so a type-0 response of
  // another class gives -1.
  if (resp->type == 0) return sendShowMessageFromQQResp(resp);
  if (resp->type == 1) return sendGetMessageFromQQResp(resp);
  return -1;
}

int32_t QQApiInterface::sendShowMessageFromQQResp(const std::shared_ptr<QQBaseResp>& resp) {
  LW_DCHECK_MAIN_THREAD();
  if (!resp || resp->className() != "ShowMessageFromQQResp") return -1;
  auto result = std::make_shared<QQApiResultObject>();
  // A show answer carries only the result code and its description; no content goes back.
  result->error = resp->result;
  result->errorDescription = resp->errorDescription;
  return responseToShowMessageFromQQ(
      QQApiMessage::messageWithObject(result, QQApiMessageTypeShowMessageFromQQResponse));
}

int32_t QQApiInterface::sendGetMessageFromQQResp(const std::shared_ptr<QQBaseResp>& resp) {
  LW_DCHECK_MAIN_THREAD();
  if (!resp || resp->className() != "GetMessageFromQQResp") return -1;
  const auto& answer = static_cast<const GetMessageFromQQResp&>(*resp);
  return responseToGetMessageFromQQ(
      QQApiMessage::messageWithObject(answer.message, QQApiMessageTypeGetMessageFromQQResponse));
}

void QQApiInterface::reportSDKCheck(int32_t code, const std::string& cmd, bool isQzone) {
  LW_DCHECK_MAIN_THREAD();
  if (!QQApi::isRegistered()) return;
  const char* detail = isQzone ? "share_type=4" : "share_type=0";
  // Example: code 3 with isQzone false reports (cmd, 1, 3, "share_type=0"); code 0 reports (cmd,
  // 0, 0, ...); -1 and any other code report nothing.
  switch (code) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 10000:
    case 10001:
      TCDataReport::reportCheck(cmd, 1, code, std::string(detail));
      break;
    case 0:
      TCDataReport::reportCheck(cmd, 0, 0, std::string(detail));
      break;
    default:
      break;
  }
}

// This and the three calls below forward to QQApi without the registration check.
bool QQApiInterface::isQQInstalled() {
  LW_DCHECK_MAIN_THREAD();
  return QQApi::isQQInstalled();
}

bool QQApiInterface::isQQSupportApi() {
  LW_DCHECK_MAIN_THREAD();
  return QQApi::isQQSupportApi();
}

bool QQApiInterface::openQQ() {
  LW_DCHECK_MAIN_THREAD();
  return QQApi::openQQApp();
}

std::string QQApiInterface::getQQInstallUrl() {
  LW_DCHECK_MAIN_THREAD();
  return QQApi::getQQInstallURL();
}

void QQApiInterface::getQQUinOnlineStatues(const std::vector<std::string>& uins,
                                           const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
  if (!QQApi::isRegistered()) return;
  QQApi::getQQUinOnlineStatues(uins, delegate);
  // The call is reported once the query has been started, whatever its result turns out to be.
  TCDataReport::cgiStatisticReport(0, 15);
}
