#include "src/QQApi/QQApiInterface.h"

#include "platform/base/sequence_checker.h"
#include "src/QQApi/QQApi.h"
#include "src/RavuzozOvirIvu_IOS/services/TCDataReport.h"

bool QQApiInterface::handleOpenURL(const std::string& /*url*/,
                                   const std::shared_ptr<QQApiInterfaceDelegate>& /*delegate*/) {
  LW_DCHECK_MAIN_THREAD();
  // No message format is understood yet, so no URL is the kit's.
  return false;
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
