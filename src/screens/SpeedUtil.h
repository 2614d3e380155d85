#pragma once
// SpeedUtil: measures the download speed of the current network by fetching the speed-test file
// ("/test.zip" on the service's static web host, from the settings) with a URL connection.
//
// The clock starts when the response arrives; every chunk then updates the byte count, and from
// 0.5 s on each chunk reports the speed so far (K/s) to the delegate. After more than 10 s of data
// the download is cancelled and the delegate told to stop. A download that ends or fails before
// that still ends the test: the speed over the time it took is reported (when any data came, so a
// file that finishes within 0.5 s still gives a figure) and the delegate is told to stop; so is a
// test that cannot start because the static host is not configured. An authentication challenge
// on the download is answered by going on without a credential.
//
// Only the count of received bytes is kept, not the bytes. The delegate is held weakly. Main thread
// only: the connection calls back on the main run loop; after stop() (or once this object is
// released, which cancels the download) the delegate hears nothing more of that download.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/net/url_connection.h"

class SpeedUtilDelegate {
 public:
  virtual ~SpeedUtilDelegate() = default;
  // The response arrived: a test is under way.
  virtual void start() {}
  // The speed so far, in K/s.
  virtual void updateSpeed(float /*speed*/) {}
  // The test ended (cut-off, end, failure or the owner's stop()).
  virtual void stop() {}
};

class SpeedUtil : public net::URLConnectionDelegate, public std::enable_shared_from_this<SpeedUtil> {
 public:
  static constexpr const char* kTestFilePath = "/test.zip";
  static constexpr double kTimeoutSeconds = 15;
  // No speed is reported before this much of the download has passed.
  static constexpr double kFirstReportSeconds = 0.5;
  // Past this much of the download the test ends.
  static constexpr double kCutOffSeconds = 10;

  static std::shared_ptr<SpeedUtil> create() { return std::make_shared<SpeedUtil>(); }
  ~SpeedUtil() override;

  void setDelegate(std::weak_ptr<SpeedUtilDelegate> delegate) { _delegate = std::move(delegate); }
  // Starts a download (cancelling one that runs).
  void start();
  // Cancels and releases the download, then tells the delegate to stop.
  void stop();

  bool isRunning() const { return conn != nullptr; }
  uint64_t receivedBytes() const { return receivedBytes_; }
  // Milliseconds since 1970 when the response came and at the last chunk.
  int64_t startTime = 0, currentTime = 0;

  // ---- URL connection delegate
  void connectionDidReceiveResponse(net::URLConnection& connection,
                                    const net::HTTPMessage& response) override;
  void connectionDidReceiveData(net::URLConnection& connection, std::string_view data) override;
  void connectionDidFinishLoading(net::URLConnection& connection) override;
  void connectionDidFailWithError(net::URLConnection& connection, const base::ErrorPtr& error) override;
  void connectionWillSendRequestForAuthenticationChallenge(
      net::URLConnection& connection,
      const std::shared_ptr<net::AuthenticationChallenge>& challenge) override;

 private:
  // The speed over the time since the response, reported when at least `from` seconds have passed.
  std::optional<float> compute(double from);
  // The download ended by itself: the last figure, then stop.
  void ended();
  void cancel();

  std::shared_ptr<net::URLConnection> conn;
  uint64_t receivedBytes_ = 0;
  bool responded_ = false;
  std::weak_ptr<SpeedUtilDelegate> _delegate;
};
