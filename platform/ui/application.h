#pragma once
// ui::Application: the running app as the platform sees it: its delegate, its life cycle, its
// windows, opening other apps' URLs, the network-activity indicator and background tasks.
//
// The life-cycle methods (launch, becomeActive, ...) are how tests and the phone runner play the
// platform: each calls the delegate's method and then posts the matching notification on the default
// notification center, on the calling (main) thread. openURL() and canOpenURL() go through the
// device's installed apps. The application holds its delegate strongly (it lives as long as the
// process). Main thread only, except networkActivityIndicatorVisible, which any thread may set
// (through sharedApplication(), which any thread may call).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/timer.h"
#include "platform/ui/window.h"

namespace ui {

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunching";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActive";
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActive";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackground";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForeground";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminate";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarning";

// Posted (object nil) when the device turns; statusBarOrientation() tells the new orientation.
inline constexpr const char* kDeviceOrientationDidChangeNotification = "DeviceOrientationDidChange";

// The platform's values.
enum class InterfaceOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};

// For caches that live as long as the process: `clearMemory` runs on a memory warning and on the move
// to the background, `cleanDisk` when the app terminates (on the thread that posts them, the main one).
void observeCacheEvents(std::function<void()> clearMemory, std::function<void()> cleanDisk);

class Application;

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool applicationDidFinishLaunching(Application&,
                                             const std::shared_ptr<base::Dictionary>& /*options*/) {
    return true;
  }
  virtual void applicationDidBecomeActive(Application&) {}
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationWillTerminate(Application&) {}
  virtual void applicationDidReceiveMemoryWarning(Application&) {}
  // A URL another app opened in this app; answers whether it was handled.
  virtual bool applicationOpenURL(Application&, const std::string& /*url*/,
                                  const std::string& /*sourceApplication*/) {
    return false;
  }
};

enum class ApplicationState { Active, Inactive, Background };

class Application {
 public:
  using BackgroundTaskIdentifier = long;
  static constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;
  static constexpr double kBackgroundTime = 180;

  static Application& sharedApplication();

  void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

  // ---- Life cycle, as the platform drives it
  bool launch(const std::shared_ptr<base::Dictionary>& options = nullptr);
  void becomeActive();
  void resignActive();
  void enterBackground();
  void enterForeground();
  void terminate();
  void receiveMemoryWarning();
  // A URL opened in this app by another app (the device's installed-apps registry calls this for the
  // schemes registered with registerURLSchemes).
  bool handleOpenURL(const std::string& url, const std::string& sourceApplication);
  // Installs this app in the device's registry under its bundle identifier, answering `schemes`.
  void registerURLSchemes(std::vector<std::string> schemes);
  ApplicationState applicationState() const { return state_; }

  // ---- Other apps
  bool openURL(const std::string& url);
  bool canOpenURL(const std::string& url) const;

  // ---- Windows
  std::shared_ptr<Window> keyWindow() const { return Window::keyWindow(); }
  std::vector<std::shared_ptr<Window>> windows() const { return Window::allWindows(); }

  // ---- Orientation
  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  // Whether the status bar is hidden (full-screen screens hide it while they show).
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
  // Turns the device (as tests and the phone runner play it): posts
  // kDeviceOrientationDidChangeNotification when the orientation changed, after storing it as the
  // interface's when the topmost controller of the key window lets the interface turn to it.
  void setStatusBarOrientation(InterfaceOrientation orientation);

  // ---- Indicators and background tasks
  bool isNetworkActivityIndicatorVisible() const { return networkIndicator_.load(); }
  void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_.store(v); }
  // A task allowed to finish after the app goes to the background; its expiration handler runs when the
  // background time (kBackgroundTime) runs out first.
  BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
  void endBackgroundTask(BackgroundTaskIdentifier id);
  size_t backgroundTaskCount() const { return tasks_.size(); }
  double backgroundTimeRemaining() const;

  // Forgets the delegate, background tasks and state (test reset).
  void reset();

 private:
  Application() = default;
  void post(const char* name);

  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Inactive;
  std::atomic<bool> networkIndicator_{false};
  std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_;
  BackgroundTaskIdentifier nextTask_ = 1;
  std::shared_ptr<base::Timer> expiry_;
  double backgroundSince_ = 0;
  bool interfaceMayTurnTo(InterfaceOrientation orientation) const;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  bool statusBarHidden_ = false;
  InterfaceOrientation device_ = InterfaceOrientation::Portrait;
};

}  // namespace ui
