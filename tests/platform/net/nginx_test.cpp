// Cross-check against a real server: nginx from Debian serving files from a temporary folder.

#include <gtest/gtest.h>

#include "platform/net/read_stream.h"
#include "tests/platform/net/net_test_util.h"
#include "tests/support/nginx_server.h"

namespace net {
namespace {

using testing::Exchange;
using testing::get;

class Nginx : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string nginx = testsupport::NginxServer::findBinary();
    ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(server_.start(nginx, "lw-nginx")) << "nginx did not start";
  }
  void write(const std::string& name, const std::string& bytes) { server_.write(name, bytes); }
  std::string url(const std::string& path) { return server_.url(path); }

  testsupport::NginxServer server_;
};

TEST_F(Nginx, ServesFilesByteForByteOverOneConnection) {
  std::string big(5 * 1024 * 1024 + 3, '\0');
  unsigned seed = 12345;
  for (auto& c : big) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  const std::pair<std::string, std::string> files[] = {
      {"/empty.txt", ""}, {"/small.txt", "hello nginx\n"}, {"/sub/big.bin", big}};
  for (const auto& [path, bytes] : files) write(path.substr(1), bytes);
  std::shared_ptr<ReadStream> previous;
  for (int round = 0; round < 2; ++round) {
    for (const auto& [path, bytes] : files) {
      SCOPED_TRACE(path);
      Exchange x(get(url(path)), 1);
      if (previous) previous->close();
      ASSERT_TRUE(x.run(30));
      ASSERT_TRUE(x.ended()) << x.errorText();
      EXPECT_EQ(x.status(), 200);
      EXPECT_EQ(x.body.size(), bytes.size());
      EXPECT_TRUE(x.body == bytes);
      EXPECT_EQ(x.stream->responseHeader()->headerField("Content-Length"), std::to_string(bytes.size()));
      if (round > 0 || path != "/empty.txt") {
        EXPECT_TRUE(x.stream->connectionWasReused());
      }
      previous = x.stream;
    }
  }
  // HEAD, a conditional GET and a missing file over the same connection.
  Exchange head(get(url("/small.txt"), "HEAD"), 1);
  previous->close();
  ASSERT_TRUE(head.run());
  EXPECT_EQ(head.status(), 200);
  EXPECT_EQ(head.body, "");
  auto lastModified = head.stream->responseHeader()->headerField("Last-Modified");
  ASSERT_TRUE(lastModified);
  auto conditional = get(url("/small.txt"));
  conditional.setHeaderField("If-Modified-Since", *lastModified);
  Exchange notModified(conditional, 1);
  head.stream->close();
  ASSERT_TRUE(notModified.run());
  EXPECT_EQ(notModified.status(), 304);
  EXPECT_TRUE(notModified.ended());
  Exchange missing(get(url("/nope")), 1);
  notModified.stream->close();
  ASSERT_TRUE(missing.run());
  EXPECT_EQ(missing.status(), 404);
  EXPECT_TRUE(missing.ended());
  EXPECT_TRUE(missing.stream->connectionWasReused());
}

}  // namespace
}  // namespace net
