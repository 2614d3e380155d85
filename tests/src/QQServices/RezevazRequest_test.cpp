// RezevazRequest: the wire form of its GET and POST requests (query, form and multipart bodies,
// User-Agent, the skey cookie) and the decoding of replies (GB 18030 text, "true"/"false", error
// shapes into the kit's error domain).
#include "src/QQServices/RezevazRequest.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/log_mask.h"
#include "platform/base/runloop.h"
#include "platform/base/strings.h"
#include "platform/base/text_encoding.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "platform/ui/image.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_ca.h"
#include "tools/hotspot/http_server.h"

namespace {

using testsupport::HttpTestServer;
using testsupport::ReceivedRequest;

// A delegate that records a request's outcome. It keeps the result and raw bytes on load, the
// error on failure, each upload progress report, and the running total of reply bytes read.
class Recorder : public RezevazRequestDelegate {
 public:
  void requestDidLoad(RezevazRequest&, const base::Value& result, const base::Data& data) override {
    loaded = true;
    this->result = result;
    raw = data.str();
  }
  void requestDidFailWithError(RezevazRequest&, const base::ErrorPtr& e) override { error = e; }
  void requestDidSendBodyData(RezevazRequest&, long long step, long long total, long long expected) override {
    // afterTheReply notes whether a progress report came after the outcome was already known.
    sent.push_back({step, total, expected, loaded || error});
  }
  void requestDidWriteData(RezevazRequest&, long long, long long total, long long) override {
    // Only the latest running total of reply bytes read is kept.
    received = total;
  }
  // done covers both outcomes, so waits end on either a load or an error.
  bool done() const { return loaded || error; }

  struct Sent {
    long long step, total, expected;
    bool afterTheReply;
  };
  std::vector<Sent> sent;
  long long received = 0;

  bool loaded = false;
  base::Value result;
  std::string raw;
  base::ErrorPtr error;
};

// 16 x 8 pixels: the left half red, the right half blue.
ui::ImagePtr twoColourImage() {
  std::vector<uint32_t> pixels(16 * 8);
  // Pixels are stored row by row, so i % 16 is the column: columns 0 to 7 take the first value and
  // 8 to 15 take the second.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 16 < 8 ? 0xffff0000u : 0xff0000ffu;
  return ui::Image::create(16, 8, 1, std::move(pixels), false);
}

class RezevazRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    // The handler and the test share requests_, so both touch it only under mu_. Every request
    // gets status 200 with reply_ as its body, and a test may change reply_ before an exchange.
    server_ = std::make_unique<hotspot::HttpServer>([this](const hotspot::HttpRequest& r) {
      std::lock_guard lock(mu_);
      requests_.push_back(r);
      return hotspot::HttpResponse::json(200, reply_);
    });
    ASSERT_TRUE(server_->start());
  }

  // Sends the request and waits for its outcome; the request the server read.
  hotspot::HttpRequest exchange(const std::shared_ptr<RezevazRequest>& request,
                                const std::shared_ptr<Recorder>& recorder) {
    // The delegate is set before connect so the recorder sees each callback.
    request->setDelegate(recorder);
    request->connect();
    // EXPECT rather than ASSERT, so the function still returns whatever request the server saw
    // even if the wait fails.
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->done(); }));
    std::lock_guard lock(mu_);
    // Returns an empty request when the server read none, as happens when a request is refused
    // before sending.
    return requests_.empty() ? hotspot::HttpRequest{} : requests_.back();
  }
  std::string url(const std::string& path) const { return server_->origin() + path; }

  std::unique_ptr<hotspot::HttpServer> server_;
  std::mutex mu_;
  std::vector<hotspot::HttpRequest> requests_;
  std::string reply_ = R"({"ret":0})";
};

TEST_F(RezevazRequestTest, GetAppendsTheEscapedQuery) {
  auto params = base::Dictionary::create(
      {{"a", "b c"}, {"k&", "1/2"}, {"pic", base::Data("xx")}, {"img", ui::imageValue(twoColourImage())}});
  auto recorder = std::make_shared<Recorder>();
  // The URL already has a query, so the parameters follow x=1 joined by &.
  auto got =
      exchange(RezevazRequest::getRequestWithParams(params.get(), "GET", {}, url("/cgi?x=1")), recorder);
  // Keys are escaped too (a key cannot add a pair); data and images are left out.
  EXPECT_EQ(got.target, "/cgi?x=1&a=b%20c&k%26=1%2F2");
  // Each request carries kRezevazUserAgent, and with no skey there is no Cookie.
  EXPECT_EQ(got.header("User-Agent"), kRezevazUserAgent);
  EXPECT_FALSE(got.header("Cookie"));
  ASSERT_TRUE(recorder->loaded);
  EXPECT_EQ(recorder->result["ret"].intValue(), 0);

  // No parameters still append the separator.
  EXPECT_EQ(RezevazRequest::serializeURL("http://h/p", nullptr), "http://h/p?");
}

TEST_F(RezevazRequestTest, PostFormBodyAndSkeyCookie) {
  // The skey signs the user in: it goes over TLS only.
  net::ReadStream::setDefaultExtraCAFile(testsupport::TestCA::shared().caFile());
  HttpTestServer tls(HttpTestServer::TLS{testsupport::TestCA::shared().serverCertFile(),
                                         testsupport::TestCA::shared().serverKeyFile()});
  tls.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, R"({"ret":0})"); });
  auto params = base::Dictionary::create({{"skey", "@S1"}, {"uin", "10001"}, {"t", "a=b&c"}});
  auto request = RezevazRequest::getRequestWithParams(params.get(), "POST", {}, tls.url("/post"));
  request->httpHeaders()->setObject(base::Value("v"), base::Value("X-Extra"));
  auto recorder = std::make_shared<Recorder>();
  request->setDelegate(recorder);
  request->connect();
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->done(); }));
  net::ReadStream::setDefaultExtraCAFile("");
  ASSERT_EQ(tls.requests().size(), 1u);
  const ReceivedRequest got = tls.requests().back();
  EXPECT_EQ(got.target, "/post");
  // The form body keeps the dictionary's order and escapes @, = and & in values.
  EXPECT_EQ(got.body, "skey=%40S1&uin=10001&t=a%3Db%26c");
  // A form body is sent without a Content-Type header.
  EXPECT_FALSE(got.hasHeader("Content-Type"));
  // The cookie repeats uin and skey under two names each, with every pair ended by ;. The skey is
  // unescaped here, though it is escaped in the body.
  EXPECT_EQ(got.header("Cookie"), "_uin=10001;_oskey=@S1;uin=10001;skey=@S1;");
  EXPECT_EQ(got.header("X-Extra"), "v");

  // An empty skey sends no cookie.
  auto noCookie = base::Dictionary::create({{"skey", ""}, {"uin", "1"}});
  // An empty skey goes over the plain origin and produces no Cookie header.
  EXPECT_FALSE(exchange(RezevazRequest::getRequestWithParams(noCookie.get(), "POST", {}, url("/p")),
                        std::make_shared<Recorder>())
                   .header("Cookie"));
}

// Each token and sign-in code of the one list of secret names goes over TLS only: over plain http the
// request fails with kURLErrorSecureConnectionFailed and nothing goes out. A name only kept out of the
// log goes as any other field.
TEST_F(RezevazRequestTest, EachTokenOfTheSecretListIsRefusedOverPlainHttp) {
  // sent counts the requests that should reach the server. It is compared at the end with what the
  // server recorded.
  size_t sent = 0;
  for (const base::SecretField& field : base::kSecretFields) {
    const std::string name(field.name);
    SCOPED_TRACE(name);
    // Each secret name is the only key besides uin, with the value S.
    auto params = base::Dictionary::create({{base::Value(name), base::Value("S")}, {"uin", "1"}});
    auto recorder = std::make_shared<Recorder>();
    exchange(RezevazRequest::getRequestWithParams(params.get(), "GET", {}, url("/cgi")), recorder);
    // A Private name is only kept out of the log, so its request goes out over plain http and
    // loads.
    if (field.kind == base::SecretKind::Private) {
      EXPECT_TRUE(recorder->loaded);
      ++sent;
      continue;
    }
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code(), net::kURLErrorSecureConnectionFailed);
  }
  std::lock_guard lock(mu_);
  // Only the Private names' requests reached the server, so no refused request sent anything.
  EXPECT_EQ(requests_.size(), sent);
}

TEST_F(RezevazRequestTest, OneDataValueMakesTheBodyMultipart) {
  const std::string b = kRezevazMultipartBoundary;
  // The multipart boundary is a fixed 40-character string.
  ASSERT_EQ(b.size(), 40u);
  // filename names the file part and is not sent as a part of its own.
  auto params = base::Dictionary::create({{"filename", "me.jpg"}, {"pic", base::Data("JPEG")}});
  auto got = exchange(RezevazRequest::getRequestWithParams(params.get(), "POST", {}, url("/up")),
                      std::make_shared<Recorder>());
  EXPECT_EQ(got.header("Content-Type"), "multipart/form-data; boundary=" + b);
  // Worked layout: one part per value with a boundary line before each, the data part typed
  // image/jpeg, and a closing boundary with two trailing dashes.
  EXPECT_EQ(got.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"me.jpg\"\r\n" +
                          "Content-Type: image/jpeg\r\n\r\nJPEG\r\n--" + b + "--\r\n");

  auto mixed = base::Dictionary::create({{"a", "1"}, {"pic", base::Data("D")}, {"b", "2"}});
  got = exchange(RezevazRequest::getRequestWithParams(mixed.get(), "POST", {}, url("/up")),
                 std::make_shared<Recorder>());
  // The text parts a and b come first in their order, then the data part. With no filename, the
  // data part is named picture.
  EXPECT_EQ(got.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b +
                          "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--" + b +
                          "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"picture\"\r\n" +
                          "Content-Type: image/jpeg\r\n\r\nD\r\n--" + b + "--\r\n");

  // A quote or line break cannot end a part's name or file name, nor its header.
  auto quoted =
      base::Dictionary::create({{"filename", "a\"b\r\nX: y"}, {"n\"", "1"}, {"pic", base::Data("D")}});
  // Within names a quote becomes %22 and CR LF becomes %0D%0A, so no extra header line can appear.
  // The key n" becomes n%22.
  got = exchange(RezevazRequest::getRequestWithParams(quoted.get(), "POST", {}, url("/up")),
                 std::make_shared<Recorder>());
  EXPECT_EQ(got.body,
            "--" + b + "\r\nContent-Disposition: form-data; name=\"n%22\"\r\n\r\n1\r\n--" + b +
                "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"a%22b%0D%0AX: y\"\r\n" +
                "Content-Type: image/jpeg\r\n\r\nD\r\n--" + b + "--\r\n");
}

// An image value is encoded as a JPEG and sent as the picture file part, in the same layout as raw
// data.
TEST_F(RezevazRequestTest, AnImageValueGoesAsAJpegFilePart) {
  const std::string b = kRezevazMultipartBoundary;
  auto image = twoColourImage();
  ASSERT_TRUE(image);
  auto params = base::Dictionary::create({{"t", "x"}, {"pic", ui::imageValue(image)}});
  auto got = exchange(RezevazRequest::getRequestWithParams(params.get(), "POST", {}, url("/up")),
                      std::make_shared<Recorder>());
  EXPECT_EQ(got.header("Content-Type"), "multipart/form-data; boundary=" + b);
  const std::string head = "--" + b + "\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nx\r\n--" + b +
                           "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"picture\"\r\n" +
                           "Content-Type: image/jpeg\r\n\r\n";
  const std::string tail = "\r\n--" + b + "--\r\n";
  ASSERT_TRUE(got.body.starts_with(head) && got.body.ends_with(tail)) << got.body.substr(0, 200);
  // The part's bytes are whatever lies between the expected head and the closing boundary.
  const std::string jpeg = got.body.substr(head.size(), got.body.size() - head.size() - tail.size());
  // The encoder is deterministic: the part is the image at quality 0.4.
  EXPECT_EQ(jpeg, ui::jpegRepresentation(*image, 0.4)->str());
  auto decoded = ui::Image::imageWithData(base::Data(jpeg));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 16);
  EXPECT_EQ(decoded->pixelHeight(), 8);
  // These pixels sit well inside each half, at columns 2 and 13 of row 4. The loose thresholds
  // allow for JPEG loss.
  const ui::Color left = decoded->colorAtPixel(2, 4), right = decoded->colorAtPixel(13, 4);
  EXPECT_GT(left.red, 0.8);
  EXPECT_LT(left.blue, 0.2);
  EXPECT_GT(right.blue, 0.8);
  EXPECT_LT(right.red, 0.2);
}

TEST_F(RezevazRequestTest, GB18030ReplyReachesTheDelegateDecoded) {
  // The reply body is the GB 18030 form of the JSON and is checked not to be valid UTF-8. The
  // decoded text reaching the delegate therefore shows that the body was read as GB 18030.
  reply_ = *base::convertText(R"({"msg":"你好"})", base::kGB18030Encoding, "UTF-8");
  ASSERT_FALSE(base::isValidUTF8(reply_));
  auto recorder = std::make_shared<Recorder>();
  exchange(RezevazRequest::getRequestWithParams(nullptr, "GET", {}, url("/gb")), recorder);
  ASSERT_TRUE(recorder->loaded);
  EXPECT_EQ(recorder->result["msg"].str(), "你好");
  // The raw data handed to the delegate is the bytes as received, not re-encoded.
  EXPECT_EQ(recorder->raw, reply_);
}

TEST_F(RezevazRequestTest, CancelStopsTheCallbacks) {
  auto recorder = std::make_shared<Recorder>();
  // Here the delegate is given at creation rather than through setDelegate.
  auto request = RezevazRequest::getRequestWithParams(nullptr, "GET", recorder, url("/slow"));
  request->connect();
  // Cancelled right after connect: loading() still reads true, but the delegate is cleared.
  request->cancel();
  EXPECT_TRUE(request->loading());
  EXPECT_FALSE(request->delegate());
  // A later exchange on the same loop ends after the server answered both.
  auto later = std::make_shared<Recorder>();
  // The later request runs on the same loop well after the first reply could have come. The first
  // recorder staying not done shows that no callback reached it.
  exchange(RezevazRequest::getRequestWithParams(nullptr, "GET", {}, url("/later")), later);
  EXPECT_TRUE(later->loaded);
  EXPECT_FALSE(recorder->done());
}

// Upload progress over a server that reads nothing until told to: the body stalls in the socket
// buffers, so it goes out in several steps.
TEST(RezevazRequestUploadTest, ProgressRisesToTheBodySizeAndAGetReportsNone) {
  using testsupport::HttpTestServer;
  HttpTestServer server;
  // The first connection waits on gate read before reading, so the upload stalls. The second
  // connection serves the later GET.
  server.addConnectionScript({HttpTestServer::Step::waitGate("read"), HttpTestServer::Step::readRequest(),
                              HttpTestServer::Step::send(HttpTestServer::response(200, "true"))});
  server.addConnectionScript({HttpTestServer::Step::readRequest(),
                              HttpTestServer::Step::send(HttpTestServer::response(200, "true"))});
  // Larger than what the loopback's socket buffers hold before the peer reads.
  const base::Data picture(std::string(10 << 20, 'p'));
  auto params = base::Dictionary::create({{"t", "x"}, {"pic", picture}});
  auto recorder = std::make_shared<Recorder>();
  auto upload = RezevazRequest::getRequestWithParams(params.get(), "POST", recorder, server.url("/up"));
  upload->connect();
  // At least one progress report must arrive while the server still reads nothing, before the gate
  // opens.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !recorder->sent.empty(); }));
  server.openGate("read");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->done(); }));
  ASSERT_TRUE(recorder->loaded);
  ASSERT_TRUE(server.waitForRequests(1));
  const long long size = static_cast<long long>(server.requests()[0].body.size());
  // The body is the picture plus the multipart framing, so it is larger than the picture alone.
  ASSERT_GT(size, static_cast<long long>(picture.size()));

  ASSERT_GE(recorder->sent.size(), 2u);
  long long before = 0;
  // Every report must have a positive step and a total equal to the previous total plus the step.
  // It must name the whole body size as expected and come before the outcome, and the last total
  // must equal the body size.
  for (const auto& s : recorder->sent) {
    EXPECT_GT(s.step, 0);
    EXPECT_EQ(s.total, before + s.step);
    EXPECT_EQ(s.expected, size);
    EXPECT_FALSE(s.afterTheReply);
    before = s.total;
  }
  EXPECT_EQ(before, size);

  auto quiet = std::make_shared<Recorder>();
  // The same parameters in a GET send no body, since data values are dropped, so no progress is
  // reported.
  auto get = RezevazRequest::getRequestWithParams(params.get(), "GET", quiet, server.url("/q"));
  get->connect();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return quiet->done(); }));
  EXPECT_TRUE(quiet->loaded);
  EXPECT_TRUE(quiet->sent.empty());
}

// A reply past the cap ends with the kit's error as soon as it shows, whether its head declares the
// length or the body just keeps coming; the bytes read stay within the cap.
TEST(RezevazRequestBoundsTest, AnOverLongReplyEndsWithItsOwnError) {
  using testsupport::HttpTestServer;
  // One byte past the cap, written as the declared length.
  const std::string over = std::to_string(kRezevazMaxReplyBytes + 1);
  // In declared, Content-Length states cap + 1 bytes but only one byte is sent. In streamed, no
  // length is given and the body is cap/2 twice plus two more bytes, cap + 2 in all, before the
  // close.
  const struct {
    const char* name;
    std::vector<HttpTestServer::Step> script;
  } cases[] = {
      {"declared",
       {HttpTestServer::Step::readRequest(),
        HttpTestServer::Step::send("HTTP/1.1 200 OK\r\nContent-Length: " + over + "\r\n\r\n{"),
        HttpTestServer::Step::awaitClose()}},
      {"streamed",
       {HttpTestServer::Step::readRequest(),
        HttpTestServer::Step::send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                                   std::string(kRezevazMaxReplyBytes / 2, 'x')),
        HttpTestServer::Step::send(std::string(kRezevazMaxReplyBytes / 2, 'x')),
        HttpTestServer::Step::send("yy"), HttpTestServer::Step::close()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.addConnectionScript(c.script);
    auto recorder = std::make_shared<Recorder>();
    auto request = RezevazRequest::getRequestWithParams(nullptr, "GET", recorder, server.url("/big"));
    request->connect();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->done(); }));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->domain(), kRezevazErrorDomain);
    EXPECT_EQ(recorder->error->code(), kRezevazErrorReplyTooLarge);
    // The error is raised as soon as the excess shows, so the bytes read never pass the cap.
    EXPECT_LE(recorder->received, static_cast<long long>(kRezevazMaxReplyBytes));
    // After the error the request is no longer loading.
    EXPECT_FALSE(request->loading());
  }
}

// The request offers no content coding: a reply in gzip (here of JSON that, inflated, would build
// some hundreds of megabytes) is not read and fails with its error.
TEST(RezevazRequestBoundsTest, AReplyInACodingNeverOfferedFails) {
  using testsupport::HttpTestServer;
  // Nested arrays are appended until the text reaches 4 << 20 = 4,194,304 bytes, and then the last
  // comma becomes the closing bracket.
  std::string nested = "[";
  while (nested.size() < (4u << 20)) nested += "[[[[[[[[[[{}]]]]]]]]]],";
  nested.back() = ']';
  // Compressed with HCDataCompressor and served labelled gzip, though the request never offered
  // any coding.
  const std::string gzip = *HCDataCompressor::compressData(nested, nullptr);
  HttpTestServer server;
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    return HttpTestServer::response(200, gzip, {{"Content-Encoding", "gzip"}});
  });
  auto recorder = std::make_shared<Recorder>();
  auto request = RezevazRequest::getRequestWithParams(nullptr, "GET", recorder, server.url("/gz"));
  request->connect();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->done(); }));
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain(), kRezevazErrorDomain);
  // The failure is the kit's encoded-reply error rather than any outcome of parsing the inflated
  // data.
  EXPECT_EQ(recorder->error->code(), kRezevazErrorReplyEncoded);
}

// A server that sends a byte now and then never trips the idle time-out; the reply still ends at the
// request's time-out. Virtual time moves only as the test says (and by the waits' small steps).
TEST(RezevazRequestBoundsTest, ATricklingReplyEndsAtTheRequestsTimeOut) {
  using testsupport::HttpTestServer;
  // While clock lives, the request's time-outs run on virtual time.
  base::VirtualClock clock;
  HttpTestServer server;
  // With Content-Length 4, the [ is sent at once, then 1, 1 and ] each only when its gate opens.
  server.addConnectionScript({HttpTestServer::Step::readRequest(),
                              HttpTestServer::Step::send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n["),
                              HttpTestServer::Step::waitGate("1"), HttpTestServer::Step::send("1"),
                              HttpTestServer::Step::waitGate("2"), HttpTestServer::Step::send("1"),
                              HttpTestServer::Step::waitGate("3"), HttpTestServer::Step::send("]")});
  auto recorder = std::make_shared<Recorder>();
  auto request = RezevazRequest::getRequestWithParams(nullptr, "GET", recorder, server.url("/trickle"));
  request->connect();
  // The first byte, the [, has been read.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->received == 1; }));
  // Worked case with T as the request time-out: each pause is 0.4 T, so every gap stays inside the
  // idle time-out. After three pauses, 1.2 T has passed since the start, which is past T.
  const double pause = kRezevazRequestTimeout * 0.4;  // well inside the idle time-out
  for (const char* gate : {"1", "2"}) {
    clock.advance(pause);
    server.openGate(gate);
    const long long before = recorder->received;
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->received > before; }));
  }
  ASSERT_FALSE(recorder->done());
  // Past the request's time-out since the start, though the last byte came a short while ago.
  clock.advance(pause);
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->done(); }));
  // The gate is opened only after the outcome, so the last byte comes too late to count.
  server.openGate("3");
  ASSERT_TRUE(recorder->error) << "loaded: " << recorder->raw;
  EXPECT_EQ(recorder->error->domain(), net::kNetworkErrorDomain);
  EXPECT_EQ(recorder->error->code(), net::kURLErrorTimedOut);
  // Three bytes, [11, were read before the time-out.
  EXPECT_EQ(recorder->received, 3);
}

// Each row gives a reply body, the rezevazErrDomain code expected (0 for none) and the kind of
// result. true becomes a dictionary, while false and an error key give 10000, and error_code
// passes its number through. error_msg beside ret 0, and error_reason, give 10000 but keep the
// dictionary as the result. Text that does not parse gives neither a result nor an error.
TEST(RezevazReplyTest, DecodingTable) {
  const struct {
    std::string reply;
    long errorCode;  // 0: none
    const char* resultKind;
  } cases[] = {
      {"true", 0, "dictionary"},
      {"false", 10000, "nil"},
      {R"({"ret":0,"data":1})", 0, "dictionary"},
      {R"([1,2])", 0, "array"},
      {R"({"error":"denied"})", 10000, "nil"},
      {R"({"error_code":110,"error_msg":"x"})", 110, "nil"},
      {R"({"ret":0,"error_msg":"x"})", 10000, "dictionary"},
      {R"({"error_reason":"x"})", 10000, "dictionary"},
      {"not json", 0, "nil"},
      {"", 0, "nil"},
      {"\xff\xff", 0, "nil"},  // neither UTF-8 nor GB 18030
  };
  for (const auto& c : cases) {
    auto reply = RezevazRequest::parseJsonResponse(base::Data(c.reply));
    if (c.errorCode) {
      ASSERT_TRUE(reply.error) << c.reply;
      EXPECT_EQ(reply.error->domain(), "rezevazErrDomain") << c.reply;
      EXPECT_EQ(reply.error->code(), c.errorCode) << c.reply;
    } else {
      EXPECT_FALSE(reply.error) << c.reply;
    }
    // Anything that is neither a dictionary nor an array counts as nil.
    const std::string kind = reply.result.isDictionary() ? "dictionary"
                             : reply.result.isArray()    ? "array"
                                                         : "nil";
    EXPECT_EQ(kind, c.resultKind) << c.reply;
  }
  // true yields a dictionary whose result entry is the text true.
  EXPECT_EQ(RezevazRequest::parseJsonResponse(base::Data("true")).result["result"].str(), "true");
  auto f = RezevazRequest::parseJsonResponse(base::Data("false"));
  // false carries a fixed error_msg in its user info, while an error reply carries its own text
  // under error.
  EXPECT_EQ(f.error->userInfo().objectForKey(std::string_view("error_msg"))->str(),
            "This operation can not be completed");
  auto e = RezevazRequest::parseJsonResponse(base::Data(R"({"error":"denied"})"));
  EXPECT_EQ(e.error->userInfo().objectForKey(std::string_view("error"))->str(), "denied");
}

}  // namespace
