// Cross-check of HCHTTPRequest against a real server: nginx from Debian serving files from a
// temporary folder, with gzip on for text. Skipped when nginx is not installed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/base/runloop.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/transfer/HCBodyEntity.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;

// Makes deterministic bytes from a linear congruential generator seeded with 12345, taking bits 16
// and up of each new state, so the same size gives the same content in every run.
std::string patterned(size_t size) {
  std::string s(size, '\0');
  unsigned seed = 12345;
  for (auto& c : s) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  return s;
}

class NginxRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string nginx = testsupport::NginxServer::findBinary();
    ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(server_.start(nginx, "hc-nginx",
                              " types { text/plain txt; }\n"
                              " gzip on; gzip_min_length 1; gzip_types text/plain;\n"))
        << "nginx did not start";
  }
  void write(const std::string& name, const std::string& bytes) { server_.write(name, bytes); }
  std::string url(const std::string& path) { return server_.url(path); }

  // Runs a request to its end; true when it finished without error.
  static bool run(const std::shared_ptr<HCHTTPRequest>& r) {
    // The failed block sets done as well, so the spin ends either way; the result is false when
    // spinUntil gives up or when the failed block ran.
    bool done = false, failed = false;
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = failed = true; });
    r->startAsynchronous();
    return base::RunLoop::main()->spinUntil([&] { return done; }) && !failed;
  }

  testsupport::NginxServer server_;
};

// Three files are fetched twice in a row, and each request must report the connection ID of the
// one before, so all six go over one kept-alive connection.
TEST_F(NginxRequest, FilesAndGzipTextOverOneKeptConnection) {
  std::string text;
  // The repeated lines make text that gzip shrinks, which the rawResponseData check below relies
  // on.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a text nginx compresses\n";
  // 3,145,735 bytes, well past one read buffer, so the body arrives in many pieces over the kept
  // connection.
  const std::string big = patterned(3 * 1024 * 1024 + 7);
  struct File {
    const char* path;
    std::string bytes;
    bool compressed;
  } files[] = {{"/empty.bin", "", false}, {"/text.txt", text, true}, {"/big.bin", big, false}};
  // f.path + 1 drops the leading slash, so "/text.txt" is written as "text.txt" in the server's
  // folder.
  for (const auto& f : files) write(f.path + 1, f.bytes);

  // Holds the previous request's connection ID; it is empty only before the very first request.
  std::optional<long> connection;
  for (int round = 0; round < 2; ++round) {
    for (const auto& f : files) {
      SCOPED_TRACE(f.path);
      auto r = HCHTTPRequest::requestWithURL(base::URL::parse(url(f.path)));
      ASSERT_TRUE(run(r)) << (r->error() ? r->error()->localizedDescription() : "time-out");
      EXPECT_EQ(r->responseStatusCode(), 200);
      EXPECT_EQ(r->isResponseCompressed(), f.compressed);
      auto data = r->responseData();
      ASSERT_TRUE(data);
      EXPECT_EQ(data->size(), f.bytes.size());
      EXPECT_TRUE(*data == f.bytes);
      if (f.compressed) {
        // The raw data is the gzip stream as it came over the wire, so it must be shorter than the
        // inflated text.
        EXPECT_LT(r->rawResponseData().size(), f.bytes.size());
      }
      ASSERT_TRUE(r->connectionID());
      if (connection) {
        EXPECT_EQ(r->connectionID(), connection);  // nginx keeps the connection alive
      }
      connection = r->connectionID();
    }
  }
}

// A download resumed from a partial file gets the rest (206); one whose file is already whole asks for
// its last byte again, as a 416 (nginx's names no entity tag) could not say the file is still the
// server's: its error page must not end up in the file, nor the file stand unconfirmed.
TEST_F(NginxRequest, DownloadResumesWithARangeRequest) {
  // 2,097,163 bytes: the "partial" case holds 700,001 and asks from 700,001, getting 1,397,162;
  // the "whole" case holds all of them and asks from 2,097,162, getting 1.
  const std::string big = patterned(2 * 1024 * 1024 + 11);
  write("file.bin", big);
  const struct {
    const char* name;
    size_t have, asked;
  } cases[] = {{"partial", 700001, 700001}, {"whole", big.size(), big.size() - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path partial = fs::path(server_.dir()) / "file.part";
    fs::path destination = fs::path(server_.dir()) / (std::string(c.name) + ".out");
    // The partial file is rewritten from big's prefix for each case, because a successful run
    // removes it.
    std::ofstream(partial, std::ios::binary) << big.substr(0, c.have);
    // What the partial file holds, as the reply that began it named it.
    auto head = HCHTTPRequest::requestWithURL(base::URL::parse(url("/file.bin")));
    head->setRequestMethod("HEAD");
    ASSERT_TRUE(run(head));
    ASSERT_TRUE(
        static_cast<bool>(HCBodyEntity::ofReply(head->responseHeaders()).writeRecord(partial.string())));

    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(url("/file.bin")));
    r->setDownloadDestinationPath(destination.string());
    r->setTemporaryFileDownloadPath(partial.string());
    r->setAllowResumeForFileDownloads(true);
    ASSERT_TRUE(run(r)) << (r->error() ? r->error()->localizedDescription() : "time-out");
    EXPECT_EQ(r->responseStatusCode(), 206);
    EXPECT_EQ(r->requestHeaders().get("Range"), "bytes=" + std::to_string(c.asked) + "-");
    EXPECT_EQ(r->requestHeaders().get("If-Range"), head->responseHeaders().get("ETag"));
    EXPECT_EQ(r->contentLength(), big.size() - c.asked);
    std::ifstream in(destination, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str().size(), big.size());
    EXPECT_TRUE(got.str() == big);
    // After a successful resume, both the partial file and its record are gone.
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(HCBodyEntity::recordPath(partial.string())));
  }
}

// nginx asks for a client certificate (ssl_verify_client) and answers 400 without a good one.
TEST(NginxClientCertificate, AcceptedWithTheIdentityRefusedWithout) {
  // This test starts its own server instead of using the fixture, because it needs TLS with client
  // verification.
  std::string nginx = testsupport::NginxServer::findBinary();
  ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
  const auto& ca = testsupport::TestCA::shared();
  auto client = ca.issueClient("hc_client");
  auto serverOnly = ca.issue({"DNS:client.test"}, "hc_not_a_client");
  testsupport::NginxServer server;
  ASSERT_TRUE(server.startTLS(nginx, "hc-nginx-tls",
                              " ssl_certificate " + ca.serverCertFile() + "; ssl_certificate_key " +
                                  ca.serverKeyFile() + ";\n ssl_client_certificate " + ca.caFile() +
                                  "; ssl_verify_client on;\n"))
      << "nginx did not start";
  server.write("secret.txt", "for certified clients");
  // Process-wide, so that every request trusts the server certificate issued by the test CA; it is
  // reset to an empty path at the end.
  net::ReadStream::setDefaultExtraCAFile(ca.caFile());
  // nginx answers a missing or wrong-purpose certificate with a 400 page rather than breaking the
  // handshake, so every case must end without an error. The last case shows that a refused attempt
  // does not spoil a later good one.
  const struct {
    const char* name;
    std::optional<net::ClientIdentity> identity;
    int status;
  } cases[] = {
      {"client certificate", net::ClientIdentity{client.certFile, client.keyFile}, 200},
      {"no certificate", std::nullopt, 400},
      {"certificate not for clients", net::ClientIdentity{serverOnly.certFile, serverOnly.keyFile}, 400},
      {"client certificate again", net::ClientIdentity{client.certFile, client.keyFile}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url("/secret.txt")));
    r->setClientCertificateIdentity(c.identity);
    bool done = false;
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = true; });
    r->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return done; }));
    // A 400 must still arrive as an HTTP reply; errorOf and the description say which failure
    // occurred if one did.
    ASSERT_FALSE(r->error()) << to_string(hctest::errorOf(*r)) << ": " << r->error()->localizedDescription();
    EXPECT_EQ(r->responseStatusCode(), c.status);
    // Only an accepted request carries the file's text; the 400 replies are nginx's own page.
    if (c.status == 200) {
      EXPECT_EQ(r->responseString(), "for certified clients");
    }
  }
  net::ReadStream::setDefaultExtraCAFile("");
}

}  // namespace
