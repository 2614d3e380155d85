// The statistics upload against the hotspot world's Weibo host over TLS: what the world checks in an
// upload, and the kit's own uploader end to end (the body as the world read it, acceptance, refusal,
// an upload without an aid).
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/shared_instance.h"
#include "platform/base/user_defaults.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/WeiboSDK/core/WBSDKBase64.h"
#include "src/WeiboSDK/network/WBAidManager.h"
#include "src/WeiboSDK/network/WBSDKSharedUDID.h"
#include "src/WeiboSDK/storage/WBSDKDBManager.h"
#include "src/WeiboSDK/storage/WBSDKDBObjectStore.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecordManager.h"
#include "tests/src/WeiboSDK/weibo_world.h"
#include "tools/hotspot/world.h"

namespace {

using Manager = WBSDKStatisticsRecordManager;
using hotspot::WeiboOpen;

class WBSDKStatisticsUploadTest : public WeiboWorldPhoneTest {
 protected:
  std::string packageKeys() const override {
    return R"(<key>CFBundleShortVersionString</key><string>2.1</string>)";
  }
  void TearDown() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    WeiboWorldPhoneTest::TearDown();
  }

  WeiboOpen& open() { return world_->weiboOpen(); }

  // Registers with statistics on and waits for the aid.
  void registerApp() {
    WeiboSDK::setStatisticsEnabled(true);
    ASSERT_TRUE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
    ASSERT_TRUE(spinUntil([] { return WBAidManager::sharedInstance()->aidStatus() != 1; }));
  }
  // Lets the queued record work run (records are stamped when it runs), then moves the clock.
  void advance(double seconds) {
    Manager::existingManager()->waitUntilIdle();
    clock_.advance(seconds);
  }
  // Forces an upload a second later (records stamped "now" are the next upload's) and waits for its end.
  void forceUpload() {
    advance(1);
    auto manager = Manager::existingManager();
    WeiboSDK::forceUploadRecords();
    ASSERT_TRUE(spinUntil([&] { return !manager->isUploading(); }));
    WBSDKDBManager::sharedManager()->waitUntilIdle();
  }
  size_t storedRecords() {
    size_t count = 0;
    WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass())
        ->objectsFromTime(0, base::kDistantFuture,
                          [&](std::vector<WBSDKDBObjectStore::Object> records) { count = records.size(); });
    WBSDKDBManager::sharedManager()->waitUntilIdle();
    return count;
  }
};

// The world reads an upload as the kit writes it, and refuses each kind of damage with its reason.
TEST_F(WBSDKStatisticsUploadTest, TheWorldChecksEveryPartOfAnUpload) {
  const long now = static_cast<long>(base::now());
  Manager::Records records;
  for (int32_t type : {0, 2, 3}) {
    auto record = WBSDKStatisticsRecord::recordWithEventID(std::string("e"), std::string("p"), nullptr, type);
    record->time = now - 10;
    records.push_back(record);
  }
  WBSDKStatisticsAppFacts facts{hotspot::kLoopbackWeiboAid,
                                hotspot::kLoopbackWeiboAppKey,
                                hotspot::kLoopbackBundleId,
                                hotspot::kLoopbackWeiboKeyHash,
                                "AppStore",
                                "2.1"};
  auto document = [&](const std::function<void(base::Dictionary&)>& change) {
    auto text = Manager::uploadFormatWithRecords(records, now, facts);
    EXPECT_TRUE(text);
    auto dict = JSONCodecDeserializing::objectFromJSONString(*text).dictionaryPtr()->mutableCopy();
    if (change) change(*dict);
    return *JSONCodecSerializing::JSONString(base::Value(dict));
  };
  auto gzip = [](const std::string& text) { return std::string(WBSDKGZIP::wbsdk_gzippedData(text)->view()); };
  auto request = [&](std::string body, std::string query, bool gzipHeader) {
    hotspot::HttpRequest r;
    r.method = "POST";
    r.path = hotspot::kWeiboStatisticsPath;
    r.query = std::move(query);
    r.target = r.path + "?" + r.query;
    if (gzipHeader) r.headers.emplace_back("Content-Encoding", "gzip");
    r.body = std::move(body);
    return r;
  };
  const std::string source = std::string("source=") + hotspot::kLoopbackWeiboAppKey;

  auto good = open().handle(request(gzip(document(nullptr)), source, true));
  EXPECT_EQ(good.body, R"({"result":"OK"})");
  ASSERT_EQ(open().keptStatisticsRecords().size(), 3u);
  EXPECT_EQ(open().keptStatisticsRecords()[1]["page_id"].str(), "p");

  auto set = [](const char* key, base::Value value) {
    return [key, value](base::Dictionary& d) { d.setObject(value, base::Value(key)); };
  };
  struct Case {
    const char* problem;
    std::string body, query;
    bool gzipHeader = true;
  } cases[] = {
      {"source", gzip(document(nullptr)), "source=1"},
      {"Content-Encoding", gzip(document(nullptr)), source, false},
      {"body does not inflate", document(nullptr), source},
      {"body does not inflate", gzip(document(nullptr)).substr(0, 40), source},
      {"body holds no JSON object", gzip("[1]"), source},
      {"appkey", gzip(document(set("appkey", "1"))), source},
      {"platform", gzip(document(set("platform", "Android"))), source},
      {"packagename", gzip(document(set("packagename", "other.app"))), source},
      {"key_hash", gzip(document([](base::Dictionary& d) { d.removeObjectForKey(base::Value("key_hash")); })),
       source},
      {"time", gzip(document(set("time", static_cast<int64_t>(now - 3600)))), source},
      {"length", gzip(document(set("length", 2))), source},
      {"content entry is no JSON object",
       gzip(document(set("content", base::Value(base::Array::create({base::Value("x")}))))), source},
      {"record type",
       gzip(document(
           set("content", base::Value(base::Array::create({base::Value(R"({"type":7,"time":1})")}))))),
       source},
      {"sign", gzip(document(set("aid", "another"))), source},
      {"sign",
       gzip(document(
           set("sign", WeiboOpen::statisticsSign(hotspot::kLoopbackWeiboAid, hotspot::kLoopbackWeiboAppKey,
                                                 kWeiboStatisticsSaltDefault, now)))),
       source},
  };
  for (const auto& c : cases) {
    auto reply = JSONCodecDeserializing::objectFromJSONString(
        open().handle(request(c.body, c.query, c.gzipHeader)).body);
    EXPECT_EQ(reply["error_code"].intValue(), 21323) << c.problem;
    EXPECT_EQ(open().statisticsUploads().back().problem, c.problem);
  }
  EXPECT_EQ(open().keptStatisticsRecords().size(), 3u);

  open().setStatisticsAnswer(WeiboOpen::StatisticsAnswer::Fail);
  EXPECT_EQ(open().handle(request(gzip(document(nullptr)), source, true)).body, R"({"result":"fail"})");
  EXPECT_EQ(open().keptStatisticsRecords().size(), 3u);
}

// The kit's uploader end to end: the world reads the records it sent; an accepted upload deletes
// them, a refused one keeps them and does not move the last success; without an aid the document
// has none and is signed without it.
TEST_F(WBSDKStatisticsUploadTest, TheKitsUploadReachesTheWorld) {
  registerApp();
  ASSERT_EQ(WBAidManager::sharedInstance()->aid(), hotspot::kLoopbackWeiboAid);
  WeiboSDK::beginLogPageView("home");
  advance(12.7);
  WeiboSDK::endLogPageView("home");
  WeiboSDK::event("tap", "home", base::Dictionary::create({{"a", "1"}}));
  forceUpload();

  auto uploads = open().statisticsUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].problem, "");
  const base::Value& doc = uploads[0].document;
  EXPECT_EQ(doc["aid"].str(), hotspot::kLoopbackWeiboAid);
  EXPECT_EQ(doc["channel"].str(), "AppStore");
  EXPECT_EQ(doc["version"].str(), "2.1");
  EXPECT_EQ(doc["length"].intValue(), 3);
  std::map<long long, base::Value> byType;
  for (const auto& r : uploads[0].records) byType[r["type"].longLongValue()] = r;
  ASSERT_EQ(byType.size(), 3u);  // the registration's start, the page view, the event
  EXPECT_EQ(byType[2]["page_id"].str(), "home");
  EXPECT_EQ(byType[2]["duration"].intValue(), 12);
  EXPECT_EQ(byType[3]["event_id"].str(), "tap");
  EXPECT_EQ(byType[3]["extend"].str(), "a:1");
  EXPECT_TRUE(byType[3]["duration"].isNil());
  EXPECT_EQ(storedRecords(), 0u);
  const double accepted = Manager::lastUploadSuccessTimestamp();
  EXPECT_GT(accepted, 0);

  open().setStatisticsAnswer(WeiboOpen::StatisticsAnswer::Fail);
  advance(91);
  WeiboSDK::event("refused", std::nullopt, nullptr);
  forceUpload();
  ASSERT_EQ(open().statisticsUploads().size(), 2u);
  EXPECT_EQ(open().statisticsUploads()[1].problem, "");
  EXPECT_EQ(storedRecords(), 1u);
  EXPECT_EQ(Manager::lastUploadSuccessTimestamp(), accepted);

  // No aid: the fetch the upload starts is refused (it has no app key either: nothing registered it).
  open().setStatisticsAnswer(WeiboOpen::StatisticsAnswer::Ok);
  open().setAidAnswer(WeiboOpen::AidAnswer::Error);
  base::UserDefaults::standardUserDefaults()->removeObjectForKey(kWBSDKAidDefaultsKey);
  WBAidManager::resetForTesting();
  forceUpload();
  ASSERT_EQ(open().statisticsUploads().size(), 3u);
  EXPECT_EQ(open().statisticsUploads()[2].problem, "");
  EXPECT_TRUE(open().statisticsUploads()[2].document["aid"].isNil());
  EXPECT_EQ(open().keptStatisticsRecords().size(), 4u);
  EXPECT_EQ(storedRecords(), 0u);
}

// A record asks for the kit's install id as every asker does: without a stored one it starts the
// fetch (one, however many records), and records made once it is stored carry it.
TEST_F(WBSDKStatisticsUploadTest, RecordsAskForTheInstallId) {
  // Registered (statistics off, so no start record) while the host gives no aid.
  auto aid = WBAidManager::sharedInstance();
  open().setAidAnswer(WeiboOpen::AidAnswer::Neither);
  ASSERT_TRUE(WeiboSDK::registerApp(std::string(hotspot::kLoopbackWeiboAppKey)));
  ASSERT_TRUE(spinUntil([&] { return open().aidCalls().size() == 1 && aid->aidStatus() == 0; }));

  open().setAidAnswer(WeiboOpen::AidAnswer::AidAndSub);
  WeiboSDK::setStatisticsEnabled(true);
  auto manager = Manager::sharedManager();
  ASSERT_TRUE(manager);
  manager->event(std::string("first"), std::nullopt, nullptr);
  manager->event(std::string("second"), std::nullopt, nullptr);
  manager->waitUntilIdle();
  // Half a second of the clock, far from the upload timer (which asks too): the records' fetch runs.
  base::RunLoop::main()->runUntil(base::now() + 0.5);
  EXPECT_NE(aid->aidStatus(), 0);  // running or done
  ASSERT_TRUE(spinUntil([&] { return open().aidCalls().size() == 2 && aid->aidStatus() == 2; }));
  EXPECT_EQ(open().aidCalls().back().problem, "");
  auto record = WBSDKStatisticsRecord::recordWithEventID(std::string("third"), std::nullopt, nullptr,
                                                         WBSDKStatisticsRecordTypeEvent);
  EXPECT_EQ(record->aid, hotspot::kLoopbackWeiboAid);
  EXPECT_EQ(open().aidCalls().size(), 2u);
}

}  // namespace
