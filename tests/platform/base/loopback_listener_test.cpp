#include "platform/base/loopback_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

#include "tests/support/failing_new.h"
#include "tests/support/loopback_ports.h"

namespace base {
namespace {

int connectTo(int port) {
  return testsupport::connectToLoopback(port);
}

TEST(LoopbackListener, HandsOverEachConnectionAndStopsCleanly) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> accepted;
  LoopbackListener listener;
  EXPECT_EQ(listener.port(), 0);
  auto started = listener.start([&](int fd) {
    std::lock_guard lock(mu);
    accepted.push_back(fd);
    cv.notify_all();
  });
  ASSERT_TRUE(started) << started.errorDescription();
  EXPECT_GT(listener.port(), 0);
  EXPECT_EQ(listener.origin(), "http://127.0.0.1:" + std::to_string(listener.port()));
  auto again = listener.start([](int) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.errorDescription(), "already listening");

  int clients[3];
  for (int& c : clients) ASSERT_GE(c = connectTo(listener.port()), 0);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return accepted.size() == 3; }));
  }
  // The descriptor handed over is the server side of the client's connection.
  ASSERT_EQ(::send(clients[0], "x", 1, MSG_NOSIGNAL), 1);
  char c = 0;
  std::lock_guard lock(mu);
  ASSERT_EQ(::recv(accepted[0], &c, 1, 0), 1);
  EXPECT_EQ(c, 'x');

  const int port = listener.port();
  listener.stop();
  EXPECT_FALSE(listener.listening());
  EXPECT_EQ(connectTo(port), -1);  // refused: nothing listens any more
  EXPECT_EQ(accepted.size(), 3u);
  for (int fd : accepted) ::close(fd);
  for (int fd : clients) ::close(fd);

  // A port in use cannot be taken.
  LoopbackListener first, second;
  ASSERT_TRUE(first.start([](int fd) { ::close(fd); }));
  auto taken = second.start([](int fd) { ::close(fd); }, first.port());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error()->code(), EADDRINUSE);
  EXPECT_EQ(taken.errorDescription().rfind("bind: ", 0), 0u) << taken.errorDescription();
}

// At its limit the listener leaves new clients in the backlog, asks its owner for room once, and
// accepts the next one when a connection is released.
TEST(LoopbackListener, AtItsLimitClientsWaitUntilAConnectionIsReleased) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> accepted;
  int roomWanted = 0;
  LoopbackListener listener;
  auto started = listener.start(
      [&](int fd) {
        std::lock_guard lock(mu);
        accepted.push_back(fd);
        cv.notify_all();
      },
      0, {2, [&] {
            std::lock_guard lock(mu);
            ++roomWanted;
            cv.notify_all();
          }});
  ASSERT_TRUE(started) << started.errorDescription();
  int clients[3];
  for (int& c : clients) ASSERT_GE(c = connectTo(listener.port()), 0);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return roomWanted == 1; }));
    EXPECT_EQ(accepted.size(), 2u);
  }
  EXPECT_EQ(listener.openConnections(), 2u);
  ::close(accepted[0]);
  listener.released();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return accepted.size() == 3; }));
  }
  // The third connection handed over is the third client's.
  ASSERT_EQ(::send(clients[2], "z", 1, MSG_NOSIGNAL), 1);
  char c = 0;
  ASSERT_EQ(::recv(accepted[2], &c, 1, 0), 1);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(listener.openConnections(), 2u);
  listener.stop();
  for (size_t i = 1; i < accepted.size(); ++i) ::close(accepted[i]);
  for (int fd : clients) ::close(fd);
}

// An owner without the memory or the thread to take a connection has not taken it: the listener
// closes it, frees its place under the limit and goes on accepting (the process goes on too).
TEST(LoopbackListener, AConnectionItsOwnerCannotTakeIsClosedAndItsPlaceFreed) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  struct Row {
    const char* what;
    void (*fail)(std::vector<int>& kept, int fd);
  } rows[] = {
      {"no memory",
       [](std::vector<int>& kept, int fd) {
         testsupport::FailingAllocations nothing;
         kept.push_back(fd);  // the first block of the list: none to be had
       }},
      {"no thread",
       [](std::vector<int>&, int) {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> kept;
    kept.reserve(4);
    bool failed = false;
    LoopbackListener listener;
    auto started = listener.start(
        [&](int fd) {
          std::lock_guard lock(mu);
          if (!failed) {
            failed = true;
            std::vector<int> none;
            row.fail(none, fd);
          }
          kept.push_back(fd);
          cv.notify_all();
        },
        0, {1, nullptr});
    ASSERT_TRUE(started) << started.errorDescription();
    const int refused = connectTo(listener.port());
    ASSERT_GE(refused, 0);
    timeval tv{10, 0};
    ::setsockopt(refused, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c = 0;
    EXPECT_EQ(::recv(refused, &c, 1, 0), 0) << "the connection was not closed";
    // The one place under the limit is free again: the next client is handed over.
    const int next = connectTo(listener.port());
    ASSERT_GE(next, 0);
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return kept.size() == 1; }));
    }
    EXPECT_EQ(listener.openConnections(), 1u);
    listener.stop();
    for (int fd : kept) ::close(fd);
    ::close(refused);
    ::close(next);
  }
}

}  // namespace
}  // namespace base
