#include "src/Analytics/STAWXODispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "tests/src/Analytics/analytics_env.h"

namespace {

using STAWXODispatcherTest = AnalyticsEnv;

// An upload to a collector that takes the request and never answers ends at its time-out, while the
// collector still holds the request (it would answer after 30 s of real time): the upload queue, and
// the shutdown that waits for it, go on. The virtual clock lets the 10 s pass at once.
TEST_F(STAWXODispatcherTest, UploadToAServerThatNeverAnswersEndsAtItsTimeOut) {
  collector_->setSlow(true);
  bool ok = true;
  double took = 0;
  std::optional<std::string> reply;
  {
    base::VirtualClock clock;
    const double start = base::now();
    ok = STAWXODispatcher::getInstance().nsRequest("[{}]", &reply);
    took = base::now() - start;
  }
  EXPECT_FALSE(ok);
  EXPECT_FALSE(reply);
  EXPECT_GE(took, kSTAWXORequestTimeout);
  EXPECT_LT(took, kSTAWXORequestTimeout + 1);
  EXPECT_TRUE(base::RunLoop::current()->spinUntil([&] { return collector_->waiting() == 1; }))
      << "the upload ended only when the collector answered";
}

}  // namespace
