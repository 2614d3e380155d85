// The web screen and the navigation tab against the loopback mobile site: the link filter, the
// headers each host received, the title, the app links, and the tab's start page and its filter.

#include "src/screens/WebviewVC.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/notification_center.h"
#include "platform/device/installed_apps.h"
#include "platform/ui/screenshot.h"
#include "src/screens/CustomerSupportVC.h"
#include "src/screens/InviteRegisterVC.h"
#include "src/screens/NavigationVC.h"
#include "tests/src/screens/web_env.h"

namespace {

using T = ui::WebViewNavigationType;
using A = WebLinkAction;

TEST(WebviewVCFilter, LinkActionByAddressNavigationTypeAndWhoStartedIt) {
  const std::string current = "http://site/";
  const struct {
    const char* address;
    T type;
    bool byUser;
    A action;
  } cases[] = {
      {"revoradad://invite_25", T::LinkClicked, true, A::PushInvite},
      {"revoradad://invite", T::Other, true, A::PushInvite},
      {"revoradad://help", T::LinkClicked, true, A::PushSupport},
      {"ios://jslogin", T::LinkClicked, true, A::LogOut},
      // The app's own addresses do nothing unless the user started the navigation.
      {"revoradad://invite_25", T::LinkClicked, false, A::Refuse},
      {"revoradad://help?x=1", T::Other, false, A::Refuse},
      {"ios://jslogin", T::Other, false, A::Refuse},
      {"ios://jslogin", T::Reload, false, A::Refuse},
      {"ios://jsloginx", T::BackForward, false, A::Refuse},
      {"http://site/", T::LinkClicked, true, A::Load},
      {"http://site/news", T::LinkClicked, true, A::LoadWithHeaders},
      {"http://other/page", T::LinkClicked, false, A::LoadWithHeaders},
      {"http://site/news", T::Other, false, A::Load},
      {"http://site/news", T::BackForward, false, A::Load},
      {"http://site/news", T::Reload, false, A::Load},
      {"http://site/news", T::FormSubmitted, false, A::Load},
      {"http://site/news", T::FormResubmitted, false, A::Load},
      {"ios://other", T::Other, false, A::Load},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(WebviewVC::linkAction(c.address, c.type, current, c.byUser), c.action);
  }
  const struct {
    const char* address;
    int id;
  } ids[] = {{"revoradad://invite_25", 25},
             {"revoradad://invite", 0},
             {"revoradad://invite_7abc", 7},
             {"revoradad://invite_x", 0},
             {"revoradad://invite_revoradad://invite_31", 31}};
  for (const auto& c : ids) EXPECT_EQ(WebviewVC::inviteActivityId(c.address), c.id) << c.address;
}

class WebScreenTest : public webtest::WebEnvTest {
 protected:
  std::shared_ptr<WebviewVC> open(const std::string& url, const std::string& title = "") {
    auto vc = std::make_shared<WebviewVC>();
    vc->setUrl(url);
    if (!title.empty()) vc->setTitle(title);
    push(vc);
    EXPECT_TRUE(until([&] { return !vc->webView()->isLoading(); }));
    return vc;
  }
  bool tap(const std::shared_ptr<WebviewVC>& vc, const std::string& link) {
    if (!vc->webView()->tapLink(link)) return false;
    return until([&] { return !vc->webView()->isLoading(); });
  }
  std::string middleTitle(const std::shared_ptr<WebviewVC>& vc) {
    auto mid = vc->navBar()->middleView();
    return mid ? mid->currentTitle().value_or("") : "";
  }
};

TEST_F(WebScreenTest, IdentityHeadersGoOnlyToTheServiceHosts) {
  show();
  logIn();
  SystemManager::sharedManager()->setProxyNode("node-7");
  auto vc = open(site("/"));
  ASSERT_TRUE(tap(vc, "合作伙伴"));
  vc->webView()->goBack();
  ASSERT_TRUE(until([&] { return !vc->webView()->isLoading(); }));
  ASSERT_TRUE(tap(vc, "跳转到资讯"));
  auto start = host_.site().requestsFor("/");
  ASSERT_EQ(start.size(), 2u);
  for (const char* name : {"Authorization", "X-Proxy-Node", "User-Agent", "X-CLIENT-ID", "IPHONE-VERSION"})
    EXPECT_TRUE(start[0].has(name)) << name;
  EXPECT_EQ(start[0].header("X-Proxy-Node"), "node-7");
  EXPECT_TRUE(start[1].has("Cookie"));
  auto other = host_.site().requestsFor("/partner", true);
  ASSERT_EQ(other.size(), 1u);
  for (const char* name : {"Authorization", "X-Proxy-Node", "X-CLIENT-ID"})
    EXPECT_FALSE(other[0].has(name)) << name;
  EXPECT_TRUE(other[0].has("User-Agent"));
  EXPECT_TRUE(other[0].has("IPHONE-VERSION"));
  // The clicked link was reloaded once with the headers; its redirect followed with them, unrepeated.
  auto news = host_.site().requestsFor("/news");
  ASSERT_EQ(news.size(), 1u);
  EXPECT_TRUE(news[0].has("X-CLIENT-ID"));
  EXPECT_EQ(host_.site().requestsFor("/redirect").size(), 1u);
  EXPECT_EQ(vc->url(), site("/redirect"));
  EXPECT_EQ(middleTitle(vc), "今日资讯");
}

TEST_F(WebScreenTest, NobodyLoggedInAndNoNodeSendsTheAppHeadersOnly) {
  show();
  SystemManager::sharedManager()->setProxyNode(std::nullopt);
  open(site("/news"));
  auto news = host_.site().requestsFor("/news");
  ASSERT_EQ(news.size(), 1u);
  for (const char* name : {"User-Agent", "X-CLIENT-ID", "IPHONE-VERSION"})
    EXPECT_TRUE(news[0].has(name)) << name;
  EXPECT_FALSE(news[0].has("Authorization"));
  EXPECT_FALSE(news[0].has("X-Proxy-Node"));
}

TEST_F(WebScreenTest, TitleFromThePageBackForwardReloadAndAFailedPage) {
  show();
  auto vc = open(site("/"), "来电");
  EXPECT_EQ(middleTitle(vc), "小翎导航");
  ASSERT_TRUE(tap(vc, "今日资讯"));
  EXPECT_EQ(middleTitle(vc), "今日资讯");
  auto press = [&](int tag) {
    auto b = std::dynamic_pointer_cast<ui::Button>(vc->view()->viewWithTag(tag));
    EXPECT_TRUE(b && driver_.tap(*b));
    return until([&] { return !vc->webView()->isLoading(); });
  };
  ASSERT_TRUE(press(1));
  EXPECT_EQ(vc->webView()->request()->url, site("/"));
  ASSERT_TRUE(press(2));
  EXPECT_EQ(vc->webView()->request()->url, site("/news"));
  ASSERT_TRUE(press(3));
  EXPECT_EQ(host_.site().requestsFor("/news").size(), 3u);  // the tap, forward and the reload
  ASSERT_TRUE(tap(vc, "返回首页"));
  ASSERT_TRUE(tap(vc, "循环跳转"));
  EXPECT_TRUE(vc->loadingView()->isHidden());
  EXPECT_EQ(middleTitle(vc), "小翎导航");
  // A page without a title keeps the one shown.
  auto picture = open(site("/images/banner.png"), "图片");
  EXPECT_EQ(middleTitle(picture), "图片");
}

TEST_F(WebScreenTest, AppLinksPushTheirScreensOrLogOut) {
  show();
  logIn();
  auto vc = open(site("/"));
  ASSERT_TRUE(vc->webView()->tapLink("邀请好友"));
  driver_.runPending();
  auto invite = std::dynamic_pointer_cast<InviteRegisterVC>(top());
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->actId(), 25);
  nav_->popViewController(false);
  ASSERT_TRUE(vc->webView()->tapLink("客服帮助"));
  driver_.runPending();
  EXPECT_TRUE(std::dynamic_pointer_cast<CustomerSupportVC>(top()));
  nav_->popViewController(false);
  ASSERT_TRUE(vc->webView()->tapLink("重新登录"));
  driver_.runPending();
  EXPECT_FALSE(UserManager::sharedManager()->checkUserIsLogin());
  EXPECT_EQ(top(), root_);
}

// Frames are asked about as navigations of type Other as a page loads: none of them may log the
// user out or push a screen, on the service's pages or another site's, nor may a link tapped on
// another site's page.
TEST_F(WebScreenTest, AppAddressesFromFramesOrAnotherSitesPageDoNothing) {
  show();
  logIn();
  auto vc = open(site("/news"));
  const size_t before = nav_->viewControllers().size();
  const std::string frames =
      "<iframe src=\"ios://jslogin\"></iframe><iframe src=\"revoradad://help\"></iframe>"
      "<iframe src=\"revoradad://invite_3\"></iframe>"
      "<a href=\"ios://jslogin\">out</a> <a href=\"revoradad://invite_4\">invite</a>";
  for (const std::string& base : {site("/frames"), otherServer_.origin() + "/page"}) {
    SCOPED_TRACE(base);
    vc->webView()->loadHTMLString(frames, base);
    ASSERT_TRUE(until([&] { return !vc->webView()->isLoading(); }));
    EXPECT_EQ(nav_->viewControllers().size(), before);
    EXPECT_TRUE(UserManager::sharedManager()->checkUserIsLogin());
  }
  // The other site's links, tapped.
  for (const char* link : {"out", "invite"}) {
    ASSERT_TRUE(vc->webView()->tapLink(link));
    driver_.runPending();
    EXPECT_EQ(nav_->viewControllers().size(), before) << link;
    EXPECT_TRUE(UserManager::sharedManager()->checkUserIsLogin()) << link;
  }
  EXPECT_EQ(vc->webView()->document().url(), otherServer_.origin() + "/page");
}

// A link to another app opens it from the service's pages only: a tap on another site's page sends the
// user to no app.
TEST_F(WebScreenTest, AnotherSitesPageOpensNoOtherApp) {
  show();
  auto vc = open(site("/news"));
  auto& apps = device::InstalledApps::shared();
  apps.install(device::InstalledApps::App{"com.example.other", {"otherapp"}, {}});
  for (const std::string& base : {site("/page"), otherServer_.origin() + "/page"}) {
    SCOPED_TRACE(base);
    const size_t before = apps.openedURLs().size();
    vc->webView()->loadHTMLString("<a href=\"otherapp://take?x=1\">go</a>", base);
    ASSERT_TRUE(until([&] { return !vc->webView()->isLoading(); }));
    ASSERT_TRUE(vc->webView()->tapLink("go"));
    driver_.runPending();
    EXPECT_EQ(apps.openedURLs().size(), before + (base == site("/page") ? 1 : 0));
  }
}

// The navigation tab sends a tapped app link to the web screen as the address it opens with: the
// screen acts on it, once.
TEST_F(WebScreenTest, AScreenOpenedWithAnAppAddressActsOnIt) {
  show();
  auto vc = std::make_shared<WebviewVC>();
  vc->setUrl("revoradad://invite_25");
  push(vc);
  ASSERT_TRUE(until([&] { return !vc->webView()->isLoading(); }));
  auto invite = std::dynamic_pointer_cast<InviteRegisterVC>(top());
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->actId(), 25);
}

// "Our server" is a whole origin: a bare host in the settings names its plain http pages on port 80,
// not the same host's other ports or schemes. The identity headers go only to its pages over TLS: a
// plain http page of the service is read by anyone on the way.
TEST_F(WebScreenTest, IdentityHeadersGoOnlyOverTlsToTheWholeOriginOfTheServicesPages) {
  logIn();
  auto values = base::Settings::shared()->dictionary().mutableCopy();
  values->setObject(
      base::Value(base::Array::create({base::Value("svc.example"), base::Value("https://secure.example"),
                                       base::Value("http://ports.example:8081")})),
      base::Value(kServiceHostsSetting));
  base::Settings::setShared(std::make_shared<base::Settings>(values));
  const struct {
    const char* url;
    bool service;   // a page of the service's (its links may act on the app)
    bool identity;  // its request carries the identity headers
  } cases[] = {
      {"http://svc.example/page", true, false},      {"http://SVC.example:80/page", true, false},
      {"https://svc.example/page", false, false},    {"http://svc.example:8081/page", false, false},
      {"ftp://svc.example/page", false, false},      {"http://svc.example.evil/page", false, false},
      {"https://secure.example/a", true, true},      {"https://secure.example:443/a", true, true},
      {"HTTPS://secure.example/a", true, true},      {"http://secure.example/a", false, false},
      {"http://ports.example:8081/", true, false},   {"http://ports.example/", false, false},
      {"https://ports.example:8081/", false, false}, {"http://user@svc.example:8081/", false, false},
      {"data:text/html,svc.example", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ui::WebRequest r;
    r.url = c.url;
    WebviewVC::addHeaderForRequest(r);
    for (const char* name : {"Authorization", "X-CLIENT-ID"})
      EXPECT_EQ(r.header(name).has_value(), c.identity) << name;
    EXPECT_TRUE(r.header("User-Agent"));
    EXPECT_EQ(WebviewVC::isServicePage(c.url), c.service);
    // A redirect keeps them only on the origins that receive them: the secure one.
    EXPECT_EQ(r.boundOrigins, std::vector<std::string>{"https://secure.example"});
  }
}

TEST_F(WebScreenTest, TheLoadingAnimationPlaysWhileAPageIsSlow) {
  std::mutex mu;
  std::condition_variable cv;
  bool answer = false;
  hotspot::HttpServer slow{[&](const hotspot::HttpRequest&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return answer; });
    return hotspot::HttpResponse::text(200, "<html><head><title>慢</title></head></html>",
                                       "text/html; charset=utf-8");
  }};
  ASSERT_TRUE(slow.start(0));
  auto release = [&] {
    {
      std::lock_guard lock(mu);
      answer = true;
    }
    cv.notify_all();
  };
  // A failed assertion still lets the server's answer go before the server stops.
  std::shared_ptr<void> releaseAtExit(nullptr, [&](void*) { release(); });
  show();
  auto vc = std::make_shared<WebviewVC>();
  vc->setUrl(slow.origin() + "/slow");
  push(vc);
  ASSERT_TRUE(until([&] { return vc->loadingView() && !vc->loadingView()->isHidden(); }));
  auto loading = vc->loadingView();
  const auto one = ui::Image::imageNamed("loading1.png"), two = ui::Image::imageNamed("loading2.png");
  ASSERT_TRUE(one && two);
  // The top dot of the wheel is bright in the first frame and dim in the second.
  const ui::Rect r = loading->convertRectToView(loading->bounds(), nullptr);
  auto topDot = [&] {
    auto shot = ui::snapshotView(*window_, 2);
    return shot ? shot->colorAtPixel(static_cast<int>((r.x() + 80) * 2), static_cast<int>((r.y() + 40) * 2))
                      .red
                : -1.0;
  };
  std::vector<ui::ImagePtr> shown;
  std::vector<double> dot;
  for (int i = 0; i < 2; ++i) {
    if (i) clock_.advance(0.1);
    driver_.runPending();
    ASSERT_TRUE(vc->webView()->isLoading());
    shown.push_back(loading->currentImage());
    dot.push_back(topDot());
  }
  EXPECT_TRUE((shown == std::vector<ui::ImagePtr>{one, two}) ||
              (shown == std::vector<ui::ImagePtr>{two, one}));
  EXPECT_GT(std::abs(dot[0] - dot[1]), 0.2);
  EXPECT_EQ(dot[0] > dot[1], shown[0] == one);
  release();
  ASSERT_TRUE(until([&] { return !vc->webView()->isLoading(); }));
  EXPECT_TRUE(loading->isHidden());
  EXPECT_FALSE(loading->isAnimating());
  slow.stop();
}

// ---- The navigation tab

class NavigationTabTest : public webtest::WebEnvTest {
 protected:
  void SetUp() override {
    WebEnvTest::SetUp();
    observer_ = std::make_shared<int>(0);
    base::NotificationCenter::defaultCenter().addObserver(
        observer_, "Notif_msg_openUrl", base::Value(),
        [this](const base::Notification& n) { posted_.push_back(n.object.str()); });
  }
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(observer_.get());
    WebEnvTest::TearDown();
  }
  std::shared_ptr<NavigationVC> showTab() {
    show();
    auto tab = std::make_shared<NavigationVC>();
    tab->view()->setFrame(ui::Rect(0, 0, 320, 518));
    root_->view()->addSubview(tab->view());
    EXPECT_TRUE(until([&] { return tab->webView() && !tab->webView()->isLoading(); }));
    return tab;
  }
  std::shared_ptr<int> observer_;
  std::vector<std::string> posted_;
};

TEST(NavigationVCStartPage, TheRootWithOrWithoutItsSlash) {
  const struct {
    const char* root;
    const char* address;
    bool start;
  } cases[] = {{"http://h:8", "http://h:8", true},          {"http://h:8", "http://h:8/", true},
               {"http://h:8", "http://h:8/news", false},    {"http://h:8", "http://h:8/?x=1", false},
               {"http://h:8", "http://h:9/", false},        {"http://h:8", "http://h:8?x=1", false},
               {"http://h:8", "revoradad://help", false},   {"http://h:8", "", false},
               {"http://h:8/", "http://h:8", true},         {"http://h:8/", "http://h:8/", true},
               {"http://h/m", "http://h/m", true},          {"http://h/m", "http://h/m/", true},
               {"http://h/m/", "http://h/m", true},         {"http://h/m/", "http://h/m/", true},
               {"http://h/m", "http://h/", false},          {"http://h/m", "http://h/mx", false},
               {"http://h/m", "http://h/m/news", false},    {"http://h/m", "http://h/m//", false},
               {"http://h/m/app", "http://h/m/app/", true}, {"", "", false}};
  for (const auto& c : cases)
    EXPECT_EQ(NavigationVC::isStartPage(c.address, c.root), c.start) << c.root << " " << c.address;
}

TEST_F(NavigationTabTest, AStartPageWithAPathLoadsInTheTab) {
  auto values = base::Settings::shared()->dictionary().mutableCopy();
  values->setObject(base::Value(site("/app/vip/list")), base::Value(kMobileSiteURLSetting));
  base::Settings::setShared(std::make_shared<base::Settings>(values));
  auto tab = showTab();
  EXPECT_TRUE(posted_.empty());
  ASSERT_TRUE(tab->webView()->request());
  EXPECT_EQ(tab->webView()->request()->url, site("/app/vip/list"));
  EXPECT_EQ(host_.site().requestsFor("/app/vip/list").size(), 1u);
}

TEST_F(NavigationTabTest, TheStartPageLoadsAndEveryOtherPageGoesToTheShell) {
  auto tab = showTab();
  EXPECT_EQ(tab->webView()->document().title(), "小翎导航");
  EXPECT_EQ(tab->webView()->frame(), ui::Rect(0, 0, 320, 568 - 50));
  EXPECT_TRUE(posted_.empty());
  ASSERT_TRUE(tab->webView()->tapLink("今日资讯"));
  ASSERT_TRUE(tab->webView()->tapLink("邀请好友"));
  EXPECT_EQ(posted_, (std::vector<std::string>{site("/news"), "revoradad://invite_25"}));
  EXPECT_FALSE(tab->webView()->isLoading());
  EXPECT_EQ(tab->webView()->document().title(), "小翎导航");
  EXPECT_TRUE(host_.site().requestsFor("/news").empty());
}

// A frame is never followed: neither the app's own addresses (which the web screen acts on when it
// opens with them) nor a web address of the frame's choosing is posted; those come from a tap alone.
TEST_F(NavigationTabTest, FramesOfTheStartPagePostNothing) {
  auto tab = showTab();
  tab->webView()->loadHTMLString(
      "<iframe src=\"ios://jslogin\"></iframe><iframe src=\"revoradad://invite_3\"></iframe>"
      "<iframe src=\"/news\"></iframe><iframe src=\"/app/vip/list\"></iframe>",
      site("/"));
  ASSERT_TRUE(until([&] { return !tab->webView()->isLoading(); }));
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
