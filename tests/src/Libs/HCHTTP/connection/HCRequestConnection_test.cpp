// The request's connection on its own: when a reply's head lets the connection serve a later request
// and for how long, the pool's record and ids a run's stream takes, scheduling counted once, and a
// reusable stream left open for the next request while any other is closed.

#include "src/Libs/HCHTTP/connection/HCRequestConnection.h"

#include <gtest/gtest.h>

#include "platform/base/runloop.h"
#include "platform/base/thread.h"
#include "platform/base/url.h"
#include "platform/net/http_message.h"

namespace {

std::shared_ptr<net::ReadStream> makeStream() {
  return net::ReadStream::create(net::HTTPMessage::request("GET", *base::URL::parse("http://127.0.0.1:9/")));
}

TEST(HCRequestConnection, ReplyHeadDecidesReuseTable) {
  struct Case {
    const char* name;
    bool http10;
    std::vector<HCHeaderMap::Field> fields;
    bool reusable;
    double timeout;
  };
  const double kDefault = HCRequestConnection::kDefaultPersistentTimeout;
  const Case cases[] = {
      {"1.1 without headers", false, {}, true, kDefault},
      {"1.1 close", false, {{"Connection", "close"}}, false, kDefault},
      {"1.1 close in capitals", false, {{"Connection", "CLOSE"}}, false, kDefault},
      {"1.0 without headers", true, {}, false, kDefault},
      {"1.0 keep-alive", true, {{"Connection", "Keep-Alive"}}, true, kDefault},
      {"keep-alive header", false, {{"Keep-Alive", "timeout=5, max=100"}}, true, 5},
      {"keep-alive with too few uses", false, {{"Keep-Alive", "timeout=5, max=5"}}, false, kDefault},
      {"keep-alive without max", false, {{"Keep-Alive", "timeout=5"}}, false, kDefault},
      {"keep-alive without timeout", false, {{"Keep-Alive", "max=10"}}, true, 0},
      {"1.0 keep-alive header only", true, {{"Keep-Alive", "timeout=5, max=100"}}, false, kDefault},
  };
  for (const auto& c : cases) {
    HCRequestConnection connection;
    connection.takeReplyHead(HCHeaderMap(c.fields), c.http10);
    EXPECT_EQ(connection.canBeReused(), c.reusable) << c.name;
    EXPECT_EQ(connection.persistentTimeout(), c.timeout) << c.name;
  }

  // A later head that says close does not take back a reuse an earlier one allowed.
  HCRequestConnection connection;
  connection.takeReplyHead({}, false);
  HCHeaderMap close;
  close.set("Connection", "close");
  connection.takeReplyHead(close, false);
  EXPECT_TRUE(connection.canBeReused());
}

TEST(HCRequestConnection, RecordsIdsAndStreamsThroughThePool) {
  base::RecursiveLock lock;
  HCConnectionPool pool(lock);
  HCConnectionPool::Target target{"127.0.0.1", "http", 9, ""};
  auto loop = base::RunLoop::current();

  HCRequestConnection first;
  auto s1 = makeStream();
  EXPECT_FALSE(first.replaceStream(s1, loop).stream);
  auto last = first.choose(pool, target, 100);
  EXPECT_FALSE(last.stream);  // a new record: no connection used before
  EXPECT_EQ(first.connectionID(), 1);
  EXPECT_EQ(first.requestID(), 1u);
  EXPECT_EQ(s1->persistentConnectionID(), 1);

  first.takeReplyHead({}, false);
  first.release(pool, 100);  // idle until 100 + 60

  HCRequestConnection second;
  auto s2 = makeStream();
  second.replaceStream(s2, loop);
  last = second.choose(pool, target, 120);
  EXPECT_EQ(last.stream, s1);  // closed by the caller once s2 is open
  EXPECT_EQ(last.loop, loop);
  EXPECT_EQ(second.connectionID(), 1);
  EXPECT_EQ(second.requestID(), 2u);

  // The first request's next run holds its record while no other request uses it, else takes a new one.
  auto s3 = makeStream();
  EXPECT_EQ(first.replaceStream(s3, loop).stream, s1);
  first.choose(pool, target, 130);
  EXPECT_EQ(first.connectionID(), 2);
  EXPECT_EQ(first.requestID(), 1u);

  // A dropped connection leaves the pool; the expiry after a failure only counts for a reusable one.
  second.setPersistentTimeout(10);
  second.keepAliveFrom(140);
  second.release(pool, 140);
  EXPECT_TRUE(pool.takeExpired(149).empty());
  EXPECT_EQ(pool.takeExpired(151).size(), 1u);
  first.removeFromPool(pool);
  EXPECT_EQ(pool.count(), 0u);
}

TEST(HCRequestConnection, SchedulesOnceAndClosesOnlyWhatIsNotReused) {
  base::RecursiveLock lock;
  HCNetworkActivity activity(lock);
  activity.setShouldUpdateIndicator(false);
  auto loop = base::RunLoop::current();
  const std::string mode = "HCRequestConnectionTestMode";

  for (bool reusable : {false, true}) {
    HCRequestConnection connection;
    EXPECT_FALSE(connection.schedule(mode, activity)) << "no stream yet";
    auto stream = makeStream();
    connection.replaceStream(stream, loop);
    connection.setCanBeReused(reusable);
    EXPECT_TRUE(connection.schedule(mode, activity));
    EXPECT_FALSE(connection.schedule(mode, activity));
    EXPECT_TRUE(stream->isScheduled());
    EXPECT_TRUE(activity.isNetworkInUse());

    connection.closeStream(mode, activity);
    EXPECT_FALSE(connection.stream());
    EXPECT_FALSE(connection.isScheduled());
    EXPECT_FALSE(stream->isScheduled());
    EXPECT_FALSE(activity.isNetworkInUse()) << "counted once, uncounted once";
    EXPECT_EQ(stream->status() == net::StreamStatus::Closed, !reusable) << reusable;
  }
}

}  // namespace
