/*
 * Builds the root screen's four pages and tab bar, and turns page, bar and notification events
 * into scrolling or pushed screens. viewDidLoad runs initData, initView and initTabBar in that
 * order. The scroll view and the bar are kept in step in two directions: a bar tap scrolls to its
 * page, and a swipe that comes to rest selects the bar item. The three startActivity methods map
 * tags or server data onto screens, and all of them go through push and pushWebPage. Web pages are
 * built from a base URL in the settings plus a fixed path.
 */
#include "src/shell/MainTabViewController.h"

#include <cmath>

#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/navigation_controller.h"
#include "src/Config/UserManager.h"
#include "src/Config/ZQUtil.h"
#include "src/app/base/AppSettings.h"
#include "src/app/widgets/ZQColor.h"
#include "src/screens/AboutUsVC.h"
#include "src/screens/CustomerSupportVC.h"
#include "src/screens/HelpVC.h"
#include "src/screens/InputPhoneVC.h"
#include "src/screens/NetworkSpeedVC.h"
#include "src/screens/SecurityVC.h"
#include "src/screens/ShareTaskVC.h"
#include "src/screens/UserLoginVC.h"
#include "src/screens/WebviewVC.h"

// The observers were registered under the raw `this` pointer, so removing by `this` takes both of
// them off without needing a shared_ptr during destruction.
MainTabViewController::~MainTabViewController() {
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

// initData calls shared_from_this, so the shell must already be owned by a shared_ptr when its
// view loads.
void MainTabViewController::viewDidLoad() {
  LW_DCHECK_MAIN_THREAD();
  BaseViewController::viewDidLoad();
  initData();
  initView();
  initTabBar();
}

// Only the connect and user pages are resumed here; the navigation and find pages get no call.
void MainTabViewController::viewWillAppear(bool animated) {
  LW_DCHECK_MAIN_THREAD();
  BaseViewController::viewWillAppear(animated);
  if (_connectVc) _connectVc->onResume();
  if (_userMainVc) _userMainVc->onResume();
}

void MainTabViewController::initData() {
  LW_DCHECK_MAIN_THREAD();
  auto& center = base::NotificationCenter::defaultCenter();
  // The handler holds only a weak pointer, so a notification that arrives after the shell is gone
  // does nothing.
  std::weak_ptr<MainTabViewController> self =
      std::static_pointer_cast<MainTabViewController>(shared_from_this());
  auto handler = [self](const base::Notification& n) {
    if (auto s = self.lock()) s->receivesMessage(n);
  };
  // Registered under `this` so that the destructor can remove them without a shared_ptr.
  auto observer = std::shared_ptr<const void>(shared_from_this(), static_cast<const void*>(this));
  center.addObserver(observer, kNotifMsgRelogin, base::Value(), handler);
  center.addObserver(observer, kNotifMsgOpenUrl, base::Value(), handler);
}

void MainTabViewController::initView() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  view()->setBackgroundColor(ZQColor::hex("35cdef"));
  // The pager stops above the bar. Its content is four screens wide and has zero height, so it
  // only moves sideways; with W=375 the content is 1500 wide.
  _sc = ui::ScrollView::create(ui::Rect(0, 0, W, H - ZQTabBar::kHeight));
  _sc->setPagingEnabled(true);
  _sc->setDelegate(selfAs<ui::ScrollViewDelegate>());
  _sc->setContentSize(ui::Size{4 * W, 0});
  view()->addSubview(_sc);

  _connectVc = makeConnectVC();
  _connectVc->setDelegate(selfAs<ConnectVCDelegate>());
  _navigationVc = makeNavigationVC();
  _findMainVc = makeFindMainVC();
  _findMainVc->setDelegate(selfAs<FindMainVCDelegate>());
  _userMainVc = makeUserMainVC();
  _userMainVc->setDelegate(selfAs<UserMainVCDelegate>());
  // Page k is placed at x = k*W, so with W=375 the pages sit at 0, 375, 750 and 1125; that order
  // fixes page indices 0 to 3 for connect, navigation, find and user.
  int k = 0;
  for (ui::ViewController* page : std::initializer_list<ui::ViewController*>{
           _connectVc.get(), _navigationVc.get(), _findMainVc.get(), _userMainVc.get()}) {
    page->view()->setFrame(ui::Rect(k * W, 0, W, H - ZQTabBar::kHeight));
    _sc->addSubview(page->view());
    ++k;
  }
}

void MainTabViewController::initTabBar() {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth(), H = ZQUtil::getHeight();
  // The bar fills the strip the pager leaves free at the bottom, and is added after the pager.
  _tabbar = std::make_shared<TabBar>(ui::Rect(0, H - ZQTabBar::kHeight, W, ZQTabBar::kHeight));
  _tabbar->setData(
      std::vector<std::string>{"连接", "导航", "发现", "个人"},
      {"tab_network_normal.png", "tab_nav_normal.png", "tab_find_normal.png", "tab_user_normal.png"},
      {"tab_network_select.png", "tab_nav_select.png", "tab_find_select.png", "tab_user_select.png"});
  _tabbar->setBackgroundImage("tab_background.png");
  _tabbar->setDelegate(selfAs<TabBarDelegate>());
  view()->addSubview(_tabbar);
}

void MainTabViewController::receivesMessage(const base::Notification& notification) {
  LW_DCHECK_MAIN_THREAD();
  // Only these two names are handled; any other notification is ignored.
  if (notification.name == kNotifMsgRelogin) {
    UserManager::sharedManager()->logout();
    push(std::make_shared<InputPhoneVC>(InputPhoneTypeLogin));
  } else if (notification.name == kNotifMsgOpenUrl) {
    auto web = std::make_shared<WebviewVC>();
    web->setUrl(notification.object.str());
    push(web);
  }
}

// The bar's tag is used directly as the page index, so the four tab titles must stay in page
// order.
void MainTabViewController::tabBar(TabBar&, int selectTag) {
  LW_DCHECK_MAIN_THREAD();
  scrollToPage(selectTag);
  if (selectTag == 3) resumeUserPage();
}

void MainTabViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  LW_DCHECK_MAIN_THREAD();
  const double W = ZQUtil::getWidth();
  if (W <= 0) return;
  // The page index truncates toward zero, so offset 750 with W=375 gives page 2. The W<=0 guard
  // avoids dividing by zero.
  int page = static_cast<int>(std::trunc(scrollView.contentOffset().x / W));
  _tabbar->setSelectTag(page);
  if (page == 3) resumeUserPage();
}

void MainTabViewController::startActivityFromConnectVC(const base::Value& data, int tag) {
  LW_DCHECK_MAIN_THREAD();
  auto campaign = [&](const char* path, const char* title) {
    pushWebPage(AppSettings::campaignBaseURL(), path, title);
  };
  // With no data, the tag alone chooses the screen: tags 0 and 3 both open sharing, and tags 2 and
  // 1001 both open the draw. Any other tag opens nothing.
  if (data.isNil()) {
    switch (tag) {
      case 0:
      case 3:
        push(std::make_shared<ShareTaskVC>());
        break;
      case 1:
        campaign("/web/act/to_signin", "签到");
        break;
      case 2:
      case 1001:
        campaign("/api/activityinfo/to_day_draw", "天天抽奖");
        break;
      case 10:
        push(std::make_shared<SecurityVC>());
        break;
      case 11:
        push(std::make_shared<NetworkSpeedVC>());
        break;
      case 100:
        push(std::make_shared<HelpVC>());
        break;
      default:
        break;
    }
    return;
  }
  // The type must be a string that matches exactly; any other type, or a missing one, falls
  // through to the appCode.
  const base::Value& type = data["type"];
  if (type.isString() && type.str() == "外部链接") {
    ZQUtil::openUrl(data["advUrl"].str());
    return;
  }
  if (type.isString() && type.str() == "内部链接") {
    auto web = std::make_shared<WebviewVC>();
    web->setUrl(data["advUrl"].str());
    web->setTitle(data["title"].str());
    push(web);
    return;
  }
  if (type.isString() && type.str() == "无链接") return;
  const base::Value& appCode = data["appCode"];
  // A missing or null appCode opens nothing.
  if (appCode.isNil() || appCode.isNull()) return;
  auto member = [&](const char* path, const char* title) {
    pushWebPage(AppSettings::memberBaseURL(), path, title);
  };
  switch (appCode.intValue()) {
    // Codes 200, 300 and 400 only scroll to pages 1, 2 and 3, because scrollToPage leaves the
    // bar's selection as it is.
    case 200:
      scrollToPage(1);
      break;
    case 300:
      scrollToPage(2);
      break;
    case 400:
      scrollToPage(3);
      break;
    case 301:
      campaign("/web/act/to_act", "活动列表");
      break;
    case 302:
      campaign("/web/act/to_signin", "签到");
      break;
    case 303:
      campaign("/api/activityinfo/to_day_draw", "天天抽奖");
      break;
    case 304:
      campaign("/api/appinfo/list?type=game", "游戏下载");
      break;
    case 305:
      campaign("/api/appinfo/list?type=app", "应用下载");
      break;
    case 306:
      push(std::make_shared<ShareTaskVC>());
      break;
    case 307:
      campaign("/pages/shop", "商城");
      break;
    case 401:
      member("/app/vip/list", "个人信息");
      break;
    case 403:
      member("/app/order/to_recharge", "快速充值");
      break;
    default:
      break;
  }
}

void MainTabViewController::startActivityFromFindMainVC(int tag) {
  LW_DCHECK_MAIN_THREAD();
  // The range check runs before the login check, so an unknown tag never brings up the login
  // screen.
  if (tag < 1000 || tag > 1006) return;
  if (!UserManager::sharedManager()->checkUserIsLogin()) {
    push(std::make_shared<UserLoginVC>());
    return;
  }
  auto campaign = [&](const char* path, const char* title) {
    pushWebPage(AppSettings::campaignBaseURL(), path, title);
  };
  switch (tag) {
    case 1000:
      campaign("/web/act/to_act", "热门活动");
      break;
    case 1001:
      campaign("/web/act/to_signin", "每日签到");
      break;
    case 1002:
      campaign("/api/activityinfo/to_day_draw", "天天抽奖");
      break;
    case 1003:
      campaign("/api/appinfo/list?type=game", "游戏下载");
      break;
    case 1004:
      campaign("/api/appinfo/list?type=app", "应用下载");
      break;
    case 1005:
      push(std::make_shared<ShareTaskVC>());
      break;
    case 1006:
      campaign("/pages/shop", "翎豆商城");
      break;
  }
}

void MainTabViewController::startActivityFormUserMainVC(int tag) {
  LW_DCHECK_MAIN_THREAD();
  if (tag < 1000 || tag > 1006) return;
  // Support (1004) and About (1005) open without login; every other tag in range needs a logged-in
  // user.
  const bool needsLogin = tag != 1004 && tag != 1005;
  if (needsLogin && !UserManager::sharedManager()->checkUserIsLogin()) {
    push(std::make_shared<UserLoginVC>());
    return;
  }
  auto member = [&](const char* path, const char* title) {
    pushWebPage(AppSettings::memberBaseURL(), path, title);
  };
  switch (tag) {
    case 1000:
      member("/app/user/vipinfo", "会员概况");
      break;
    case 1001:
      member("/app/vip/list", "会员购买");
      break;
    case 1002:
      member("/app/order/to_recharge", "账户充值");
      break;
    case 1003:
      pushWebPage(AppSettings::campaignBaseURL(), "/pages/my_score", "我的翎豆");
      break;
    case 1004:
      push(std::make_shared<CustomerSupportVC>());
      break;
    case 1005:
      push(std::make_shared<AboutUsVC>());
      break;
    case 1006:
      member("/app/user/help", "使用帮助");
      break;
  }
}

void MainTabViewController::push(const std::shared_ptr<ui::ViewController>& vc) {
  // When the shell is not inside a navigation stack, nothing is pushed.
  if (auto nav = navigationController()) nav->pushViewController(vc, true);
}

void MainTabViewController::pushWebPage(const std::optional<std::string>& baseURL, const char* path,
                                        const char* title) {
  // A base URL that is not configured opens nothing, so the row does nothing and shows no error.
  if (!baseURL) return;
  auto web = std::make_shared<WebviewVC>();
  web->setUrl(ZQUtil::Connect(*baseURL, path));
  web->setTitle(title);
  push(web);
}

void MainTabViewController::scrollToPage(int page) {
  const double W = ZQUtil::getWidth();
  // Keeps the current vertical offset and moves x to page*W with animation; page 3 with W=375
  // gives x=1125.
  _sc->setContentOffset(ui::Point{page * W, _sc->contentOffset().y}, true);
}

void MainTabViewController::resumeUserPage() {
  if (_userMainVc) _userMainVc->onResume();
}
