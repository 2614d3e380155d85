// The kit's page view: the progress bar's arithmetic and schedule, the failure panel's layout, and what
// the delegate hears, against pages answered from memory on the virtual clock.
#include "src/WeiboSDK/widgets/WBSDKWebView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/device/environment.h"
#include "platform/net/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/src/WeiboSDK/weibo_env.h"

namespace {

// Pages from memory: a URL in `failures` fails, one in `redirects` is redirected first, one in
// `hanging` never ends.
class PageLoader : public ui::WebViewLoader {
 public:
  // Every URL passed to load, in call order, hanging ones included; the retry test compares its
  // size before and after the button press to show that no new load went out.
  std::vector<std::string> requested;
  std::map<std::string, std::string> redirects;
  std::set<std::string> failures;
  std::set<std::string> hanging;

  // Returns nullptr in every case. A hanging URL schedules nothing, so its load never completes.
  // For other URLs the outcome (fail, or one redirect hop) is fixed now but delivered later on the
  // main run loop, so the view reports its start before any completion.
  std::shared_ptr<ui::WebViewLoad> load(const ui::WebRequest& request, Client client) override {
    requested.push_back(request.url);
    if (hanging.count(request.url)) return nullptr;
    std::string url = request.url;
    bool fail = failures.count(url) > 0;
    auto hop = redirects.find(url);
    // The redirect target is used as it is: it is not looked up again in failures or redirects, so
    // each page gets at most one hop.
    std::optional<std::string> next = hop == redirects.end() ? std::nullopt : std::optional(hop->second);
    // The block captures copies of client, url, fail and next because it runs after load has
    // returned.
    base::RunLoop::main()->perform([client, url, fail, next] {
      if (next) {
        ui::WebRequest r;
        r.url = *next;
        // A refused redirect ends the block with no completion at all, so the view gets neither a
        // finish nor a failure; the refused-redirect test depends on this.
        if (!client.willRedirect(r)) return;
        // The completion carries the redirect target as its URL, with a stub body.
        client.completion(*next, "<html><body>moved</body></html>", nullptr);
        return;
      }
      // A failing URL completes with an empty body and a URL-domain error, code -1004.
      if (fail)
        client.completion(url, "", base::Error::make(net::kURLErrorDomain, -1004, "could not connect"));
      else
        client.completion(url, "<html><body>page</body></html>", nullptr);
    });
    return nullptr;
  }
};

// Logs each delegate callback as a short string, in order, so tests can compare whole event
// sequences with one expectation.
struct Recorder : WBSDKWebViewDelegate {
  std::vector<std::string> events;
  // Optional policy for shouldStart; while it is empty, every request is allowed.
  std::function<bool(const ui::WebRequest&)> decide;
  bool wbsdk_webViewShouldStartLoadWithRequest(WBSDKWebView&, const ui::WebRequest& r,
                                               ui::WebViewNavigationType) override {
    events.push_back("should " + r.url);
    return decide ? decide(r) : true;
  }
  void wbsdk_webViewDidStartLoad(WBSDKWebView&) override { events.push_back("start"); }
  void wbsdk_webViewDidFinishLoad(WBSDKWebView&) override { events.push_back("finish"); }
  void wbsdk_webViewDidFailLoadWithError(WBSDKWebView&, const base::Error&) override {
    events.push_back("fail");
  }
  void wbsdk_webViewDidPressErrorViewReloadButton(WBSDKWebView&, ui::Button&) override {
    events.push_back("reload button");
  }
};

// Builds a request that carries only the URL.
ui::WebRequest get(const std::string& url) {
  ui::WebRequest r;
  r.url = url;
  return r;
}

class WBSDKWebViewTest : public WeiboTest {
 protected:
  // Installs the memory loader, then creates a 320 x 568 view and attaches the recorder as its
  // delegate. Tests may still change the loader's sets before they load a page.
  void SetUp() override {
    WeiboTest::SetUp();
    ui::WebView::setLoader(loader_);
    view_ = WBSDKWebView::create(ui::Rect(0, 0, 320, 568));
    view_->setDelegate(recorder_);
  }
  void TearDown() override {
    // Order: the view is destroyed first, then the loader is removed, then the base fixture tears
    // down.
    view_.reset();
    ui::WebView::setLoader(nullptr);
    WeiboTest::TearDown();
  }
  // Advances the virtual clock, running what falls due.
  void advance(double seconds) {
    clock_.advance(seconds);
    // runUntil(now) runs only tasks due at or before the advanced time, so later timers stay
    // pending. A step of 0 only flushes what is already due, which lets the tests probe exact
    // moments such as 0.99 s and 1.0 s.
    base::RunLoop::main()->runUntil(base::now());
  }
  void settle() {
    // Spins until the internal web view reports that it is no longer loading.
    spinUntil([&] { return !view_->internalWebView()->isLoading(); });
  }

  // A fresh loader and recorder are made for each test, so URL sets and events never carry over.
  std::shared_ptr<PageLoader> loader_ = std::make_shared<PageLoader>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<WBSDKWebView> view_;
};

// setProgress clamps to [0, 1]: 1.7 is stored as 1 and -0.5 as 0. With insets top 2, left 4,
// bottom 2, right 4 on a 100 x 10 bar, the fill area is 100 - 8 = 92 wide and 10 - 4 = 6 high, so
// 0.5 gives a fill of (4, 2, 46, 6).
TEST_F(WBSDKWebViewTest, ProgressArithmeticClampsFramesAndRounds) {
  WBSDKWebViewProgressView bar(ui::Rect(0, 0, 100, 10));
  struct Case {
    float set, stored;
  } cases[] = {{1.7f, 1.0f}, {-0.5f, 0.0f}, {0.25f, 0.25f}};
  for (const auto& c : cases) {
    bar.setProgress(c.set, false);
    EXPECT_EQ(bar.progress(), c.stored) << c.set;
  }
  bar.setProgress(0.5f, false);
  bar.setProgressEdgeInsets({2, 4, 2, 4});
  EXPECT_EQ(bar.fillView()->frame(), ui::Rect(4, 2, 46, 6));
  EXPECT_TRUE(bar.animateFromCurrentState());
  // After resetProgress, progress is 0 and animateFromCurrentState is false.
  bar.resetProgress();
  EXPECT_EQ(bar.progress(), 0);
  EXPECT_FALSE(bar.animateFromCurrentState());

  WBSDKWebViewProgressView thin(ui::Rect(0, 0, 100, 3));
  // A radius of 20 on a 3-point-high bar is capped at half the height, 3 / 2 = 1.5, on both the
  // container's layer and the fill's layer.
  thin.setCornerRadius(20);
  thin.layoutSubviews();
  EXPECT_EQ(thin.container()->layer().cornerRadius, 1.5);
  EXPECT_EQ(thin.fillView()->layer().cornerRadius, 1.5);
  // With the automatic half-height option on, layout also sets the bar's own cornerRadius to 1.5.
  thin.setAutoSetCornerRadiusToHalfHeight(true);
  thin.layoutSubviews();
  EXPECT_EQ(thin.cornerRadius(), 1.5f);
}

// The table expects the bar at 64 in portrait and 32 in landscape from system 7 on, and at 0 in
// both orientations on 6.1. The bar always spans the view's width and is 3 points high.
TEST_F(WBSDKWebViewTest, BarSitsUnderTheNavigationBarBySystemAndOrientation) {
  struct Case {
    const char* system;
    ui::Rect frame;
    double top;
  } cases[] = {
      {"7.0", {0, 0, 320, 568}, 64}, {"7.0", {0, 0, 568, 320}, 32}, {"6.1", {0, 0, 320, 568}, 0},
      {"6.1", {0, 0, 568, 320}, 0},  {"8.1", {0, 0, 568, 320}, 32},
  };
  for (const auto& c : cases) {
    // The system version is switched before each view is created, because the frame is checked
    // right after creation.
    useSystem(c.system);
    auto view = WBSDKWebView::create(c.frame);
    EXPECT_EQ(view->progressView()->frame(), ui::Rect(0, c.top, c.frame.width(), 3)) << c.system;
  }
}

// In a window the bar lies just under the navigation bar wherever the page starts, and follows the
// interface as the device turns.
TEST_F(WBSDKWebViewTest, BarFollowsThePagesPlaceAndTheDevicesTurns) {
  useSystem("7.0");
  auto& app = ui::Application::sharedApplication();
  auto window = ui::Window::create();
  window->makeKeyAndVisible();
  struct Case {
    double pageTop;
    ui::InterfaceOrientation turn;
    double barTop;  // in the window
  } cases[] = {
      {64, ui::InterfaceOrientation::Portrait, 64},      {64, ui::InterfaceOrientation::LandscapeLeft, 64},
      {0, ui::InterfaceOrientation::Portrait, 64},       {0, ui::InterfaceOrientation::LandscapeRight, 32},
      {32, ui::InterfaceOrientation::LandscapeLeft, 32}, {20, ui::InterfaceOrientation::Portrait, 64},
  };
  for (const Case& c : cases) {
    // Each view is created in portrait and joins the window before the case's turn is applied, so
    // the test shows the bar following a turn rather than only its initial state.
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    // The page runs from pageTop down to 480. Its bar lies at barTop - pageTop inside it: 0 for
    // pageTop 64, 64 for pageTop 0, 44 for pageTop 20.
    auto view = WBSDKWebView::create({0, c.pageTop, 320, 480 - c.pageTop});
    window->addSubview(view);
    app.setStatusBarOrientation(c.turn);
    const ui::Rect bar = view->progressView()->frame();
    // Comparing in window coordinates keeps the expectation independent of where the page starts.
    EXPECT_EQ(view->convertPointToView(bar.origin, nullptr).y, c.barTop) << c.pageTop;
    EXPECT_EQ(bar.width(), 320) << c.pageTop;
    // Removing each view keeps only the current case's view in the window.
    view->removeFromSuperview();
  }
  // Restores portrait and hides the window so that later tests start from the default state.
  app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
  window->setHidden(true);
}

TEST_F(WBSDKWebViewTest, FailurePanelStacksAndCentresItsParts) {
  // The kit bundle's failure picture, 116 x 80 points.
  ASSERT_TRUE(sandbox_->installPackage(
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      R"(<key>CFBundleIdentifier</key><string>com.lingwifi.app</string></dict></plist>)"));
  // The picture goes into the images folder of the kit bundle inside the package that was just
  // installed.
  const auto images = sandbox_->packagePath() / "WeiboSDK.bundle" / "images";
  std::filesystem::create_directories(images);
  // A solid 116 x 80 picture at scale 1, so the frame in portrait equals the file's size in
  // points.
  auto picture = ui::Image::create(116, 80, 1, std::vector<uint32_t>(116u * 80u, 0xFFBDBDBD), false);
  ASSERT_TRUE(
      base::files::writeAtomically((images / "empty_failed.png").string(), *ui::pngRepresentation(*picture)));
  // Clearing the named-image cache keeps a previously cached picture from being used instead of
  // this file.
  ui::Image::clearNamedImageCache();
  struct Case {
    ui::Rect frame;
    double centreX, gap, pictureHeight;
  } cases[] = {{{0, 0, 320, 568}, 160, 30, 80}, {{0, 0, 568, 320}, 240, 20, 40}};
  for (const auto& c : cases) {
    WBSDKWebViewErrorView panel(c.frame);
    panel.showError(base::Error(net::kURLErrorDomain, -1009));
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.descriptionLabel()->text(), "网络出错啦，请点击按钮重新加载");
    const ui::Rect image = panel.imageView()->frame(), label = panel.descriptionLabel()->frame(),
                   buttons = panel.buttonsContainer()->frame();
    EXPECT_EQ(label.midX(), c.centreX);
    EXPECT_EQ(buttons.midX(), c.centreX);
    // Image, label and buttons are stacked top to bottom with equal gaps: 30 in portrait and 20 in
    // landscape.
    EXPECT_EQ(label.y() - image.maxY(), c.gap);
    EXPECT_EQ(buttons.y() - label.maxY(), c.gap);
    // Equal space above the image and below the buttons means the whole stack is centred
    // vertically.
    EXPECT_DOUBLE_EQ(image.y(), c.frame.height() - buttons.maxY());  // centred vertically
    EXPECT_EQ(image.size, (ui::Size{116, c.pictureHeight}));         // halved in landscape
    EXPECT_EQ(image.midX(), c.centreX);
    EXPECT_EQ(panel.retryButton()->titleForState(ui::kControlStateNormal), "重新加载");
    // hide and the following isHidden check close each case, so each panel is shown once and then
    // hidden.
    panel.hide();
    EXPECT_TRUE(panel.isHidden());
  }
}

// The description's text has a white shadow a point below it; the reload title's shadow sits a point
// below from system 7 on, and keeps the label's own offset before.
TEST_F(WBSDKWebViewTest, FailurePanelTextShadows) {
  // The shadow offset of a fresh label; the retry title is expected to keep this value on 6.1.
  const ui::Size labelDefault = ui::Label(ui::Rect(0, 0, 1, 1)).shadowOffset();
  struct Case {
    const char* system;
    ui::Size titleOffset;
  } cases[] = {{"7.0", {0, 1}}, {"8.1", {0, 1}}, {"6.1", labelDefault}};
  for (const Case& c : cases) {
    useSystem(c.system);
    WBSDKWebViewErrorView panel(ui::Rect(0, 0, 320, 568));
    EXPECT_EQ(panel.descriptionLabel()->shadowColor(), std::optional(ui::Color::whiteColor())) << c.system;
    EXPECT_EQ(panel.descriptionLabel()->shadowOffset(), (ui::Size{0, 1})) << c.system;
    EXPECT_EQ(panel.retryButton()->titleLabel()->shadowOffset(), c.titleOffset) << c.system;
  }
}

TEST_F(WBSDKWebViewTest, LoadRunsTheBarScheduleAndHidesItAfterTheFinish) {
  loader_->failures.clear();
  // The kit's pages sign in: no sign-in code goes out in clear from them, nor a token.
  EXPECT_TRUE(view_->internalWebView()->refusesSignInCodesInClear());
  view_->loadRequest(get("https://pages.example/a"));
  // The start and finish arrive through the run loop after loadRequest returns, so the test spins
  // until three events are recorded.
  ASSERT_TRUE(spinUntil([&] { return recorder_->events.size() >= 3; }));
  EXPECT_EQ(recorder_->events,
            (std::vector<std::string>{"should https://pages.example/a", "start", "finish"}));
  // The finish animates to 1 at once (model value) and hides the bar 0.3 s after its 0.4 s.
  EXPECT_EQ(view_->progressView()->progress(), 1.0f);
  EXPECT_FALSE(view_->progressView()->isHidden());
  advance(0.4);
  EXPECT_FALSE(view_->progressView()->isHidden());
  // At 0.7 s in total the hide falls due. It does not happen at the end of the 0.4 s animation.
  advance(0.3);
  EXPECT_TRUE(view_->progressView()->isHidden());
  EXPECT_TRUE(view_->errorView()->isHidden());
}

// While a page loads the bar goes to 0.8 in 1 s, then creeps to 0.9 over 10 s and stays there; a new
// start runs the schedule afresh, and what the earlier schedule still had pending moves the bar no more.
TEST_F(WBSDKWebViewTest, BarCreepsTowardsNineTenthsAndARestartStartsTheScheduleAgain) {
  // A reference to the view's bar pointer, read again at every step.
  const auto& bar = view_->progressView();
  // Marks the URL as hanging, so only shouldStart and start are ever reported; exactly two events
  // are expected, the last being start.
  auto startLoad = [&](const std::string& url) {
    loader_->hanging.insert(url);
    recorder_->events.clear();
    view_->loadRequest(get(url));
    ASSERT_TRUE(spinUntil([&] { return recorder_->events.size() == 2; })) << url;
    ASSERT_EQ(recorder_->events.back(), "start") << url;
  };
  startLoad("https://pages.example/slow");
  // advance(0) runs only what is already due, letting the schedule begin before the first step.
  advance(0);
  EXPECT_FALSE(bar->isHidden());
  struct Step {
    double after;  // seconds since the previous step
    float progress;
    bool moving;
  } schedule[] = {{0, 0.8f, true},    {0.99, 0.8f, true},  {0.01, 0.9f, true},
                  {9.99, 0.9f, true}, {0.01, 0.9f, false}, {60, 0.9f, false}};
  // The step sizes add up to 0, 0.99, 1.0, 10.99, 11.0 and 71 s. The bar reads 0.8 until 1 s, then
  // 0.9. The fill animates until 11 s and is still from then on.
  double at = 0;
  for (const Step& s : schedule) {
    advance(s.after);
    at += s.after;
    EXPECT_EQ(bar->progress(), s.progress) << at << " s";
    EXPECT_EQ(bar->fillView()->hasAnimations(), s.moving) << at << " s";
  }
  EXPECT_FALSE(bar->isHidden());

  // Half a second into a schedule, another page starts.
  startLoad("https://pages.example/first");
  advance(0.5);
  // The second start comes 0.5 s into the first page's schedule.
  startLoad("https://pages.example/second");
  struct Restarted {
    double after;  // seconds since the previous step
    float progress;
  } restarted[] = {{0, 0.8f}, {0.5, 0.8f}, {0.49, 0.8f}, {0.01, 0.9f}, {10, 0.9f}};
  // The restart steps add up to 0, 0.5, 0.99, 1.0 and 11 s. The first schedule's 1 s step would
  // fall due 0.5 s after the restart, yet the bar stays at 0.8 until the new schedule's own 1 s
  // mark.
  at = 0;
  for (const Restarted& r : restarted) {
    advance(r.after);
    at += r.after;
    EXPECT_EQ(bar->progress(), r.progress) << at << " s after the restart";
    EXPECT_FALSE(bar->isHidden()) << at << " s after the restart";
  }
  // By 11 s after the restart the creep to 0.9 has ended and no animation remains.
  EXPECT_FALSE(bar->fillView()->hasAnimations());
}

// A finish followed at once by another start: the finished page's late hiding leaves the new bar.
TEST_F(WBSDKWebViewTest, AStartRightAfterAFinishKeepsTheBarShown) {
  // Page a finishes (should, start, finish). Then b hangs, adding should and start for five events
  // in all.
  view_->loadRequest(get("https://pages.example/a"));
  ASSERT_TRUE(spinUntil([&] { return recorder_->events.size() >= 3; }));
  loader_->hanging.insert("https://pages.example/b");
  view_->loadRequest(get("https://pages.example/b"));
  ASSERT_TRUE(spinUntil([&] { return recorder_->events.size() >= 5; }));
  // Cumulative steps of 0, 0.4, 0.7 and 1.7 s reach and pass the time when a's delayed hiding
  // would fall due; the bar must stay shown at each step.
  for (double step : {0.0, 0.4, 0.3, 1.0}) {
    advance(step);
    EXPECT_FALSE(view_->progressView()->isHidden()) << step;
  }
  // By 1.7 s, b's schedule has passed its 1 s step, so the bar reads 0.9.
  EXPECT_EQ(view_->progressView()->progress(), 0.9f);
}

TEST_F(WBSDKWebViewTest, FailureShowsThePanelWithoutTheBarAndReloadOnlyAsksTheDelegate) {
  loader_->failures.insert("https://pages.example/down");
  view_->loadRequest(get("https://pages.example/down"));
  // Spins until fail is the latest event, since the failure is delivered through the run loop.
  ASSERT_TRUE(spinUntil([&] { return !recorder_->events.empty() && recorder_->events.back() == "fail"; }));
  EXPECT_FALSE(view_->errorView()->isHidden());
  // A failure resets progress to 0 at once and hides the bar within 0.01 s.
  EXPECT_EQ(view_->progressView()->progress(), 0);
  advance(0.01);
  EXPECT_TRUE(view_->progressView()->isHidden());
  // The load count is recorded so the retry press can be shown to request nothing new.
  const size_t loads = loader_->requested.size();
  recorder_->events.clear();
  // Simulates a completed tap on the retry button.
  view_->errorView()->retryButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"reload button"}));
  EXPECT_EQ(loader_->requested.size(), loads);
  // The next start hides the panel again.
  loader_->failures.clear();
  view_->loadRequest(get("https://pages.example/down"));
  ASSERT_TRUE(spinUntil([&] { return !recorder_->events.empty() && recorder_->events.back() == "finish"; }));
  EXPECT_TRUE(view_->errorView()->isHidden());
}

TEST_F(WBSDKWebViewTest, ARedirectRefusedOnPurposeIsNoFailure) {
  // The page redirects to the kit's close address, which the delegate refuses.
  loader_->redirects["https://pages.example/done"] = "weiboapp://browser/close?code=0";
  recorder_->decide = [](const ui::WebRequest& r) { return r.url.rfind("weiboapp://", 0) != 0; };
  view_->loadRequest(get("https://pages.example/done"));
  ASSERT_TRUE(spinUntil([&] { return recorder_->events.size() >= 3; }));
  // settle and a 0.01 s advance flush any pending work, so the checks below see the final state.
  settle();
  advance(0.01);
  // After the refusal there is neither a finish nor a fail event; the third event is the
  // shouldStart for the close address.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"should https://pages.example/done", "start",
                                                         "should weiboapp://browser/close?code=0"}));
  EXPECT_TRUE(view_->errorView()->isHidden());
  EXPECT_TRUE(view_->progressView()->isHidden());
}

TEST_F(WBSDKWebViewTest, ADelegateThatAnswersNothingGetsEveryLoadAllowed) {
  // Silent overrides no callback, so only the delegate's default answers apply.
  struct Silent : WBSDKWebViewDelegate {};
  auto silent = std::make_shared<Silent>();
  view_->setDelegate(silent);
  view_->loadRequest(get("https://pages.example/b"));
  // Spins until loading has ended and the view has recorded a request.
  ASSERT_TRUE(spinUntil([&] { return !view_->internalWebView()->isLoading() && view_->request(); }));
  EXPECT_EQ(view_->request()->url, "https://pages.example/b");
  // Exactly one load reached the loader.
  EXPECT_EQ(loader_->requested, (std::vector<std::string>{"https://pages.example/b"}));
}

}  // namespace
