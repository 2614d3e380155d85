#include "src/QQApi/QQApiInterface.h"

bool QQApiInterface::handleOpenURL(const std::string& /*url*/,
                                   const std::shared_ptr<QQApiInterfaceDelegate>& /*delegate*/) {
  // No message format is understood yet, so no URL is the kit's.
  return false;
}
