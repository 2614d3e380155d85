/*
 * Drives the launched app's main tab shell through its routing entries (connect page tags and
 * advertisement dictionaries, find and user page rows, two notifications) and through its paging
 * scroll view and tab bar. Each routing case calls an entry and then check(), which compares the
 * top of the navigation stack with an Expect and pops back to the root, so every case in a loop
 * starts from the shell alone. Page offsets are whole multiples of the 320-point page width
 * asserted in the layout test. The counting connect and user pages from the fixture let tests
 * assert how often each page was resumed.
 */
#include "src/shell/MainTabViewController.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "src/screens/AboutUsVC.h"
#include "src/screens/CustomerSupportVC.h"
#include "src/screens/HelpVC.h"
#include "src/screens/InputPhoneVC.h"
#include "src/screens/NetworkSpeedVC.h"
#include "src/screens/SecurityVC.h"
#include "src/screens/ShareTaskVC.h"
#include "src/screens/UserLoginVC.h"
#include "src/screens/WebviewVC.h"
#include "tests/src/shell/shell_fixture.h"

namespace {

// What a routing call should leave on top of the stack: a screen class, a web page (URL and title)
// or nothing.
struct Expect {
  // When set, typeid of the top controller must equal this type exactly, so a subclass of the
  // expected screen would not match.
  const std::type_info* screen = nullptr;
  // A non-empty url with a null screen means a WebviewVC must be on top; a null screen with an
  // empty url means nothing was pushed.
  std::string url;
  std::string title;
};
Expect screen(const std::type_info& t) {
  return Expect{&t, {}, {}};
}
// The base and path are concatenated as given, e.g. kCampaign followed by "/pages/shop".
Expect web(const std::string& base, const char* path, const char* title) {
  return Expect{nullptr, base + path, title};
}
Expect nothing() {
  return Expect{};
}
// The two bases every expected web page URL is built on.
const std::string kCampaign = kTestCampaignBase;
const std::string kMember = kTestMemberBase;

class MainTabViewControllerTest : public LaunchedAppTest {
 protected:
  // Checks the top of the stack against `e`, then goes back to the shell.
  void check(const Expect& e) {
    // top() advances the driver one step first, so a push animation has ended before the stack is
    // read.
    auto t = top();
    if (!e.screen && e.url.empty()) {
      EXPECT_EQ(nav()->viewControllers().size(), 1u);
    } else if (e.screen) {
      // ASSERT stops this case before dereferencing t when no screen was pushed; exactly one
      // screen may sit above the shell.
      ASSERT_EQ(nav()->viewControllers().size(), 2u);
      // Binding to a reference makes typeid report the dynamic class of the controller rather than
      // its static type.
      const auto& top = *t;
      EXPECT_EQ(typeid(top), *e.screen);
    } else {
      ASSERT_EQ(nav()->viewControllers().size(), 2u);
      // A failed cast yields null, so a native screen where a web page was expected fails the
      // assertion below.
      auto w = std::dynamic_pointer_cast<WebviewVC>(t);
      ASSERT_TRUE(w);
      EXPECT_EQ(w->url(), e.url);
      EXPECT_EQ(w->title(), e.title);
    }
    // Without animation the stack is back to one controller at once, before the next case runs.
    nav()->popToRootViewController(false);
  }
  // One driver step lets the paging scroll settle before its offset is read.
  double offsetX() {
    driver_.advance(1);
    return shell().scrollView()->contentOffset().x;
  }
};

// Four pages of 320 give a content width of 1280, and the user page, fourth, sits at x 960. The
// scroll view is 518 tall and the 50-point tab bar starts at y 518.
TEST_F(MainTabViewControllerTest, LaysOutFourPagesAboveTheTabBar) {
  EXPECT_EQ(shell().scrollView()->frame(), ui::Rect(0, 0, 320, 518));
  EXPECT_EQ(shell().scrollView()->contentSize(), (ui::Size{1280, 0}));
  EXPECT_TRUE(shell().scrollView()->isPagingEnabled());
  EXPECT_EQ(shell().tabbar()->frame(), ui::Rect(0, 518, 320, 50));
  EXPECT_EQ(shell().userMainVc()->view()->frame(), ui::Rect(960, 0, 320, 518));
  EXPECT_EQ(shell().userMainVc()->view()->superview(), shell().scrollView());
  EXPECT_EQ(shell().connectVc()->delegate().get(), static_cast<ConnectVCDelegate*>(&shell()));
  // The connection page's scroll view and the navigation page's web view reach down to the tab bar:
  // no strip of the shell's background shows between them.
  EXPECT_EQ(shell().connectVc()->scrollView()->frame().maxY(), 518);
  EXPECT_EQ(shell().navigationVc()->webView()->frame().maxY(), 518);
}

// A null Value makes routing go by tag alone: 0 and 3 both reach the share screen, 1001 opens the
// same page as 2, and 4 and -1 push nothing.
TEST_F(MainTabViewControllerTest, ConnectPageTagsWithoutData) {
  struct Case {
    int tag;
    Expect e;
  } cases[] = {
      {0, screen(typeid(ShareTaskVC))},
      {3, screen(typeid(ShareTaskVC))},
      {1, web(kCampaign, "/web/act/to_signin", "签到")},
      {2, web(kCampaign, "/api/activityinfo/to_day_draw", "天天抽奖")},
      {1001, web(kCampaign, "/api/activityinfo/to_day_draw", "天天抽奖")},
      {10, screen(typeid(SecurityVC))},
      {11, screen(typeid(NetworkSpeedVC))},
      {100, screen(typeid(HelpVC))},
      {4, nothing()},
      {-1, nothing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    shell().startActivityFromConnectVC(base::Value(), c.tag);
    check(c.e);
  }
}

// appCode is honoured both as a number and as a string ("302 as text"); a missing or null appCode,
// or 402, pushes nothing. An internal link takes its URL and title from advUrl and title, and a
// no-link type pushes nothing even though appCode 306 would open a screen.
TEST_F(MainTabViewControllerTest, AdvertisementTypeAndAppCode) {
  using D = std::initializer_list<std::pair<base::Value, base::Value>>;
  struct Case {
    const char* name;
    D ad;
    Expect e;
  } cases[] = {
      {"internal link",
       D{{"type", "内部链接"}, {"advUrl", "http://ad.test/x"}, {"title", "活动"}, {"appCode", 306}},
       Expect{nullptr, "http://ad.test/x", "活动"}},
      {"no link", D{{"type", "无链接"}, {"appCode", 306}}, nothing()},
      {"no appCode", D{{"type", "其他"}}, nothing()},
      {"null appCode", D{{"appCode", base::Value::null()}}, nothing()},
      {"402", D{{"appCode", 402}}, nothing()},
      {"301", D{{"appCode", 301}}, web(kCampaign, "/web/act/to_act", "活动列表")},
      {"302 as text", D{{"appCode", "302"}}, web(kCampaign, "/web/act/to_signin", "签到")},
      {"303", D{{"appCode", 303}}, web(kCampaign, "/api/activityinfo/to_day_draw", "天天抽奖")},
      {"304", D{{"appCode", 304}}, web(kCampaign, "/api/appinfo/list?type=game", "游戏下载")},
      {"305", D{{"appCode", 305}}, web(kCampaign, "/api/appinfo/list?type=app", "应用下载")},
      {"306", D{{"appCode", 306}}, screen(typeid(ShareTaskVC))},
      {"307", D{{"appCode", 307}}, web(kCampaign, "/pages/shop", "商城")},
      {"401", D{{"appCode", 401}}, web(kMember, "/app/vip/list", "个人信息")},
      {"403", D{{"appCode", 403}}, web(kMember, "/app/order/to_recharge", "快速充值")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tag is not read when there is data.
    shell().startActivityFromConnectVC(base::Value(base::Dictionary::create(c.ad)), 10);
    check(c.e);
  }
}

TEST_F(MainTabViewControllerTest, ExternalLinkOpensOutsideTheApp) {
  // An app answering the http scheme is installed so that the external link has somewhere to open.
  device::InstalledApps::shared().install({"com.example.browser", {"http"}, {}});
  shell().startActivityFromConnectVC(
      base::Value(base::Dictionary::create({{"type", "外部链接"}, {"advUrl", "http://ad.test/out"}})), 0);
  check(nothing());
  EXPECT_EQ(device::InstalledApps::shared().openedURLs(), std::vector<std::string>{"http://ad.test/out"});
}

// Codes 200, 300 and 400 scroll to pages 1, 2 and 3 (x = page × 320) while the tab bar stays on
// index 0. Reaching the user page this way does not resume it.
TEST_F(MainTabViewControllerTest, AppCodeScrollsPagesWithoutMovingTheTabSelection) {
  struct Case {
    int code;
    double x;
  } cases[] = {{200, 320}, {300, 640}, {400, 960}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    shell().startActivityFromConnectVC(base::Value(base::Dictionary::create({{"appCode", c.code}})), 0);
    EXPECT_EQ(offsetX(), c.x);
    EXPECT_EQ(shell().tabbar()->selectedIndex(), 0);
  }
  EXPECT_EQ(shell().user().resumes, 1);  // only the launch
}

TEST_F(MainTabViewControllerTest, FindPageRowsNeedALogIn) {
  struct Case {
    int tag;
    Expect e;
  } cases[] = {
      {1000, web(kCampaign, "/web/act/to_act", "热门活动")},
      {1001, web(kCampaign, "/web/act/to_signin", "每日签到")},
      {1002, web(kCampaign, "/api/activityinfo/to_day_draw", "天天抽奖")},
      {1003, web(kCampaign, "/api/appinfo/list?type=game", "游戏下载")},
      {1004, web(kCampaign, "/api/appinfo/list?type=app", "应用下载")},
      {1005, screen(typeid(ShareTaskVC))},
      {1006, web(kCampaign, "/pages/shop", "翎豆商城")},
      {999, nothing()},
      {1007, nothing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    shell().startActivityFromFindMainVC(c.tag);
    // Before logIn every row from 1000 to 1006 pushes the login screen instead of its destination;
    // 999 and 1007 push nothing either way.
    check(c.tag >= 1000 && c.tag <= 1006 ? screen(typeid(UserLoginVC)) : nothing());
  }
  logIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    shell().startActivityFromFindMainVC(c.tag);
    check(c.e);
  }
}

// Support (1004) and about (1005) open the same screens before and after logIn; every other row
// shows the login screen first, and 1007 opens nothing.
TEST_F(MainTabViewControllerTest, UserPageRowsNeedALogInExceptSupportAndAbout) {
  struct Case {
    int tag;
    bool needsLogin;
    Expect e;
  } cases[] = {
      {1000, true, web(kMember, "/app/user/vipinfo", "会员概况")},
      {1001, true, web(kMember, "/app/vip/list", "会员购买")},
      {1002, true, web(kMember, "/app/order/to_recharge", "账户充值")},
      {1003, true, web(kCampaign, "/pages/my_score", "我的翎豆")},
      {1004, false, screen(typeid(CustomerSupportVC))},
      {1005, false, screen(typeid(AboutUsVC))},
      {1006, true, web(kMember, "/app/user/help", "使用帮助")},
      {1007, false, nothing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    shell().startActivityFormUserMainVC(c.tag);
    check(c.needsLogin ? screen(typeid(UserLoginVC)) : c.e);
  }
  logIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    shell().startActivityFormUserMainVC(c.tag);
    check(c.e);
  }
}

TEST_F(MainTabViewControllerTest, WebRowsWithoutAConfiguredBaseUrlOpenNothing) {
  logIn();
  // With empty shared settings the web row opens nothing while the native about screen still
  // opens, so web routes depend on the settings present at the moment of the tap.
  base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create()));
  shell().startActivityFormUserMainVC(1000);
  check(nothing());
  shell().startActivityFormUserMainVC(1005);
  check(screen(typeid(AboutUsVC)));
}

// Each tap on item 3 (the user page) adds one resume, including the tap back to it from item 0.
// Taps on items 1, 2 and 0 do not, and the connect page stays at its single launch resume.
TEST_F(MainTabViewControllerTest, TabTapsScrollAndOnlyTheUserTabResumesItsPage) {
  EXPECT_EQ(shell().user().resumes, 1);  // the shell's first appearance
  EXPECT_EQ(shell().connect().resumes, 1);
  struct Case {
    int item;
    double x;
    int userResumes;
  } cases[] = {{1, 320, 1}, {2, 640, 1}, {3, 960, 2}, {0, 0, 2}, {3, 960, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // The bar's own item: the connection page's banner pages carry tags from 1000 too.
    auto item = shell().tabbar()->viewWithTag(1000 + c.item);
    // The bar item must exist, or the tap below would have no target.
    ASSERT_TRUE(item);
    ASSERT_TRUE(driver_.tap(*item));
    EXPECT_EQ(shell().tabbar()->selectedIndex(), c.item);
    EXPECT_EQ(offsetX(), c.x);
    EXPECT_EQ(shell().user().resumes, c.userResumes);
  }
  EXPECT_EQ(shell().connect().resumes, 1);
}

// Each drag of -200 moves one page to the right and +200 moves one page back. The user page is
// resumed each time page 3 is reached, taking the count from 1 to 2 and then to 3.
TEST_F(MainTabViewControllerTest, SwipesSelectTheTabAndResumeTheUserPageOnlyOnTheLast) {
  auto& sc = *shell().scrollView();
  struct Case {
    double dx;
    int page;
    int userResumes;
  } cases[] = {{-200, 1, 1}, {-200, 2, 1}, {-200, 3, 2}, {200, 2, 2}, {-200, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    driver_.drag(sc, ui::Point{c.dx, 0});
    // After a drag the offset sits on a page boundary: page × 320.
    EXPECT_EQ(sc.contentOffset().x, c.page * 320.0);
    EXPECT_EQ(shell().tabbar()->selectedIndex(), c.page);
    EXPECT_EQ(shell().user().resumes, c.userResumes);
  }
}

TEST_F(MainTabViewControllerTest, ReturningToTheShellResumesTheConnectAndUserPages) {
  // Tag 100 pushes HelpVC. Popping it, with a driver step after the push and after the pop, makes
  // the shell reappear, which resumes both counting pages from 1 to 2.
  shell().startActivityFromConnectVC(base::Value(), 100);
  driver_.advance(1);
  nav()->popViewController(true);
  driver_.advance(1);
  EXPECT_EQ(shell().connect().resumes, 2);
  EXPECT_EQ(shell().user().resumes, 2);
}

TEST_F(MainTabViewControllerTest, ReloginLogsOutAndPushesThePhoneScreenEachTime) {
  logIn();
  auto& center = base::NotificationCenter::defaultCenter();
  center.post("Notif_msg_relogin");
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  auto first = std::dynamic_pointer_cast<InputPhoneVC>(top());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type(), InputPhoneTypeLogin);

  logIn();
  center.post("Notif_msg_relogin");
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  // A depth of 3 (shell, first phone screen, second phone screen) shows that each relogin pushes a
  // new phone screen without popping the earlier one.
  EXPECT_EQ(depth(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<InputPhoneVC>(top()));
}

TEST_F(MainTabViewControllerTest, OpenUrlPushesTheWebScreenWithoutTitle) {
  base::NotificationCenter::defaultCenter().post("Notif_msg_openUrl",
                                                 base::Value("http://m.example.test/nav"));
  // The notification's string value becomes the web screen's URL, and the title is left empty.
  auto w = std::dynamic_pointer_cast<WebviewVC>(top());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url(), "http://m.example.test/nav");
  EXPECT_EQ(w->title(), "");
}

}  // namespace
