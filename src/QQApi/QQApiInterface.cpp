#include "src/QQApi/QQApiInterface.h"

#include "platform/base/sequence_checker.h"

bool QQApiInterface::handleOpenURL(const std::string& /*url*/,
                                   const std::shared_ptr<QQApiInterfaceDelegate>& /*delegate*/) {
  LW_DCHECK_MAIN_THREAD();
  // No message format is understood yet, so no URL is the kit's.
  return false;
}
