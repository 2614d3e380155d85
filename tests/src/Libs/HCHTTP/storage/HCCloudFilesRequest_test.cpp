// The Cloud Files requests against scripted servers: authentication over TLS, the URLs and headers
// the factories make, the header readers and the listings. (The storage road against a real store
// is in objectstore/; the CDN calls have no counterpart there.)

#include "src/Libs/HCHTTP/storage/HCCloudFilesRequest.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesCDNRequest.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesContainerRequest.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesObjectRequest.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_ca.h"

namespace {

using testsupport::HttpTestServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Runs a request to its end; true when it did not fail.
bool run(const std::shared_ptr<HCHTTPRequest>& r) {
  // runToEnd must report that the request ended. Success also needs complete() and no error, so a
  // request that ended by failing returns false.
  EXPECT_TRUE(hctest::runToEnd(r));
  return r->complete() && !r->error();
}

// An authentication endpoint over TLS and a storage and CDN server; authenticates against them.
class CloudFiles : public ::testing::Test {
 protected:
  // Resets the app-scoped shared state so that credentials and hosts do not leak between cases.
  // Points the client at the test CA so the TLS authentication server's certificate is accepted.
  // Then it authenticates once, so every case starts with token tok1 and URLs on store_.
  void SetUp() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    net::ReadStream::setDefaultExtraCAFile(testsupport::TestCA::shared().caFile());
    // The lock is needed because answer() rewrites reply_ from the test while the server's handler
    // reads it.
    store_.setHandler([this](const testsupport::ReceivedRequest&) {
      std::lock_guard lock(replyMu_);
      return reply_;
    });
    auth_.setHandler([this](const testsupport::ReceivedRequest&) {
      std::lock_guard lock(replyMu_);
      return authReply_;
    });
    // Host and port only; the expected target below shows authentication GETs /v1.0 on it.
    HCCloudFilesRequest::setAuthenticationHost("127.0.0.1:" + std::to_string(auth_.port()));
    HCCloudFilesRequest::setUsername("user");
    HCCloudFilesRequest::setApiKey("key");
    // The storage and CDN URLs both point at store_, so every factory request below lands there.
    answerAuthentication(200, {{"X-Auth-Token", "tok1"},
                               {"X-Storage-Url", store_.url("/v1/acct")},
                               {"X-Cdn-Management-Url", store_.url("/cdn/acct")}});
    // authenticate returns an error pointer, and null means success.
    ASSERT_FALSE(HCCloudFilesRequest::authenticate());
  }
  // Clears the extra CA again, so later tests see the default trust.
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    net::ReadStream::setDefaultExtraCAFile("");
  }
  // Sets what the next authenticate call receives, under the same lock the handler takes.
  void answerAuthentication(int status, Headers headers) {
    std::lock_guard lock(replyMu_);
    authReply_ = HttpTestServer::response(status, "", headers);
  }
  // Every later storage request is answered so (a kept-alive connection too).
  void answer(int status, std::string body, Headers headers = {}) {
    std::lock_guard lock(replyMu_);
    reply_ = HttpTestServer::response(status, body, headers);
  }
  // The request as the store received it.
  testsupport::ReceivedRequest send(const std::shared_ptr<HCHTTPRequest>& r) {
    // The count taken before the run checks that exactly one request reached the store. back() is
    // that request; an empty list gives a default value, so the checks fail instead of crashing.
    size_t before = store_.requests().size();
    EXPECT_TRUE(run(r));
    auto got = store_.requests();
    EXPECT_EQ(got.size(), before + 1);
    return got.empty() ? testsupport::ReceivedRequest{} : got.back();
  }

  // Guards both reply strings.
  std::mutex replyMu_;
  std::string reply_, authReply_;
  // The servers come after what their handlers read, so they stop first.
  HttpTestServer auth_{HttpTestServer::TLS{testsupport::TestCA::shared().serverCertFile(),
                                           testsupport::TestCA::shared().serverKeyFile()}};
  HttpTestServer store_;
};

TEST_F(CloudFiles, AuthenticationSendsTheCredentialsAndKeepsWhatItGets) {
  // The last request the authentication server received is the one SetUp sent.
  auto sent = auth_.requests().back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/v1.0");
  EXPECT_EQ(sent.header("X-Auth-User"), "user");
  EXPECT_EQ(sent.header("X-Auth-Key"), "key");
  EXPECT_EQ(HCCloudFilesRequest::authToken(), "tok1");
  EXPECT_EQ(HCCloudFilesRequest::storageURL(), store_.url("/v1/acct"));
  EXPECT_EQ(HCCloudFilesRequest::cdnManagementURL(), store_.url("/cdn/acct"));

  // A refusal (any status outside 2xx) is an error and keeps what the last success gave.
  for (int status : {401, 500, 302}) {
    SCOPED_TRACE(status);
    answerAuthentication(status, {{"X-Auth-Token", "bad"}, {"X-Storage-Url", "http://elsewhere/"}});
    // Each refused attempt must leave the token and storage URL from tok1 untouched.
    base::ErrorPtr error = HCCloudFilesRequest::authenticate();
    ASSERT_TRUE(error);
    // A 401 without a challenge already fails in the request itself; that error is returned.
    EXPECT_EQ(hchttp::errorType(error),
              status == 401 ? HCInternalErrorWhileApplyingCredentialsType : HCAuthenticationErrorType);
    EXPECT_EQ(HCCloudFilesRequest::authToken(), "tok1");
    EXPECT_EQ(HCCloudFilesRequest::storageURL(), store_.url("/v1/acct"));
  }

  // Requests carry the token current when they were made.
  answer(204, "");
  // Built while tok1 is current and sent only after tok2 arrives, to show the token is fixed when
  // the request is made.
  auto made = HCCloudFilesContainerRequest::accountInfoRequest();
  answerAuthentication(204, {{"X-Auth-Token", "tok2"}, {"X-Storage-Url", store_.url("/v1/acct")}});
  ASSERT_FALSE(HCCloudFilesRequest::authenticate());
  // A success replaces every value, even one whose header is missing. Only failures keep the old
  // values.
  EXPECT_EQ(HCCloudFilesRequest::cdnManagementURL(), "") << "a missing header leaves the value empty";
  EXPECT_EQ(send(made).header("X-Auth-Token"), "tok1");
  EXPECT_EQ(send(HCCloudFilesContainerRequest::accountInfoRequest()).header("X-Auth-Token"), "tok2");
}

// A restart of the app forgets the account, what authentication gave and the host set here.
TEST_F(CloudFiles, RestartForgetsTheAccount) {
  ASSERT_EQ(HCCloudFilesRequest::authToken(), "tok1");
  // Simulates an app restart.
  base::resetSharedInstances(base::SharedScope::kApp);
  for (const std::string& value :
       {HCCloudFilesRequest::username(), HCCloudFilesRequest::apiKey(), HCCloudFilesRequest::authToken(),
        HCCloudFilesRequest::storageURL(), HCCloudFilesRequest::cdnManagementURL()})
    EXPECT_EQ(value, "");
  // After the reset the host falls back to the kCloudFilesAuthHostSetting setting, or to empty if
  // it is unset.
  EXPECT_EQ(HCCloudFilesRequest::authenticationHost(),
            base::Settings::shared()->string(kCloudFilesAuthHostSetting).value_or(""));
}

TEST_F(CloudFiles, FactoriesMakeTheirURLsAndHeaders) {
  using Object = HCCloudFilesObjectRequest;
  using CDN = HCCloudFilesCDNRequest;
  // The targets show how query values are escaped. A space becomes %20, and & = + # are each
  // escaped. A literal %25 becomes %2525, because % itself is escaped and never taken as already
  // escaped. Slashes in a path value stay as they are.
  struct Case {
    const char* name;
    std::shared_ptr<HCHTTPRequest> request;
    const char* method;
    const char* target;
    Headers headers;  // sent; a value "-" means not sent
  } cases[] = {
      {"container list", HCCloudFilesContainerRequest::listRequest(), "GET", "/v1/acct?format=xml", {}},
      {"container list with limit and marker",
       HCCloudFilesContainerRequest::listRequestWithLimit(10, "m"),
       "GET",
       "/v1/acct?format=xml&limit=10&marker=m",
       {}},
      {"account info", HCCloudFilesContainerRequest::accountInfoRequest(), "HEAD", "/v1/acct", {}},
      {"create container",
       HCCloudFilesContainerRequest::createContainerRequest("my docs"),
       "PUT",
       "/v1/acct/my%20docs",
       {}},
      {"object list with a path",
       Object::listRequestWithContainer("c", 0, std::nullopt, std::nullopt, "photos/2010"),
       "GET",
       "/v1/acct/c?format=xml&path=photos/2010",
       {}},
      {"object list with everything",
       Object::listRequestWithContainer("c", 5, "k 1", "p", std::nullopt),
       "GET",
       "/v1/acct/c?format=xml&limit=5&marker=k%201&prefix=p",
       {}},
      {"object list with reserved characters",
       Object::listRequestWithContainer("c", 0, "x&y=1", "p+q#", "50%25"),
       "GET",
       "/v1/acct/c?format=xml&marker=x%26y%3D1&prefix=p%2Bq%23&path=50%2525",
       {}},
      {"container list with a reserved marker",
       HCCloudFilesContainerRequest::listRequestWithLimit(0, "c&d"),
       "GET",
       "/v1/acct?format=xml&marker=c%26d",
       {}},
      {"CDN list with a reserved marker",
       CDN::listRequestWithLimit(0, "c+d", false),
       "GET",
       "/cdn/acct?format=xml&marker=c%2Bd",
       {}},
      {"put with metadata and etag",
       Object::putObjectRequestWithContainer("c", "a/b c.txt", "text/plain", "body", {{"Color", "red"}},
                                             std::string("841a2d689ad86bd1611447453c22c6fc")),
       "PUT",
       "/v1/acct/c/a/b%20c.txt",
       {{"Content-Type", "text/plain"},
        {"X-Object-Meta-Color", "red"},
        {"ETag", "841a2d689ad86bd1611447453c22c6fc"}}},
      {"post metadata",
       Object::postObjectRequestWithContainer("c", "k", {{"Shape", "round"}}),
       "POST",
       "/v1/acct/c/k",
       {{"X-Object-Meta-Shape", "round"}}},
      {"delete object", Object::deleteObjectRequestWithContainer("c", "k"), "DELETE", "/v1/acct/c/k", {}},
      {"CDN list",
       CDN::listRequestWithLimit(3, "m", true),
       "GET",
       "/cdn/acct?format=xml&limit=3&marker=m&enabled_only=true",
       {}},
      {"CDN enable with a TTL",
       CDN::putRequestWithContainer("c", 3600),
       "PUT",
       "/cdn/acct/c",
       {{"X-Ttl", "3600"}}},
      {"CDN post, disabled, no TTL",
       CDN::postRequestWithContainer("c", false, 0),
       "POST",
       "/cdn/acct/c",
       {{"X-CDN-Enabled", "False"}, {"X-Ttl", "-"}}},
      {"CDN post, enabled",
       CDN::postRequestWithContainer("c", true, 60),
       "POST",
       "/cdn/acct/c",
       {{"X-CDN-Enabled", "True"}, {"X-Ttl", "60"}}},
  };
  // One 200 answer serves every case; each case sends exactly one request.
  answer(200, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sent = send(c.request);
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.target, c.target);
    // Every factory request carries the token from SetUp's authentication.
    EXPECT_EQ(sent.header("X-Auth-Token"), "tok1");
    for (const auto& [name, value] : c.headers) {
      // A "-" row checks absence, e.g. disabling CDN with TTL 0 sends no X-Ttl at all.
      if (value == "-") {
        EXPECT_FALSE(sent.hasHeader(name)) << name;
      } else {
        EXPECT_EQ(sent.header(name), value) << name;
      }
    }
  }
}

TEST_F(CloudFiles, ReadersTakeHeadersAndListings) {
  // The lower-case meta header is sent too, but the expected metadata holds only Color. This shows
  // meta headers are matched by their exact-case prefix.
  answer(200, "body",
         {{"ETag", "abc"},
          {"Content-Type", "text/plain"},
          {"Last-Modified", "Sun, 13 Dec 2026 01:02:03 GMT"},
          {"X-Object-Meta-Color", "red"},
          {"x-object-meta-shape", "round"},
          {"X-Container-Object-Count", "7"},
          {"X-Container-Bytes-Used", "6442450944"}});
  auto get = HCCloudFilesObjectRequest::getObjectRequestWithContainer("docs", "a/b.txt");
  send(get);
  HCCloudFilesObject o = get->object();
  EXPECT_EQ(o.name, "a/b.txt");
  EXPECT_EQ(o.hash, "abc");
  // Taken from the 4-byte body "body".
  EXPECT_EQ(o.bytes, 4u);
  EXPECT_EQ(o.contentType, "text/plain");
  ASSERT_TRUE(o.lastModified);
  // 1797123723 seconds since 1970 is Sun, 13 Dec 2026 01:02:03 GMT, the Last-Modified header read
  // as GMT.
  EXPECT_EQ(o.lastModified->timeIntervalSince1970(), 1797123723.0);
  EXPECT_EQ(o.metadata, (std::map<std::string, std::string>{{"Color", "red"}}));
  EXPECT_EQ(o.data, "body");
  EXPECT_EQ(get->containerObjectCount(), 7u);
  // 6442450944 is above 2^32, so the count must not be parsed into 32 bits.
  EXPECT_EQ(get->containerBytesUsed(), 6442450944u);

  answer(204, "", {{"X-Account-Container-Count", "3"}, {"X-Account-Bytes-Used", "5368709120"}});
  auto account = HCCloudFilesContainerRequest::accountInfoRequest();
  send(account);
  EXPECT_EQ(account->containerCount(), 3u);
  EXPECT_EQ(account->bytesUsed(), 5368709120u);

  // No SSL URI header is sent, so the reader gives an empty string.
  answer(204, "", {{"X-Cdn-Enabled", "True"}, {"X-Cdn-Uri", "http://cdn.test/c"}, {"X-Ttl", "86400"}});
  auto cdn = HCCloudFilesCDNRequest::containerInfoRequest("c");
  send(cdn);
  EXPECT_TRUE(cdn->cdnEnabled());
  EXPECT_EQ(cdn->cdnURI(), "http://cdn.test/c");
  EXPECT_EQ(cdn->cdnSSLURI(), "");
  EXPECT_EQ(cdn->cdnTTL(), 86400u);

  // count 3000000000 is above the largest signed 32-bit value, and bytes is above 2^32.
  answer(
      200,
      "<?xml version=\"1.0\"?><account><container><name>big</name><count>3000000000</count>"
      "<bytes>5368709120</bytes><cdn_enabled>True</cdn_enabled><ttl>60</ttl><cdn_url>http://cdn/big</cdn_url>"
      "<log_retention>True</log_retention><referrer_acl>r</referrer_acl><useragent_acl>u</useragent_acl>"
      "</container><container><name>small</name><cdn_enabled>true</cdn_enabled></container></account>");
  auto list = HCCloudFilesCDNRequest::listRequest();
  send(list);
  auto containers = list->containers();
  ASSERT_EQ(containers.size(), 2u);
  EXPECT_EQ(containers[0].name, "big");
  EXPECT_EQ(containers[0].count, 3000000000u);
  EXPECT_EQ(containers[0].bytes, 5368709120u);
  EXPECT_TRUE(containers[0].cdnEnabled);
  EXPECT_EQ(containers[0].ttl, 60u);
  EXPECT_EQ(containers[0].cdnURL, "http://cdn/big");
  EXPECT_TRUE(containers[0].logRetention);
  EXPECT_EQ(containers[0].referrerACL, "r");
  EXPECT_EQ(containers[0].useragentACL, "u");
  // The second container says "true" in lower case, which does not count as enabled.
  EXPECT_FALSE(containers[1].cdnEnabled) << "only \"True\" enables";

  // The listing date has a fraction and no zone. The expectation below shows it is read as UTC
  // with the .25 kept.
  answer(200,
         "<?xml version=\"1.0\"?><container name=\"docs\"><object><name>a b.txt</name><hash>h</hash>"
         "<bytes>4294967296</bytes><content_type>text/plain</content_type>"
         "<last_modified>2026-12-13T01:02:03.250000</last_modified></object></container>");
  auto objects = HCCloudFilesObjectRequest::listRequestWithContainer("docs");
  send(objects);
  auto listed = objects->objects();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "a b.txt");
  EXPECT_EQ(listed[0].hash, "h");
  EXPECT_EQ(listed[0].bytes, 4294967296u);
  EXPECT_EQ(listed[0].contentType, "text/plain");
  ASSERT_TRUE(listed[0].lastModified);
  // The whole-second part equals the Last-Modified header above, so both paths agree on time zone.
  EXPECT_EQ(listed[0].lastModified->timeIntervalSince1970(), 1797123723.25) << "listing dates are UTC";
}

}  // namespace
