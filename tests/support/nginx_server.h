#pragma once
// A real nginx (the Debian package nginx-light) for cross-check tests: serves the files a test writes
// into a temporary folder, on 127.0.0.1 at a free port, with keep-alive for up to 1000 requests per
// connection. The server is a child process of the test; stop() (or the destructor) ends it and
// removes the folder. A test fails when findBinary() finds no nginx: scripts/packages.txt installs it.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace testsupport {

class NginxServer {
 public:
  NginxServer() = default;
  ~NginxServer() { stop(); }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // The nginx executable from the usual system folders or PATH; empty when there is none.
  static std::string findBinary();

  // Makes a temporary folder named "<prefix>-XXXXXX" and starts `binary` serving its "www"
  // subfolder; `httpConfig` is added to the config's http block (types, gzip...). A port another
  // process takes first is retried with a new one. Waits up to 10 s a try; true once nginx accepts.
  // `serverConfig` is added to the server block (locations, rewrites...).
  bool start(const std::string& binary, std::string_view prefix, std::string_view httpConfig = {},
             std::string_view serverConfig = {});
  // The same with TLS on the port ("listen ... ssl") and `serverConfig` added to the server block
  // (ssl_certificate, ssl_verify_client...); url() then answers https URLs.
  bool startTLS(const std::string& binary, std::string_view prefix, std::string_view serverConfig);
  // Ends nginx and removes the folder; safe to call twice.
  void stop();

  // Writes a file below the served folder, making the folders on its path.
  void write(const std::string& name, const std::string& bytes) const;
  // "http://127.0.0.1:<port><path>".
  std::string url(const std::string& path) const;
  // The temporary folder; the served files are in its "www" subfolder.
  const std::string& dir() const { return dir_; }
  int port() const { return port_; }

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool tls_ = false;
  std::string serverConfig_;
};

}  // namespace testsupport
