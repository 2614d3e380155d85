// The analytics collector of the hotspot world, fed by the real upload.
#include <mutex>

#include "src/Analytics/STAWXOFraming.h"
#include "tests/src/Analytics/analytics_env.h"
#include "tools/hotspot/analytics_collector.h"

namespace {

class AnalyticsCollectorTest : public AnalyticsEnv {};

// The first send's array text is 255 bytes and arrives as rc4 only; the second's is 256 bytes and
// arrives rc4 then gzip. So 256 bytes is the smallest text that gets compressed.
TEST_F(AnalyticsCollectorTest, DecodesBothFramingsFromTheUpload) {
  auto& dispatcher = STAWXODispatcher::getInstance();
  // Upload callbacks may run off the test thread, so the mutex guards the results vector.
  std::vector<bool> results;
  std::mutex mu;
  auto done = [&](bool ok) {
    std::lock_guard lock(mu);
    results.push_back(ok);
  };
  // Array texts of 255 and 256 bytes.
  std::string small = "{\"a\":\"" + std::string(253 - 8, 'x') + "\"}";
  // For example, 6 + 246 + 2 = 254 bytes, and the brackets make 256. The small text is one 'x'
  // shorter, which gives 255.
  std::string exact = "{\"a\":\"" + std::string(254 - 8, 'y') + "\"}";
  ASSERT_EQ(stawxoArrayText({small}).size(), 255u);
  ASSERT_EQ(stawxoArrayText({exact}).size(), 256u);
  dispatcher.send({small}, done);
  dispatcher.send({exact}, done);
  // Three events in one upload are well past 256 bytes, so this report is compressed too. The
  // collector counts each event, which gives 1 + 1 + 3 = 5 events.
  dispatcher.send({small, exact, small}, done);
  settle();
  EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
  auto reports = collector_->reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].contentEncoding, "rc4");
  EXPECT_EQ(reports[1].contentEncoding, "rc4,gzip");
  EXPECT_EQ(reports[2].contentEncoding, "rc4,gzip");
  EXPECT_EQ(reports[1].arrayText, "[" + exact + "]");
  EXPECT_EQ(collector_->eventCount(), 5u);
  EXPECT_TRUE(collector_->rejections().empty());
}

TEST_F(AnalyticsCollectorTest, RefusesBadFramingAndTheUploadReportsFailureWhenDown) {
  hotspot::HttpRequest request;
  request.method = "POST";
  request.path = "/mstat/report";
  // A gzip-only encoding without rc4 is refused before the body is read.
  request.headers = {{"Content-Type", "json"}, {"Content-Encoding", "gzip"}};
  request.body = "[]";
  EXPECT_EQ(collector_->handle(request).status, 400);
  std::string text = "[1]";
  // The body is enciphered with the report key, so its framing passes. The collector then refuses
  // it because the array's element is not an object.
  STAWXOHelper::ChiperRC4(text, hotspot::kAnalyticsReportKey);
  request.headers[1].second = "rc4";
  request.body = text;
  EXPECT_EQ(collector_->handle(request).status, 400);  // not an object
  EXPECT_EQ(collector_->rejections().size(), 2u);

  // When the collector is down, the upload reports failure through its callback instead of
  // dropping it.
  collector_->setDown(true);
  bool result = true;
  STAWXODispatcher::getInstance().send({"{}"}, [&](bool ok) { result = ok; });
  settle();
  EXPECT_FALSE(result);
}

}  // namespace
