#pragma once
// HCRequestWatchdog: a request's time-out. It holds the time-out, the moment of the last sign of life
// (bytes read or sent, a stream scheduled, reading resumed), the status timer that looks every 0.25 s,
// and the retries: how many runs were started again (after a time-out or a dropped kept-alive
// connection) and whether such a retry is under way.
//
// Threads. The time-out and the retry count may be read from any thread and the time-out set from
// any (they are atomic). Everything else runs on the request's thread with the request's
// cancelledLock held; the status timer is scheduled on that thread's current run loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/timer.h"

class HCRequestWatchdog {
 public:
  static constexpr double kStatusInterval = 0.25;

  explicit HCRequestWatchdog(double timeOutSeconds) : timeOut_(timeOutSeconds) {}

  // Seconds of silence after which the request times out; 0 or less: never.
  double timeOut() const { return timeOut_.load(); }
  void setTimeOut(double seconds) { timeOut_ = seconds; }

  // Signs of life. Without one since the last forgetActivity() the request never times out (it
  // waits for a listener, not for the server).
  void noteActivity(double now);
  void forgetActivity() { lastActivity_.reset(); }

  // Whether the server has been silent too long at `now`. With a body to send, the platform may have
  // swallowed the first buffer (`uploadBufferSize` bytes) before the server reads anything: until more
  // than that has gone out, the silence may last half as long again.
  struct Upload {
    bool hasBody = false;
    uint64_t bufferSize = 0;
    uint64_t bytesSent = 0;
  };
  bool silentTooLong(double now, const Upload& upload) const;

  // A time-out retry, if fewer than `allowed` retries have run: answers whether one may start (and
  // counts it).
  bool takeTimeoutRetry(int allowed);
  // A retry on a fresh connection runs only as the request's first retry: begin answers whether it
  // may, and marks it under way (the failure its cancel causes is not the request's end); end counts it.
  bool beginConnectionRetry();
  void endConnectionRetry();
  bool retrying() const { return retrying_; }
  int retryCount() const { return retryCount_.load(); }

  // Starts the status timer on the current thread's run loop in `mode` (replacing and invalidating
  // the one before) and counts its start as a sign of life at `now`.
  void startTimer(double now, const std::string& mode, std::function<void()> tick);
  // Replaces the status timer; none stops it. The one replaced is invalidated.
  void setTimer(std::shared_ptr<base::Timer> timer);
  // Holds the status timer back until resumeTimer(), keeping it scheduled; neither allocates.
  void pauseTimer();
  void resumeTimer(double now);

 private:
  std::atomic<double> timeOut_;
  std::optional<double> lastActivity_;
  std::shared_ptr<base::Timer> timer_;
  std::atomic<int> retryCount_{0};
  bool retrying_ = false;
};
