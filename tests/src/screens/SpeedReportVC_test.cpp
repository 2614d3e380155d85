// The speed report: layout, the hint that follows the comment, the tap recogniser's exceptions and
// the submit branches against a portal server on loopback.

#include "src/screens/SpeedReportVC.h"

#include <gtest/gtest.h>

#include "platform/base/strings.h"
#include "src/screens/ConnectVC.h"
#include "tests/src/screens/speed_env.h"

namespace {

class SpeedReportTest : public speedtest::SpeedEnvTest {
 protected:
  // The base fixture's SetUp runs first, then show() puts the speed screen up and logIn() leaves a
  // user logged in. Every test therefore starts logged in with two controllers on the stack, and
  // SubmitBranches pops back to that count after each case.
  void SetUp() override {
    SpeedEnvTest::SetUp();
    show();
    logIn();
  }
  // The report screen pushed over the speed test, as its report button does.
  std::shared_ptr<SpeedReportVC> open(float speed) {
    // The push is not animated, and runPending lets the work queued by the push run before the
    // caller reads labels or fields.
    auto report = SpeedReportVC::create(speed);
    nav_->pushViewController(report, false);
    driver_.runPending();
    return report;
  }
  // reports_ is only read under mu_, the mutex that guards the fixture's record of portal
  // requests.
  size_t reports() {
    std::lock_guard lock(mu_);
    return reports_.size();
  }
  std::string lastReportBody() {
    std::lock_guard lock(mu_);
    // Checking for empty first returns "" when nothing has been received, rather than calling
    // back() on an empty vector.
    return reports_.empty() ? "" : reports_.back().body;
  }
};

// 12.34 is shown with one decimal as "12.3K/s". The hint is present while the comment is empty,
// goes once text is typed, and returns when the text is deleted back to empty.
TEST_F(SpeedReportTest, ShowsTheSpeedAndTheHintFollowsTheComment) {
  auto report = open(12.34f);
  auto labels = driver_.labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "网络速度:"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "12.3K/s"), labels.end());
  EXPECT_EQ(report->navBar()->middleView()->currentTitle(), "检测报告");
  EXPECT_EQ(report->tipsLabel()->text(), kSpeedReportHint);
  driver_.type(*report->textView(), "慢");
  EXPECT_EQ(report->tipsLabel()->text(), "");
  // One deleteBackward empties a one-character CJK comment, so the whole multi-byte character is
  // removed and not a single byte.
  report->textView()->deleteBackward();
  EXPECT_EQ(report->textView()->text(), "");
  EXPECT_EQ(report->tipsLabel()->text(), kSpeedReportHint);
}

TEST_F(SpeedReportTest, ATapOutsideTheCommentAndItsHintClosesTheKeyboard) {
  auto report = open(1);
  // front() takes the view's first recogniser, the one that closes the keyboard. The points are 64
  // plus an offset within the screen's content.
  ui::GestureRecognizer& g = *report->view()->gestureRecognizers().front();
  EXPECT_FALSE(report->gestureRecognizerShouldReceiveTouch(g, ui::Point{40, 64 + 80}));    // the hint
  EXPECT_FALSE(report->gestureRecognizerShouldReceiveTouch(g, ui::Point{200, 64 + 150}));  // the comment
  EXPECT_TRUE(report->gestureRecognizerShouldReceiveTouch(g, ui::Point{40, 64 + 20}));     // the speed row
  // This is an ASSERT because the two taps that follow only mean something if the comment holds
  // focus.
  ASSERT_TRUE(report->textView()->becomeFirstResponder());
  driver_.tap(ui::Point{200, 64 + 150});
  EXPECT_TRUE(report->textView()->isFirstResponder());
  driver_.tap(ui::Point{40, 64 + 20});
  EXPECT_FALSE(report->textView()->isFirstResponder());
}

TEST_F(SpeedReportTest, SubmitBranches) {
  const struct {
    const char* name;
    int http;
    const char* body;  // nullptr: the portal cannot be reached
    const char* toast;
    bool backToRoot;
  } cases[] = {
      {"accepted", 200, R"({"status":200,"message":"ok"})", "提交成功", true},
      {"refused with a message", 200, R"({"status":500,"message":"请稍后再试"})", "请稍后再试", false},
      {"refused silently", 200, R"({"status":500,"message":""})", "提交失败", false},
      {"http error", 500, R"({"status":500})", "提交失败", false},
      {"unreachable", 0, nullptr, "提交失败", false},
  };
  // The speed the connection screen's drawer is told (it shows it once the report took the user home).
  std::vector<double> told;
  // Each notification's object is recorded as a double. Only a case that goes back to the root
  // expects exactly one value, 42.5.
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      kNotifMsgNetworkSpeed, base::Value(),
      [&](const base::Notification& n) { told.push_back(n.object.doubleValue()); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    // A case with a body scripts the portal's reply. The null body stops the portal, and nothing
    // in the loop starts it again, so that case must stay last in the table.
    if (c.body) {
      setPortalReply(hotspot::HttpResponse::json(c.http, c.body));
    } else {
      portal_.stop();
    }
    auto report = open(42.5f);
    // The count before the tap lets each case check that exactly one new report reached the
    // portal.
    const size_t before = reports();
    ASSERT_TRUE(driver_.tapButton("提交报告"));
    // The overlay is up straight after the tap, which shows that the submit is still in flight.
    // The test then waits for it to go before reading toasts.
    EXPECT_TRUE(report->loadingOverlay());
    ASSERT_TRUE(until([&] { return !report->loadingOverlay(); }));
    EXPECT_EQ(driver_.toasts(), (std::vector<std::string>{c.toast}));
    // A stack of 1 is the root alone, after an accepted report. A stack of 3 is the root, the
    // speed screen and the report, which stays open on every failure.
    EXPECT_EQ(nav_->viewControllers().size(), c.backToRoot ? 1u : 3u);
    EXPECT_EQ(told, c.backToRoot ? std::vector<double>{42.5} : std::vector<double>{});
    if (c.body) {
      ASSERT_EQ(reports(), before + 1);
      // An empty comment goes out as an empty content.
      EXPECT_NE(lastReportBody().find("netspeed=42.5&content=&cpu="), std::string::npos) << lastReportBody();
    }
    // Resetting the shared toast makes the next case's toast list hold only its own message.
    ZQToast::resetSharedToastForTesting();
    while (nav_->viewControllers().size() > 2) nav_->popViewController(false);
    // After a return to the root, a new speed screen is pushed and stored in vc_, which restores
    // the two-controller stack that the next case's open() expects.
    if (c.backToRoot) nav_->pushViewController(vc_ = std::make_shared<NetworkSpeedVC>(), false);
  }
}

TEST_F(SpeedReportTest, ReportButtonOpensTheReportWithTheLastSpeed) {
  vc_->start();
  // The speed passes through start, update and stop. The report button then opens the report with
  // the last value, 20.
  vc_->updateSpeed(20);
  vc_->stop();
  ASSERT_TRUE(driver_.tapButton("我要报告"));
  driver_.runPending();
  auto report = std::dynamic_pointer_cast<SpeedReportVC>(nav_->topViewController());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->speed(), 20);
  // Index 1 on the report's navigation bar takes the user back to the speed screen, as the next
  // check shows.
  report->onClick(*report->navBar(), 1);
  EXPECT_EQ(nav_->topViewController(), vc_);
}

}  // namespace
