/*
 * Manages a request's read stream over its life. replaceStream swaps in a run's stream and hands
 * back the one it replaced. schedule and unschedule pair each run-loop registration with a count
 * in the network activity, and closeStream takes the stream down. takeReplyHead decides from the
 * reply's head whether the connection may be kept. choose puts the stream on the pool's record and
 * returns the record's previous stream, and release and keepAliveFrom set how long that record
 * stays idle, using the persistent time-out.
 */
#include "src/Libs/HCHTTP/connection/HCRequestConnection.h"

#include <mutex>

#include "platform/base/strings.h"
#include "platform/net/http_message.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPResponseHeaders.h"

HCRequestConnection::Stream HCRequestConnection::replaceStream(std::shared_ptr<net::ReadStream> stream,
                                                               std::shared_ptr<base::RunLoop> loop) {
  Stream previous{std::move(stream_), std::move(loop_)};
  stream_ = std::move(stream);
  loop_ = std::move(loop);
  return previous;
}

bool HCRequestConnection::schedule(const std::string& mode, HCNetworkActivity& activity) {
  // With no stream, or one already scheduled, this returns false before touching the count, so the
  // activity count rises once per scheduling; unschedule mirrors it so the two stay balanced.
  if (!stream_ || scheduled_) return false;
  activity.streamScheduled();
  stream_->scheduleInRunLoop(loop_, mode);
  scheduled_ = true;
  return true;
}

bool HCRequestConnection::unschedule(const std::string& mode, HCNetworkActivity& activity) {
  if (!stream_ || !scheduled_) return false;
  activity.streamUnscheduled();
  stream_->unscheduleFromRunLoop(loop_, mode);
  scheduled_ = false;
  return true;
}

void HCRequestConnection::closeStream(const std::string& mode, HCNetworkActivity& activity) {
  if (!stream_) return;
  // Unscheduling is a no-op when the stream is not scheduled, and lowers the activity count when
  // it is.
  unschedule(mode, activity);
  stream_->setClient(0, {});
  // A reusable stream stays open because the pool's record still points at it for the next
  // request.
  if (!reusable_) stream_->close();
  stream_.reset();
}

void HCRequestConnection::takeReplyHead(const HCHeaderMap& headers, bool http10) {
  // As the transport reads it: a token list, which several fields merged into one also are.
  const std::string connection = headers.get("Connection").value_or("");
  // An HTTP/1.1 head with no Connection field passes, and so does an HTTP/1.0 head with
  // "Connection: keep-alive". A head carrying "close" returns with reusable_ unchanged.
  if (net::HTTPMessage::listHasToken(connection, "close") ||
      (http10 && !net::HTTPMessage::listHasToken(connection, "keep-alive")))
    return;
  if (auto keepAlive = headers.get("Keep-Alive")) {
    auto [timeout, max] = hchttp::detail::scanKeepAlive(*keepAlive);
    // A scanned max of 5 returns here, leaving both the time-out and reusability as they were. A
    // max of 100 with timeout 15 sets the time-out to 15. With no Keep-Alive header the current
    // time-out is kept.
    if (max <= 5) return;
    persistentTimeout_ = timeout;
  }
  reusable_ = true;
}

HCRequestConnection::Stream HCRequestConnection::choose(HCConnectionPool& pool,
                                                        const HCConnectionPool::Target& target, double now) {
  std::lock_guard lock(pool.lock());
  // The pool's lock is held while the record is chosen and filled in, so the record is never seen
  // half-written; stream_ must be set because it is dereferenced below.
  record_ = pool.choose(record_, target, requestID_, now);
  // The record's previous stream and loop go back to the caller, who closes them once this stream
  // is open.
  Stream last{record_->stream, record_->streamLoop};
  record_->stream = stream_;
  record_->streamLoop = loop_;
  connectionID_ = record_->id;
  stream_->setPersistentConnectionID(record_->id);
  return last;
}

void HCRequestConnection::release(HCConnectionPool& pool, double now) {
  // The idle deadline is absolute: a now of 100 and a time-out of 60 give 160.
  pool.release(record_, now + persistentTimeout_);
}

void HCRequestConnection::keepAliveFrom(double now) {
  // Only a reusable connection that still has a record gets a new deadline.
  if (reusable_ && record_) record_->expires = now + persistentTimeout_;
}
