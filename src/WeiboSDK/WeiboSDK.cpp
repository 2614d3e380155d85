#include "src/WeiboSDK/WeiboSDK.h"

#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"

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
  LW_DCHECK_MAIN_THREAD();
  state().debug = enabled;
}

bool WeiboSDK::registerApp(const std::optional<std::string>& appKey) {
  LW_DCHECK_MAIN_THREAD();
  if (!appKey || appKey->empty()) return false;
  state().appKey = appKey;
  if (state().debug) base::logf(base::LogLevel::Info, "WeiboSDK registered app key %@", *appKey);
  return true;
}

bool WeiboSDK::handleOpenURL(const std::string& /*url*/,
                             const std::shared_ptr<WeiboSDKDelegate>& /*delegate*/) {
  LW_DCHECK_MAIN_THREAD();
  // No message format is understood yet, so no URL is the kit's.
  return false;
}

bool WeiboSDK::isDebugModeEnabled() {
  LW_DCHECK_MAIN_THREAD();
  return state().debug;
}

std::optional<std::string> WeiboSDK::registeredAppKey() {
  LW_DCHECK_MAIN_THREAD();
  return state().appKey;
}

void WeiboSDK::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  state() = State{};
}
