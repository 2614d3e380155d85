#include "src/Analytics/STAWXODataConfig.h"

#include "platform/base/format.h"
#include "platform/base/runloop.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tests/src/Analytics/analytics_env.h"

namespace {

class STAWXODataConfigTest : public AnalyticsEnv {
 protected:
  void start() { STAWXO::startWithAppkey(std::string("wxstaTEST")); }
  // One upload that carries the collector's reply back.
  void upload(const std::string& id = "x") {
    STAWXO::trackCustomEvent(id, nullptr, std::nullopt, true);
    settle();
  }
  STAWXOConfig& config() { return STAWXOConfig::getInstance(); }
};

TEST_F(STAWXODataConfigTest, NewerItemsApplyAndPersistEqualVersionsDoNot) {
  start();
  collector_->setOnlineConfig(5, "{\"rs\":6}", 2, "{\"theme\":\"dark\"}");
  upload();
  EXPECT_EQ(config().reportStrategy(), kStrategyStoreOnly);
  EXPECT_EQ(config().getCustomProperty("theme", "light"), "dark");
  EXPECT_EQ(config().getCustomProperty("other", "dflt"), "dflt");

  // The same version with another strategy is not applied.
  collector_->setOnlineConfig(5, "{\"rs\":2}");
  upload();
  EXPECT_EQ(config().reportStrategy(), kStrategyStoreOnly);
  // Applied again at the next start, from the store; the session event reports the versions.
  restart();
  EXPECT_EQ(config().getCustomProperty("theme", "light"), "light");
  start();
  EXPECT_EQ(config().reportStrategy(), kStrategyStoreOnly);
  EXPECT_EQ(config().getCustomProperty("theme", "light"), "dark");
  // A strategy of 0 or below leaves it alone.
  collector_->setOnlineConfig(6, "{\"rs\":0}");
  upload();
  EXPECT_EQ(config().reportStrategy(), kStrategyStoreOnly);
  auto holder = STAWXODataConfigHolder::getInstance();
  auto d = base::Dictionary::create();
  holder->encode(*d);
  EXPECT_EQ(JSONCodecSerializing::JSONString(base::Value::fromDictionary(d)).value_or(""),
            "{\"cfg\":{\"1\":{\"v\":6},\"2\":{\"v\":2}}}");
}

// A version outside the unsigned 32-bit range (or with a fraction) is ignored: -1 taken as 4294967295
// would stay the newest and block every later item.
TEST_F(STAWXODataConfigTest, AVersionOutsideItsRangeIsIgnored) {
  start();
  auto holder = STAWXODataConfigHolder::getInstance();
  auto reply = [](const std::string& version, int strategy) {
    return JSONCodecDeserializing::objectFromJSONString(
        base::format("{\"cfg\":{\"1\":{\"c\":{\"rs\":%d},\"v\":%@,\"m\":\"-\"}}}", strategy, version));
  };
  for (const char* version :
       {"-1", "-4294967295", "4294967296", "18446744073709551615", "1e20", "2.5", "-0.5"}) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(reply(version, 6).isDictionary());
    holder->updateOnlineConfig(reply(version, 6));
    EXPECT_FALSE(holder->getConfig(1));
    EXPECT_EQ(config().reportStrategy(), kStrategyAppLaunch);
  }
  // A later item in range still applies, up to the range's top.
  holder->updateOnlineConfig(reply("3", 6));
  ASSERT_TRUE(holder->getConfig(1));
  EXPECT_EQ(holder->getConfig(1)->version, 3u);
  EXPECT_EQ(config().reportStrategy(), kStrategyStoreOnly);
  holder->updateOnlineConfig(reply("4294967295.0", 2));
  EXPECT_EQ(holder->getConfig(1)->version, 4294967295u);
  EXPECT_EQ(config().reportStrategy(), kStrategyBatch);
}

TEST_F(STAWXODataConfigTest, KillSwitchStopsTrackingWhenAnEnvironmentValueMatches) {
  start();
  std::string appVersion = *STAWXOHelper::getInstance().getEnv().app_version;
  collector_->setOnlineConfig(
      1, "{\"__STAWXO_KILL__\":{\"sv\":\"9.9\",\"md\":\"none\",\"av\":\"" + appVersion + "\"}}");
  collector_->setEncipherReply(true);  // deciphered by the client as the header says
  upload("before");
  EXPECT_FALSE(STAWXOHelper::getInstance().STAWXOEnableFlag());
  upload("after");
  EXPECT_EQ(collector_->eventCount(), 2u);  // the session event and "before"
}

TEST_F(STAWXODataConfigTest, HibernateAtOrAboveTheModuleVersionSwitchesStatisticsOff) {
  struct Case {
    const char* version;
    bool off;
  } cases[] = {{"1.4.0", false}, {"1.4.1", true}, {"1.10", true}};
  uint32_t v = 1;
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    config().setStatEnable(true);
    collector_->setOnlineConfig(v++, std::string("{\"__HIBERNATE__\":\"") + c.version + "\"}");
    upload();
    EXPECT_EQ(config().statEnable(), !c.off);
  }
}

// A setting of the wrong kind ends the item there: what came before it stays applied, the rest is
// not, and the failure is reported as an exception event.
TEST_F(STAWXODataConfigTest, SettingOfTheWrongKindStopsTheItemAndIsReported) {
  start();
  collector_->setOnlineConfig(3, "{\"rs\":1,\"__HIBERNATE__\":9,\"__STAWXO_KILL__\":{\"sv\":\"1.4.1\"}}");
  upload();
  upload("next");  // carries the report along
  EXPECT_EQ(config().reportStrategy(), kStrategyInstant);
  EXPECT_TRUE(config().statEnable());
  EXPECT_TRUE(STAWXOHelper::getInstance().STAWXOEnableFlag());
  std::vector<base::Value> errors;
  for (auto& v : received())
    if (v["et"].intValue() == 3) errors.push_back(v);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["ea"].intValue(), 1);
  EXPECT_NE(errors[0]["er"].str().find("__HIBERNATE__"), std::string::npos);
}

TEST_F(STAWXODataConfigTest, RepliesWithMidOrWithoutCfgChangeNothing) {
  start();
  collector_->setReplyBody("{\"mid\":\"1\",\"cfg\":{\"1\":{\"c\":{\"rs\":6},\"v\":9,\"m\":\"-\"}}}");
  upload();
  collector_->setReplyBody("{\"cfg\":{\"1\":{\"c\":\"not an object\",\"v\":9,\"m\":\"-\"}}}");
  upload();
  collector_->setReplyBody("[1,2]");
  upload();
  EXPECT_EQ(config().reportStrategy(), kStrategyAppLaunch);
  EXPECT_FALSE(STAWXODataConfigHolder::getInstance()->getConfig(1));
}

// The app ends between storing its events and sending them; the next launch sends each once.
TEST_F(STAWXODataConfigTest, EventsStoredBeforeAKillArriveOnceAfterRestart) {
  config().setReportStrategy(kStrategyStoreOnly);
  config().setSmartReporting(false);
  start();
  for (int i = 0; i < 5; ++i) STAWXO::trackCustomEvent("k" + std::to_string(i), nullptr);
  settle();
  // Half-way through an upload that the collector never answers.
  collector_->setSlow(true);
  STAWXO::commitCachedStats(-1);
  ASSERT_TRUE(base::RunLoop::current()->spinUntil([&] { return collector_->waiting() == 1; }));
  collector_->setDown(true);
  collector_->setSlow(false);  // the request fails: as if the process had died with it
  restart();
  collector_->setDown(false);
  start();  // strategy 3 again: everything stored leaves at start-up
  settle();
  std::vector<std::string> ids;
  for (auto& v : received())
    if (v["et"].intValue() == 1000) ids.push_back(v["ei"].str());
  EXPECT_EQ(ids, (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4"}));
  EXPECT_TRUE(storedRows().empty());
}

}  // namespace
