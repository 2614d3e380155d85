// The S3 and Cloud Files requests against a real object store: OpenStack Swift from Debian, all in
// one on loopback (tests/support/swift_server.h), started once for this binary. Its S3 interface
// takes the S3 requests; its v1.0 token authentication, reached over TLS through an nginx in front,
// and its storage interface take the Cloud Files requests.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "platform/base/runloop.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesContainerRequest.h"
#include "src/Libs/HCHTTP/storage/HCCloudFilesObjectRequest.h"
#include "src/Libs/HCHTTP/storage/HCS3BucketRequest.h"
#include "src/Libs/HCHTTP/storage/HCS3ObjectRequest.h"
#include "src/Libs/HCHTTP/storage/HCS3ServiceRequest.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/nginx_server.h"
#include "tests/support/swift_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

using testsupport::SwiftServer;

// A key with spaces, non-ASCII letters, "+" and other characters the path escapes.
const std::string kOddKey = "dir/a b+c=d&e (\xC3\xBC\xE4\xB8\xAD).txt";

// The store (and the TLS front of its authentication) for every test of this binary.
class Store : public ::testing::Environment {
 public:
  // Valid only while the environment is set up: swift_ and front_ are set in SetUp and reset in
  // TearDown, which gtest runs once around all the tests of this binary.
  static SwiftServer& swift() { return *swift_; }
  static testsupport::NginxServer& front() { return *front_; }

  // Swift starts first because the nginx front's configuration is built from swift_->url. The
  // client's default CA file is set last, once the test CA's files are in use by the front.
  void SetUp() override {
    swift_ = std::make_unique<SwiftServer>();
    std::string why;
    // An ASSERT here returns from SetUp at once, so a Swift that did not start leaves front_ null
    // and the CA file unset.
    ASSERT_TRUE(swift_->start("hc-swift", &why)) << "Swift did not start: " << why;
    std::string nginx = testsupport::NginxServer::findBinary();
    ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
    const auto& ca = testsupport::TestCA::shared();
    front_ = std::make_unique<testsupport::NginxServer>();
    // The front answers only the exact path /v1.0, over TLS with the test CA's server certificate,
    // and passes it to Swift's /auth/v1.0. It is how the Cloud Files fixture reaches
    // authentication.
    ASSERT_TRUE(front_->startTLS(nginx, "hc-swift-front",
                                 " ssl_certificate " + ca.serverCertFile() + "; ssl_certificate_key " +
                                     ca.serverKeyFile() + ";\n location = /v1.0 { proxy_pass " +
                                     swift_->url("/auth/v1.0") + "; }\n"))
        << "nginx did not start";
    // The test CA is not among the system's roots, so without this extra CA file the streams could
    // not verify the front's certificate.
    net::ReadStream::setDefaultExtraCAFile(ca.caFile());
  }
  // The front goes first, then Swift: the reverse of the order they started in.
  void TearDown() override {
    front_.reset();
    swift_.reset();
  }

 private:
  // Static inline members, so the static accessors reach the servers without an instance of the
  // environment.
  static inline std::unique_ptr<SwiftServer> swift_;
  static inline std::unique_ptr<testsupport::NginxServer> front_;
};

// gtest owns the environment once it is added. Adding it during static initialisation registers it
// before RUN_ALL_TESTS, and the constant exists only to make that call.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new Store);

// Runs a request to its end; true when it ended within the deadline (failed or not).
bool run(const std::shared_ptr<HCHTTPRequest>& r) {
  // Allows 30 s instead of the helper's default of 10, for a store that answers slowly.
  return hctest::runToEnd(r, std::chrono::seconds(30));
}

// Expects a request that ran to have finished with the status.
void checkStatus(const std::shared_ptr<HCHTTPRequest>& r, int status) {
  // The streamed message is built only when the assertion fails, that is when error() is set, so
  // dereferencing error() there does not meet a null.
  ASSERT_FALSE(r->error()) << to_string(hctest::errorOf(*r)) << ": " << r->error()->localizedDescription();
  ASSERT_EQ(r->responseStatusCode(), status) << r->responseString().value_or("");
}

// Runs a request and expects it to finish with the status.
void expectStatus(const std::shared_ptr<HCHTTPRequest>& r, int status) {
  // An ASSERT in a helper returns only from the helper, so a caller goes on after a failure here
  // unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(run(r));
  checkStatus(r, status);
}

// Makes what a test works on (a bucket, a container, an object). A loaded store may refuse with
// 503 ("Please reduce your request rate"): the request is made again until the deadline, and a store
// that still refuses fails the test here with its answer, before the test reads what was never made.
// Call through ASSERT_NO_FATAL_FAILURE.
void create(const std::function<std::shared_ptr<HCHTTPRequest>()>& request, int status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::shared_ptr<HCHTTPRequest> r;
  // The factory is called on each pass, so every try runs a new request object.
  do {
    r = request();
    // A run that does not end within its deadline stops the helper at once, with no retry.
    ASSERT_TRUE(run(r)) << "no answer from the store";
  } while (r->responseStatusCode() == 503 && std::chrono::steady_clock::now() < deadline);
  ASSERT_NE(r->responseStatusCode(), 503)
      << "the store refused the set-up for a minute: " << r->responseString().value_or("");
  checkStatus(r, status);
}

// ---- S3

// The process-wide keys, host and account start and end each case as a start of the app leaves them.
class AppStart : public ::testing::Test {
 protected:
  // Resetting app-scope instances both before and after keeps a key or host set by one case from
  // reaching the next.
  void SetUp() override { base::resetSharedInstances(base::SharedScope::kApp); }
  void TearDown() override { base::resetSharedInstances(base::SharedScope::kApp); }
};

class S3OnSwift : public AppStart {
 protected:
  // The base reset runs first; done afterwards, it would wipe the host and keys set here.
  void SetUp() override {
    AppStart::SetUp();
    HCS3Request::setS3Host(Store::swift().s3Host());
    HCS3Request::setSharedAccessKey(SwiftServer::kUser);
    HCS3Request::setSharedSecretAccessKey(SwiftServer::kKey);
  }
};

TEST_F(S3OnSwift, BucketsAndObjectsMakeTheWholeRoundTrip) {
  ASSERT_NO_FATAL_FAILURE(create([] { return HCS3BucketRequest::PUTRequestWithBucket("photos"); }, 200));
  auto service = HCS3ServiceRequest::serviceRequest();
  expectStatus(service, 200);
  std::set<std::string> names;
  // Only checks that "photos" is among the buckets, since the store may list others.
  for (const auto& b : service->buckets()) names.insert(b.name);
  EXPECT_TRUE(names.count("photos"));
  EXPECT_FALSE(service->ownerID().empty());

  // Objects from memory and from a file, one under an odd key.
  testsupport::TempDir dir("hc-swift-s3");
  std::string png = dir / "p.png";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the request reads it.
  std::ofstream(png) << "png bytes";
  ASSERT_NO_FATAL_FAILURE(
      create([] { return HCS3ObjectRequest::PUTRequestForData("odd", "photos", kOddKey); }, 200));
  ASSERT_NO_FATAL_FAILURE(
      create([&] { return HCS3ObjectRequest::PUTRequestForFile(png, "photos", "dir/p.png"); }, 200));
  // Each body equals its key, so "a/1" holds three bytes, which the listing's size check expects.
  for (const char* key : {"a/1", "a/2", "a/3", "a/sub/x", "b/1"}) {
    ASSERT_NO_FATAL_FAILURE(
        create([&] { return HCS3ObjectRequest::PUTRequestForData(key, "photos", key); }, 200));
  }

  auto head = HCS3ObjectRequest::HEADRequestWithBucket("photos", "dir/p.png");
  expectStatus(head, 200);
  EXPECT_EQ(head->responseHeaders().get("Content-Type"), "image/png");
  // "png bytes" is 9 bytes.
  EXPECT_EQ(head->responseHeaders().get("Content-Length"), "9");
  auto get = HCS3ObjectRequest::requestWithBucket("photos", kOddKey);
  expectStatus(get, 200);
  EXPECT_EQ(get->responseString(), "odd");

  // The listing options.
  auto all = HCS3BucketRequest::requestWithBucket("photos");
  expectStatus(all, 200);
  std::vector<std::string> keys;
  for (const auto& o : all->objects()) keys.push_back(o.key);
  // The store lists keys in byte order: "a/..." before "b/1", then kOddKey (it begins "dir/a")
  // before "dir/p.png", since 'a' sorts before 'p'.
  ASSERT_EQ(keys, (std::vector<std::string>{"a/1", "a/2", "a/3", "a/sub/x", "b/1", kOddKey, "dir/p.png"}));
  EXPECT_EQ(all->objects()[0].size, 3u);
  ASSERT_TRUE(all->objects()[0].lastModified);
  // Only asks for a date within an hour of now.
  EXPECT_LT(std::abs(all->objects()[0].lastModified->timeIntervalSinceDate(base::Date::now())), 3600);
  EXPECT_FALSE(all->isTruncated());

  // Under prefix "a/" with delimiter "/", the keys after marker "a/1" are "a/2", "a/3" and the
  // folder "a/sub/". A maximum of 1 returns "a/2" alone and marks the listing truncated.
  auto folders = HCS3BucketRequest::requestWithBucket("photos");
  folders->setPrefix("a/");
  folders->setDelimiter("/");
  folders->setMarker("a/1");
  folders->setMaxResultCount(1);
  expectStatus(folders, 200);
  ASSERT_EQ(folders->objects().size(), 1u);
  EXPECT_EQ(folders->objects()[0].key, "a/2");
  EXPECT_TRUE(folders->isTruncated());
  // Going on from marker "a/2" with no maximum gives "a/3" as an object, while "a/sub/x" is folded
  // into the common prefix "a/sub/".
  auto rest = HCS3BucketRequest::requestWithBucket("photos");
  rest->setPrefix("a/");
  rest->setDelimiter("/");
  rest->setMarker("a/2");
  expectStatus(rest, 200);
  ASSERT_EQ(rest->objects().size(), 1u);
  EXPECT_EQ(rest->objects()[0].key, "a/3");
  EXPECT_EQ(rest->commonPrefixes(), std::vector<std::string>{"a/sub/"});

  // Copy, then delete.
  expectStatus(HCS3ObjectRequest::COPYRequestFromBucket("photos", kOddKey, "photos", "copied"), 200);
  auto copied = HCS3ObjectRequest::requestWithBucket("photos", "copied");
  expectStatus(copied, 200);
  EXPECT_EQ(copied->responseString(), "odd");
  // Deletes every object made, the copy included, each answering 204.
  for (const auto& key :
       {kOddKey, std::string("copied"), std::string("dir/p.png"), std::string("a/1"), std::string("a/2"),
        std::string("a/3"), std::string("a/sub/x"), std::string("b/1")}) {
    expectStatus(HCS3ObjectRequest::DELETERequestWithBucket("photos", key), 204);
  }
  // The deleted copy no longer reads: the store's S3 error message becomes the error's
  // description.
  auto gone = HCS3ObjectRequest::requestWithBucket("photos", "copied");
  ASSERT_TRUE(run(gone));
  ASSERT_TRUE(gone->error());
  EXPECT_EQ(gone->error()->localizedDescription(), "The specified key does not exist.");
  // The bucket goes last, once every object in it has been deleted.
  expectStatus(HCS3BucketRequest::DELETERequestWithBucket("photos"), 204);
}

// Keys with each character a query reader takes for structure, in the listing options.
const std::vector<std::string> kReservedKeys = {"p q/1", "p#q/1", "p%q/1", "p&q/1", "p+q/1", "p=q/1",
                                                "x#y",   "x%y",   "x&y",   "x+y",   "x=y",   "z"};

// One listing: the options set and what the store answers for them.
struct ReservedListing {
  const char* option;  // "prefix", "marker", "delimiter" or "path"
  std::string value;
  // Expected object keys and common prefixes, in the store's order.
  std::vector<std::string> keys, commonPrefixes;
};

// Every option value holding "+", "&", "=", "#" or "%" lists what it names (a delimiter within the
// prefix "p").
const std::vector<ReservedListing> kReservedListings = {
    {"prefix", "p+q/", {"p+q/1"}, {}},
    {"prefix", "p&q/", {"p&q/1"}, {}},
    {"prefix", "p=q/", {"p=q/1"}, {}},
    {"prefix", "p#q/", {"p#q/1"}, {}},
    {"prefix", "p%q/", {"p%q/1"}, {}},
    {"marker", "x#y", {"x%y", "x&y", "x+y", "x=y", "z"}, {}},
    {"marker", "x%y", {"x&y", "x+y", "x=y", "z"}, {}},
    {"marker", "x&y", {"x+y", "x=y", "z"}, {}},
    {"marker", "x+y", {"x=y", "z"}, {}},
    {"marker", "x=y", {"z"}, {}},
    {"delimiter", "+", {"p q/1", "p#q/1", "p%q/1", "p&q/1", "p=q/1"}, {"p+"}},
    {"delimiter", "&", {"p q/1", "p#q/1", "p%q/1", "p+q/1", "p=q/1"}, {"p&"}},
    {"delimiter", "=", {"p q/1", "p#q/1", "p%q/1", "p&q/1", "p+q/1"}, {"p="}},
    {"delimiter", "#", {"p q/1", "p%q/1", "p&q/1", "p+q/1", "p=q/1"}, {"p#"}},
    {"delimiter", "%", {"p q/1", "p#q/1", "p&q/1", "p+q/1", "p=q/1"}, {"p%"}},
};

// The marker rows follow byte order, where '#' < '%' < '&' < '+' < '='. After "x#y" come "x%y",
// "x&y", "x+y", "x=y" and then "z", while every "p..." key sorts before all "x" keys.
TEST_F(S3OnSwift, ListingOptionsWithReservedCharactersListWhatTheyName) {
  ASSERT_NO_FATAL_FAILURE(create([] { return HCS3BucketRequest::PUTRequestWithBucket("reserved"); }, 200));
  for (const auto& key : kReservedKeys)
    ASSERT_NO_FATAL_FAILURE(
        create([&] { return HCS3ObjectRequest::PUTRequestForData(key, "reserved", key); }, 200));
  for (const auto& l : kReservedListings) {
    SCOPED_TRACE(std::string(l.option) + " " + l.value);
    auto r = HCS3BucketRequest::requestWithBucket("reserved");
    // option is a const char*, so it is compared as a std::string and not by pointer.
    if (l.option == std::string("prefix")) r->setPrefix(l.value);
    if (l.option == std::string("marker")) r->setMarker(l.value);
    // The delimiter rows also set prefix "p", so the "x" keys and "z" stay out. Under delimiter
    // "+", "p+q/1" folds into "p+" and the other p keys list as objects.
    if (l.option == std::string("delimiter")) {
      r->setPrefix("p");
      r->setDelimiter(l.value);
    }
    expectStatus(r, 200);
    std::vector<std::string> keys;
    for (const auto& o : r->objects()) keys.push_back(o.key);
    EXPECT_EQ(keys, l.keys);
    EXPECT_EQ(r->commonPrefixes(), l.commonPrefixes);
  }
  for (const auto& key : kReservedKeys)
    expectStatus(HCS3ObjectRequest::DELETERequestWithBucket("reserved", key), 204);
  expectStatus(HCS3BucketRequest::DELETERequestWithBucket("reserved"), 204);
}

TEST_F(S3OnSwift, WrongSecretFailsWithTheSignatureMessage) {
  auto r = HCS3ServiceRequest::serviceRequest();
  // The secret set on this request overrides the shared one that the fixture set.
  r->setSecretAccessKey("not the key");
  ASSERT_TRUE(run(r));
  ASSERT_TRUE(r->error());
  // The store's refusal comes back as an S3 error response carrying the store's own message.
  EXPECT_EQ(r->error()->code(), HCS3ErrorResponse);
  EXPECT_EQ(r->error()->localizedDescription(),
            "The request signature we calculated does not match the signature you provided. Check your key "
            "and signing method.");
}

// ---- Cloud Files

class CloudFilesOnSwift : public AppStart {
 protected:
  // The base reset runs first, or it would wipe the credentials set below.
  void SetUp() override {
    AppStart::SetUp();
    // Authentication goes to the TLS front on loopback, not to Swift directly.
    HCCloudFilesRequest::setAuthenticationHost("127.0.0.1:" + std::to_string(Store::front().port()));
    HCCloudFilesRequest::setUsername(SwiftServer::kUser);
    HCCloudFilesRequest::setApiKey(SwiftServer::kKey);
    // authenticate returns an error pointer, null on success, so a failed log-in fails every case
    // at set-up.
    ASSERT_FALSE(HCCloudFilesRequest::authenticate());
  }
};

TEST_F(CloudFilesOnSwift, AuthenticationKeepsTheTokenAndAWrongKeyKeepsTheOldOne) {
  std::string token = HCCloudFilesRequest::authToken();
  EXPECT_FALSE(token.empty());
  // The storage URL points at Swift itself, not at the front.
  EXPECT_EQ(HCCloudFilesRequest::storageURL(),
            Store::swift().url(std::string("/v1/") + SwiftServer::kAccount));

  HCCloudFilesRequest::setApiKey("wrong");
  // With a wrong key, authenticate fails, and the token and storage URL from the fixture's
  // successful log-in stay as they were.
  base::ErrorPtr error = HCCloudFilesRequest::authenticate();
  ASSERT_TRUE(error);
  // The store's 401 carries no challenge the client speaks, so the request itself fails.
  EXPECT_EQ(hchttp::errorType(error), HCInternalErrorWhileApplyingCredentialsType);
  EXPECT_EQ(HCCloudFilesRequest::authToken(), token);
  EXPECT_EQ(HCCloudFilesRequest::storageURL(),
            Store::swift().url(std::string("/v1/") + SwiftServer::kAccount));
}

TEST_F(CloudFilesOnSwift, ContainersAndObjectsMakeTheWholeRoundTrip) {
  using Object = HCCloudFilesObjectRequest;
  using Container = HCCloudFilesContainerRequest;
  // The second container name holds a space, which the listings and copy below use.
  for (const char* name : {"docs", "docs two"})
    ASSERT_NO_FATAL_FAILURE(create([&] { return Container::createContainerRequest(name); }, 201));

  ASSERT_NO_FATAL_FAILURE(create(
      [] {
        // Stores "odd" with the metadata Color=red and no ETag to check.
        return Object::putObjectRequestWithContainer("docs", kOddKey, "text/plain", "odd", {{"Color", "red"}},
                                                     std::nullopt);
      },
      201));
  testsupport::TempDir dir("hc-swift-cf");
  std::string file = dir / "b.txt";
  std::ofstream(file) << "from a file";
  // The given ETag is a fixed hash that is not the body's, so the store refuses the upload with
  // 422.
  expectStatus(
      Object::putObjectRequestWithContainerObjectPathContentTypeFile(
          "docs", "a/b.txt", "text/plain", file, {}, std::string("6f8c1d2a5b1f5e0e1d3c8e0d7b8a5c71")),
      422);  // the ETag does not match the body: refused
  // The same path again with no ETag is stored.
  ASSERT_NO_FATAL_FAILURE(create(
      [&] {
        return Object::putObjectRequestWithContainerObjectPathContentTypeFile("docs", "a/b.txt", "text/plain",
                                                                              file, {}, std::nullopt);
      },
      201));
  // Each body is its path. The five objects hold 3 ("odd") + 11 ("from a file") + 7 + 7 + 5 = 33
  // bytes, as the container info expects.
  for (const char* path : {"a/c.txt", "a/d.txt", "e.txt"}) {
    ASSERT_NO_FATAL_FAILURE(create(
        [&] {
          return Object::putObjectRequestWithContainer("docs", path, "text/plain", path, {}, std::nullopt);
        },
        201));
  }

  // The account's byte count follows later (the store's updater, not run here, sends it).
  auto account = Container::accountInfoRequest();
  expectStatus(account, 204);
  EXPECT_EQ(account->containerCount(), 2u);
  // The byte count is only compared with its own header, since the total can lag behind the
  // uploads.
  EXPECT_EQ(std::to_string(account->bytesUsed()), account->responseHeaders().get("X-Account-Bytes-Used"));
  auto info = Object::containerInfoRequest("docs");
  expectStatus(info, 204);
  EXPECT_EQ(info->containerObjectCount(), 5u);
  EXPECT_EQ(info->containerBytesUsed(), 33u);

  // With limit 1 and marker "docs", the next container is "docs two".
  auto containers = Container::listRequestWithLimit(1, std::string("docs"));
  expectStatus(containers, 200);
  ASSERT_EQ(containers->containers().size(), 1u);
  EXPECT_EQ(containers->containers()[0].name, "docs two");
  auto allContainers = Container::listRequest();
  expectStatus(allContainers, 200);
  ASSERT_EQ(allContainers->containers().size(), 2u);
  EXPECT_EQ(allContainers->containers()[0].name, "docs");
  EXPECT_EQ(allContainers->containers()[1].name, "docs two");

  auto list = Object::listRequestWithContainer("docs");
  expectStatus(list, 200);
  auto objects = list->objects();
  ASSERT_EQ(objects.size(), 5u);
  // "a/b.txt" sorts first and holds the 11 bytes of "from a file".
  EXPECT_EQ(objects[0].name, "a/b.txt");
  EXPECT_EQ(objects[0].bytes, 11u);
  EXPECT_EQ(objects[0].contentType, "text/plain");
  EXPECT_EQ(objects[0].hash.size(), 32u);
  ASSERT_TRUE(objects[0].lastModified);
  EXPECT_LT(std::abs(objects[0].lastModified->timeIntervalSinceDate(base::Date::now())), 60)
      << "listing dates are UTC";
  // By byte order kOddKey ("dir/...") falls between "a/d.txt" and "e.txt", at index 3.
  EXPECT_EQ(objects[3].name, kOddKey);

  // A limit of 0 sets none, as the rows' expected lists show; an unset optional leaves that option
  // out.
  struct Listing {
    const char* name;
    unsigned limit;
    std::optional<std::string> marker, prefix, path;
    std::vector<std::string> names;
  } listings[] = {
      {"limit", 2, std::nullopt, std::nullopt, std::nullopt, {"a/b.txt", "a/c.txt"}},
      {"marker", 0, "a/d.txt", std::nullopt, std::nullopt, {kOddKey, "e.txt"}},
      {"prefix", 0, std::nullopt, "a/", std::nullopt, {"a/b.txt", "a/c.txt", "a/d.txt"}},
      {"path", 0, std::nullopt, std::nullopt, "a", {"a/b.txt", "a/c.txt", "a/d.txt"}},
      {"all four", 1, "a/b.txt", "a/", "a", {"a/c.txt"}},
  };
  for (const auto& l : listings) {
    SCOPED_TRACE(l.name);
    auto r = Object::listRequestWithContainer("docs", l.limit, l.marker, l.prefix, l.path);
    expectStatus(r, 200);
    std::vector<std::string> names;
    for (const auto& o : r->objects()) names.push_back(o.name);
    EXPECT_EQ(names, l.names);
  }

  // HEAD returns the size and the metadata stored with the PUT.
  auto head = Object::objectInfoRequest("docs", kOddKey);
  expectStatus(head, 200);
  HCCloudFilesObject o = head->object();
  EXPECT_EQ(o.name, kOddKey);
  EXPECT_EQ(o.bytes, 3u);
  EXPECT_EQ(o.metadata, (std::map<std::string, std::string>{{"Color", "red"}}));
  EXPECT_TRUE(o.lastModified);

  // The POST replaces the metadata: afterwards only Shape is there and Color has gone.
  expectStatus(Object::postObjectRequestWithContainer("docs", kOddKey, {{"Shape", "round"}}), 202);
  auto get = Object::getObjectRequestWithContainer("docs", kOddKey);
  expectStatus(get, 200);
  o = get->object();
  EXPECT_EQ(o.data, "odd");
  EXPECT_EQ(o.contentType, "text/plain");
  EXPECT_EQ(o.metadata, (std::map<std::string, std::string>{{"Shape", "round"}}));

  // A server-side copy, then everything goes.
  auto copy = Object::storageRequestWithMethodContainerNameObjectPath("PUT", "docs two", "copy of odd");
  // The copy source is "/<container>/<object>", with the object name escaped.
  copy->addRequestHeader("X-Copy-From", "/docs/" + base::percentEscape(kOddKey, nullptr, "?#;%"));
  expectStatus(copy, 201);
  auto copied = Object::getObjectRequestWithContainer("docs two", "copy of odd");
  expectStatus(copied, 200);
  EXPECT_EQ(copied->object().data, "odd");
  expectStatus(Object::deleteObjectRequestWithContainer("docs two", "copy of odd"), 204);
  for (const auto& path : {kOddKey, std::string("a/b.txt"), std::string("a/c.txt"), std::string("a/d.txt"),
                           std::string("e.txt")}) {
    expectStatus(Object::deleteObjectRequestWithContainer("docs", path), 204);
  }
  expectStatus(Container::deleteContainerRequest("docs"), 204);
  expectStatus(Container::deleteContainerRequest("docs two"), 204);
  // Every container was deleted, so the account lists none.
  auto after = Container::accountInfoRequest();
  expectStatus(after, 204);
  EXPECT_EQ(after->containerCount(), 0u);
}

TEST_F(CloudFilesOnSwift, ListingOptionsWithReservedCharactersListWhatTheyName) {
  using Object = HCCloudFilesObjectRequest;
  ASSERT_NO_FATAL_FAILURE(
      create([] { return HCCloudFilesContainerRequest::createContainerRequest("reserved"); }, 201));
  for (const auto& key : kReservedKeys) {
    ASSERT_NO_FATAL_FAILURE(create(
        [&] {
          return Object::putObjectRequestWithContainer("reserved", key, "text/plain", key, {}, std::nullopt);
        },
        201));
  }
  // The store's "path" lists the objects right inside a folder.
  std::vector<ReservedListing> listings = {
      {"path", "p+q", {"p+q/1"}, {}}, {"path", "p&q", {"p&q/1"}, {}}, {"path", "p=q", {"p=q/1"}, {}},
      {"path", "p#q", {"p#q/1"}, {}}, {"path", "p%q", {"p%q/1"}, {}},
  };
  // Adds the prefix and marker rows from the S3 table; the delimiter rows are left out, since this
  // listing call takes no delimiter.
  for (const auto& l : kReservedListings)
    if (l.option != std::string("delimiter")) listings.push_back(l);
  for (const auto& l : listings) {
    SCOPED_TRACE(std::string(l.option) + " " + l.value);
    // The conditional expression picks which optional takes the value; any option other than
    // prefix or marker sets path.
    std::optional<std::string> marker, prefix, path;
    (l.option == std::string("prefix")   ? prefix
     : l.option == std::string("marker") ? marker
                                         : path) = l.value;
    auto r = Object::listRequestWithContainer("reserved", 0, marker, prefix, path);
    expectStatus(r, 200);
    std::vector<std::string> names;
    for (const auto& o : r->objects()) names.push_back(o.name);
    EXPECT_EQ(names, l.keys);
  }
  for (const auto& key : kReservedKeys)
    expectStatus(Object::deleteObjectRequestWithContainer("reserved", key), 204);
  expectStatus(HCCloudFilesContainerRequest::deleteContainerRequest("reserved"), 204);
}

// The storage URL is ".../v1/AUTH_test": containers named like its segments still name their objects.
TEST_F(CloudFilesOnSwift, ObjectNameOfAContainerNamedLikeAStorageURLSegment) {
  using Object = HCCloudFilesObjectRequest;
  // Creates, reads and deletes an object in containers named like segments of the storage URL.
  // Both GET and HEAD must still report the object's name as "a/b.txt".
  for (const char* container : {"v1", SwiftServer::kAccount}) {
    SCOPED_TRACE(container);
    ASSERT_NO_FATAL_FAILURE(
        create([&] { return HCCloudFilesContainerRequest::createContainerRequest(container); }, 201));
    ASSERT_NO_FATAL_FAILURE(create(
        [&] {
          return Object::putObjectRequestWithContainer(container, "a/b.txt", "text/plain", "b", {},
                                                       std::nullopt);
        },
        201));
    for (const auto& r : {Object::getObjectRequestWithContainer(container, "a/b.txt"),
                          Object::objectInfoRequest(container, "a/b.txt")}) {
      expectStatus(r, 200);
      EXPECT_EQ(r->object().name, "a/b.txt");
    }
    expectStatus(Object::deleteObjectRequestWithContainer(container, "a/b.txt"), 204);
    expectStatus(HCCloudFilesContainerRequest::deleteContainerRequest(container), 204);
  }
}

}  // namespace
