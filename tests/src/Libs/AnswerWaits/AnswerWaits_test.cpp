#include "src/Libs/AnswerWaits/AnswerWaits.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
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

}  // namespace
