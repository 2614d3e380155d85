// The TLS front in front of a plain server: a client that leaves before the answer is written must
// not end the process (the front's writes to it fail instead).
#include "tools/hotspot/tls_front.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tools/hotspot/http_server.h"

namespace {

TEST(TlsFrontTest, AClientLeavingBeforeTheAnswerDoesNotEndTheProcess) {
  testsupport::TempDir tmp;
  std::string error;
  auto identity = hotspot::TlsIdentity::make(tmp.str(), &error);
  ASSERT_TRUE(identity) << error;
  hotspot::HttpServer server([](const hotspot::HttpRequest&) {
    return hotspot::HttpResponse::text(200, std::string(4 << 20, 'x'));
  });
  ASSERT_TRUE(server.start(0, &error)) << error;
  hotspot::TlsFront front;
  ASSERT_TRUE(front.start(*identity, server.port(), &error)) << error;

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(front.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    char some[16];
    ASSERT_GT(SSL_read(ssl, some, sizeof some), 0) << "the answer has begun";
    SSL_free(ssl);
    ::close(fd);  // gone, with megabytes still to come
  }
  SSL_CTX_free(ctx);
  front.stop();  // waits for the relays, which write to the closed sockets
  server.stop();
  SUCCEED();
}

}  // namespace
