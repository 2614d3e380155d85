// The world's QQ open platform: every QQ host setting names its server; the CGIs answer as set,
// a path made to fail answers 503 that many times; reports are recorded and logged; other paths 404.
#include "tools/hotspot/qq_open.h"

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "src/RavuzozOvirIvu_IOS/services/TCSettingKeys.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/hotspot/world_client.h"
#include "tools/hotspot/world.h"

namespace {

class QQOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    world = hotspot::World::start({(tmp_.path() / "package").string(), "", 2}, &error);
    ASSERT_TRUE(world) << error;
    port = std::stoi(world->qqOpenOrigin().substr(world->qqOpenOrigin().rfind(':') + 1));
  }
  testsupport::TempDir tmp_{"lw-qq-open-test"};
  std::unique_ptr<hotspot::World> world;
  int port = 0;
};

TEST_F(QQOpenTest, SettingsNameTheServerAndAnswersAreSet) {
  for (const char* key : {kQQOpenApiOriginSetting, kQQShareOriginSetting, kQQActionReportOriginSetting,
                          kQQStatsReportOriginSetting, kQQCodeReportOriginSetting})
    EXPECT_EQ(world->setting(key), world->qqOpenOrigin()) << key;
  EXPECT_EQ(world->setting(kQQCodeReportDomainSetting), hotspot::kQQCodeReportDomain);

  auto policy = hotspottest::send(port, "GET", std::string(hotspot::kQQPolicyPath) + "?client_id=1");
  EXPECT_EQ(policy.http, 200);
  EXPECT_EQ(policy.json["Common_SSO_QZoneSchema"].str(), "mqq");
  world->qqOpen().setShareLimitAnswer(R"({"ret":0,"subcode":5})");
  world->qqOpen().failNext(hotspot::kQQShareLimitPath, 1);
  EXPECT_EQ(hotspottest::send(port, "GET", hotspot::kQQShareLimitPath).http, 503);
  EXPECT_EQ(hotspottest::send(port, "GET", hotspot::kQQShareLimitPath).json["subcode"].intValue(), 5);
  EXPECT_EQ(hotspottest::send(port, "POST", hotspot::kQQPolicyPath).http, 404);

  base::LogCapture capture;
  EXPECT_EQ(
      hotspottest::send(port, "POST", std::string(hotspot::kQQStatsReportPath) + "?act_type=18&app_id=1")
          .http,
      200);
  EXPECT_TRUE(capture.contains("act_type=18&app_id=1"));
  auto reports = world->qqOpen().calls(hotspot::kQQStatsReportPath);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(hotspot::field(reports[0].fields, "app_id"), "1");
  EXPECT_EQ(world->qqOpen().requests().size(), 5u);
}

}  // namespace
