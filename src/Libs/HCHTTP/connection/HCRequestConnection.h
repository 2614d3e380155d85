#pragma once
// HCRequestConnection: the connection a request reads its reply from. It holds the run's read stream
// and the run loop it was made on, whether the stream is scheduled there, the pool's record of the
// kept-alive connection the stream uses (with the connection's id and the request's own number, which
// the pool hands out), and whether that connection may serve a later request and for how long.
//
// Threads. The persistent time-out may be read and set from any thread (atomic). Everything else runs
// on the request's thread with the request's cancelledLock held; the request's accessors of the ids
// take that lock too. Pool calls take the pool's lock; schedule calls count the stream in the
// process's network activity.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/runloop.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/connection/HCConnectionPool.h"
#include "src/Libs/HCHTTP/connection/HCNetworkActivity.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

class HCRequestConnection {
 public:
  static constexpr double kDefaultPersistentTimeout = 60.0;

  // A stream and the loop it belongs to: one let go of, closed by the caller once its successor is open.
  struct Stream {
    std::shared_ptr<net::ReadStream> stream;
    std::shared_ptr<base::RunLoop> loop;
  };

  const std::shared_ptr<net::ReadStream>& stream() const { return stream_; }
  const std::shared_ptr<base::RunLoop>& loop() const { return loop_; }

  // A run's new stream (none when it could not be made) on `loop`; answers the one it takes the place
  // of. The scheduled flag is the caller's to reset (a run resets it before it builds its stream).
  Stream replaceStream(std::shared_ptr<net::ReadStream> stream, std::shared_ptr<base::RunLoop> loop);

  // Scheduling the stream on its loop in `mode`: once, counted in `activity`. Answer whether they did.
  bool isScheduled() const { return scheduled_; }
  void forgetScheduled() { scheduled_ = false; }
  bool schedule(const std::string& mode, HCNetworkActivity& activity);
  bool unschedule(const std::string& mode, HCNetworkActivity& activity);
  // Lets go of the stream: unscheduled, its client dropped, and closed unless the connection may be
  // reused (then the pool's record keeps it open for the next request to the same server).
  void closeStream(const std::string& mode, HCNetworkActivity& activity);

  // Whether the connection may serve a later request. A reply's head allows it: HTTP/1.1 unless it
  // says "Connection: close", HTTP/1.0 only with "Connection: keep-alive"; a "Keep-Alive" header
  // allows it only with "max" over 5, and then its "timeout" is the persistent time-out. Nothing in a
  // head takes a reuse back.
  bool canBeReused() const { return reusable_; }
  void setCanBeReused(bool reusable) { reusable_ = reusable; }
  void takeReplyHead(const HCHeaderMap& headers, bool http10);
  // Seconds a reused connection stays idle in the pool after the reply.
  double persistentTimeout() const { return persistentTimeout_.load(); }
  void setPersistentTimeout(double seconds) { persistentTimeout_ = seconds; }

  // The pool's record for `target` (the one held while it still fits, else an idle match, else a new
  // one), with this stream put on it and its id given to the stream; answers the stream the record's
  // connection was last used by. Needs a stream.
  Stream choose(HCConnectionPool& pool, const HCConnectionPool::Target& target, double now);
  // The record is let go of (a request that keeps no connection).
  void forgetRecord() { record_.reset(); }
  // The reply has ended: the record is idle in the pool until the persistent time-out from `now`.
  void release(HCConnectionPool& pool, double now);
  // The connection failed or dropped: its record leaves the pool (the request still holds it).
  void removeFromPool(HCConnectionPool& pool) { pool.remove(record_); }
  // After a failure, a reusable connection's record stays for the persistent time-out from `now`.
  void keepAliveFrom(double now);

  // The last connection's id (none before the first one) and the request's number in the pool.
  std::optional<long> connectionID() const { return connectionID_; }
  std::optional<uint64_t> requestID() const { return requestID_; }

 private:
  std::shared_ptr<net::ReadStream> stream_;
  std::shared_ptr<base::RunLoop> loop_;
  bool scheduled_ = false;
  bool reusable_ = false;
  std::atomic<double> persistentTimeout_{kDefaultPersistentTimeout};
  std::shared_ptr<HCConnectionRecord> record_;
  std::optional<long> connectionID_;
  std::optional<uint64_t> requestID_;
};
