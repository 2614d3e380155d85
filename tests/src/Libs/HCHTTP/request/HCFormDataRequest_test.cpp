/*
 * Drives HCFormDataRequest against a local HTTP test server and checks the raw request that the
 * server received: method, headers and body bytes. Each test builds a request with make(), which
 * points it at the server's /form path and attaches the fixture's shared Ends delegate. send()
 * then starts the request and spins the main run loop until that delegate's counter moves. The
 * cases cover URL-encoded escaping, replacing a key, multipart framing with a generated boundary
 * and on-disk files, a missing file, quoting of part names, and non-UTF-8 string encodings.
 */
#include "src/Libs/HCHTTP/request/HCFormDataRequest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/http_test_server.h"

namespace {

using testsupport::HttpTestServer;

// Counts finished and failed callbacks alike, so a test can wait for either end of a request and
// can also check how many ends were reported.
class Ends : public HCHTTPRequestDelegate {
 public:
  void requestFinished(const HCHTTPRequestPtr&) override { ++count; }
  void requestFailed(const HCHTTPRequestPtr&) override { ++count; }
  int count = 0;
};

class HCFormDataRequestTest : public ::testing::Test {
 protected:
  // Every request gets a plain 200 "ok" reply, so the tests look only at what the server received.
  void SetUp() override {
    server.setHandler(
        [](const testsupport::ReceivedRequest&) { return HttpTestServer::response(200, "ok"); });
  }
  std::shared_ptr<HCFormDataRequest> make() {
    // Each call builds a new request, but all of them share the fixture's one delegate, so its
    // count keeps rising across the sends of a single test.
    auto r = HCFormDataRequest::requestWithURL(base::URL::parse(server.url("/form")));
    r->setDelegate(ends);
    return r;
  }
  // Sends the request and answers what the server received.
  testsupport::ReceivedRequest send(const std::shared_ptr<HCFormDataRequest>& r) {
    // This takes a snapshot instead of assuming zero, because the counter is shared by every send
    // in the test.
    int before = ends->count;
    r->startAsynchronous();
    // The wait ends on either callback, finished or failed, and the check below confirms that one
    // arrived.
    base::RunLoop::main()->spinUntil([&] { return ends->count != before; });
    EXPECT_GT(ends->count, before);
    // The server keeps every request it received, and the last one belongs to this send; if
    // nothing arrived, an empty record comes back, so the field checks fail instead of reading
    // from an empty list.
    auto reqs = server.requests();
    return reqs.empty() ? testsupport::ReceivedRequest{} : reqs.back();
  }
  HttpTestServer server;
  std::shared_ptr<Ends> ends = std::make_shared<Ends>();
};

// The bodies show that fields keep the order they were added in and that spaces become %20, not +.
// Reserved characters such as & = + are escaped. Whole doubles are written without decimals, so
// 100.0 becomes "100", and non-ASCII text is escaped as its UTF-8 bytes.
TEST_F(HCFormDataRequestTest, URLEncodedBodies) {
  struct Case {
    std::vector<std::pair<std::string, base::Value>> fields;
    const char* body;
  } cases[] = {
      {{{"a", base::Value(1)}, {"b", base::Value("x y")}}, "a=1&b=x%20y"},
      {{{"only", base::Value("one")}}, "only=one"},
      {{{"q", base::Value("a&b=c+d")}}, "q=a%26b%3Dc%2Bd"},
      {{{"n", base::Value(120)}}, "n=120"},
      {{{"n100", base::Value(100.0)}, {"n40", base::Value(40.0)}, {"n3600", base::Value(3600.0)}},
       "n100=100&n40=40&n3600=3600"},
      {{{"t", base::Value("/?#[]@!$'()*,;:\"<>%{}|\\^~`")}},
       "t=%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60"},
      {{{"cn", base::Value("中")}}, "cn=%E4%B8%AD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = make();
    // addPostValue takes the value first and the key second.
    for (const auto& [k, v] : c.fields) r->addPostValue(v, k);
    auto got = send(r);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // Content-Length is the byte count of the expected body, for example 11 for "a=1&b=x%20y".
    EXPECT_EQ(got.header("Content-Length"), std::to_string(std::string(c.body).size()));
  }
}

TEST_F(HCFormDataRequestTest, NoFieldsGoesOutAsGetWithoutBody) {
  auto r = make();
  // A value with no key is dropped, which leaves no fields at all, so the request goes out as GET
  // with no body and no length header.
  r->addPostValue(base::Value("ignored"), std::nullopt);
  auto got = send(r);
  EXPECT_EQ(got.method, "GET");
  EXPECT_FALSE(got.hasHeader("Content-Length"));
  EXPECT_EQ(got.body, "");
}

TEST_F(HCFormDataRequestTest, SetPostValueReplacesEveryEntryOfTheKey) {
  auto r = make();
  r->addPostValue(base::Value("1"), std::string("k"));
  r->addPostValue(base::Value("x"), std::string("other"));
  r->addPostValue(base::Value("2"), std::string("k"));
  // This removes both "k" entries and appends the single new one at the end, which is why "other"
  // now comes first in the body.
  r->setPostValue(base::Value("3"), std::string("k"));
  EXPECT_EQ(send(r).body, "other=x&k=3");
}

TEST_F(HCFormDataRequestTest, MultipartSeparatorsAndFileParts) {
  // The process id keeps this temp file apart from other test runs that happen at the same time.
  auto path = std::filesystem::temp_directory_path() / ("hc_form_" + std::to_string(::getpid()) + ".txt");
  std::ofstream(path) << "FILE-BYTES";

  // One field, no file: the value runs straight into the closing line.
  auto fieldOnly = make();
  fieldOnly->setPostFormat(HCFormDataRequest::HCMultipartFormDataPostFormat);
  fieldOnly->addPostValue(base::Value("v"), std::string("f"));
  auto got = send(fieldOnly);
  std::smatch m;
  std::string type = got.header("Content-Type");
  // The boundary is a fixed prefix followed by an uppercase UUID-shaped hex string; the captured
  // group is reused below to build the expected body.
  ASSERT_TRUE(std::regex_match(type, m,
                               std::regex("multipart/form-data; charset=utf-8; boundary=(0xKhTmLbOuNdArY-"
                                          "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})")))
      << type;
  std::string b = m[1];
  // A part is written as "--" and the boundary, its headers, a blank line, the value and CRLF; the
  // last boundary line ends in "--".
  EXPECT_EQ(got.body,
            "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--" + b + "--\r\n");

  // A file added to a URL-encoded form switches it to multipart, streamed from disk.
  auto withFile = make();
  withFile->addPostValue(base::Value("v"), std::string("f"));
  // The part is named "upload", and the filename sent is only the last component of the path.
  withFile->addFile(path.string(), "upload");
  got = send(withFile);
  type = got.header("Content-Type");
  ASSERT_TRUE(std::regex_search(type, m, std::regex("boundary=(.*)$")));
  b = m[1];
  // Adding the file switched the format, even though setPostFormat was never called on this
  // request.
  EXPECT_EQ(withFile->postFormat(), HCFormDataRequest::HCMultipartFormDataPostFormat);
  EXPECT_TRUE(withFile->shouldStreamPostDataFromDisk());
  EXPECT_EQ(got.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--" + b +
                          "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"" +
                          path.filename().string() +
                          "\"\r\nContent-Type: text/plain\r\n\r\nFILE-BYTES\r\n--" + b + "--\r\n");
  // The request's own body file is gone once it was sent.
  EXPECT_TRUE(withFile->postBodyFilePath().empty());
  std::filesystem::remove(path);
}

TEST_F(HCFormDataRequestTest, MissingFileIsReportedOnceWhenTheRequestStarts) {
  // This request is built without make(), so no delegate is set yet when addFile fails.
  auto r = HCFormDataRequest::requestWithURL(base::URL::parse(server.url("/form")));
  r->addFile("/nonexistent/file.bin", "f");
  // The error is recorded by addFile itself, before the request is ever started.
  ASSERT_TRUE(r->error());
  EXPECT_EQ(hctest::errorOf(*r), HCInternalErrorWhileBuildingRequestType);
  EXPECT_EQ(r->error()->localizedDescription(), "No file exists at /nonexistent/file.bin");
  // The missing file still takes up one entry in fileData.
  ASSERT_TRUE(r->fileData());
  EXPECT_EQ(r->fileData()->size(), 1u);
  // A delegate set after the file was added still hears of the failure, once.
  r->setDelegate(ends);
  r->startAsynchronous();
  base::RunLoop::main()->spinUntil([&] { return r->isFinished(); });
  // A second report would come within the next moment: give it the chance.
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(r->isFinished());
  // Exactly one callback fired, and nothing reached the server.
  EXPECT_EQ(ends->count, 1);
  EXPECT_TRUE(server.requests().empty());
}

// Names are written inside quoted parameters: a quote or a line break in them cannot end the
// parameter or add header lines of its own.
TEST_F(HCFormDataRequestTest, MultipartNamesCannotAddHeaderLines) {
  auto r = make();
  r->setPostFormat(HCFormDataRequest::HCMultipartFormDataPostFormat);
  r->addPostValue(base::Value("v"), std::string("a\"\r\nX-Injected: 1\r\n\r\nb"));
  r->addData("bytes", std::string("f\".txt\r\nContent-Type: text/evil"),
             std::string("text/plain\r\nX-Evil: 1"), "up\"load");
  auto got = send(r);
  EXPECT_EQ(got.body.find("\r\nX-Injected"), std::string::npos);
  EXPECT_EQ(got.body.find("\r\nX-Evil"), std::string::npos);
  EXPECT_EQ(got.body.find("\r\nContent-Type: text/evil"), std::string::npos);
  // In the name, the quote, CR and LF are percent-escaped, while the colon and space stay as they
  // are, so the part keeps a single header line.
  EXPECT_NE(got.body.find("name=\"a%22%0D%0AX-Injected: 1%0D%0A%0D%0Ab\"\r\n\r\nv"), std::string::npos);
  // The name and filename are escaped the same way; in the content type the CR and LF are removed
  // instead, joining the two halves.
  EXPECT_NE(got.body.find("name=\"up%22load\"; filename=\"f%22.txt%0D%0AContent-Type: text/evil\"\r\n"
                          "Content-Type: text/plainX-Evil: 1\r\n\r\nbytes"),
            std::string::npos);
}

TEST_F(HCFormDataRequestTest, FieldsInAnotherEncoding) {
  auto r = make();
  // In GBK, names and values are converted to GBK bytes before they are escaped, and the charset
  // in the header follows the chosen encoding.
  r->setStringEncoding(HCGBKStringEncoding);
  r->addPostValue(base::Value("设备"), std::string("名"));
  auto got = send(r);
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded; charset=gbk");
  EXPECT_EQ(got.body, "%C3%FB=%C9%E8%B1%B8");
}

// A URL-encoded form in UTF-16: names and values are escaped from their UTF-16 bytes, once.
TEST_F(HCFormDataRequestTest, FieldsInUTF16AreEscapedOnce) {
  auto r = make();
  r->setStringEncoding(HCUTF16LittleEndianStringEncoding);
  r->addPostValue(base::Value("\u00e9t\u00e9"), std::string("k"));
  // Each character becomes two little-endian bytes: "k" gives 6B 00, which is "k%00", and é
  // (U+00E9) gives E9 00, which is "%E9%00". The % signs of these escapes are not escaped a second
  // time.
  EXPECT_EQ(send(r).body, "k%00=%E9%00t%00%E9%00");
}

// A multipart form in UTF-16: the values are UTF-16, the boundary lines and part headers stay ASCII,
// so a parser finds its parts.
TEST_F(HCFormDataRequestTest, MultipartInUTF16KeepsItsFrameASCII) {
  using namespace std::string_literals;
  auto multipart = make();
  multipart->setStringEncoding(HCUTF16LittleEndianStringEncoding);
  multipart->setPostFormat(HCFormDataRequest::HCMultipartFormDataPostFormat);
  multipart->addPostValue(base::Value("v\u00e9"), std::string("f"));
  // The arguments are the bytes, the filename, the content type and then the part name.
  multipart->addData("bytes", std::string("a.bin"), std::string("application/octet-stream"), "up");
  auto got = send(multipart);
  std::smatch m;
  const std::string type = got.header("Content-Type");
  ASSERT_TRUE(std::regex_search(type, m, std::regex("boundary=(.*)$"))) << type;
  const std::string b = m[1];
  // The s-suffixed literal keeps the embedded zero bytes of "vé" in UTF-16LE, which are v, 00, E9,
  // 00.
  EXPECT_EQ(got.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" + "v\0\xE9\0"s +
                          "\r\n--" + b +
                          "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"a.bin\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\nbytes\r\n--" +
                          b + "--\r\n");
}

}  // namespace
