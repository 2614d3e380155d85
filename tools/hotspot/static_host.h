#pragma once
// hotspot::StaticHost: the service's static web host, which serves the speed test's file and the
// service's mobile web site (mobile_site.h) at its root.
//
//   GET /test.zip    200, "application/zip", a body of kFileSeconds x the rate, paced at the rate
//                    (see paced_body.h), so the app's 10 s test ends by its cut-off, not the file
//   HEAD /test.zip   the same head, no body
//   other paths   the mobile site
//
// The rate is set when the world starts (kFastRate by default; kSlowRate lies under the 50 K/s
// below which the app offers its speed report) and may be changed between downloads.
//
// Thread-safe: the server calls handle() from its connection threads.

#include <memory>
#include <mutex>

#include "tools/hotspot/http_server.h"
#include "tools/hotspot/mobile_site.h"
#include "tools/hotspot/paced_body.h"

namespace hotspot {

inline constexpr const char* kTestFilePath = "/test.zip";

class StaticHost {
 public:
  static constexpr double kFastRate = 800 * 1024;  // bytes per second
  static constexpr double kSlowRate = 30 * 1024;
  static constexpr double kFileSeconds = 12;

  explicit StaticHost(double bytesPerSecond = kFastRate) : rate_(bytesPerSecond) {}

  HttpResponse handle(const HttpRequest& request);

  double rate() const;
  void setRate(double bytesPerSecond);
  // The body of the latest GET of the file; null before the first.
  std::shared_ptr<PacedBody> lastDownload() const;
  MobileSite& site() { return site_; }

 private:
  mutable std::mutex mu_;
  double rate_;
  std::shared_ptr<PacedBody> last_;
  MobileSite site_;
};

}  // namespace hotspot
