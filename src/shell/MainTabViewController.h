#pragma once
// MainTabViewController: the root of the navigation stack. It shows the four main pages (connect,
// navigation, find, user) side by side in a horizontally paging scroll view above the tab bar,
// keeps the bar's selection and the visible page in step, and turns the pages' requests to open
// something into pushed screens or web pages.
//
// The pages' views are subviews of the scroll view, so the pages get no appearance callbacks of
// their own: the shell calls onResume on the connect and user pages when it appears, and on the
// user page when the user brings it up (a tap on its tab, or a swipe that comes to rest on it).
//
// It observes "Notif_msg_relogin" (logs the user out and pushes the phone-number screen) and
// "Notif_msg_openUrl" (pushes the web screen with the notification's URL text) while it lives.
// The shell owns its pages, scroll view and tab bar; the pages, the bar and the scroll view hold
// it weakly as their delegate. Web pages are joined from the campaign and member base URLs of the
// settings; a row whose base URL is not configured opens nothing. Main thread only.

#include <memory>

#include "platform/base/notification_center.h"
#include "platform/ui/scroll_view.h"
#include "src/app/base/BaseViewController.h"
#include "src/screens/ConnectVC.h"
#include "src/screens/FindMainVC.h"
#include "src/screens/NavigationVC.h"
#include "src/screens/UserMainVC.h"
#include "src/shell/TabBar.h"

inline constexpr const char* kNotifMsgRelogin = "Notif_msg_relogin";
inline constexpr const char* kNotifMsgOpenUrl = "Notif_msg_openUrl";

class MainTabViewController : public BaseViewController,
                              public ui::ScrollViewDelegate,
                              public TabBarDelegate,
                              public ConnectVCDelegate,
                              public FindMainVCDelegate,
                              public UserMainVCDelegate {
 public:
  ~MainTabViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void initData();
  void initView();
  void initTabBar();

  void receivesMessage(const base::Notification& notification);

  // From the bar: scrolls (animated) to the item's page; the user page is resumed.
  void tabBar(TabBar& bar, int selectTag) override;
  // The page the user's swipe came to rest on becomes the bar's selection.
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

  void startActivityFromConnectVC(const base::Value& data, int tag) override;
  void startActivityFromFindMainVC(int tag) override;
  void startActivityFormUserMainVC(int tag) override;

  const std::shared_ptr<ui::ScrollView>& scrollView() const { return _sc; }
  const std::shared_ptr<TabBar>& tabbar() const { return _tabbar; }
  const std::shared_ptr<ConnectVC>& connectVc() const { return _connectVc; }
  const std::shared_ptr<NavigationVC>& navigationVc() const { return _navigationVc; }
  const std::shared_ptr<FindMainVC>& findMainVc() const { return _findMainVc; }
  const std::shared_ptr<UserMainVC>& userMainVc() const { return _userMainVc; }

 protected:
  // How the pages are made (tests put recording pages in their place).
  virtual std::shared_ptr<ConnectVC> makeConnectVC() { return std::make_shared<ConnectVC>(); }
  virtual std::shared_ptr<NavigationVC> makeNavigationVC() { return std::make_shared<NavigationVC>(); }
  virtual std::shared_ptr<FindMainVC> makeFindMainVC() { return std::make_shared<FindMainVC>(); }
  virtual std::shared_ptr<UserMainVC> makeUserMainVC() { return std::make_shared<UserMainVC>(); }

 private:
  void push(const std::shared_ptr<ui::ViewController>& vc);
  // A web screen for the base URL joined with `path`, titled `title`.
  void pushWebPage(const std::optional<std::string>& baseURL, const char* path, const char* title);
  void scrollToPage(int page);
  void resumeUserPage();

  std::shared_ptr<ui::ScrollView> _sc;
  std::shared_ptr<TabBar> _tabbar;
  std::shared_ptr<ConnectVC> _connectVc;
  std::shared_ptr<NavigationVC> _navigationVc;
  std::shared_ptr<FindMainVC> _findMainVc;
  std::shared_ptr<UserMainVC> _userMainVc;
};
