#pragma once
// A real object store for the S3 and Cloud Files tests: OpenStack Swift from the Debian packages
// (swift-proxy, swift-account, swift-container, swift-object, memcached), all in one on 127.0.0.1.
//
// start() makes a private folder "<prefix>-XXXXXX" holding the configuration, one-replica rings and
// the storage device, picks free ports and starts memcached, the account, container and object
// servers and the proxy (one process each, workers = 0), then waits until the proxy answers its
// health check. The proxy runs tempauth (the v1.0 token authentication under "/auth/v1.0", user
// "test:tester", key "testing") and the S3 interface with version-2 signatures (access key
// "test:tester", secret "testing"; bucket names in the host as "<bucket>.localhost:<port>").
// The processes are children of the test; stop() (or the destructor) ends them and removes the folder.
// Starting takes a few seconds: start one server per test binary.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class SwiftServer {
 public:
  static constexpr const char* kUser = "test:tester";
  static constexpr const char* kKey = "testing";
  static constexpr const char* kAccount = "AUTH_test";
  // The host name the S3 interface takes bucket names under.
  static constexpr const char* kStorageDomain = "localhost";

  SwiftServer() = default;
  ~SwiftServer() { stop(); }
  SwiftServer(const SwiftServer&) = delete;
  SwiftServer& operator=(const SwiftServer&) = delete;

  // Starts the store within `timeoutSeconds`; false with the reason in `why` (and the servers' logs
  // quoted) when it did not come up. A port lost to another process is retried with new ones.
  bool start(std::string_view prefix, std::string* why, double timeoutSeconds = 60);
  // Ends every process (SIGTERM, SIGKILL after a few seconds) and removes the folder; safe twice.
  void stop();

  int port() const { return proxyPort_; }
  // "http://127.0.0.1:<port><path>".
  std::string url(std::string_view path) const;
  // "localhost:<port>": the S3 host, under which "<bucket>.localhost:<port>" names a bucket.
  std::string s3Host() const;
  const std::string& dir() const { return dir_; }

 private:
  bool startOnce(std::string* why, double deadline);
  void stopProcesses();
  std::string logs() const;

  std::string dir_;
  int proxyPort_ = 0;
  std::vector<pid_t> pids_;
};

}  // namespace testsupport
