#pragma once
// TCUiKit: the login facade's window manager, for the head picture screen and the kit's web pages.
//
// popSetHeadImageViewWnd shows the head picture screen in a window of its own above the app's (the
// app's windows that lie wholly off the screen are moved a screen's width further aside meanwhile);
// getHeadImageViewController makes the screen for the app to present. Either way the screen gets its
// file name ("qqPic" when none), nickname, delegate and app id at once, report "10653" goes, and a
// moment later (0.01 s for the window, 0.1 s for the app's) the nickname and the picture. Data and
// answers (setViewControllerData / setViewControllerResponse) go to the window's root when it takes
// them, else to the app's screen. Closing the window reports "10659" when the screen holds a
// nickname, else "10661", and makes the app's key window key again.
//
// Web pages show in the kit's TCWebViewKit: popWebViewWnd reuses the one there is, getWebViewController
// closes it and makes a new one. The login window is the web login's: the login calls show nothing.
//
// Main thread only; the timer holds the manager weakly. Destroying it closes its window.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
#include "platform/base/timer.h"
#include "platform/ui/window.h"
#include "src/QQServices/TCWebViewKit.h"
#include "src/RavuzozOvirIvu_IOS/headpic/SetHeadImageViewController.h"

class TCUiKit : public std::enable_shared_from_this<TCUiKit> {
 public:
  static constexpr const char* kDefaultFileName = "qqPic";

  static std::shared_ptr<TCUiKit> initWithAppId(std::optional<std::string> appId);
  ~TCUiKit();

  // ---- Head picture screen
  // NO without a picture or while the kit's window shows.
  bool popSetHeadImageViewWnd(std::weak_ptr<SetHeadImageDelegate> delegate, ui::ImagePtr image,
                              const std::optional<std::string>& fileName,
                              const std::optional<std::string>& userNick);
  // None without a picture.
  std::shared_ptr<SetHeadImageViewController> getHeadImageViewController(
      std::weak_ptr<SetHeadImageDelegate> delegate, ui::ImagePtr image,
      const std::optional<std::string>& fileName, const std::optional<std::string>& userNick);
  // The screen's answer; NO for nothing or when no screen takes it.
  bool setViewControllerData(const std::shared_ptr<base::Dictionary>& data);
  bool setViewControllerResponse(const std::shared_ptr<APIResponse>& response);
  // The timer's step: the nickname and the picture to the window's screen, else the app's.
  void onTimerSetPic(const ui::ImagePtr& image, const std::optional<std::string>& nick);

  // ---- Web pages
  // The page in the kit's TCWebViewKit (reused when there is one); YES.
  bool popWebViewWnd(const std::string& url, const std::string& webTitle,
                     std::weak_ptr<TCWebViewKitDelegate> delegate);
  // Closes the web kit there is, makes a new one and answers its controller for the page.
  std::shared_ptr<TCWebViewController> getWebViewController(const std::string& url,
                                                            const std::string& webTitle,
                                                            std::weak_ptr<TCWebViewKitDelegate> delegate);
  // These show nothing: none and YES.
  std::shared_ptr<ui::ViewController> getLoginViewController(
      const std::vector<std::string>& permissions, const std::string& serial,
      const std::shared_ptr<base::Dictionary>& extraParams);
  bool popLoginWnd(const std::vector<std::string>& permissions, const std::string& serial,
                   const std::shared_ptr<base::Dictionary>& extraParams);

  // ---- Windows
  // Puts the moved windows back, closes the window when one shows and drops the app's screen.
  void doClose();
  void MoveOtherWindowOutOfFrame();
  void MoveOhterWindowIntoFrame();
  void closeWindow();
  // Closes the window when the slide named "moveOutOfFrame" finished.
  void animationFinished(const std::string& animationID, bool finished);

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  std::shared_ptr<ui::Window> keywindow() const { return keywindow_.lock(); }
  const std::vector<std::shared_ptr<ui::Window>>& windowsArray() const { return windowsArray_; }
  const std::shared_ptr<SetHeadImageViewController>& headImageViewController() const { return headImage_; }
  const std::shared_ptr<TCWebViewKit>& webViewKit() const { return webViewKit_; }
  const std::optional<std::string>& appId() const { return appId_; }
  bool hasPendingTimer() const { return static_cast<bool>(timer_); }

 private:
  TCUiKit() = default;
  std::shared_ptr<SetHeadImageViewController> makeScreen(std::weak_ptr<SetHeadImageDelegate> delegate,
                                                         const std::optional<std::string>& fileName,
                                                         const std::optional<std::string>& userNick);
  void scheduleSetPic(double delay, ui::ImagePtr image, std::optional<std::string> nick);
  // Who takes data and answers: the window's root when it is such a screen, else the app's screen.
  TCUiViewControllerPro* dataTarget() const;

  std::shared_ptr<ui::Window> window_;
  std::weak_ptr<ui::Window> keywindow_;
  std::shared_ptr<base::Timer> timer_;
  std::vector<std::shared_ptr<ui::Window>> windowsArray_;
  std::shared_ptr<SetHeadImageViewController> headImage_;
  std::shared_ptr<TCWebViewKit> webViewKit_;
  std::optional<std::string> appId_;
};
