#include "src/wechat/analytics/STAWXODispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "tests/src/wechat/analytics/analytics_env.h"

namespace {

using STAWXODispatcherTest = AnalyticsEnv;

// An upload to a collector that takes the request and never answers ends at its time-out, while the
// collector still holds the request (it would answer after 30 s of real time): the upload queue, and
// the shutdown that waits for it, go on. The virtual clock lets the 10 s pass at once.
TEST_F(STAWXODispatcherTest, UploadToAServerThatNeverAnswersEndsAtItsTimeOut) {
  collector_->setSlow(true);
  base::VirtualClock clock;
  const double start = base::now();
  std::optional<std::string> reply;
  EXPECT_FALSE(STAWXODispatcher::getInstance().nsRequest("[{}]", &reply));
  EXPECT_GE(base::now() - start, kSTAWXORequestTimeout);
  EXPECT_LT(base::now() - start, kSTAWXORequestTimeout + 1);
  EXPECT_EQ(collector_->waiting(), 1u) << "the upload ended only when the collector answered";
  EXPECT_FALSE(reply);
}

}  // namespace
