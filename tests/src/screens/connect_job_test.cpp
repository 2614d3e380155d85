// The main job end to end, headless: the hotspot world in this process, the app launched, the
// connection road walked to the scenario's final state, a screenshot per step.

#include "tools/phone/connect_job.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

class ConnectJobTest : public testing::TestWithParam<hotspot::Scenario> {
 protected:
  testsupport::TempDir tmp_{"lw-job-test"};
  const std::filesystem::path root_ = tmp_.path();
};

TEST_P(ConnectJobTest, EndsInTheScenarioState) {
  phone::ConnectJobOptions options;
  options.scenario = GetParam();
  options.outputFolder = (root_ / "out").string();
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_TRUE(out);
  int code = phone::runConnectJob(options, out);
  std::fclose(out);
  std::string printed(text, size);
  free(text);
  EXPECT_EQ(code, 0) << printed;
  const int expected = phone::expectedFinalState(GetParam());
  EXPECT_NE(printed.find("final state: " + std::to_string(expected) + " "), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::exists(root_ / "out" / "01-launch.png")) << printed;
  if (GetParam() == hotspot::Scenario::Gateway) {
    EXPECT_NE(printed.find("点击按钮上网 [上网]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("网络连接成功"), std::string::npos) << printed;
    EXPECT_TRUE(std::filesystem::exists(root_ / "out" / "02-tap-connect.png")) << printed;
  }
  if (GetParam() == hotspot::Scenario::DeviceLimit) {
    EXPECT_NE(printed.find("device dialog: shown"), std::string::npos) << printed;
  }
}

// The speed road at the host's fast and slow rates, headless: the drawer's label shows the paced
// speed, or (under 50 K/s) the report is submitted and recorded.
TEST_F(ConnectJobTest, SpeedScenarios) {
  for (const char* name : {"speed", "speed-slow"}) {
    SCOPED_TRACE(name);
    auto options = phone::speedScenario(name);
    ASSERT_TRUE(options);
    options->outputFolder = (root_ / name).string();
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_TRUE(out);
    int code = phone::runConnectJob(*options, out);
    std::fclose(out);
    std::string printed(text, size);
    free(text);
    EXPECT_EQ(code, 0) << printed;
    EXPECT_NE(
        printed.find(std::string(name) == "speed" ? "speed: drawer shows " : "speed report: 1 recorded"),
        std::string::npos)
        << printed;
    EXPECT_TRUE(std::filesystem::exists(root_ / name / "05-speed-measured.png")) << printed;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ConnectJobTest,
                         testing::Values(hotspot::Scenario::Gateway, hotspot::Scenario::WeChat,
                                         hotspot::Scenario::DeviceLimit, hotspot::Scenario::NoInternet,
                                         hotspot::Scenario::NoGatewayParams),
                         [](const testing::TestParamInfo<hotspot::Scenario>& info) {
                           std::string name = hotspot::scenarioName(info.param);
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
