#include "src/wechat/WXApi.h"

#include "platform/base/log.h"

namespace {

struct Registration {
  std::optional<std::string> appId;
  std::string description;
};

Registration& registration() {
  static Registration r;
  return r;
}

}  // namespace

bool WXApi::registerApp(const std::optional<std::string>& appId, const std::string& description) {
  if (!appId || appId->empty()) return false;
  registration() = Registration{appId, description};
  return true;
}

bool WXApi::handleOpenURL(const std::string& /*url*/, const std::shared_ptr<WXApiDelegate>& /*delegate*/) {
  // No message format is understood yet, so no URL is the kit's.
  return false;
}

bool WXApi::sendReq(const std::shared_ptr<BaseReq>& req) {
  if (!req) return false;
  base::logf(base::LogLevel::Info, "WXApi: no WeChat client to take %@", req->className());
  return false;
}

std::optional<std::string> WXApi::registeredAppId() {
  return registration().appId;
}

std::string WXApi::registeredDescription() {
  return registration().description;
}

void WXApi::resetForTesting() {
  registration() = Registration{};
}
