// The S3 requests against a scripted server: the URLs, headers and signatures they send, and how
// they read listings and error documents.

#include "src/Libs/HCHTTP/storage/HCS3Request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "platform/base/base64.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/security/digest.h"
#include "src/Libs/HCHTTP/storage/HCS3BucketRequest.h"
#include "src/Libs/HCHTTP/storage/HCS3ObjectRequest.h"
#include "src/Libs/HCHTTP/storage/HCS3ServiceRequest.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::HttpTestServer;

// A fixed date enters both the Date header and the string to sign, which makes the expected
// signatures reproducible.
constexpr const char* kDate = "Sun, 13 Dec 2026 01:00:00 +0000";
constexpr const char* kAccessKey = "AKIDEXAMPLE";
// Holds / and +, characters that must go into the HMAC key as they are.
constexpr const char* kSecret = "secret/key+1";

// The process-wide keys and host start and end each case as a start of the app leaves them.
class AppStart : public ::testing::Test {
 protected:
  // Resets the shared keys and host before and after each case, so settings from one case never
  // reach another.
  void SetUp() override { base::resetSharedInstances(base::SharedScope::kApp); }
  void TearDown() override { base::resetSharedInstances(base::SharedScope::kApp); }
};

class S3Request : public AppStart {
 protected:
  void SetUp() override {
    AppStart::SetUp();
    // Buckets become a subdomain of this host, e.g. b1.localhost:<port> in the Host header, while
    // the service request uses the bare host.
    HCS3Request::setS3Host("localhost:" + std::to_string(server_.port()));
    server_.setHandler([this](const testsupport::ReceivedRequest&) {
      std::lock_guard lock(replyMu_);
      return reply_;
    });
  }

  // Runs a request to its end (signed with the test keys and date); true when it did not fail.
  static bool run(const std::shared_ptr<HCS3Request>& r) {
    // The request's own keys and date override the shared ones, so every signature is computed
    // from the constants above.
    r->setAccessKey(kAccessKey);
    r->setSecretAccessKey(kSecret);
    r->setDateString(kDate);
    EXPECT_TRUE(hctest::runToEnd(r));
    return r->complete() && !r->error();
  }
  // The expected header is "AWS <access key>:" followed by base64 of HMAC-SHA1(secret, string to
  // sign).
  static std::string authorizationFor(const std::string& stringToSign) {
    return std::string("AWS ") + kAccessKey + ":" +
           base::base64Encode(security::hmacSha1(kSecret, stringToSign));
  }
  // Every later request is answered so (a kept-alive connection too).
  void answer(int status, std::string body = {}, std::string type = "application/xml") {
    std::lock_guard lock(replyMu_);
    reply_ = HttpTestServer::response(status, body, {{"Content-Type", type}});
  }

  std::mutex replyMu_;
  std::string reply_;
  HttpTestServer server_;  // after what its handler reads, so it stops first
  testsupport::TempDir dir_{"hc-s3"};
};

TEST_F(S3Request, SendsTheSignedRequestOfEachKind) {
  std::string png = dir_ / "photo.png";
  std::ofstream(png) << "not really a picture";
  // Adds an x-amz-acl header, which must then appear among the signed amz headers.
  auto withPolicy = [](std::shared_ptr<HCS3ObjectRequest> r) {
    r->setAccessPolicy("public-read");
    return r;
  };
  auto listing = HCS3BucketRequest::requestWithBucket("b1");
  listing->setPrefix("a/");
  listing->setDelimiter("/");
  listing->setMaxResultCount(100);
  // "acl" is a sub-resource. It is signed as ?acl, while the marker after it is sent but not
  // signed.
  auto marked = HCS3BucketRequest::requestWithBucket("b1", "acl");
  marked->setMarker("m&n");
  auto reserved = HCS3BucketRequest::requestWithBucket("b1");
  reserved->setPrefix("p+q/");
  reserved->setMarker("x&y#1");
  reserved->setDelimiter("=");
  auto percent = HCS3BucketRequest::requestWithBucket("b1");
  percent->setPrefix("50%25 off");
  // A string to sign is the method, an empty Content-MD5 line, the Content-Type, the date, then
  // the sorted x-amz headers, then the resource. For example, the data PUT signs
  // "PUT\n\napplication/octet-stream\n<date>\n/b1/k". Listing options such as prefix or max-keys
  // are sent but left out of the signed resource.
  struct Case {
    const char* name;
    std::shared_ptr<HCS3Request> request;
    const char* host;    // before ":<port>"
    const char* target;  // path and query as sent
    std::string stringToSign;
    const char* contentType;  // "" when none is sent
  } cases[] = {
      {"object GET", HCS3ObjectRequest::requestWithBucket("b1", "photos/a b.jpg"), "b1.localhost",
       "/photos/a%20b.jpg", std::string("GET\n\n\n") + kDate + "\n/b1/photos/a%20b.jpg", ""},
      {"object GET of a sub-resource", HCS3ObjectRequest::requestWithBucket("b1", "k", "acl"), "b1.localhost",
       "/k?acl", std::string("GET\n\n\n") + kDate + "\n/b1/k?acl", ""},
      {"file PUT", HCS3ObjectRequest::PUTRequestForFile(png, "b1", "photo.png"), "b1.localhost", "/photo.png",
       std::string("PUT\n\nimage/png\n") + kDate + "\n/b1/photo.png", "image/png"},
      {"data PUT", HCS3ObjectRequest::PUTRequestForData("bytes", "b1", "k"), "b1.localhost", "/k",
       std::string("PUT\n\napplication/octet-stream\n") + kDate + "\n/b1/k", "application/octet-stream"},
      {"copy with a policy",
       withPolicy(HCS3ObjectRequest::COPYRequestFromBucket("srcbucket", "srckey", "b1", "dst")),
       "b1.localhost", "/dst",
       std::string("PUT\n\n\n") + kDate +
           "\nx-amz-acl:public-read\nx-amz-copy-source:srcbucket/srckey\n/b1/dst",
       ""},
      {"object DELETE", HCS3ObjectRequest::DELETERequestWithBucket("b1", "/k"), "b1.localhost", "/k",
       std::string("DELETE\n\n\n") + kDate + "\n/b1/k", ""},
      {"listing with options", listing, "b1.localhost", "/?prefix=a/&delimiter=/&max-keys=100",
       std::string("GET\n\n\n") + kDate + "\n/b1/", ""},
      {"listing of a sub-resource", marked, "b1.localhost", "/?acl&marker=m%26n",
       std::string("GET\n\n\n") + kDate + "\n/b1/?acl", ""},
      {"listing with reserved characters", reserved, "b1.localhost",
       "/?prefix=p%2Bq/&marker=x%26y%231&delimiter=%3D", std::string("GET\n\n\n") + kDate + "\n/b1/", ""},
      {"listing with a percent sign", percent, "b1.localhost", "/?prefix=50%2525%20off",
       std::string("GET\n\n\n") + kDate + "\n/b1/", ""},
      {"bucket PUT", HCS3BucketRequest::PUTRequestWithBucket("b2"), "b2.localhost", "/",
       std::string("PUT\n\n\n") + kDate + "\n/b2/", ""},
      {"service", HCS3ServiceRequest::serviceRequest(), "localhost", "/",
       std::string("GET\n\n\n") + kDate + "\n/", ""},
  };
  // A plain-text type keeps the replies from being read as XML documents.
  answer(200, "", "text/plain");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = server_.requests().size();
    ASSERT_TRUE(run(c.request));
    auto got = server_.requests();
    ASSERT_EQ(got.size(), before + 1);
    const auto& sent = got.back();
    EXPECT_EQ(sent.target, c.target);
    // The bucket is the first label of the Host, with the server's port kept.
    EXPECT_EQ(sent.header("Host"), std::string(c.host) + ":" + std::to_string(server_.port()));
    EXPECT_EQ(sent.header("Date"), kDate);
    EXPECT_EQ(sent.header("Authorization"), authorizationFor(c.stringToSign));
    // A request with no Content-Type must send none; header() then gives "".
    EXPECT_EQ(sent.header("Content-Type"), c.contentType);
  }
  // Indexes follow case order, since the server saw only these requests: 4 is the copy, 2 the file
  // PUT.
  auto copied = server_.requests()[4];
  EXPECT_EQ(copied.header("x-amz-copy-source"), "srcbucket/srckey");
  EXPECT_EQ(copied.header("x-amz-acl"), "public-read");
  // The file PUT sends the file's bytes as its body.
  EXPECT_EQ(server_.requests()[2].body, "not really a picture");
}

// Every character but unreserved ones and "/" is escaped per UTF-8 byte, and ~ is escaped too. A
// key that already starts with "/" gets no second one, and a missing or empty key gives "/".
TEST(S3Path, EscapesTheReservedCharactersAndKeepsSlashes) {
  struct Case {
    std::optional<std::string> key;
    const char* path;
  } cases[] = {
      {std::nullopt, "/"},
      {"", "/"},
      {"photos/a b.jpg", "/photos/a%20b.jpg"},
      {"/already/rooted", "/already/rooted"},
      {"a+b=c&d", "/a%2Bb%3Dc%26d"},
      {"100%~#?", "/100%25%7E%23%3F"},
      {"caf\xC3\xA9 [1]", "/caf%C3%A9%20%5B1%5D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HCS3Request::stringByURLEncodingForS3Path(c.key), c.path) << c.key.value_or("(none)");
  }
}

TEST_F(S3Request, ListingFillsObjectsPrefixesAndTruncation) {
  // The ETag arrives entity-encoded. The second object has a millisecond time and no ETag or
  // owner.
  answer(200,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>b1</Name>"
         "<Prefix>a/</Prefix><IsTruncated>true</IsTruncated>"
         "<Contents><Key>a/big.bin</Key><LastModified>2026-12-13T01:02:03.000Z</LastModified>"
         "<ETag>&quot;abc&quot;</ETag><Size>5368709120</Size>"
         "<Owner><ID>o1</ID><DisplayName>Owner One</DisplayName></Owner></Contents>"
         "<Contents><Key>a/odd.txt</Key><LastModified>2026-12-13T01:02:03.456Z</LastModified>"
         "<Size>3</Size></Contents>"
         "<CommonPrefixes><Prefix>a/sub/</Prefix></CommonPrefixes></ListBucketResult>");
  auto r = HCS3BucketRequest::requestWithBucket("b1");
  ASSERT_TRUE(run(r));
  ASSERT_EQ(r->objects().size(), 2u);
  const auto& big = r->objects()[0];
  EXPECT_EQ(big.bucket, "b1");
  EXPECT_EQ(big.key, "a/big.bin");
  // &quot; entities are decoded into real quotes.
  EXPECT_EQ(big.ETag, "\"abc\"");
  // Above 2^32, so the size is held in 64 bits.
  EXPECT_EQ(big.size, 5368709120ull);
  EXPECT_EQ(big.ownerID, "o1");
  EXPECT_EQ(big.ownerName, "Owner One");
  ASSERT_TRUE(big.lastModified);
  // The .000Z time 2026-12-13T01:02:03 is 1797123723 seconds since 1970.
  EXPECT_EQ(big.lastModified->timeIntervalSince1970(), 1797123723.0);
  EXPECT_FALSE(r->objects()[1].lastModified) << "a time with milliseconds other than .000 gives no date";
  EXPECT_EQ(r->commonPrefixes(), std::vector<std::string>{"a/sub/"});
  EXPECT_TRUE(r->isTruncated());

  // Only the exact text "true" marks the listing truncated; "True" does not.
  answer(200, "<ListBucketResult><IsTruncated>True</IsTruncated></ListBucketResult>");
  auto second = HCS3BucketRequest::requestWithBucket("b1");
  ASSERT_TRUE(run(second));
  EXPECT_FALSE(second->isTruncated());
}

TEST_F(S3Request, ServiceListingGivesBucketsWithTheirOwner) {
  answer(200,
         "<ListAllMyBucketsResult><Owner><ID>id1</ID><DisplayName>me</DisplayName></Owner><Buckets>"
         "<Bucket><Name>b1</Name><CreationDate>2026-12-13T01:02:03.000Z</CreationDate></Bucket>"
         "<Bucket><Name>b2</Name></Bucket></Buckets></ListAllMyBucketsResult>");
  auto r = HCS3ServiceRequest::serviceRequest();
  ASSERT_TRUE(run(r));
  EXPECT_EQ(r->ownerID(), "id1");
  EXPECT_EQ(r->ownerName(), "me");
  ASSERT_EQ(r->buckets().size(), 2u);
  EXPECT_EQ(r->buckets()[0].name, "b1");
  // Each bucket takes its owner from the document's single Owner element.
  EXPECT_EQ(r->buckets()[0].ownerName, "me");
  // The creation date is printed as "yyyy-MM-dd HH:mm:ss +0000", followed by the owner's ID and
  // name.
  EXPECT_EQ(r->buckets()[0].description(),
            "Name: b1 creationDate: 2026-12-13 01:02:03 +0000 ownerID: id1 ownerName: me");
  EXPECT_EQ(r->buckets()[1].name, "b2");
}

// An XML body is parsed only when the type is exactly application/xml. An Error document there
// fails the request with its Message, and unparsable XML fails with a parsing error. Other types,
// a type with a parameter, or an empty body finish with the status as received, whatever the
// status.
TEST_F(S3Request, RepliesFailOrFinishByTheirContent) {
  struct Case {
    const char* name;
    int status;
    const char* type;
    const char* body;
    long code;  // 0: finishes
    const char* description;
  } cases[] = {
      {"error document", 403, "application/xml",
       "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>", HCS3ErrorResponse,
       "Access Denied"},
      {"broken XML", 200, "application/xml", "<ListBucketResult><Name>b1</Nam", HCS3ResponseParsingFailed,
       "Parsing the resposnse failed"},
      {"error status without XML", 404, "text/html", "<Error><Message>not read</Message></Error>", 0, ""},
      {"XML with a parameter in its type", 403, "application/xml; charset=utf-8",
       "<Error><Message>not read</Message></Error>", 0, ""},
      {"empty XML reply", 204, "application/xml", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.status, c.body, c.type);
    // Each case starts a fresh request, answered by the reply set just above.
    auto r = HCS3ObjectRequest::requestWithBucket("b1", "k");
    bool ok = run(r);
    if (c.code == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(r->responseStatusCode(), c.status);
      continue;
    }
    ASSERT_FALSE(ok);
    EXPECT_EQ(static_cast<HCS3ErrorType>(r->error()->code()), static_cast<HCS3ErrorType>(c.code));
    EXPECT_EQ(r->error()->domain(), HCHTTPRequestErrorDomain);
    EXPECT_EQ(r->error()->localizedDescription(), c.description);
  }
}

// The first connection answers 400 RequestTimeout, then waits for the client to close. The request
// must retry on a second connection, which answers 200.
TEST_F(S3Request, RequestTimeoutIsTriedOnceMoreOnANewConnection) {
  const std::string timeout =
      "<Error><Code>RequestTimeout</Code><Message>Your socket connection timed out</Message></Error>";
  server_.addConnectionScript({HttpTestServer::Step::readRequest(),
                               HttpTestServer::Step::send(HttpTestServer::response(
                                   400, timeout, {{"Content-Type", "application/xml"}})),
                               HttpTestServer::Step::awaitClose()});
  server_.addConnectionScript({HttpTestServer::Step::readRequest(),
                               HttpTestServer::Step::send(HttpTestServer::response(200, "stored")),
                               HttpTestServer::Step::awaitClose()});

  auto once = HCS3ObjectRequest::requestWithBucket("b1", "k");
  ASSERT_TRUE(run(once)) << hchttp::errorType(once->error());
  EXPECT_EQ(once->responseString(), "stored");
  // One retry used up, then success.
  EXPECT_EQ(once->retryCount(), 1);
  auto got = server_.requests();
  ASSERT_EQ(got.size(), 2u);
  // The two requests come from different connections, so the retry did not reuse the first one.
  EXPECT_NE(got[0].connection, got[1].connection);
}

TEST_F(S3Request, SecondRequestTimeoutFailsWithItsMessage) {
  // Every attempt times out; after one retry the request gives up.
  answer(400,
         "<Error><Code>RequestTimeout</Code><Message>Your socket connection timed out</Message></Error>");
  auto r = HCS3ObjectRequest::requestWithBucket("b1", "k");
  ASSERT_FALSE(run(r));
  EXPECT_EQ(r->retryCount(), 1);
  EXPECT_EQ(server_.requests().size(), 2u);
  // The failure carries the server's Message text rather than a generic one.
  EXPECT_EQ(r->error()->localizedDescription(), "Your socket connection timed out");
}

// No per-request keys are set (run() would set them), so the request signs with the shared keys.
TEST_F(S3Request, KeysComeFromTheSharedOnesWhenUnset) {
  answer(200, "", "text/plain");
  HCS3Request::setSharedAccessKey("shared-id");
  HCS3Request::setSharedSecretAccessKey("shared-secret");
  auto r = HCS3ObjectRequest::requestWithBucket("b1", "k");
  r->setDateString(kDate);
  ASSERT_TRUE(hctest::runToEnd(r));
  ASSERT_EQ(server_.requests().size(), 1u);
  // The string to sign uses /b1/k, the bucket and key of the request made above.
  EXPECT_EQ(server_.requests()[0].header("Authorization"),
            "AWS shared-id:" + base::base64Encode(security::hmacSha1(
                                   "shared-secret", std::string("GET\n\n\n") + kDate + "\n/b1/k")));
}

using S3Host = AppStart;

TEST_F(S3Host, MissingHostFailsTheRequestWithoutSending) {
  // A host containing a space can't form a URL. The request ends with
  // HCUnableToCreateRequestErrorType, and the fixture starts no server.
  HCS3Request::setS3Host("bad host");
  auto r = HCS3ServiceRequest::serviceRequest();
  ASSERT_TRUE(hctest::runToEnd(r));
  EXPECT_EQ(hctest::errorOf(*r), HCUnableToCreateRequestErrorType);
}

// A restart of the app forgets the shared keys and the host set here: the host is the setting's again.
TEST_F(S3Host, RestartForgetsTheSharedKeysAndHost) {
  // All three are app-scoped, so the reset below must clear them.
  HCS3Request::setSharedAccessKey("shared-id");
  HCS3Request::setSharedSecretAccessKey("shared-secret");
  HCS3Request::setS3Host("restart.example:9000");
  base::resetSharedInstances(base::SharedScope::kApp);
  EXPECT_EQ(HCS3Request::sharedAccessKey(), "");
  EXPECT_EQ(HCS3Request::sharedSecretAccessKey(), "");
  // After the reset the host falls back to the kS3HostSetting setting, or to empty if it is unset.
  EXPECT_EQ(HCS3Request::S3Host(), base::Settings::shared()->string(kS3HostSetting).value_or(""));
}

}  // namespace
