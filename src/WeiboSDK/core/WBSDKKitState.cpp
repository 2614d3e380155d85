/*
 * Holds the Weibo kit's process-wide state in one shared KitState reached through state(), and
 * exposes it through static WBSDKKitState getters and setters. Every member but the debug flag
 * checks that it runs on the main thread; the flag is atomic so other queues can read it without
 * that check. Direct answers pair two calls: directlySendResponseToCurrentApp parks a response
 * under its id and opens the app's callback URL on a later main-loop turn, and takeDirectAnswer
 * removes and returns it once. resetForTesting drops the whole shared instance.
 */
#include "src/WeiboSDK/core/WBSDKKitState.h"

#include <atomic>

#include "platform/base/dispatch.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/ui/application.h"
#include "src/WeiboSDK/core/WeiboSDK.h"

namespace {

struct KitState {
  // Read by the statistics and database classes on their queues.
  std::atomic<bool> debug{false};
  std::optional<std::string> appKey;
  std::optional<std::string> setupRefusal;
  std::map<std::string, std::shared_ptr<base::Dictionary>> requestUserInfo;
  // The kit's own answers on their way to the app, by response id.
  std::map<std::string, std::shared_ptr<WBBaseResponse>> directAnswers;
  std::shared_ptr<InstallWeiboAppAlert> installAlert;
};

constinit base::SharedInstance<KitState> gState;

KitState& state() {
  return *gState.get();
}

}  // namespace

std::optional<std::string> WBSDKKitState::registeredAppKey() {
  LW_DCHECK_MAIN_THREAD();
  return state().appKey;
}

void WBSDKKitState::setRegisteredAppKey(const std::optional<std::string>& appKey) {
  LW_DCHECK_MAIN_THREAD();
  state().appKey = appKey;
}

std::optional<std::string> WBSDKKitState::setupRefusal() {
  LW_DCHECK_MAIN_THREAD();
  return state().setupRefusal;
}

void WBSDKKitState::setSetupRefusal(std::optional<std::string> refusal) {
  LW_DCHECK_MAIN_THREAD();
  state().setupRefusal = std::move(refusal);
}

// No main-thread check here, unlike the other members: the atomic flag is the one field other
// queues read.
bool WBSDKKitState::isDebugModeEnabled() {
  return state().debug;
}

void WBSDKKitState::setDebugModeEnabled(bool enabled) {
  LW_DCHECK_MAIN_THREAD();
  state().debug = enabled;
}

std::string WBSDKKitState::hashKey() {
  auto settings = base::Settings::shared();
  // A missing settings object and a missing key both give the empty string.
  return settings ? settings->string(kWeiboKeyHashSetting).value_or("") : "";
}

std::map<std::string, std::shared_ptr<base::Dictionary>>& WBSDKKitState::requestUserInfoCache() {
  LW_DCHECK_MAIN_THREAD();
  return state().requestUserInfo;
}

std::shared_ptr<InstallWeiboAppAlert> WBSDKKitState::installAlert() {
  LW_DCHECK_MAIN_THREAD();
  auto& alert = state().installAlert;
  // Created on the first call and then reused, so every caller gets the same alert.
  if (!alert) alert = std::make_shared<InstallWeiboAppAlert>();
  return alert;
}

void WBSDKKitState::directlySendResponseToCurrentApp(const std::shared_ptr<WBBaseResponse>& response) {
  LW_DCHECK_MAIN_THREAD();
  if (!response) return;
  // Stamps the response with the current app, whose appKey is the registered key; with none
  // registered, the URL is built from an empty key.
  response->app = WeiboSDK3rdApp::currentApp();
  // Handed over in process: the shared general pasteboard, and whatever the user copied there, stay
  // untouched.
  state().directAnswers[response->responseID] = response;
  const std::string url = response->open3rdAppSchemeWithAppKey(response->app->appKey.value_or(""));
  // The URL is copied into the closure and opened later, so the answer is already stored when the
  // app delegate's applicationOpenURL runs and asks for it.
  base::dispatchMain([url] {
    auto& app = ui::Application::sharedApplication();
    if (auto delegate = app.delegate()) delegate->applicationOpenURL(app, url, kWeiboClientBundleID);
  });
}

std::shared_ptr<WBBaseResponse> WBSDKKitState::takeDirectAnswer(const std::string& responseID) {
  LW_DCHECK_MAIN_THREAD();
  auto& answers = state().directAnswers;
  auto it = answers.find(responseID);
  if (it == answers.end()) return nullptr;
  auto response = it->second;
  // Erasing makes each answer deliverable once: a second take of the same id, like an unknown id,
  // yields null.
  answers.erase(it);
  return response;
}

void WBSDKKitState::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gState.reset();
}
