// The paced body's schedule on the virtual clock, and its pump on a non-blocking socket.

#include "tools/hotspot/paced_body.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/clock.h"

namespace {

using Pump = hotspot::PacedBody::Pump;

TEST(PacedBody, ScheduleAllowsOneSliceAheadOfTheRate) {
  base::VirtualClock clock;
  hotspot::PacedBody body(1000, 500);  // slices of 10 bytes
  EXPECT_EQ(body.dueAt(base::now()), 0u);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  body.begin();
  ASSERT_TRUE(body.started());
  const double start = base::now();
  const struct {
    double at;
    uint64_t due;
  } cases[] = {{0, 10}, {0.019, 10}, {0.0201, 20}, {1, 510}, {1.98, 1000}, {100, 1000}};
  for (const auto& c : cases) EXPECT_EQ(body.dueAt(start + c.at), c.due) << c.at;

  // The pump writes what is due, then waits for the next slice.
  EXPECT_EQ(body.pump(fds[0]), Pump::Waiting);
  EXPECT_EQ(body.sent(), 10u);
  EXPECT_DOUBLE_EQ(body.nextDate(), start + 0.02);
  clock.advance(0.03);
  EXPECT_EQ(body.pump(fds[0]), Pump::Waiting);
  EXPECT_EQ(body.sent(), 20u);
  EXPECT_FALSE(body.ended());
  clock.advance(10);
  EXPECT_EQ(body.pump(fds[0]), Pump::Done);
  EXPECT_EQ(body.sent(), 1000u);
  EXPECT_TRUE(body.ended());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PacedBody, PumpStopsAtAFullSocketAndFailsWhenThePeerIsGone) {
  base::VirtualClock clock;
  hotspot::PacedBody body(64 * 1024 * 1024, 1024);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  body.begin();
  clock.advance(1e6);  // all of it due at once: more than the socket holds
  EXPECT_EQ(body.pump(fds[0]), Pump::Blocked);
  EXPECT_GT(body.sent(), 0u);
  EXPECT_LT(body.sent(), body.size());
  EXPECT_FALSE(body.ended());
  ::close(fds[1]);
  EXPECT_EQ(body.pump(fds[0]), Pump::Failed);
  EXPECT_TRUE(body.ended());
  ::close(fds[0]);
}

}  // namespace
