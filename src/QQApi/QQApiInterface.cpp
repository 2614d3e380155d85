#include "src/QQApi/QQApiInterface.h"

#include "platform/base/sequence_checker.h"
#include "src/QQApi/QQApi.h"
#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"

bool QQApiInterface::handleOpenURL(const std::string& url,
                                   const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  LW_DCHECK_MAIN_THREAD();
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
      return responseToShowMessageFromQQ(message) == 0;
    case QQApiMessageTypeGetMessageFromQQResponse:
      return responseToGetMessageFromQQ(message) == 0;
    case QQApiMessageTypeSendMessageToQQRequest:
      return SendMessageToQQRequest(message) == 0;
    case QQApiMessageTypeSendMessageToQQResponse:
      return responseToSendMessageToQQ(message->object, delegate);
    default:
      return false;
  }
}

void QQApiInterface::showMessageRequestFromQQ(const std::shared_ptr<QQApiObject>& object,
                                              const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  if (delegate) delegate->onReq(ShowMessageFromQQReq::reqWithContent(object));
}

void QQApiInterface::getMessageRequestFromQQ(const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  if (delegate) delegate->onReq(GetMessageFromQQReq::req());
}

bool QQApiInterface::responseToSendMessageToQQ(const std::shared_ptr<QQApiObject>& object,
                                               const std::shared_ptr<QQApiInterfaceDelegate>& delegate) {
  if (!object || object->className() != "QQApiResultObject") return false;
  const auto& answer = static_cast<const QQApiResultObject&>(*object);
  auto resp = SendMessageToQQResp::respWithResult(answer.error.value_or(""),
                                                  answer.errorDescription.value_or(""), answer.extendInfo);
  if (delegate) delegate->onResp(resp);
  return true;
}

int32_t QQApiInterface::responseToShowMessageFromQQ(const std::shared_ptr<QQApiMessage>& message) {
  return QQApi::sendMessage(message);
}

int32_t QQApiInterface::responseToGetMessageFromQQ(const std::shared_ptr<QQApiMessage>& message) {
  return QQApi::sendMessage(message);
}

int32_t QQApiInterface::SendMessageToQQRequest(const std::shared_ptr<QQApiMessage>& message) {
  return QQApi::sendMessage(message);
}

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
  QQApi::getQQUinOnlineStatues(uins, delegate);
  TCDataReport::cgiStatisticReport(0, 15);
}
