#pragma once
// TCUiKit: the login facade's window manager, for the head picture screen. popSetHeadImageViewWnd
// shows the screen in a window of its own above the app's (the app's other windows that lie wholly
// off the screen are moved a screen's width further aside meanwhile); getHeadImageViewController
// makes the screen for the app to present. Either way the screen gets its file name ("qqPic" when
// none), nickname, delegate and app id at once, report "10653" goes, and a moment later (0.01 s for
// the window, 0.1 s for the app's) the nickname and the picture. Answers of the upload reach the
// screen through setViewControllerResponse. Closing the window reports "10659" when the screen holds
// a nickname, else "10661", and makes the app's key window key again.
//
// Web pages in the kit's window come with the kit's web view. Main thread only; the timer holds the
// manager weakly. Destroying it closes its window.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/timer.h"
#include "platform/ui/window.h"
#include "src/RavuzozOvirIvu_IOS/SetHeadImageViewController.h"

class TCUiKit : public std::enable_shared_from_this<TCUiKit> {
 public:
  static std::shared_ptr<TCUiKit> initWithAppId(std::optional<std::string> appId);
  ~TCUiKit();

  // NO without a picture or while the kit's window shows.
  bool popSetHeadImageViewWnd(std::weak_ptr<SetHeadImageDelegate> delegate, ui::ImagePtr image,
                              const std::optional<std::string>& fileName,
                              const std::optional<std::string>& userNick);
  // None without a picture.
  std::shared_ptr<SetHeadImageViewController> getHeadImageViewController(
      std::weak_ptr<SetHeadImageDelegate> delegate, ui::ImagePtr image,
      const std::optional<std::string>& fileName, const std::optional<std::string>& userNick);
  // To the window's screen, else the app's; NO for nothing or no screen.
  bool setViewControllerData(const std::shared_ptr<base::Dictionary>& data);
  bool setViewControllerResponse(const std::shared_ptr<APIResponse>& response);
  // Puts the moved windows back, closes the window when one shows and drops the app's screen.
  void doClose();

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::shared_ptr<SetHeadImageViewController>& headImageViewController() const { return headImage_; }
  const std::optional<std::string>& appId() const { return appId_; }

 private:
  TCUiKit() = default;
  std::shared_ptr<SetHeadImageViewController> makeScreen(std::weak_ptr<SetHeadImageDelegate> delegate,
                                                         const std::optional<std::string>& fileName,
                                                         const std::optional<std::string>& userNick);
  void schedulePicture(double delay, ui::ImagePtr image, std::optional<std::string> nick);
  // The screen that takes data: the window's, else the app's.
  std::shared_ptr<SetHeadImageViewController> currentScreen() const;
  void moveOtherWindowsOut();
  void moveOtherWindowsBack();
  void closeWindow();

  std::shared_ptr<ui::Window> window_;
  std::weak_ptr<ui::Window> keyWindow_;
  std::shared_ptr<base::Timer> timer_;
  std::vector<std::weak_ptr<ui::Window>> windowsArray_;
  std::shared_ptr<SetHeadImageViewController> headImage_;
  std::optional<std::string> appId_;
};
