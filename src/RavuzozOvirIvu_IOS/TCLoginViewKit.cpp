#include "src/RavuzozOvirIvu_IOS/TCLoginViewKit.h"

bool TCLoginViewKit::handleOpenURL(const std::string& /*url*/) {
  return false;
}

bool TCLoginViewKit::canHandleOpenURL(const std::string& /*url*/) const {
  return false;
}
