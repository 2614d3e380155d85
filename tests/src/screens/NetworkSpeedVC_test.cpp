// The speed test: the gauge's map and drawing, SpeedUtil's timing rules on the virtual clock, the
// screen's buttons and levels, and the measured speed against the paced static host.

#include "src/screens/NetworkSpeedVC.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/ui/context.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "src/app/widgets/ZQColor.h"
#include "src/screens/ConnectVC.h"
#include "src/screens/SpeedReportVC.h"
#include "tests/src/screens/speed_env.h"
#include "tools/phone/keep_pace.h"

namespace {

using speedtest::SpeedEnvTest;

// ---- The gauge

TEST(SpeedView, NeedleAngleAtTheBreakpoints) {
  // The angle is linear between the level breakpoints and clamped at 0 below and 292.5 at and
  // above 2048. For example, 1124 is halfway from 200 to 2048, so it maps to 225 + (292.5 - 225) /
  // 2 = 258.75.
  const struct {
    float speed, degrees;
  } cases[] = {
      {-5, 0},         {0, 0},     {25, 33.75f},    {50, 67.5f},       {75, 106.875f}, {100, 146.25f},
      {150, 185.625f}, {200, 225}, {1124, 258.75f}, {2047.9f, 292.5f}, {2048, 292.5f}, {3000, 292.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_NEAR(SpeedView::sweepAngle(c.speed, SpeedView::kNapAngle, kSpeedLevels), c.degrees, 0.01);
  }
}

// point() gives (cos, sin) of the angle in degrees, with y positive at 90. The angle wraps: 405
// acts as 45 and 416.25 as 56.25.
TEST(SpeedView, UnitVectorByQuadrant) {
  const struct {
    float degrees;
    double x, y;
  } cases[] = {
      {0, 1, 0},
      {90, 0, 1},
      {180, -1, 0},
      {270, 0, -1},
      {45, M_SQRT1_2, M_SQRT1_2},
      {135, -M_SQRT1_2, M_SQRT1_2},
      {225, -M_SQRT1_2, -M_SQRT1_2},
      {315, M_SQRT1_2, -M_SQRT1_2},
      {405, M_SQRT1_2, M_SQRT1_2},
      {416.25f, std::cos(56.25 * M_PI / 180), std::sin(56.25 * M_PI / 180)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    ui::Point p = SpeedView::point(c.degrees);
    EXPECT_NEAR(p.x, c.x, 1e-6);
    EXPECT_NEAR(p.y, c.y, 1e-6);
  }
}

// 1024 is still written in K, while 1536 becomes 1536 / 1024 = "1.5M" with one decimal.
TEST(SpeedView, MarkTexts) {
  const struct {
    int level;
    const char* text;
  } cases[] = {{0, "0K"},       {50, "50K"},    {100, "100K"}, {200, "200K"},
               {1024, "1024K"}, {1536, "1.5M"}, {2048, "2.0M"}};
  for (const auto& c : cases) EXPECT_EQ(SpeedView::markText(c.level), c.text);
}

TEST(SpeedView, DrawsTicksLitUpToTheNeedleTheMarksAndTheNeedleTip) {
  SpeedView gauge(ui::Rect(0, 0, 260, 260));
  gauge.setSpeed(100);  // 146.25 degrees: ticks 0 to 64 lit
  ui::Context ctx;
  gauge.drawRect(ctx, gauge.bounds());
  const ui::Color lit = ZQColor::hex("b8ff82");
  int litTicks = 0, whiteTicks = 0;
  ui::Color stroke;
  std::vector<std::string> marks;
  std::vector<ui::Point> polygon;
  bool inPath = false;
  // The recorded ops are walked in order, tracking the current stroke colour. Paths of exactly two
  // points are ticks and are counted by the colour in force when each path is drawn.
  for (const auto& op : ctx.ops()) {
    if (op.kind == ui::Context::Op::SetStrokeColor) stroke = op.color;
    if (op.kind == ui::Context::Op::DrawText) marks.push_back(op.text);
    if (op.kind == ui::Context::Op::BeginPath) {
      inPath = true;
      polygon.clear();
    }
    if (inPath && (op.kind == ui::Context::Op::MoveTo || op.kind == ui::Context::Op::LineTo))
      polygon.push_back({op.n[0], op.n[1]});
    if (op.kind == ui::Context::Op::DrawPath && polygon.size() == 2)
      (stroke == lit ? litTicks : whiteTicks)++;
  }
  // That makes 131 ticks in all, split between the lit colour and white.
  EXPECT_EQ(litTicks, 65);
  EXPECT_EQ(whiteTicks, 66);
  // Only the level marks are drawn as text; 2048 is written through markText as "2.0M".
  EXPECT_EQ(marks, (std::vector<std::string>{"0K", "50K", "100K", "200K", "2.0M"}));
  // The last path is the needle; its fourth point is the tip at radius R - 20 in the needle's direction.
  ASSERT_EQ(polygon.size(), 5u);
  // The needle's direction in point()'s frame is the sweep plus 123.75 degrees. The tip sits at
  // the centre (130, 130) plus 110 = 130 - 20 times that unit vector.
  const ui::Point u = SpeedView::point(146.25f + 123.75f);
  EXPECT_NEAR(polygon[3].x, 130 + 110 * u.x, 1e-6);
  EXPECT_NEAR(polygon[3].y, 130 + 110 * u.y, 1e-6);
}

// At no speed nothing is lit: no sliver of the lit track shows at the gauge's zero end.
TEST(SpeedView, NothingIsLitAtNoSpeed) {
  SpeedView gauge(ui::Rect(0, 0, 260, 260));
  gauge.setSpeed(0);
  ui::Context ctx;
  gauge.drawRect(ctx, gauge.bounds());
  const ui::Color lit = ZQColor::hex("b8ff82");
  ui::Color stroke;
  int litPaths = 0;
  for (const auto& op : ctx.ops()) {
    if (op.kind == ui::Context::Op::SetStrokeColor) stroke = op.color;
    if (op.kind == ui::Context::Op::DrawPath && stroke == lit) ++litPaths;
  }
  EXPECT_EQ(litPaths, 0);
}

// ---- SpeedUtil's timing rules, driven through its connection callbacks on the virtual clock

class Recorder : public SpeedUtilDelegate {
 public:
  // Recorder logs each delegate call as a string, with speeds to one decimal, so a test can
  // compare the whole sequence at once.
  void start() override { events.push_back("start"); }
  void updateSpeed(float speed) override {
    events.push_back(base::format("%.1f", static_cast<double>(speed)));
  }
  void stop() override { events.push_back("stop"); }
  std::vector<std::string> events;
};

class SpeedUtilTest : public ShellEnvTest {
 protected:
  void SetUp() override {
    ShellEnvTest::SetUp();
    util_->setDelegate(recorder_);
  }
  // Each step: seconds to move the clock, then a chunk of that many K (0: none), or an end.
  void data(double after, int kilobytes) {
    // The clock moves before the chunk arrives, so the chunk's time is the sum of all steps so
    // far.
    clock_.advance(after);
    util_->connectionDidReceiveData(conn_, std::string(static_cast<size_t>(kilobytes) * 1024, 'x'));
  }
  std::shared_ptr<SpeedUtil> util_ = SpeedUtil::create();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  // conn_ is only passed to the callbacks by hand; no request is made through it.
  net::URLConnection conn_{{.url = *base::URL::parse("http://127.0.0.1/test.zip")}, {}};
};

// Chunks arrive at 0.125, 0.375 and 0.5 s. The first two are reported nowhere, yet all 40 K count
// toward the 80.0 figure (40 / 0.5) given at 0.5 s.
TEST_F(SpeedUtilTest, DataInTheFirstHalfSecondIsCountedButNotReported) {
  util_->connectionDidReceiveResponse(conn_, net::HTTPMessage::response(200, "OK"));
  data(0.125, 10);
  data(0.25, 10);
  data(0.125, 20);  // 0.5 s: 40 K over 0.5 s
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "80.0"}));
}

TEST_F(SpeedUtilTest, StopsOnlyPastTenSecondsOfData) {
  util_->connectionDidReceiveResponse(conn_, net::HTTPMessage::response(200, "OK"));
  // 100 K at exactly 10 s is reported as 10.0 and does not stop the test.
  data(10, 100);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "10.0"}));
  // At 10.0625 s, 100 / 10.0625 ≈ 9.94 shows as "9.9", and only then comes stop.
  data(0.0625, 0);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "10.0", "9.9", "stop"}));
}

TEST_F(SpeedUtilTest, EndOrFailureGivesTheSpeedOverTheElapsedTimeAndStops) {
  const struct {
    const char* name;
    double before;  // seconds from the response to the only chunk
    double after;   // seconds from the chunk to the end
    bool fails;
    std::vector<std::string> events;
  } cases[] = {
      {"finished within 0.5 s", 0.125, 0.125, false, {"start", "40.0", "stop"}},
      {"finished in the same millisecond", 0, 0, false, {"start", "10000.0", "stop"}},
      {"failed mid-way", 1, 1, true, {"start", "10.0", "5.0", "stop"}},
  };
  // util_ is reused across the cases, with the events cleared; each new response begins a fresh
  // "start".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->events.clear();
    util_->connectionDidReceiveResponse(conn_, net::HTTPMessage::response(200, "OK"));
    data(c.before, 10);
    clock_.advance(c.after);
    if (c.fails)
      util_->connectionDidFailWithError(conn_, base::Error::make("kCFErrorDomainCFNetwork", -1005));
    else
      util_->connectionDidFinishLoading(conn_);
    EXPECT_EQ(recorder_->events, c.events);
  }
}

TEST_F(SpeedUtilTest, EndAfterTheWallClockWasSetBackStopsWithoutAFigure) {
  util_->connectionDidReceiveResponse(conn_, net::HTTPMessage::response(200, "OK"));
  data(0.125, 10);
  // startTime is in milliseconds, so adding 60'000 makes the elapsed time negative, and the end
  // then reports no figure.
  util_->startTime += 60'000;  // the clock now reads a minute before the response
  util_->connectionDidFinishLoading(conn_);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(SpeedUtilTest, FailureBeforeAnyResponseOnlyStops) {
  // With no response there was never a "start", so stop is the only event.
  util_->connectionDidFailWithError(conn_, base::Error::make("kCFErrorDomainCFNetwork", -1001));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"stop"}));
}

// ---- Over loopback

class SpeedDownloadTest : public SpeedEnvTest {
 protected:
  void SetUp() override {
    SpeedEnvTest::SetUp();
    util_->setDelegate(recorder_);
  }
  std::shared_ptr<SpeedUtil> util_ = SpeedUtil::create();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(SpeedDownloadTest, AChallengeIsAnsweredWithoutACredentialAndTheTestEnds) {
  // A 2048-byte body arrives in one instant; 2 K over the one-millisecond floor gives 2000.0, as
  // with the 10000.0 case above.
  hotspot::HttpServer guarded([](const hotspot::HttpRequest&) {
    hotspot::HttpResponse r = hotspot::HttpResponse::text(401, std::string(2048, 'n'));
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"files\"");
    return r;
  });
  ASSERT_TRUE(guarded.start(0));
  setStaticHost(guarded.origin());
  util_->start();
  ASSERT_TRUE(until([&] { return !util_->isRunning(); }));
  // The 401's body is the data; it all came in the same instant.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "2000.0", "stop"}));
}

TEST_F(SpeedDownloadTest, WithoutAStaticHostTheTestEndsAtOnce) {
  // Empty settings leave SpeedUtil with no static host to download from.
  base::Settings::setShared(std::make_shared<base::Settings>(base::Dictionary::create()));
  util_->start();
  EXPECT_FALSE(util_->isRunning());
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"stop"}));
}

TEST_F(SpeedDownloadTest, ReleasingTheUtilCancelsTheDownload) {
  util_->start();
  ASSERT_TRUE(until([&] { return util_->receivedBytes() > 0; }));
  auto body = host_.lastDownload();
  // Releasing the last reference must cancel the transfer: no stop follows, and the host never
  // finishes sending the body.
  util_.reset();
  // The host's writes fail once the connection is gone.
  clock_.advance(1);
  ASSERT_TRUE(until([&] { return body->ended(); }));
  EXPECT_LT(body->sent(), body->size());
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start"}));
}

// ---- The screen

class SpeedScreenTest : public SpeedEnvTest {
 protected:
  // For each of the four slots, an icon counts as lit when its label has the lit colour. In that
  // state it must show the "normal" image, and the "select" image otherwise.
  int litIcons() {
    int lit = 0;
    for (int i = 0; i < 4; ++i) {
      auto label = std::dynamic_pointer_cast<ui::Label>(vc_->view()->viewWithTag(kSpeedIconLabelTag + i));
      auto icon = std::dynamic_pointer_cast<ui::ImageView>(vc_->view()->viewWithTag(kSpeedIconTag + i));
      const char* names[] = {"chat", "internet", "game", "video"};
      const bool on = label->textColor() == ZQColor::hex("b8ff83");
      EXPECT_EQ(icon->image(),
                ui::Image::imageNamed(base::format("home_speed_%s_%s", names[i], on ? "normal" : "select")));
      lit += on;
    }
    return lit;
  }
};

TEST_F(SpeedScreenTest, LayoutAndFirstLook) {
  show();
  EXPECT_EQ(vc_->navBar()->frame(), ui::Rect(0, 20, 320, 44));
  EXPECT_EQ(vc_->speedView()->frame(), ui::Rect(30, 40, 260, 260));
  EXPECT_EQ(operateTitle(), "开始测速");
  EXPECT_EQ(vc_->operateButton()->frame(), ui::Rect(110, 300, 100, 40));
  EXPECT_TRUE(vc_->reportButton()->isHidden());
  EXPECT_EQ(litIcons(), 0);
  // Icons centred on ((i + 1) w + 20 - w / 2, 380) with w = (W - 40) / 4.
  EXPECT_EQ(vc_->view()->viewWithTag(kSpeedIconTag + 2)->center(), (ui::Point{195, 380}));
  EXPECT_EQ(vc_->view()->viewWithTag(kSpeedIconLabelTag + 3)->center(), (ui::Point{265, 410}));
}

TEST_F(SpeedScreenTest, LevelsTextAndReportButton) {
  show();
  const struct {
    float speed;
    int lit;  // -1: as before
    bool report;
    const char* text;
  } cases[] = {
      {-3, 0, true, "-3K/s"},       {0, 0, true, "0K/s"},        {30, 1, true, "30K/s"},
      {49.9f, 1, true, "50K/s"},    {50, 1, false, "50K/s"},     {50.1f, 2, false, "50K/s"},
      {150, 3, false, "150K/s"},    {2048, 4, false, "2048K/s"}, {100, 2, false, "100K/s"},
      {3000, -1, false, "3000K/s"},
  };
  // Each case runs start, update, then stop. The text is rounded to whole K (49.9 shows as
  // "50K/s"), yet the report button keys on the raw value: 49.9 shows it and 50 hides it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    vc_->start();
    vc_->updateSpeed(c.speed);
    EXPECT_EQ(vc_->speedLabel()->text(), c.text);
    EXPECT_EQ(vc_->speedView()->speed(), c.speed);
    vc_->stop();
    EXPECT_EQ(litIcons(), c.lit < 0 ? 0 : c.lit);  // start() put the icons out
    EXPECT_EQ(vc_->reportButton()->isHidden(), !c.report);
    EXPECT_EQ(operateTitle(), "重新测速");
    // With the report button shown, the operate button moves right to 215 and the report sits at
    // 105; alone, the operate button is centred at 160.
    EXPECT_EQ(vc_->operateButton()->center().x, c.report ? 215 : 160);
    if (c.report) {
      EXPECT_EQ(vc_->reportButton()->center().x, 105);
    }
  }
  // Above 2048 K/s the icons stay as they were.
  vc_->updateSpeed(100);
  vc_->updateSpeed(3000);
  EXPECT_EQ(litIcons(), 2);
}

TEST_F(SpeedScreenTest, StartCancelAndRestart) {
  show();
  ASSERT_TRUE(driver_.tapButton("开始测速"));
  EXPECT_TRUE(vc_->isTesting());
  // The title changes only once the test is under way, so it is polled rather than read at once.
  ASSERT_TRUE(until([&] { return operateTitle() == "取消测速"; }));
  EXPECT_TRUE(vc_->speedUtil()->isRunning());
  EXPECT_TRUE(vc_->reportButton()->isHidden());
  EXPECT_EQ(vc_->operateButton()->center().x, 160);

  ASSERT_TRUE(driver_.tapButton("取消测速"));
  EXPECT_FALSE(vc_->isTesting());
  EXPECT_FALSE(vc_->speedUtil()->isRunning());
  EXPECT_EQ(operateTitle(), "重新测速");
  // Nothing was measured, so the speed stays at 0 K/s, below the level that hides the report.
  EXPECT_FALSE(vc_->reportButton()->isHidden());  // nothing measured: 0 K/s

  ASSERT_TRUE(driver_.tapButton("重新测速"));
  ASSERT_TRUE(until([&] { return operateTitle() == "取消测速"; }));
  EXPECT_TRUE(vc_->isTesting());
  EXPECT_TRUE(vc_->reportButton()->isHidden());
}

TEST_F(SpeedScreenTest, LeavingDuringATestPostsTheSpeedAndCancels) {
  show();
  double posted = -1;
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      kNotifMsgNetworkSpeed, base::Value(),
      [&](const base::Notification& n) { posted = n.object.doubleValue(); });
  ASSERT_TRUE(driver_.tapButton("开始测速"));
  ASSERT_TRUE(until([&] { return operateTitle() == "取消测速"; }));
  vc_->updateSpeed(321.5f);
  auto body = host_.lastDownload();
  // The tap on the nav bar's item 1 must post the last shown speed before the test is cancelled
  // and the screen popped.
  vc_->onClick(*vc_->navBar(), 1);
  EXPECT_EQ(posted, 321.5);
  EXPECT_FALSE(vc_->speedUtil()->isRunning());
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  // As with a released util, the clock is moved so the host's next write finds the download
  // cancelled.
  clock_.advance(1);
  ASSERT_TRUE(until([&] { return body->ended(); }));
  EXPECT_LT(body->sent(), body->size());
  base::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(SpeedScreenTest, MeasuredSpeedKeepsToThePacedRate) {
  const struct {
    const char* name;
    double rate;
    bool report;
  } cases[] = {{"fast", hotspot::StaticHost::kFastRate, false},
               {"slow", hotspot::StaticHost::kSlowRate, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.setRate(c.rate);
    show();
    ASSERT_TRUE(driver_.tapButton("开始测速"));
    const double started = base::now();
    // keepPace steps the clock in lock-step with the host until the util stops, so the run ends
    // one step past the 10 s cut-off, within the 0.2 s margin.
    ASSERT_TRUE(phone::keepPace(clock_, driver_, host_, *vc_->speedUtil()));
    // The 10 s cut-off, one step of the clock past it.
    EXPECT_GT(base::now() - started, SpeedUtil::kCutOffSeconds);
    EXPECT_LT(base::now() - started, SpeedUtil::kCutOffSeconds + 0.2);
    EXPECT_EQ(operateTitle(), "重新测速");
    // Lock-step pacing is exact to a slice (1/50 s of data) over 10 s; 1 % leaves room and still
    // tells K from thousands of bytes.
    EXPECT_NEAR(vc_->speed(), c.rate / 1024, c.rate / 1024 * 0.01);
    EXPECT_EQ(vc_->reportButton()->isHidden(), !c.report);
    // Dropping the window clears the screen, so the next case starts on a fresh one.
    window_.reset();
  }
}

}  // namespace
