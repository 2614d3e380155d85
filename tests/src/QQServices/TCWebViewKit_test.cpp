// The QQ kits' web-view window: its slide on the run loop's clock and its place among the windows,
// the screenshot with the bundle's bar, the page bridge (every method, unknown names, argument
// counts, pages of other hosts), packed local pages, load errors and the close reported once.
#include "src/QQServices/TCWebViewKit.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/test_driver.h"
#include "src/QQServices/TCSettingKeys.h"
#include "src/QQServices/TCWebNavigationController.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

using testsupport::HttpTestServer;

// Records what the kit reports. finished counts closes, the two vectors keep load-error codes by
// kind, and asked keeps each URL the kit offers for a load decision. Answering true leaves every
// page load to the kit's own rules.
struct KitRecorder : TCWebViewKitDelegate {
  void webViewKitDidFinishedWithError(TCWebViewKit&, const base::ErrorPtr&) override { ++finished; }
  void webViewKitDidLoadWithContentError(TCWebViewKit&, const base::Error& e) override {
    contentErrors.push_back(e.code());
  }
  void webViewKitDidLoadWithNetworkError(TCWebViewKit&, const base::Error& e) override {
    networkErrors.push_back(e.code());
  }
  bool webViewKitShouldStartLoadWithRequest(TCWebViewKit&, const ui::WebRequest& r,
                                            ui::WebViewNavigationType) override {
    asked.push_back(r.url);
    return true;
  }
  int finished = 0;
  std::vector<long> contentErrors, networkErrors;
  std::vector<std::string> asked;
};

// Builds a page whose title and body both carry the given text, so a test can read the served
// title back.
std::string page(const std::string& title) {
  return "<html><head><title>" + title + "</title></head><body><p>" + title + "</p></body></html>";
}

class TCWebViewKitTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::WebView::setLoader(nullptr);
    // The kit's streams trust the test CA so that the TLS vendor server loads; TearDown clears the
    // file again.
    net::ReadStream::setDefaultExtraCAFile(testsupport::TestCA::shared().caFile());
    for (auto* server : {&vendor_, &other_})
      server->setHandler([](const testsupport::ReceivedRequest& r) {
        return HttpTestServer::response(200, page(r.target == "/" ? "page" : r.target.substr(1)));
      });
    // The shared settings make the TLS server the widget origin and web.vendor.test the web host.
    // The host cases and the packed page's base below rely on these two values.
    base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create({
        {kQQWebWidgetOriginSetting, vendor_.url("")},
        {kQQWebHostSetting, "web.vendor.test"},
    })));
    app_->setBackgroundColor(ui::Color::whiteColor());
    // The app window is made key and visible first, so the kit's window has one to sit above and
    // one to hand key status back to.
    app_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The kit goes first, while the settings and CA file it was built with are still in place.
    kit_.reset();
    app_->setHidden(true);
    base::Settings::setShared(nullptr);
    net::ReadStream::setDefaultExtraCAFile("");
  }

  // Opens the kit on `url` and waits until the page has loaded.
  void openOn(const std::string& url) {
    kit_ = TCWebViewKit::create(url, "分享", recorder_);
    // create takes the URL, the bar's title and the delegate; open must succeed before anything
    // waits for the page.
    ASSERT_TRUE(kit_->open());
    ASSERT_TRUE(pageLoaded());
  }
  bool pageLoaded() {
    // The page counts as loaded when the controller has a web view, the view has a request, and it
    // has stopped loading. Callers assert on spinUntil's result.
    return base::RunLoop::main()->spinUntil([&] {
      auto web = kit_->webViewController() ? kit_->webViewController()->webview() : nullptr;
      return web && web->request() && !web->isLoading();
    });
  }
  // These helpers reach through webViewController on each call, so they follow whatever view, bar
  // and item the kit holds at that moment.
  std::shared_ptr<ui::WebView> web() { return kit_->webViewController()->webview(); }
  std::shared_ptr<ui::NavigationController> nav() {
    return kit_->webViewController()->navigationController();
  }
  std::shared_ptr<ui::NavigationItem> item() { return kit_->webViewController()->navigationItem(); }

  base::VirtualClock clock_;
  testsupport::AppSandbox sandbox_;
  ui::TestDriver driver_;
  // The vendor's pages over TLS, as they are served; another site over plain http.
  HttpTestServer vendor_{HttpTestServer::TLS{testsupport::TestCA::shared().serverCertFile(),
                                             testsupport::TestCA::shared().serverKeyFile()}};
  HttpTestServer other_;
  std::shared_ptr<ui::Window> app_ = ui::Window::create();
  std::shared_ptr<KitRecorder> recorder_ = std::make_shared<KitRecorder>();
  std::shared_ptr<TCWebViewKit> kit_;
};

TEST_F(TCWebViewKitTest, TheWindowSlidesInAboveTheAppAndOutOnceOnTheClock) {
  openOn(vendor_.url("/share"));
  auto window = kit_->window();
  ASSERT_TRUE(window);
  auto windows = ui::Window::allWindows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], app_);
  EXPECT_EQ(windows[1], window) << "same level, shown later: above the app";
  EXPECT_EQ(window->windowLevel(), ui::kWindowLevelNormal);
  EXPECT_TRUE(window->isKeyWindow());
  // keywindow() is the window that was key before the kit's, here the app's.
  EXPECT_EQ(kit_->keywindow(), app_);
  // The window covers a 320 by 568 screen and the bar area takes the top 64 points, so the page is
  // 320 by 504 from y 64.
  EXPECT_EQ(window->frame(), ui::Rect(0, 0, 320, 568));
  EXPECT_EQ(item()->title(), "分享");
  EXPECT_EQ(web()->frame(), ui::Rect(0, 64, 320, 568 - 64)) << "the page starts below the bar";
  ASSERT_TRUE(item()->leftBarButtonItem());
  EXPECT_EQ(item()->leftBarButtonItem()->title(), "关闭");
  // The slide lasts between 0.29 and 0.31 seconds: it is still animating after 0.29 and done after
  // 0.02 more.
  driver_.advance(0.29);
  EXPECT_TRUE(window->hasAnimations()) << "still sliding in";
  driver_.advance(0.02);
  EXPECT_FALSE(window->hasAnimations());

  kit_->doClose();
  EXPECT_TRUE(kit_->isClosing());
  // Right after doClose the frame already reads the slide's end, one full width (320) to the left.
  EXPECT_EQ(window->frame(), ui::Rect(-320, 0, 320, 568));
  kit_->doClose();  // during the slide: nothing
  driver_.advance(0.29);
  EXPECT_EQ(kit_->window(), window) << "the window goes when the slide ends";
  EXPECT_EQ(ui::Window::allWindows().size(), 2u);
  driver_.advance(0.02);
  EXPECT_EQ(kit_->window(), nullptr);
  EXPECT_FALSE(kit_->isClosing());
  EXPECT_EQ(ui::Window::allWindows(), (std::vector<std::shared_ptr<ui::Window>>{app_}));
  EXPECT_TRUE(app_->isKeyWindow());
  EXPECT_EQ(recorder_->finished, 1) << "the close is reported once";
  // A further second passes to show that no late second report arrives.
  driver_.advance(1);
  EXPECT_EQ(recorder_->finished, 1);

  // The kit stays usable for a later open.
  ASSERT_TRUE(kit_->open());
  EXPECT_TRUE(kit_->window()->isKeyWindow());
  // Without the slide, the window goes at once, key status returns to the app and the second
  // report follows immediately.
  kit_->doCloseWithNotAnimation();
  EXPECT_EQ(kit_->window(), nullptr);
  EXPECT_TRUE(app_->isKeyWindow());
  EXPECT_EQ(recorder_->finished, 2);
}

TEST_F(TCWebViewKitTest, TheCloseButtonReportsOnceAndTheScreenshotShowsTheBundlesBar) {
  openOn(vendor_.url("/share"));
  // After the full slide the window rests at x 0, so the screenshot shows it in place.
  driver_.advance(TCWebViewKit::kSlideDuration);
  auto path = TCWebNavigationController::navigationBarImagePath();
  ASSERT_TRUE(path);
  // The picture comes from the kit's resource bundle; the suffix pins both the bundle folder and
  // the file name.
  EXPECT_TRUE(base::hasSuffix(*path, "RavuzozOvirIvu_IOS_Bundle.bundle/rezevazSDKNavigationBar.png"));
  auto barImage = ui::Image::imageWithContentsOfFile(*path);
  ASSERT_TRUE(barImage) << *path;
  EXPECT_TRUE(nav()->navigationBarBackgroundImage());

  testsupport::TempDir dir("lw-tcwebkit");
  ASSERT_TRUE(driver_.screenshot(dir / "kit.png"));
  auto shot = ui::Image::imageWithContentsOfFile(dir / "kit.png");
  ASSERT_TRUE(shot);
  // Left of the bar's title and buttons, the bar shows the bundle's picture (its own pixel 2 x 2).
  const ui::Color want = barImage->colorAtPixel(2, 2);
  // The shot is at scale 2 and the bar starts 20 points down, so the bar's pixel (2, 2) lands at
  // (4, 44) in the shot. Each colour channel may differ by 0.02.
  const ui::Color got = shot->colorAtPixel(2 * 2, 2 * (20 + 2));
  EXPECT_NEAR(got.red, want.red, 0.02);
  EXPECT_NEAR(got.green, want.green, 0.02);
  EXPECT_NEAR(got.blue, want.blue, 0.02);

  // Tapping the close button reports at once, before the slide ends; the slide's end then removes
  // the window without a second report.
  ASSERT_TRUE(driver_.tapButton("关闭"));
  EXPECT_EQ(recorder_->finished, 1);
  driver_.advance(TCWebViewKit::kSlideDuration);
  EXPECT_EQ(kit_->window(), nullptr);
  EXPECT_EQ(recorder_->finished, 1);
}

TEST_F(TCWebViewKitTest, BridgeCallsEveryMethodWithItsArgumentCount) {
  openOn(vendor_.url("/share"));
  // Each name is in selector form and its count equals its colons: two for the button and bar
  // methods, one for the title, and none for the two closes.
  std::vector<std::pair<std::string, size_t>> table = kit_->bridgeMethods();
  EXPECT_EQ(table,
            (std::vector<std::pair<std::string, size_t>>{{"doClose", 0},
                                                         {"doCloseWithNotAnimation", 0},
                                                         {"setLeftNavigationBarButton:bindingJS:", 2},
                                                         {"setNavigationBarHidden:animated:", 2},
                                                         {"setNavigationTitle:", 1},
                                                         {"setRightNavigationBarButton:bindingJS:", 2}}));
  // A bridge URL matches its scheme in any letter case. The host is the selector with each colon
  // written as '-', and the path segments, percent-decoded, are the arguments in order. Segments
  // past the count are dropped, and missing ones read as empty. Names outside the table do
  // nothing: noSuchMethod leaves the title alone, and dealloc is not in the table, so it is not
  // called and the window stays.
  const struct {
    const char* url;
    std::function<void()> check;
  } cases[] = {
      {"TCWebViewKit://setNavigationTitle/Hello", [&] { EXPECT_EQ(item()->title(), "Hello"); }},
      {"tcwebviewkit://setNavigationTitle/%E5%88%86%E4%BA%AB/extra/ones",
       [&] { EXPECT_EQ(item()->title(), "分享"); }},
      {"TCWebViewKit://setNavigationTitle", [&] { EXPECT_EQ(item()->title(), ""); }},
      {"TCWebViewKit://setNavigationBarHidden-animated-/1/0",
       [&] {
         EXPECT_TRUE(nav()->isNavigationBarHidden());
         EXPECT_EQ(web()->frame().y(), 0);
       }},
      {"TCWebViewKit://setNavigationBarHidden-animated-/0",
       [&] {
         EXPECT_FALSE(nav()->isNavigationBarHidden());
         EXPECT_EQ(web()->frame().y(), 64);
       }},
      {"TCWebViewKit://setLeftNavigationBarButton-bindingJS-/%E5%AE%8C%E6%88%90/doneScript()",
       [&] {
         auto left = item()->leftBarButtonItem();
         ASSERT_TRUE(left);
         // The title "完成" becomes the system Done item, so the button is tapped by that name and
         // its bound script is run in the page.
         EXPECT_EQ(left->systemItem(), ui::BarButtonSystemItem::Done);
         ASSERT_TRUE(driver_.tapButton("Done"));
         EXPECT_EQ(web()->evaluatedScripts().back(), "doneScript()");
       }},
      {"TCWebViewKit://setRightNavigationBarButton-bindingJS-/%E5%8F%96%E6%B6%88",
       [&] {
         auto right = item()->rightBarButtonItem();
         ASSERT_TRUE(right);
         // The title "取消" becomes the system Cancel item; with no script segment, a tap evaluates
         // nothing.
         EXPECT_EQ(right->systemItem(), ui::BarButtonSystemItem::Cancel);
         const size_t scripts = web()->evaluatedScripts().size();
         ASSERT_TRUE(driver_.tapButton("Cancel"));
         EXPECT_EQ(web()->evaluatedScripts().size(), scripts) << "no script: nothing runs";
       }},
      {"TCWebViewKit://setRightNavigationBarButton-bindingJS-/Next/go()",
       [&] {
         auto right = item()->rightBarButtonItem();
         ASSERT_TRUE(right);
         // A title with no system match stays a bordered button carrying its own text.
         EXPECT_FALSE(right->systemItem());
         EXPECT_EQ(right->title(), "Next");
         EXPECT_EQ(right->style(), ui::BarButtonItemStyle::Bordered);
       }},
      {"TCWebViewKit://noSuchMethod/1", [&] { EXPECT_EQ(item()->title(), ""); }},
      {"TCWebViewKit://dealloc", [&] { EXPECT_TRUE(kit_->window()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Before each click the shown URL is kept and the delegate's list is cleared. This lets the
    // checks prove the bridge URL was neither loaded nor offered to the delegate.
    const std::string shown = web()->request()->url;
    recorder_->asked.clear();
    web()->clickLink(c.url);
    EXPECT_TRUE(recorder_->asked.empty()) << "bridge URLs are not the delegate's";
    EXPECT_EQ(web()->request()->url, shown) << "a bridge URL is never loaded";
    c.check();
  }
  // The bridge's close without animation removes the window in the same call and reports once.
  web()->clickLink("TCWebViewKit://doCloseWithNotAnimation");
  EXPECT_EQ(kit_->window(), nullptr);
  EXPECT_EQ(recorder_->finished, 1);
}

TEST_F(TCWebViewKitTest, BridgeIsRefusedToPagesOfOtherHosts) {
  // The other server is plain http on its own host, so its page gets no bridge. The title keeps
  // the one given at create, and the close is ignored.
  openOn(other_.url("/elsewhere"));
  web()->clickLink("TCWebViewKit://setNavigationTitle/taken");
  EXPECT_EQ(item()->title(), "分享");
  web()->clickLink("TCWebViewKit://doCloseWithNotAnimation");
  ASSERT_TRUE(kit_->window());
  // The same window on a vendor page answers.
  web()->clickLink(vendor_.url("/vendor"));
  ASSERT_TRUE(pageLoaded());
  ASSERT_EQ(web()->request()->url, vendor_.url("/vendor"));
  web()->clickLink("TCWebViewKit://setNavigationTitle/mine");
  EXPECT_EQ(item()->title(), "mine");
}

// A frame of a vendor page is the markup's choice, not the page's navigation: it drives no bridge.
TEST_F(TCWebViewKitTest, BridgeIsRefusedToAFrameOfAVendorPage) {
  openOn(vendor_.url("/share"));
  // The markup is given the vendor page's URL as its base, yet the frames' bridge URLs change
  // neither the title nor the window.
  web()->loadHTMLString(
      "<iframe src=\"TCWebViewKit://setNavigationTitle/taken\"></iframe>"
      "<iframe src=\"TCWebViewKit://doCloseWithNotAnimation\"></iframe>",
      vendor_.url("/share"));
  ASSERT_TRUE(pageLoaded());
  EXPECT_EQ(item()->title(), "分享");
  EXPECT_TRUE(kit_->window());
}

// The vendor's hosts serve their pages over https, the kit's own login page among them; the same host
// over plain http is whatever the network makes it.
TEST_F(TCWebViewKitTest, VendorPagesOverHttpsOnly) {
  // Its view is a sign-in view: no sign-in code goes out in clear from it, nor a token.
  openOn(vendor_.url("/share"));
  // A vendor page means https, the configured host in any letter case, and port 443 written or
  // left out. Plain http even on 443, port 8443, another host or another scheme does not count.
  // The kit's login page host counts as well.
  EXPECT_TRUE(web()->refusesSignInCodesInClear());
  const struct {
    const char* url;
    bool vendor;
  } cases[] = {
      {"http://web.vendor.test/page", false},
      {"http://web.vendor.test:443/page", false},
      {"https://web.vendor.test/page", true},
      {"https://WEB.vendor.test:443/page", true},
      {"https://web.vendor.test:8443/page", false},
      {"https://openmobile.rezevaz.com/oauth2.0/m_authorize", true},
      {"https://other.test/page", false},
      {"ftp://web.vendor.test/page", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isQQVendorPageURL(c.url), c.vendor) << c.url;
}

TEST_F(TCWebViewKitTest, APackedLocalPageShowsWithoutBarOnTheVendorsBase) {
  testsupport::TempDir dir("lw-local-page");
  ASSERT_TRUE(base::files::writeAtomically(dir / "local.html", base::Data(page("packed"))));
  // A packed page hides the bar, so the web view fills the window from y 0. It is loaded with the
  // vendor host as its base and keeps the query. The kit's title stays the one passed to create,
  // while the document keeps its own.
  openOn("file://localhost" + (dir / "local.html") + "?k=v");
  EXPECT_TRUE(nav()->isNavigationBarHidden());
  EXPECT_EQ(web()->frame(), ui::Rect(0, 0, 320, 568));
  EXPECT_EQ(web()->request()->url, "https://web.vendor.test/?k=v");
  EXPECT_EQ(kit_->webViewController()->webTitle(), "分享");
  EXPECT_EQ(web()->document().title(), "packed");
}

TEST_F(TCWebViewKitTest, LoadErrorsReachTheDelegateByKindAndTheUntitledPageTakesItsTitle) {
  // Port 1 on the loopback address has no listener, so the load fails with the cannot-connect code
  // and reaches only the network-error list.
  kit_ = TCWebViewKit::create("http://127.0.0.1:1/x", "", recorder_);
  kit_->open();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !recorder_->networkErrors.empty(); }));
  EXPECT_EQ(recorder_->networkErrors, (std::vector<long>{net::kURLErrorCannotConnectToHost}));
  EXPECT_TRUE(kit_->window()) << "a load error leaves the window to the delegate";
  EXPECT_TRUE(kit_->webViewController()->error());

  // The same kit then loads a vendor page with an empty title, and the controller takes the page's
  // own title instead. A good load adds no content error.
  kit_->loadReqURL(vendor_.url("/titled"), "", recorder_);
  ASSERT_TRUE(pageLoaded());
  EXPECT_EQ(kit_->webViewController()->webTitle(), "titled");
  EXPECT_TRUE(recorder_->contentErrors.empty());
}

}  // namespace
