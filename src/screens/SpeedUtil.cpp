/*
 * Runs at most one download at a time through conn and turns its callbacks into delegate calls.
 * start() resets the count and the clock; the response starts the clock, and each data chunk adds
 * to the count and may report a speed. Both finishing and failing go through ended(), which
 * reports a last figure and then calls stop(). cancel() is shared by start, stop and the
 * destructor, so a running connection is always dropped first.
 */
#include "src/screens/SpeedUtil.h"

#include <algorithm>

#include "platform/base/log.h"
#include "platform/base/url.h"
#include "src/ZqUtils/ZQDate.h"
#include "src/app/request/BackendSettings.h"

SpeedUtil::~SpeedUtil() {
  cancel();
}

void SpeedUtil::cancel() {
  // The connection is cancelled before it is released, so it stops calling back into this object.
  if (conn) conn->cancel();
  conn.reset();
}

void SpeedUtil::start() {
  cancel();
  receivedBytes_ = 0;
  // Reset so that if the download ends before a response, ended() reports no figure.
  responded_ = false;
  startTime = currentTime = 0;
  auto host = BackendSettings::staticHostURL();
  auto url = host ? base::URL::parse(*host + kTestFilePath) : std::nullopt;
  if (!url) {
    base::logf(base::LogLevel::Error, "speed test: no static host to download from");
    // The delegate is told to stop even though it never got start().
    return stop();
  }
  conn = net::URLConnection::start({.url = *url, .timeoutInterval = kTimeoutSeconds, .cachePolicy = 0},
                                   weak_from_this());
}

void SpeedUtil::stop() {
  cancel();
  if (auto d = _delegate.lock()) d->stop();
}

std::optional<float> SpeedUtil::compute(double from) {
  // For example, 2,048,000 bytes over 4,000 ms gives t = 4, so the speed is 2,048,000 / 1024 / 4 =
  // 500 K/s.
  const double t = static_cast<double>(currentTime - startTime) / 1000;
  // A negative t, from a clock set back, also fails when from is 0.
  if (t < from) return std::nullopt;
  // A download over within the same millisecond counts as one.
  const double seconds = std::max(t, 0.001);
  return static_cast<float>(static_cast<double>(receivedBytes_) / 1024 / seconds);
}

void SpeedUtil::connectionDidReceiveResponse(net::URLConnection&, const net::HTTPMessage&) {
  receivedBytes_ = 0;
  responded_ = true;
  startTime = currentTime = ZQDate::currentTimeMillis();
  if (auto d = _delegate.lock()) d->start();
}

void SpeedUtil::connectionDidReceiveData(net::URLConnection&, std::string_view data) {
  currentTime = ZQDate::currentTimeMillis();
  receivedBytes_ += data.size();
  auto speed = compute(kFirstReportSeconds);
  if (!speed) return;
  if (auto d = _delegate.lock()) d->updateSpeed(*speed);
  // The cut-off is checked after the report, and it is strict: a chunk at 10,001 ms still reports,
  // and then the test stops.
  if (static_cast<double>(currentTime - startTime) / 1000 > kCutOffSeconds) stop();
}

void SpeedUtil::ended() {
  // conn is released first, so the cancel() inside stop() has no ended connection left to cancel.
  conn.reset();
  if (responded_ && receivedBytes_ > 0) {
    currentTime = ZQDate::currentTimeMillis();
    // None when the wall clock was set back since the response: no figure rather than a wrong one.
    auto speed = compute(0);
    if (auto d = _delegate.lock(); d && speed) d->updateSpeed(*speed);
  }
  stop();
}

void SpeedUtil::connectionDidFinishLoading(net::URLConnection&) {
  base::logf(base::LogLevel::Info, "speed test: download finished, %llu bytes",
             static_cast<unsigned long long>(receivedBytes_));
  ended();
}

void SpeedUtil::connectionDidFailWithError(net::URLConnection&, const base::ErrorPtr& error) {
  base::logf(base::LogLevel::Info, "speed test: download failed: %@",
             error ? error->description() : std::string("?"));
  ended();
}

void SpeedUtil::connectionWillSendRequestForAuthenticationChallenge(
    net::URLConnection&, const std::shared_ptr<net::AuthenticationChallenge>& challenge) {
  // The test file needs no credential; without an answer the download would hang.
  challenge->continueWithoutCredential();
}
