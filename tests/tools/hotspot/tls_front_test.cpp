// The TLS front before a world host: a client that goes away mid-connection ends only its relay,
// never the process (a write to the gone peer must not raise SIGPIPE).
#include "tools/hotspot/tls_front.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/support/loopback_ports.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {
namespace {

TEST(TlsFrontTest, AClientResettingAfterTheHandshakeEndsOnlyItsRelay) {
  testsupport::TempDir folder{"lw-tls-front"};
  std::string why;
  auto identity = TlsIdentity::make(folder.str(), &why);
  ASSERT_TRUE(identity) << why;
  HttpServer server([](const HttpRequest&) { return HttpResponse::text(200, std::string(200000, 'x')); });
  ASSERT_TRUE(server.start(0, &why)) << why;
  TlsFront front;
  ASSERT_TRUE(front.start(*identity, server.port(), &why)) << why;

  for (int round = 0; round < 3; ++round) {
    int fd = testsupport::connectToLoopback(front.port());
    ASSERT_GE(fd, 0);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    // Gone at once, with a reset: the front still has the large reply and its close to write.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    SSL_free(ssl);
    SSL_CTX_free(context);
  }
  // stop() joins every relay: each has ended by itself and the process is still here.
  front.stop();
  server.stop();
  SUCCEED();
}

}  // namespace
}  // namespace hotspot
