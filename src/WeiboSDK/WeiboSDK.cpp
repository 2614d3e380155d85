#include "src/WeiboSDK/WeiboSDK.h"

#include "platform/base/log.h"

namespace {

struct State {
  bool debug = false;
  std::optional<std::string> appKey;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void WeiboSDK::enableDebugMode(bool enabled) {
  state().debug = enabled;
}

bool WeiboSDK::registerApp(const std::optional<std::string>& appKey) {
  if (!appKey || appKey->empty()) return false;
  state().appKey = appKey;
  if (state().debug) base::logf(base::LogLevel::Info, "WeiboSDK registered app key %@", *appKey);
  return true;
}

bool WeiboSDK::handleOpenURL(const std::string& /*url*/,
                             const std::shared_ptr<WeiboSDKDelegate>& /*delegate*/) {
  // No message format is understood yet, so no URL is the kit's.
  return false;
}

bool WeiboSDK::isDebugModeEnabled() {
  return state().debug;
}

std::optional<std::string> WeiboSDK::registeredAppKey() {
  return state().appKey;
}

void WeiboSDK::resetForTesting() {
  state() = State{};
}
