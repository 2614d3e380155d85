/*
 * Plays the app's life cycle on one instance for the whole process: each transition sets the
 * state, calls the delegate, then posts its notification. Going to the background starts a timer
 * of kBackgroundTime on the main run loop; when it fires, it runs the expiration handlers of tasks
 * still open. Coming to the foreground, or reset, cancels that timer. URLs go through the device's
 * installed-apps registry, which calls handleOpenURL back for the schemes this app registered.
 */
#include "platform/ui/application.h"

#include <limits>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/notification_center.h"
#include "platform/base/sequence_checker.h"
#include "platform/device/environment.h"
#include "platform/device/installed_apps.h"

namespace ui {

Application& Application::sharedApplication() {
  // Never destroyed, so it stays usable during exit.
  static Application& app = *new Application;
  return app;
}

void Application::post(const char* name) {
  base::NotificationCenter::defaultCenter().post(name);
}

bool Application::launch(const std::shared_ptr<base::Dictionary>& options) {
  LW_DCHECK_MAIN_THREAD();
  // A copy, so a delegate that replaces itself during the call stays alive until it returns.
  auto d = delegate_;
  // No delegate counts as success. The notification is posted whatever the answer.
  bool ok = d ? d->applicationDidFinishLaunching(*this, options) : true;
  post(kApplicationDidFinishLaunchingNotification);
  return ok;
}

void Application::becomeActive() {
  LW_DCHECK_MAIN_THREAD();
  state_ = ApplicationState::Active;
  if (auto d = delegate_) d->applicationDidBecomeActive(*this);
  post(kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
  LW_DCHECK_MAIN_THREAD();
  state_ = ApplicationState::Inactive;
  if (auto d = delegate_) d->applicationWillResignActive(*this);
  post(kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
  LW_DCHECK_MAIN_THREAD();
  state_ = ApplicationState::Background;
  backgroundSince_ = base::now();
  if (auto d = delegate_) d->applicationDidEnterBackground(*this);
  post(kApplicationDidEnterBackgroundNotification);
  // A second enterBackground restarts the full time instead of adding a second timer.
  if (expiry_) expiry_->invalidate();
  expiry_ = base::Timer::create(kBackgroundTime, false, [](base::Timer&) {
    auto& app = sharedApplication();
    // Handlers usually end their own task; work from a copy.
    auto tasks = app.tasks_;
    for (auto& [id, handler] : tasks)
      if (handler && app.tasks_.count(id)) handler();
  });
  base::RunLoop::main()->addTimer(expiry_, base::kCommonModes);
}

void Application::enterForeground() {
  LW_DCHECK_MAIN_THREAD();
  if (expiry_) expiry_->invalidate();
  expiry_.reset();
  // The foreground is Inactive; becomeActive must follow to reach Active.
  state_ = ApplicationState::Inactive;
  if (auto d = delegate_) d->applicationWillEnterForeground(*this);
  post(kApplicationWillEnterForegroundNotification);
}

void Application::terminate() {
  LW_DCHECK_MAIN_THREAD();
  if (auto d = delegate_) d->applicationWillTerminate(*this);
  post(kApplicationWillTerminateNotification);
}

void Application::receiveMemoryWarning() {
  LW_DCHECK_MAIN_THREAD();
  if (auto d = delegate_) d->applicationDidReceiveMemoryWarning(*this);
  post(kApplicationDidReceiveMemoryWarningNotification);
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
  LW_DCHECK_MAIN_THREAD();
  auto d = delegate_;
  return d ? d->applicationOpenURL(*this, url, sourceApplication) : false;
}

void Application::registerURLSchemes(std::vector<std::string> schemes) {
  LW_DCHECK_MAIN_THREAD();
  std::string id = base::Bundle::mainBundle()->bundleIdentifier();
  device::InstalledApps::shared().install(device::InstalledApps::App{
      id, std::move(schemes), [](const std::string& url, const std::string& source) {
        sharedApplication().handleOpenURL(url, source);
      }});
}

bool Application::openURL(const std::string& url) {
  LW_DCHECK_MAIN_THREAD();
  return device::InstalledApps::shared().openURL(url, base::Bundle::mainBundle()->bundleIdentifier());
}

bool Application::canOpenURL(const std::string& url) const {
  LW_DCHECK_MAIN_THREAD();
  return device::InstalledApps::shared().canOpenURL(url);
}

Application::BackgroundTaskIdentifier Application::beginBackgroundTask(
    std::function<void()> expirationHandler) {
  LW_DCHECK_MAIN_THREAD();
  // Ids start at 1 and only rise, so kInvalidBackgroundTask is not handed out.
  BackgroundTaskIdentifier id = nextTask_++;
  tasks_[id] = std::move(expirationHandler);
  return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier id) {
  LW_DCHECK_MAIN_THREAD();
  // An unknown or already-ended id is ignored.
  tasks_.erase(id);
}

double Application::backgroundTimeRemaining() const {
  LW_DCHECK_MAIN_THREAD();
  // Outside the background, time is unlimited.
  if (state_ != ApplicationState::Background) return std::numeric_limits<double>::max();
  // 50 seconds after enterBackground this answers 130; after 200 it answers 0.
  return std::max(0.0, kBackgroundTime - (base::now() - backgroundSince_));
}

void Application::reset() {
  LW_DCHECK_MAIN_THREAD();
  delegate_.reset();
  tasks_.clear();
  if (expiry_) expiry_->invalidate();
  expiry_.reset();
  state_ = ApplicationState::Inactive;
  networkIndicator_ = false;
  orientation_ = device_ = InterfaceOrientation::Portrait;
  statusBarHidden_ = false;
}

void observeCacheEvents(std::function<void()> clearMemory, std::function<void()> cleanDisk) {
  // A token that is never released keeps the registrations for the rest of the process.
  static const auto& token = *new const std::shared_ptr<int>(std::make_shared<int>(0));
  auto& center = base::NotificationCenter::defaultCenter();
  // The same callback serves both the memory warning and the move to the background.
  auto clear = [clearMemory](const base::Notification&) { clearMemory(); };
  center.addObserver(token, kApplicationDidReceiveMemoryWarningNotification, base::Value(), clear);
  center.addObserver(token, kApplicationDidEnterBackgroundNotification, base::Value(), clear);
  center.addObserver(token, kApplicationWillTerminateNotification, base::Value(),
                     [cleanDisk](const base::Notification&) { cleanDisk(); });
}

bool Application::interfaceMayTurnTo(InterfaceOrientation orientation) const {
  auto window = keyWindow();
  std::shared_ptr<ViewController> top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  // With no key window or root controller, any turn is allowed.
  if (!top) return true;
  const int value = static_cast<int>(orientation);
  if (device::Environment::shared().systemMajorVersion() < 6)
    return top->shouldAutorotateToInterfaceOrientation(value);
  // The mask bit is the enum's value: LandscapeLeft (4) needs bit 16.
  return top->shouldAutorotate() && (top->supportedInterfaceOrientations() & (1u << value)) != 0;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
  LW_DCHECK_MAIN_THREAD();
  // device_ follows the device's turns. Posting happens only when that changes, even when the
  // interface keeps its old orientation.
  if (orientation == device_) return;
  device_ = orientation;
  if (interfaceMayTurnTo(orientation)) orientation_ = orientation;
  post(kDeviceOrientationDidChangeNotification);
}

}  // namespace ui
