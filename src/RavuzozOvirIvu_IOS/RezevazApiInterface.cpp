/*
 * Answers every call by declining: whatever the arguments, no URL is claimed or handled and no
 * response is sent, each call returning false.
 */
#include "src/RavuzozOvirIvu_IOS/RezevazApiInterface.h"

bool RezevazApiInterface::canOpenURL(const std::string& /*url*/,
                                     const std::shared_ptr<RezevazSessionDelegate>& /*delegate*/) {
  return false;
}

bool RezevazApiInterface::handleOpenURL(const std::string& /*url*/,
                                        const std::shared_ptr<RezevazSessionDelegate>& /*delegate*/) {
  return false;
}

bool RezevazApiInterface::sendRespMessageToRezevazApp(const std::shared_ptr<void>& /*message*/) {
  return false;
}
