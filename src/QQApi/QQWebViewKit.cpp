#include "src/QQApi/QQWebViewKit.h"

#include "platform/base/sequence_checker.h"

namespace {
std::shared_ptr<QQWebViewKit>& slot() {
  static std::shared_ptr<QQWebViewKit> kit;
  return kit;
}
}  // namespace

std::shared_ptr<QQWebViewKit> QQWebViewKit::instance() {
  if (!slot()) slot() = std::make_shared<QQWebViewKit>();
  return slot();
}

int32_t QQWebViewKit::openSDKWebQQShare(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  calls_.push_back({"openSDKWebQQShare", message, {}});
  return 1;
}

int32_t QQWebViewKit::openWebQQShare(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  calls_.push_back({"openWebQQShare", message, {}});
  return 1;
}

bool QQWebViewKit::canHanleOpenUrlFromSafari(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  calls_.push_back({"canHanleOpenUrlFromSafari", nullptr, url});
  return false;
}

std::shared_ptr<QQApiMessage> QQWebViewKit::messageWithSafariUrl(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  calls_.push_back({"messageWithSafariUrl", nullptr, url});
  return nullptr;
}

void QQWebViewKit::resetForTesting() {
  slot().reset();
}
