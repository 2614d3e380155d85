#pragma once
// TCUiKit: the login facade's window manager. It shows the head-picture screen in a window of its own
// (moving the app's windows that lie off the screen aside while it shows) and web pages in a
// TCWebViewKit, and passes data and answers on to the screen it shows.
//
// The head-picture screen is made by the factory set with setHeadImageScreenFactory (the screen
// lives with the head-picture code); without one the screen calls refuse. The image and nick reach
// the screen from a one-shot timer on the main run loop, after the screen has loaded. Main thread
// only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/timer.h"
#include "platform/ui/image.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "src/RavuzozOvirIvu_IOS/services/TCWebViewKit.h"

class TCHeadImageScreen;

// The caller of the head-picture screen.
class TCHeadImageScreenDelegate {
 public:
  virtual ~TCHeadImageScreenDelegate() = default;
  virtual void didFinishedSetUserLocalPic(TCHeadImageScreen&, const ui::ImagePtr& /*image*/,
                                          const std::string& /*fileName*/) {}
  virtual void didCancelled(TCHeadImageScreen&) {}
};

// What the window manager uses of the head-picture screen.
class TCHeadImageScreen : public ui::ViewController {
 public:
  virtual void setWantsFullScreenLayout(bool) {}
  virtual void setFileName(const std::string& fileName) = 0;
  virtual void setNick(const std::string& nick) = 0;
  virtual std::optional<std::string> nick() const = 0;
  virtual void setDelegate(std::weak_ptr<TCHeadImageScreenDelegate> delegate) = 0;
  virtual void setAppId(const std::string& appId) = 0;
  virtual void setImage(const ui::ImagePtr& image) = 0;
  // Data and answers passed on by the window manager; false: the screen does not take them.
  virtual bool setViewControllerData(const base::Value&) { return false; }
  virtual bool setViewControllerResponse(const base::Value&) { return false; }
};

class TCUiKit {
 public:
  static constexpr const char* kDefaultFileName = "qqPic";
  using HeadImageScreenFactory = std::function<std::shared_ptr<TCHeadImageScreen>()>;
  static void setHeadImageScreenFactory(HeadImageScreenFactory factory);

  // initWithAppId:.
  explicit TCUiKit(std::string appId);
  ~TCUiKit();

  // Shows the head-picture screen in the kit's window; NO without an image, a screen factory, or when
  // a window is shown already.
  bool popSetHeadImageViewWnd(std::weak_ptr<TCHeadImageScreenDelegate> delegate, const ui::ImagePtr& image,
                              const std::optional<std::string>& fileName,
                              const std::optional<std::string>& nick);
  // The head-picture screen for the caller to present; none without an image (or a factory).
  std::shared_ptr<ui::ViewController> getHeadImageViewController(
      std::weak_ptr<TCHeadImageScreenDelegate> delegate, const ui::ImagePtr& image,
      const std::optional<std::string>& fileName, const std::optional<std::string>& nick);
  // The page in the kit's TCWebViewKit (reused when there is one); YES.
  bool popWebViewWnd(const std::string& url, const std::string& webTitle,
                     std::weak_ptr<TCWebViewKitDelegate> delegate);
  // Closes the web kit there is, makes a new one and answers its controller for the page.
  std::shared_ptr<TCWebViewController> getWebViewController(const std::string& url,
                                                            const std::string& webTitle,
                                                            std::weak_ptr<TCWebViewKitDelegate> delegate);
  // The login window is the web login's: these show nothing.
  std::shared_ptr<ui::ViewController> getLoginViewController(
      const std::vector<std::string>& permissions, const std::string& serial,
      const std::shared_ptr<base::Dictionary>& extraParams);
  bool popLoginWnd(const std::vector<std::string>& permissions, const std::string& serial,
                   const std::shared_ptr<base::Dictionary>& extraParams);

  // Passed on to the window's root screen when it takes it, else to the head-picture controller; a
  // nil value is refused.
  void setViewControllerData(const base::Value& data);
  void setViewControllerResponse(const base::Value& response);

  // Puts the moved windows back, closes the window when one is shown and drops the head-picture
  // controller.
  void doClose();
  void MoveOtherWindowOutOfFrame();
  void MoveOhterWindowIntoFrame();
  void closeWindow();
  void animationFinished(const std::string& animationID, bool finished);
  void onTimerSetPic(const ui::ImagePtr& image, const std::optional<std::string>& nick);

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::shared_ptr<ui::Window>& keywindow() const { return keywindow_; }
  const std::vector<std::shared_ptr<ui::Window>>& windowsArray() const { return windowsArray_; }
  const std::shared_ptr<TCHeadImageScreen>& headImageViewController() const {
    return headImageViewController_;
  }
  const std::shared_ptr<TCWebViewKit>& webViewKit() const { return webViewKit_; }
  const std::string& appId() const { return appId_; }
  bool hasPendingTimer() const { return static_cast<bool>(timer_); }

 private:
  std::shared_ptr<TCHeadImageScreen> makeHeadImageScreen(std::weak_ptr<TCHeadImageScreenDelegate> delegate,
                                                         const std::optional<std::string>& fileName,
                                                         const std::optional<std::string>& nick);
  void scheduleSetPic(double delay, const ui::ImagePtr& image, const std::optional<std::string>& nick);
  template <class Pass>
  void passOn(const base::Value& value, Pass pass);

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::Window> keywindow_;
  std::shared_ptr<base::Timer> timer_;
  std::vector<std::shared_ptr<ui::Window>> windowsArray_;
  std::shared_ptr<TCHeadImageScreen> headImageViewController_;
  std::shared_ptr<TCWebViewKit> webViewKit_;
  std::string appId_;
};
