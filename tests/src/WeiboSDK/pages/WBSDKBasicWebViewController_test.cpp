// The page base and the plain page, with pages answered from memory: what closing answers, the agent
// header on every load, the plain page's close and data-transfer addresses and its result code; and the
// three pages that carry the header against the hotspot world, where another site's tap through the
// vendor's open redirect ends none of them.
#include "src/WeiboSDK/pages/WBSDKBasicWebViewController.h"

#include <gtest/gtest.h>

#include "platform/base/strings.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"
#include "src/WeiboSDK/network/WBSDKHosts.h"
#include "src/WeiboSDK/pages/WBSDKAppRecommendWebViewController.h"
#include "src/WeiboSDK/pages/WBSDKAuthorizeWebViewController.h"
#include "src/WeiboSDK/pages/WBSDKComposerWebViewController.h"
#include "tests/src/WeiboSDK/weibo_env.h"
#include "tests/src/WeiboSDK/weibo_world.h"

namespace {

// Every page request is kept with its agent header; each gets a small page.
class PageLoader : public ui::WebViewLoader {
 public:
  std::vector<std::pair<std::string, std::optional<std::string>>> requested;
  std::shared_ptr<ui::WebViewLoad> load(const ui::WebRequest& request, Client client) override {
    requested.emplace_back(request.url, request.header("X-User-Agent"));
    std::string url = request.url;
    base::RunLoop::main()->perform(
        [client, url] { client.completion(url, "<html><body>page</body></html>", nullptr); });
    return nullptr;
  }
};

struct Finished : WBSDKNormalWebRequestDelegate {
  std::vector<std::shared_ptr<WBSDKNormalWebResponse>> responses;
  void didFinishBrowsingWithResultResponse(const std::shared_ptr<WBSDKNormalWebResponse>& r) override {
    responses.push_back(r);
  }
};

class WBSDKPagesTest : public WeiboTest {
 protected:
  void SetUp() override {
    WeiboTest::SetUp();
    ui::WebView::setLoader(loader_);
    ASSERT_TRUE(WeiboSDK::registerApp(std::string(kTestAppKey)));
    window_ = ui::Window::create();
    root_ = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    window_.reset();
    root_.reset();
    ui::WebView::setLoader(nullptr);
    WeiboTest::TearDown();
  }
  // Presents the page and waits for its first page to show.
  void present(const std::shared_ptr<WBSDKBasicWebViewController>& page) {
    root_->presentViewController(ui::NavigationController::create(page), false);
    ASSERT_TRUE(spinUntil([&] {
      auto web = page->isViewLoaded() ? page->webView()->internalWebView() : nullptr;
      return !loader_->requested.empty() && web && !web->isLoading() && !web->document().url().empty();
    }));
  }
  bool gone() {
    return spinUntil([&] { return !root_->presentedViewController(); });
  }
  std::shared_ptr<WBSDKNormalWebViewController> plainPage() {
    auto request = std::make_shared<WBSDKNormalWebRequest>();
    request->url = "https://widget.example/relationship/followsdk.php";
    request->userInfo = base::Dictionary::create({{"uid", base::Value("5001000002")}});
    auto page = std::make_shared<WBSDKNormalWebViewController>(request);
    page->setDelegate(finished_);
    return page;
  }
  // The page asks about `url` as a link the user tapped.
  bool navigate(WBSDKBasicWebViewController& page, const std::string& url) {
    return page.wbsdk_webViewShouldStartLoadWithRequest(*page.webView(), WBSDKPages::plainRequest(url),
                                                        ui::WebViewNavigationType::LinkClicked);
  }

  std::shared_ptr<PageLoader> loader_ = std::make_shared<PageLoader>();
  std::shared_ptr<Finished> finished_ = std::make_shared<Finished>();
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
};

TEST_F(WBSDKPagesTest, ClosingAUrlPageIsSilentAndARequestPageAnswersCancel) {
  auto urlPage = std::make_shared<WBSDKBasicWebViewController>("https://pages.example/agreement", "协议");
  present(urlPage);
  EXPECT_FALSE(urlPage->needResponse());
  EXPECT_EQ(urlPage->titleLabel()->text(), "协议");
  urlPage->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  ASSERT_TRUE(gone());
  base::RunLoop::main()->runUntil(base::now() + 1);
  EXPECT_TRUE(app_->delegate->responses.empty());

  // The same base made from a request (whatever its kind) answers -1 without a request id.
  auto request = WBSendMessageToWeiboRequest::requestWithMessage(WBMessageObject::message());
  auto requestPage = std::make_shared<WBSDKBasicWebViewController>(request);
  root_->presentViewController(ui::NavigationController::create(requestPage), false);
  ASSERT_TRUE(spinUntil([&] { return requestPage->isViewLoaded(); }));
  EXPECT_TRUE(requestPage->needResponse());
  EXPECT_EQ(requestPage->titleLabel()->text(), "微博登录");
  requestPage->closeBtnClicked();
  requestPage->closeBtnClicked();
  ASSERT_TRUE(spinUntil([&] { return !app_->delegate->responses.empty(); }));
  auto cancel = std::dynamic_pointer_cast<WBAuthorizeResponse>(app_->delegate->responses[0]);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->statusCode, WBResponseStatusUserCancel);
  EXPECT_EQ(cancel->requestID, std::nullopt);
  EXPECT_TRUE(gone());
  base::RunLoop::main()->runUntil(base::now() + 1);
  EXPECT_EQ(app_->delegate->responses.size(), 1u) << "one answer per page";
}

TEST_F(WBSDKPagesTest, ThePageStartsBelowTheNavigationBar) {
  auto page = plainPage();
  present(page);
  auto bar = page->navigationController()->navigationBar();
  const double barBottom = bar->frame().y() + bar->frame().height();
  EXPECT_EQ(page->webView()->frame().y(), barBottom) << "the bar covered the page's first lines";
  EXPECT_EQ(page->webView()->frame().height(), page->view()->bounds().height() - barBottom);
}

TEST_F(WBSDKPagesTest, PlainPageCarriesTheIdentityAndTheAgentOnEveryLoad) {
  auto page = plainPage();
  present(page);
  ASSERT_TRUE(spinUntil(
      [&] { return loader_->requested.size() == 1 && !page->webView()->internalWebView()->isLoading(); }));
  // The first load went out once, with the header.
  const auto& [url, agent] = loader_->requested[0];
  EXPECT_EQ(url.rfind("https://widget.example/relationship/followsdk.php?", 0), 0u) << url;
  for (const char* part : {"uid=5001000002", "version=", "source=2045436852", "key_hash="})
    EXPECT_NE(url.find(part), std::string::npos) << part << " in " << url;
  ASSERT_TRUE(agent);
  EXPECT_EQ(*agent, WBSDKPages::agentString());
  EXPECT_EQ(agent->rfind("WeiboSDK/" + WeiboSDK::getSDKVersion() + " (", 0), 0u) << *agent;
  EXPECT_NE(agent->find("; Scale/2.00)"), std::string::npos) << *agent;

  // A tap is let through as it is and goes out with the header, once; a reload as well.
  EXPECT_TRUE(navigate(*page, "https://widget.example/next"));
  page->webView()->internalWebView()->clickLink("https://widget.example/next");
  ASSERT_TRUE(spinUntil([&] { return !page->webView()->internalWebView()->isLoading(); }));
  page->reload();
  ASSERT_TRUE(spinUntil([&] { return loader_->requested.size() == 3; }));
  for (size_t i : {1, 2}) {
    EXPECT_EQ(loader_->requested[i].first, "https://widget.example/next");
    EXPECT_EQ(loader_->requested[i].second, WBSDKPages::agentString());
  }
}

// The agent header is the page's, not the plain page's alone: the share composer and the app
// recommendation put it on their loads as the plain page does; the authorisation page never.
TEST_F(WBSDKPagesTest, EachPageThatWantsTheAgentSendsIt) {
  const struct {
    const char* what;
    std::function<std::shared_ptr<WBSDKBasicWebViewController>()> make;
    bool agent;
  } cases[] = {
      {"the plain page", [&] { return std::shared_ptr<WBSDKBasicWebViewController>(plainPage()); }, true},
      {"the share composer",
       [] {
         auto message = WBMessageObject::message();
         message->text = std::string("hello");
         return std::make_shared<WBSDKComposerWebViewController>(
             WBSendMessageToWeiboRequest::requestWithMessage(message, nullptr, std::string("T")));
       },
       true},
      {"the app recommendation",
       [] {
         return std::make_shared<WBSDKAppRecommendWebViewController>(
             WBSDKAppRecommendRequest::requestWithUIDs({"1"}, std::string("T")));
       },
       true},
      {"the authorisation page",
       [] {
         auto request = WBAuthorizeRequest::request();
         request->redirectURI = "https://app.example/cb";
         return std::make_shared<WBSDKAuthorizeWebViewController>(request);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loader_->requested.clear();
    auto page = c.make();
    present(page);
    ASSERT_EQ(loader_->requested.size(), 1u);
    EXPECT_EQ(loader_->requested[0].second,
              c.agent ? std::optional<std::string>(WBSDKPages::agentString()) : std::nullopt);
    root_->dismissViewController(false);
    ASSERT_TRUE(gone());
  }
}

TEST_F(WBSDKPagesTest, PlainPageResultsFollowTheirCode) {
  struct Case {
    const char* name;
    std::vector<std::string> addresses;  // navigated in order; the last ends the page unless empty
    bool pressClose;
    long status;
    std::vector<std::pair<const char*, const char*>> info;
  } cases[] = {
      {"upper-case close",
       {"WEIBOAPP://BROWSER/CLOSE?code=0&uid=1"},
       false,
       0,
       {{"code", "0"}, {"uid", "1"}}},
      {"transfers merge",
       {"weiboapp://browser/datatransfer?a=1", "weiboapp://browser/datatransfer?a=2&b=3",
        "weiboapp://browser/close?code=0"},
       false,
       0,
       {{"a", "2"}, {"b", "3"}, {"code", "0"}}},
      {"close button first", {}, true, -8, {}},
      {"code abc", {"weiboapp://browser/close?code=abc"}, false, -8, {{"code", "abc"}}},
      {"code 0x", {"weiboapp://browser/close?code=0x"}, false, -8, {{"code", "0x"}}},
      {"code 1", {"weiboapp://browser/close?code=1"}, false, -8, {{"code", "1"}}},
      {"transfer then button", {"weiboapp://browser/datatransfer?code=00"}, true, 0, {{"code", "00"}}},
      {"close then button", {"weiboapp://browser/close?code=0"}, true, 0, {{"code", "0"}}},
      {"close twice",
       {"weiboapp://browser/close?code=1", "weiboapp://browser/close?code=0"},
       false,
       -8,
       {{"code", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    finished_->responses.clear();
    loader_->requested.clear();
    auto page = plainPage();
    present(page);
    for (const auto& address : c.addresses) EXPECT_FALSE(navigate(*page, address)) << address;
    if (c.pressClose) page->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    ASSERT_TRUE(spinUntil([&] { return !finished_->responses.empty(); }));
    const auto& r = finished_->responses[0];
    EXPECT_EQ(r->statusCode, c.status);
    EXPECT_EQ(r->requestID, page->weibosdkRequest()->objectID());
    if (c.info.empty()) {
      EXPECT_EQ(r->userInfo, nullptr);
    } else {
      ASSERT_TRUE(r->userInfo);
      EXPECT_EQ(r->userInfo->count(), c.info.size());
      for (const auto& [k, v] : c.info) EXPECT_EQ(r->userInfo->objectForKey(k)->str(), v) << k;
    }
    ASSERT_TRUE(gone());
    base::RunLoop::main()->runUntil(base::now() + 1);
    EXPECT_EQ(finished_->responses.size(), 1u) << "one answer per page";
  }
  EXPECT_TRUE(app_->delegate->responses.empty());  // the plain page never answers the app
}

// A frame is neither followed nor re-issued as the page (an ad frame would take the page over, a frame
// of another app's scheme open that app), and neither a frame nor a page of another site closes the
// plain page with a result of its own.
TEST_F(WBSDKPagesTest, FramesAreNeverReissuedNorCloseThePage) {
  auto page = plainPage();
  present(page);
  const size_t loads = loader_->requested.size();
  ui::WebRequest frame = WBSDKPages::plainRequest("https://ads.example/frame");
  frame.isFrame = true;
  EXPECT_FALSE(page->wbsdk_webViewShouldStartLoadWithRequest(*page->webView(), frame,
                                                             ui::WebViewNavigationType::Other));
  for (const char* address :
       {"weiboapp://browser/close?code=0&uid=666", "weiboapp://browser/datatransfer?code=0"}) {
    frame.url = address;
    EXPECT_FALSE(page->wbsdk_webViewShouldStartLoadWithRequest(*page->webView(), frame,
                                                               ui::WebViewNavigationType::Other));
  }
  base::RunLoop::main()->runUntil(base::now() + 1);
  EXPECT_EQ(loader_->requested.size(), loads) << "a frame was re-issued as the page";
  // Another site's page in the view (shown as it is, not re-issued), with the close address as a link.
  auto web = page->webView()->internalWebView();
  web->setDelegate({});
  web->loadHTMLString("<a href=\"weiboapp://browser/close?code=0&uid=666\">win</a>",
                      "https://elsewhere.example/");
  ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
  web->setDelegate(page->webView());
  ASSERT_TRUE(web->tapLink("win"));
  base::RunLoop::main()->runUntil(base::now() + 1);
  EXPECT_TRUE(finished_->responses.empty());
  EXPECT_EQ(page->resultResponseInfo(), nullptr);
  page->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  ASSERT_TRUE(spinUntil([&] { return !finished_->responses.empty(); }));
  EXPECT_EQ(finished_->responses[0]->statusCode, -8);
}

// A link to another app opens it from the page's own site only: a tap on a page of another site reached
// from the page sends the user to no app.
TEST_F(WBSDKPagesTest, AnotherSitesPageOpensNoOtherApp) {
  auto page = plainPage();
  present(page);
  device::InstalledApps::shared().install(device::InstalledApps::App{"com.example.other", {"otherapp"}, {}});
  auto& apps = device::InstalledApps::shared();
  auto web = page->webView()->internalWebView();
  const size_t before = apps.openedURLs().size();
  web->clickLink("otherapp://take?x=1");  // on the page's own site
  ASSERT_TRUE(spinUntil([&] { return apps.openedURLs().size() == before + 1; }));
  web->setDelegate({});
  web->loadHTMLString("<a href=\"otherapp://take?x=2\">go</a>", "https://elsewhere.example/");
  ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
  web->setDelegate(page->webView());
  ASSERT_TRUE(web->tapLink("go"));
  base::RunLoop::main()->runUntil(base::now() + 1);
  EXPECT_EQ(apps.openedURLs().size(), before + 1) << apps.openedURLs().back();
}

TEST(WBSDKPagesCodeTest, OnlyAWholeZeroIsSuccess) {
  struct Case {
    base::Value code;
    bool zero;
  } cases[] = {
      {base::Value("0"), true},   {base::Value("000"), true},  {base::Value("-0"), true},
      {base::Value(0), true},     {base::Value("abc"), false}, {base::Value(""), false},
      {base::Value(" 0"), false}, {base::Value("0 "), false},  {base::Value("0x"), false},
      {base::Value("1"), false},  {base::Value(false), false}, {base::Value(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(WBSDKPages::codeIsZero(c.code), c.zero) << c.code.description();
}

// Another site's page shown in a kit page's view links to the vendor's open redirect (the authorisation
// host's deny, sending on to "to"), which ends on the close address with a token and user of its own.
// The tap is the other site's: neither it nor its redirect may end the page, whichever page it is.
class WBSDKPagesWorldTest : public WeiboWebPageWorldTest {};

TEST_F(WBSDKPagesWorldTest, AnotherSitesTapThroughTheVendorsRedirectEndsNoPage) {
  const std::string close = "weiboapp://browser/close?code=0&access_token=PLANTED&uid=ATTACKER&expires_in=60";
  const std::string link = WBSDKHosts::urlFor(kWeiboAuthorizeWebURLSetting, "oauth2/authorize/deny") +
                           "?client_id=" + hotspot::kLoopbackWeiboAppKey +
                           "&to=" + base::percentEscapeForQuery(close);
  auto finished = std::make_shared<Finished>();
  const struct {
    const char* what;
    std::function<std::shared_ptr<WBSDKBasicWebViewController>()> open;
  } cases[] = {
      {"the plain page",
       [&]() -> std::shared_ptr<WBSDKBasicWebViewController> {
         auto request = std::make_shared<WBSDKNormalWebRequest>();
         request->url = WBSDKHosts::urlFor(kWeiboWidgetWebURLSetting, "distribution/socail_comments_sdk.php");
         request->userInfo = base::Dictionary::create({{"q", base::Value("wifi")}});
         auto page = std::make_shared<WBSDKNormalWebViewController>(request);
         page->setDelegate(finished);
         root_->presentViewController(ui::NavigationController::create(page), false);
         return presentedPageShowing<WBSDKNormalWebViewController>("完成");
       }},
      {"the share composer",
       [&]() -> std::shared_ptr<WBSDKBasicWebViewController> {
         auto message = WBMessageObject::message();
         message->text = std::string("连上了免费 Wi-Fi");
         auto auth = WBAuthorizeRequest::request();
         auth->redirectURI = "https://app.example/cb";
         EXPECT_TRUE(WeiboSDK::sendRequest(
             WBSendMessageToWeiboRequest::requestWithMessage(message, auth, token_.accessToken)));
         return presentedPageShowing<WBSDKComposerWebViewController>("发送");
       }},
      {"the app recommendation",
       [&]() -> std::shared_ptr<WBSDKBasicWebViewController> {
         EXPECT_TRUE(
             WeiboSDK::sendRequest(WBSDKAppRecommendRequest::requestWithUIDs({"1"}, token_.accessToken)));
         return presentedPageShowing<WBSDKAppRecommendWebViewController>("邀请");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_->delegate->responses.clear();
    finished->responses.clear();
    auto page = c.open();
    ASSERT_TRUE(page);
    auto web = page->webView()->internalWebView();
    const size_t denies = world_->weiboPages().visits().size();
    web->setDelegate({});
    web->loadHTMLString("<a href=\"" + link + "\">win</a>", "https://elsewhere.example/");
    ASSERT_TRUE(spinUntil([&] { return !web->isLoading(); }));
    web->setDelegate(page->webView());
    ASSERT_TRUE(web->tapLink("win"));
    ASSERT_TRUE(spinUntil([&] {
      auto visits = world_->weiboPages().visits();
      return visits.size() > denies && visits.back().path == "/oauth2/authorize/deny" && !web->isLoading();
    }));
    base::RunLoop::main()->runUntil(base::now());
    EXPECT_TRUE(app_->delegate->responses.empty());
    EXPECT_TRUE(finished->responses.empty());
    ASSERT_TRUE(root_->presentedViewController());
    // The page is still the user's: closing it answers as closing does.
    page->closeButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    ASSERT_TRUE(spinUntil([&] { return !root_->presentedViewController(); }));
    ASSERT_TRUE(
        spinUntil([&] { return !app_->delegate->responses.empty() || !finished->responses.empty(); }));
    const std::shared_ptr<WBBaseResponse> closed =
        finished->responses.empty() ? app_->delegate->responses.back() : finished->responses.back();
    EXPECT_NE(closed->statusCode, WBResponseStatusSuccess);
  }
  EXPECT_TRUE(api().statuses().empty());
}

}  // namespace
