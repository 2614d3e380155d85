// The paced body's schedule on the virtual clock, and its sender woken by the server's stop.

#include "tools/hotspot/paced_body.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/base/clock.h"

namespace {

TEST(PacedBody, ScheduleAllowsOneSliceAheadOfTheRate) {
  base::VirtualClock clock;
  hotspot::PacedBody body(1000, 500);  // slices of 10 bytes
  EXPECT_EQ(body.dueAt(base::now()), 0u);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  int wake = ::eventfd(0, EFD_CLOEXEC);
  bool sent = true;
  std::thread sender([&] { sent = body.send(fds[0], wake); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!body.started() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(body.started());
  const double start = base::now();
  const struct {
    double at;
    uint64_t due;
  } cases[] = {{0, 10}, {0.019, 10}, {0.0201, 20}, {1, 510}, {1.98, 1000}, {100, 1000}};
  for (const auto& c : cases) EXPECT_EQ(body.dueAt(start + c.at), c.due) << c.at;
  // Stopping the server wakes the waiting sender.
  uint64_t one = 1;
  ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  sender.join();
  EXPECT_FALSE(sent);
  EXPECT_TRUE(body.ended());
  EXPECT_EQ(body.sent(), 10u);
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(wake);
}

}  // namespace
