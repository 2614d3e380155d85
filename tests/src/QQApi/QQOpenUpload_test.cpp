// The share-image upload against the world's upload CGI: the multipart form on the wire, the
// re-encoding, the page's parameters at their bounds and each answer the delegate gets.

#include "src/QQApi/QQOpenUpload.h"

#include <gtest/gtest.h>

#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "platform/ui/image.h"
#include "src/QQServices/TCDataReport.h"
#include "src/QQServices/TCSettingKeys.h"
#include "tests/src/QQApi/qq_env.h"
#include "tests/support/app_sandbox.h"
#include "tools/hotspot/multipart.h"

namespace {

// Keeps every result dictionary in arrival order; postAndWait detects a new answer by this list
// growing.
class RecordingUploadDelegate : public QQOpenUploadDelegate {
 public:
  void onQQOpenUploadResult(const std::shared_ptr<base::Dictionary>& result) override {
    results.push_back(result);
  }
  std::vector<std::shared_ptr<base::Dictionary>> results;
};

// Exact, case-sensitive header name; the first match wins, and "(none)" makes a missing header
// fail the comparison visibly.
std::string header(const hotspot::QQOpen::Call& call, const std::string& name) {
  for (const auto& [k, v] : call.headers)
    if (k == name) return v;
  return "(none)";
}

class QQOpenUploadTest : public qqtest::QQWorldTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(QQWorldTest::SetUp());
    // The share origin is the TLS page server, reports go to the plain origin, and the extra CA
    // file lets TLS to the test server verify.
    useSettings({
        {kQQShareOriginSetting, pages_},
        {kQQStatsReportOriginSetting, origin_},
        // A vendor host where nothing listens.
        {kQQWebWidgetOriginSetting, "https://127.0.0.1:1"},
        {net::kTLSExtraCAFileSetting, caFile_},
    });
    // A fresh upload object per test, so the upload id counter begins again at 1, as the first
    // test expects.
    base::resetSharedInstances(base::SharedScope::kApp);
    upload_ = QQOpenUpload::instance();
    // The upload holds its delegate weakly (cancel leaves it expired), so the fixture's delegate_
    // is what keeps it alive.
    upload_->uploadDelegate = delegate_;
    upload_->openId = "OPENID";
    upload_->accessToken = "TOKEN";
    upload_->appId = "1104528960";
  }
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    QQWorldTest::TearDown();
  }

  // Posts and waits for the delegate; the result's "data".
  const base::Dictionary* postAndWait() {
    // The count before posting: an answer is recognised only as a new entry, never one left by an
    // earlier step.
    const size_t before = delegate_->results.size();
    upload_->postUploadImage();
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return delegate_->results.size() > before; }));
    // On timeout this returns null instead of reading an older result.
    if (delegate_->results.size() <= before) return nullptr;
    // Takes the newest result's "data" entry.
    return delegate_->results.back()->objectForKey("data")->dictionary();
  }
  // The statistic reports' results, waiting for `count` of them.
  std::vector<std::string> statistics(size_t count) {
    EXPECT_TRUE(base::RunLoop::main()->spinUntil(
        [&] { return open_.calls(hotspot::kQQStatsReportPath).size() >= count; }));
    std::vector<std::string> results;
    for (const auto& c : open_.calls(hotspot::kQQStatsReportPath)) {
      // Every report sent for an upload carries report_type 24.
      EXPECT_EQ(hotspot::field(c.fields, "report_type"), "24");
      // "(none)" stands for a report without a result field, so it differs from both "0" and "1".
      results.push_back(hotspot::field(c.fields, "result").value_or("(none)"));
    }
    return results;
  }
  static base::Data picture() { return base::Data(*hotspot::QQOpen::previewBytes(hotspot::kPreviewPicture)); }

  testsupport::AppSandbox sandbox_;
  std::shared_ptr<QQOpenUpload> upload_;
  std::shared_ptr<RecordingUploadDelegate> delegate_ = std::make_shared<RecordingUploadDelegate>();
};

TEST_F(QQOpenUploadTest, PostsTheFormWithTheNextUploadIdAndHandsBackTheAnswer) {
  // The counter hands out its value and moves on: 1 now, so the post below finds it at 2 and the
  // call after the post returns that 2.
  EXPECT_EQ(QQOpenUpload::getUploadID(), 1u);
  upload_->uploadImageData = picture();
  // "context" comes back in the result but never goes on the wire; "upload_opts" is posted as a
  // form field.
  upload_->uploadDict = {{"context", "ctx-7"}, {"upload_opts", "opts"}};
  const base::Dictionary* data = postAndWait();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->objectForKey("retcode")->intValue(), 0);
  EXPECT_EQ(delegate_->results.back()->objectForKey("context")->str(), "ctx-7");
  // One report for the one upload, with result "0" for success.
  EXPECT_EQ(statistics(1), std::vector<std::string>{"0"});
  // The upload itself does not count on.
  EXPECT_EQ(QQOpenUpload::getUploadID(), 2u);

  auto calls = open_.calls(hotspot::kQQShareImageUploadPath);
  ASSERT_EQ(calls.size(), 1u);
  const auto& call = calls[0];
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(header(call, "Host"), "127.0.0.1");
  // The boundary is fixed, which is why the expected parts below can spell it out.
  EXPECT_EQ(header(call, "Content-Type"), "multipart/form-data; boundary=cC1122iAaB0xlJc");
  // Content-Length matches the body exactly.
  EXPECT_EQ(header(call, "Content-Length"), std::to_string(call.body.size()));
  const std::string& body = call.body;
  // The appid part is checked with its boundary and header line, the other text fields by name and
  // value (sdkv by name only), and the image part by its header: file name
  // "<openid>_<counter>_image.jpg.jpg", counter 2 here, then the re-encoded data straight after
  // the blank line.
  for (const char* part :
       {"--cC1122iAaB0xlJc\r\nContent-Disposition: form-data; name=\"appid\"\r\n\r\n1104528960\r\n",
        "name=\"openid\"\r\n\r\nOPENID\r\n", "name=\"accesstoken\"\r\n\r\nTOKEN\r\n",
        "name=\"upload_opts\"\r\n\r\nopts\r\n", "name=\"sdkv\"\r\n\r\n",
        "--cC1122iAaB0xlJc\r\nContent-Disposition: form-data; name=\"share_image\"; "
        "filename=\"OPENID_2_image.jpg.jpg\"\r\nContent-Type: image/jpg\r\n\r\n\xFF\xD8\xFF"})
    EXPECT_NE(body.find(part), std::string::npos) << part;
  // The closing boundary ends the body, with no line break after it.
  EXPECT_TRUE(body.ends_with("\r\n--cC1122iAaB0xlJc--")) << body.substr(body.size() - 40);
  EXPECT_EQ(body.find("context"), std::string::npos);
}

// The open id comes from the login answer and names the file: a quote, a line break or a backslash in it
// stays inside the file name and adds no header line.
TEST_F(QQOpenUploadTest, TheFileNameCannotBreakThePartHeader) {
  // A quote, a CR LF pair, a would-be header line and a trailing backslash.
  upload_->openId = "O\"\r\nContent-Type: text/html\\";
  upload_->uploadImageData = picture();
  ASSERT_TRUE(postAndWait());
  auto calls = open_.calls(hotspot::kQQShareImageUploadPath);
  ASSERT_EQ(calls.size(), 1u);
  // Had the name broken the part header, the split by boundary or the part's fields would not
  // match below.
  auto parts = hotspot::parseMultipart(calls[0].body, "cC1122iAaB0xlJc");
  ASSERT_TRUE(parts);
  ASSERT_FALSE(parts->empty());
  const hotspot::MultipartPart& image = parts->back();
  EXPECT_EQ(image.name, "share_image");
  // Quote becomes %22, CR %0D, LF %0A and backslash %5C, while colon and spaces stay; the counter
  // is 1 because this test never called getUploadID.
  EXPECT_EQ(image.filename, "O%22%0D%0AContent-Type: text/html%5C_1_image.jpg.jpg");
  // The part's head is its two lines.
  const std::string& body = calls[0].body;
  // From the part's Content-Disposition to the blank line there must be exactly the disposition
  // and the content type, with one CR LF between.
  const size_t head = body.find("Content-Disposition: form-data; name=\"share_image\"");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(body.substr(head, body.find("\r\n\r\n", head) - head),
            "Content-Disposition: form-data; name=\"share_image\"; "
            "filename=\"O%22%0D%0AContent-Type: text/html%5C_1_image.jpg.jpg\"\r\nContent-Type: image/jpg");
}

TEST_F(QQOpenUploadTest, PageParametersAreTakenOnlyWithinTheirBounds) {
  struct TimeoutCase {
    const char* text;
    double seconds;
  } timeouts[] = {{"29", 90}, {"30", 30}, {"300", 300}, {"301", 90}, {"", 90}, {"abc", 90}};
  for (const auto& c : timeouts) {
    upload_->uploadDict = {{"timeout", c.text}};
    EXPECT_EQ(upload_->timeout(), c.seconds) << c.text;
  }
  // Where every rejected "url" lands: the configured share origin plus the upload path.
  const std::string fallback = pages_ + kQQOpenUploadPath;
  struct URLCase {
    const char* text;
    std::string url;
  } urls[] = {{"ftp://host/x", fallback},
              {"", fallback},
              {"https://127.0.0.1:1/u", "https://127.0.0.1:1/u"},
              {"https%3A%2F%2F127.0.0.1%3A1%2Fother", "https://127.0.0.1:1/other"},
              // The open id and token go to the vendor's hosts only, and only over TLS.
              {"https%3A%2F%2F127.0.0.1%3A9%2Fother", fallback},
              {"http://127.0.0.1:1/u", fallback},
              {"https://upload.example/u", fallback},
              {"https://127.0.0.1:1.upload.example/u", fallback}};
  for (const auto& c : urls) {
    upload_->uploadDict = {{"url", c.text}};
    EXPECT_EQ(upload_->uploadURL(), c.url) << c.text;
  }

  // Decoded once to build the expected encoding at each quality.
  auto image = ui::Image::imageWithData(picture());
  ASSERT_TRUE(image);
  struct QualityCase {
    const char* text;
    double quality;
  } qualities[] = {{"0", 0.4}, {"1.5", 0.4}, {"1", 1}, {"0.9", 0.9}, {"", 0.4}};
  for (const auto& c : qualities) {
    // Set again per case so every quality starts from the same original bytes.
    upload_->uploadImageData = picture();
    upload_->uploadDict = {{"quality", c.text}};
    EXPECT_EQ(upload_->compressImage(), ui::jpegRepresentation(*image, static_cast<float>(c.quality)))
        << c.text;
  }
}

TEST_F(QQOpenUploadTest, GifAndUndecodableDataGoAsTheyCame) {
  // The explicit length keeps the embedded NUL bytes that would otherwise end the literal.
  const base::Data gif(std::string("GIF89a\x01\x00\x01\x00garbage", 16));
  const base::Data text(std::string("not a picture"));
  // Neither a GIF nor data that decodes to no image is re-encoded: compressImage returns the bytes
  // unchanged.
  for (const base::Data& data : {gif, text}) {
    upload_->uploadImageData = data;
    EXPECT_EQ(upload_->compressImage(), data);
  }
  upload_->uploadImageData = gif;
  ASSERT_TRUE(postAndWait());
  auto calls = open_.calls(hotspot::kQQShareImageUploadPath);
  ASSERT_EQ(calls.size(), 1u);
  // The GIF bytes are posted verbatim, still labelled image/jpg, directly followed by the closing
  // boundary's CR LF and dashes.
  EXPECT_NE(calls[0].body.find("Content-Type: image/jpg\r\n\r\n" + std::string(gif.view()) + "\r\n--"),
            std::string::npos);
}

TEST_F(QQOpenUploadTest, EachFailureReachesTheDelegateWithItsCode) {
  // Each failure comes with httpcode 200, even the one with no image: -8001 with no image, -8002
  // for an empty answer, -8003 for an answer that is not JSON.
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    bool withImage;
    std::string retcode, msg;
  } cases[] = {
      {"no image", std::nullopt, false, "-8001", "upload data empty"},
      {"empty answer", "", true, "-8002", "upload error response"},
      {"no JSON", "<html>busy</html>", true, "-8003", "upload error json"},
  };
  // Reports accumulate across cases, so each wait asks for the running total and reads the newest
  // entry.
  size_t reports = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_.setShareImageUploadAnswer(c.answer);
    // No image means no data at all, not an empty buffer.
    upload_->uploadImageData = c.withImage ? std::optional<base::Data>(picture()) : std::nullopt;
    const base::Dictionary* data = postAndWait();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->objectForKey("retcode")->str(), c.retcode);
    EXPECT_EQ(data->objectForKey("msg")->str(), c.msg);
    EXPECT_EQ(data->objectForKey("httpcode")->str(), "200");
    // Every failure is reported with result "1".
    EXPECT_EQ(statistics(++reports).back(), "1");
  }
  // A JSON answer whose retcode is not 0 is the server's answer, reported as a failure.
  open_.setShareImageUploadAnswer(R"({"retcode":-3,"msg":"denied"})");
  upload_->uploadImageData = picture();
  const base::Dictionary* data = postAndWait();
  ASSERT_TRUE(data);
  // The server's own retcode is passed through as sent.
  EXPECT_EQ(data->objectForKey("retcode")->intValue(), -3);
  EXPECT_EQ(statistics(++reports).back(), "1");

  // Nothing listens: the connection's own error.
  upload_->uploadDict = {{"url", "https://127.0.0.1:1/u"}};
  data = postAndWait();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->objectForKey("retcode")->str(), std::to_string(net::kPOSIXConnectionRefused));
  EXPECT_EQ(data->objectForKey("msg")->str(), "Connection refused");
}

// The form carries the user's open id and token: with the upload host named over plain http it fails
// with its error and nothing reaches the network.
TEST_F(QQOpenUploadTest, TheTokenIsNeverPostedOverPlainHttp) {
  // With the share origin on plain http the upload fails with the same -8002 as an empty answer.
  useSettings({{kQQShareOriginSetting, origin_}, {kQQStatsReportOriginSetting, origin_}});
  upload_->uploadImageData = picture();
  const base::Dictionary* data = postAndWait();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->objectForKey("retcode")->str(), "-8002");
  // No request reached the upload path at all.
  EXPECT_TRUE(open_.calls(hotspot::kQQShareImageUploadPath).empty());
}

TEST_F(QQOpenUploadTest, CancelEndsTheUploadAndClearsIt) {
  upload_->uploadImageData = picture();
  upload_->uploadDict = {{"context", "c"}};
  // Cancelled straight after posting, before the run loop has had a chance to carry the request.
  upload_->postUploadImage();
  upload_->cancelUpload();
  // Cancel drops the delegate and clears both the image and the parameters.
  EXPECT_TRUE(upload_->uploadDelegate.expired());
  EXPECT_FALSE(upload_->uploadImageData);
  EXPECT_TRUE(upload_->uploadDict.empty());
  // The predicate is never true, so the loop runs the full 100 ms; no late answer may reach the
  // delegate in that time.
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(delegate_->results.empty());
}

}  // namespace
