#include "src/Libs/AnswerWaits/AnswerWaits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "tests/support/app_sandbox.h"

namespace {

class AnswerWaitsTest : public testing::Test {
 protected:
  ~AnswerWaitsTest() override { ui::Application::sharedApplication().reset(); }

  // The user comes back to the app; the main loop runs `seconds` of virtual time.
  static void backInTheApp(double seconds) {
    ui::Application::sharedApplication().becomeActive();
    base::RunLoop::main()->runUntil(base::now() + seconds);
  }

  base::VirtualClock clock_;
  testsupport::AppSandbox sandbox_;
};

// A wait ends by its answer (once), by its road's end, by a newer request of its kind and by its
// expiry; each kind has its own.
TEST_F(AnswerWaitsTest, AWaitEndsByItsAnswerItsRoadANewerRequestOrItsExpiry) {
  AnswerWaits::begin("a.share");
  AnswerWaits::begin("a.pay");
  EXPECT_TRUE(AnswerWaits::take("a.share"));
  EXPECT_FALSE(AnswerWaits::take("a.share"));
  EXPECT_TRUE(AnswerWaits::isWaiting("a.pay"));

  AnswerWaits::begin("a.share");
  AnswerWaits::end("a.share");
  EXPECT_FALSE(AnswerWaits::take("a.share"));

  const std::string first = AnswerWaits::begin("a.share");
  const std::string second = AnswerWaits::begin("a.share");
  EXPECT_NE(first, second);
  EXPECT_EQ(second.size(), 32u);
  EXPECT_FALSE(AnswerWaits::take("a.share", first));
  EXPECT_TRUE(AnswerWaits::take("a.share", second));
  EXPECT_FALSE(AnswerWaits::take("a.share"));

  AnswerWaits::begin("a.share", 60);
  clock_.advance(61);
  EXPECT_FALSE(AnswerWaits::take("a.share"));

  AnswerWaits::begin("b.share");
  AnswerWaits::endAll("a.");
  EXPECT_FALSE(AnswerWaits::isWaiting("a.pay"));
  EXPECT_TRUE(AnswerWaits::isWaiting("b.share"));
}

// A wrong token leaves the wait for the road that carries the right one.
TEST_F(AnswerWaitsTest, AWrongTokenLeavesTheWait) {
  const std::string token = AnswerWaits::begin("a.page");
  EXPECT_FALSE(AnswerWaits::take("a.page", std::string(32, '0')));
  EXPECT_FALSE(AnswerWaits::take("a.page", ""));
  EXPECT_TRUE(AnswerWaits::take("a.page", token));
}

// The app ended in the background and started again still waits, with the same expiry, and takes the
// answer once.
TEST_F(AnswerWaitsTest, AWaitSurvivesARestartAndIsTakenOnce) {
  AnswerWaits::begin("a.share", 120);
  sandbox_.restart();
  EXPECT_TRUE(AnswerWaits::take("a.share"));
  sandbox_.restart();
  EXPECT_FALSE(AnswerWaits::take("a.share"));

  AnswerWaits::begin("a.share", 120);
  sandbox_.restart();
  clock_.advance(121);
  EXPECT_FALSE(AnswerWaits::take("a.share"));
}

// A wait whose road answers only while the client is in front ends when the user comes back to the
// app and no answer came within the grace; an answer within it is taken. Other waits, and a newer
// request begun during the grace, live on; after a restart too.
TEST_F(AnswerWaitsTest, AClientWaitEndsWhenTheUserIsBackWithoutAnAnswer) {
  const auto inFront = AnswerWaits::Ends::OnReturnToTheApp;
  AnswerWaits::begin("a.client", kAnswerWaitLifetime, std::nullopt, inFront);
  AnswerWaits::begin("a.page");
  backInTheApp(kAnswerReturnGrace / 2);
  EXPECT_TRUE(AnswerWaits::take("a.client")) << "an answer within the grace";

  AnswerWaits::begin("a.client", kAnswerWaitLifetime, std::nullopt, inFront);
  backInTheApp(kAnswerReturnGrace / 2);
  const std::string newer = AnswerWaits::begin("a.client", kAnswerWaitLifetime, std::nullopt, inFront);
  base::RunLoop::main()->runUntil(base::now() + kAnswerReturnGrace);
  EXPECT_TRUE(AnswerWaits::isWaiting("a.client", newer)) << "the newer request waits on";
  backInTheApp(kAnswerReturnGrace + 1);
  EXPECT_FALSE(AnswerWaits::take("a.client"));
  EXPECT_TRUE(AnswerWaits::isWaiting("a.page"));

  AnswerWaits::begin("a.client", kAnswerWaitLifetime, std::nullopt, inFront);
  sandbox_.restart();
  AnswerWaits::watchReturns();
  backInTheApp(kAnswerReturnGrace + 1);
  EXPECT_FALSE(AnswerWaits::take("a.client")) << "after a restart";
}

// A wait lives from its start for its life: begun with the clock a year ahead and then set right, it
// ends at once; one begun now keeps through a clock set back a little (a correction while the user is
// in the client), after a restart too, and ends when the clock is set back past the slack.
TEST_F(AnswerWaitsTest, AClockSetBackEndsTheWaitOnlyPastTheSlack) {
  {
    base::VirtualClock ahead(base::now() + 365 * 86400.0);
    AnswerWaits::begin("a.ahead");
    EXPECT_TRUE(AnswerWaits::isWaiting("a.ahead"));
  }
  EXPECT_FALSE(AnswerWaits::take("a.ahead")) << "begun a year ahead, then the clock was set right";

  const struct {
    double back;
    bool kept;
  } cases[] = {{0.001, true}, {1, true}, {kAnswerWaitClockSlack, true}, {kAnswerWaitClockSlack + 1, false}};
  for (const auto& c : cases) {
    const double start = base::now();
    AnswerWaits::begin("a.share");
    sandbox_.restart();
    base::VirtualClock back(start - c.back);
    EXPECT_EQ(AnswerWaits::take("a.share"), c.kept) << "set back " << c.back << " s";
  }
}

// What a wait stands for comes back with its answer, after a restart too, and only once.
TEST_F(AnswerWaitsTest, WhatAWaitStandsForComesBackWithItsAnswer) {
  AnswerWaits::begin("a.share", kAnswerWaitLifetime, std::nullopt, AnswerWaits::Ends::ByItsRoad,
                     base::Value(base::Dictionary::create({{"task", 4}})));
  AnswerWaits::begin("a.pay");
  sandbox_.restart();
  auto taken = AnswerWaits::takeStandingFor("a.share");
  ASSERT_TRUE(taken);
  EXPECT_EQ((*taken)["task"].intValue(), 4);
  EXPECT_FALSE(AnswerWaits::takeStandingFor("a.share"));
  taken = AnswerWaits::takeStandingFor("a.pay");
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->isNil());
}

// A stored wait whose start or life the store cannot hold, or a record of an older version that kept
// an expiry only, is no living wait, whatever its expiry says.
TEST_F(AnswerWaitsTest, AStoredStartOrLifeOutsideTheStoresRangeEndsTheWait) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const double now = base::now();
  const struct {
    const char* what;
    base::Value begun, life, expires;
  } cases[] = {
      {"an older record", base::Value(), base::Value(), base::Value(now + 600)},
      {"an older record's endless expiry", base::Value(), base::Value(), base::Value(inf)},
      {"an older record's NaN expiry", base::Value(), base::Value(), base::Value(nan)},
      {"an older record's far expiry", base::Value(), base::Value(), base::Value(1e300)},
      {"an endless life", base::Value(now), base::Value(inf), base::Value(inf)},
      {"a NaN life", base::Value(now), base::Value(nan), base::Value(nan)},
      {"a life of 1e300", base::Value(now), base::Value(1e300), base::Value(1e300)},
      {"a life above the longest", base::Value(now), base::Value(kAnswerWaitLongestLife + 1),
       base::Value(now + kAnswerWaitLongestLife + 1)},
      {"a life of nothing", base::Value(now), base::Value(0), base::Value(now + 600)},
      {"a negative life", base::Value(now), base::Value(-600), base::Value(now + 600)},
      {"a start of -inf", base::Value(-inf), base::Value(600), base::Value(inf)},
      {"a NaN start", base::Value(nan), base::Value(600), base::Value(inf)},
      {"a start of -1e300", base::Value(-1e300), base::Value(600), base::Value(inf)},
      {"a start ahead of the clock", base::Value(1e300), base::Value(600), base::Value(inf)},
      {"a start that is a flag", base::Value(true), base::Value(600), base::Value(inf)},
      {"a start that is a text", base::Value(std::to_string(now)), base::Value(600), base::Value(inf)},
  };
  for (const auto& c : cases) {
    auto wait = base::Dictionary::create({{"token", std::string(32, 'a')}});
    if (!c.begun.isNil()) wait->setObject(c.begun, base::Value("begun"));
    if (!c.life.isNil()) wait->setObject(c.life, base::Value("life"));
    wait->setObject(c.expires, base::Value("expires"));
    base::UserDefaults::standardUserDefaults()->setObject(
        base::Value(base::Dictionary::create({{"a.share", base::Value(wait)}})), kAnswerWaitsDefaultsKey);
    EXPECT_FALSE(AnswerWaits::isWaiting("a.share")) << c.what;
    EXPECT_FALSE(AnswerWaits::take("a.share")) << c.what;
  }
}

}  // namespace
