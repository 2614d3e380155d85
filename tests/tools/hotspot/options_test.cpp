/*
 * Checks parseOptions, which turns the hotspot tool's argument list into options or, on failure,
 * into no value and one error line, and checks World::start's own test of the device limit. Each
 * row pairs arguments with the exact error text, or an empty text when they are accepted, so the
 * wording, the 0 to 1000 range and the escaping of control bytes are all fixed here. A scenario
 * name maps to a Scenario and a test-file rate: both speed names select the gateway, one with the
 * fast rate and one with the slow rate.
 */
#include "tools/hotspot/options.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(HotspotOptions, ValuesAreCheckedWithClearErrors) {
  struct Case {
    Args args;
    const char* error;  // empty: accepted
  } cases[] = {
      {{"--max-devices", "99999999999"}, "--max-devices: 99999999999 is out of range (0 to 1000)"},
      {{"--max-devices", "99999999999999999999999"},
       "--max-devices: 99999999999999999999999 is out of range (0 to 1000)"},
      {{"--max-devices", "1001"}, "--max-devices: 1001 is out of range (0 to 1000)"},
      {{"--max-devices", "-1"}, "--max-devices: -1 is out of range (0 to 1000)"},
      {{"--max-devices", "abc"}, "--max-devices: \"abc\" is not a whole number"},
      {{"--max-devices", ""}, "--max-devices needs a value, not an empty one"},
      {{"--folder", ""}, "--folder needs a value, not an empty one"},
      {{"--package", ""}, "--package needs a value, not an empty one"},
      {{"--max-devices", "3x"}, "--max-devices: \"3x\" is not a whole number"},
      {{"--max-devices", " 3"}, "--max-devices: \" 3\" is not a whole number"},
      {{"--max-devices", "+3"}, "--max-devices: \"+3\" is not a whole number"},
      {{"--max-devices", "2.5"}, "--max-devices: \"2.5\" is not a whole number"},
      {{"--max-devices"}, "--max-devices needs a value"},
      {{"--scenario", "nope"},
       "unknown scenario nope (gateway, wechat, device-limit, no-internet, no-gateway-params, speed, "
       "speed-slow)"},
      {{"--mac", "02:00:00:00:00"}, "--mac: \"02:00:00:00:00\" is not a MAC address"},
      // What a terminal would act on is echoed escaped.
      {{"--mac", "\x1b]0;owned\x07"}, "--mac: \"\\x1b]0;owned\\x07\" is not a MAC address"},
      {{"--scenario", "x\x1b[2J"},
       "unknown scenario x\\x1b[2J (gateway, wechat, device-limit, no-internet, no-gateway-params, speed, "
       "speed-slow)"},
      {{"--max-devices", "\x1b[2J"}, "--max-devices: \"\\x1b[2J\" is not a whole number"},
      {{"--port\x1b[2J", "1"},
       "unknown option \"--port\\x1b[2J\"\nusage: hotspot [--package DIR] [--settings FILE] "
       "[--max-devices N] [--scenario NAME] [--mac MAC] [--folder DIR]"},
      {{"--port", "1"},
       "unknown option \"--port\"\nusage: hotspot [--package DIR] [--settings FILE] "
       "[--max-devices N] [--scenario NAME] [--mac MAC] [--folder DIR]"},
      {{"--max-devices", "0"}, ""},
      {{"--max-devices", "1000", "--scenario", "device-limit", "--mac", "02:00:00:00:00:09"}, ""},
  };
  // The rows sort bad numbers into two messages: digits too large for 64 bits and "-1" are out of
  // range, while "+3", " 3", "3x" and "2.5" are not whole numbers.
  for (const auto& c : cases) {
    std::string error;
    auto options = hotspot::parseOptions(c.args, &error);
    // Only the first argument is printed on failure; in every row that is the option name.
    EXPECT_EQ(error, c.error) << c.args[0];
    // Success is judged by an empty expected error, so an accepted row must both return options
    // and leave the error string empty.
    EXPECT_EQ(options.has_value(), *c.error == '\0') << c.args[0];
  }
  std::string error;
  auto options = hotspot::parseOptions({"--max-devices", "7", "--scenario", "wechat"}, &error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->maxDeviceCount, 7);
  EXPECT_EQ(options->scenario, hotspot::Scenario::WeChat);
  // With no speed scenario given, the test-file rate is the fast one.
  EXPECT_EQ(options->testFileRate, hotspot::StaticHost::kFastRate);
}

TEST(HotspotOptions, SpeedScenariosAreTheGatewayWithTheTestFilesPace) {
  const struct {
    const char* name;
    double rate;
  } cases[] = {{"speed", hotspot::StaticHost::kFastRate}, {"speed-slow", hotspot::StaticHost::kSlowRate}};
  for (const auto& c : cases) {
    std::string error;
    auto options = hotspot::parseOptions({"--scenario", c.name}, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->scenario, hotspot::Scenario::Gateway) << c.name;
    EXPECT_EQ(options->testFileRate, c.rate) << c.name;
  }
  // The slow pace lies under the 50 K/s below which the app offers its report.
  EXPECT_LT(hotspot::StaticHost::kSlowRate / 1024, 50);
}

TEST(HotspotOptions, TheWorldRefusesALimitOutOfRange) {
  // Each limit is probed just outside its bound, -1 below and one past kMaxDeviceLimit.
  // World::start must refuse both with an "out of range" message, without going through
  // parseOptions.
  for (int limit : {-1, hotspot::World::kMaxDeviceLimit + 1}) {
    hotspot::World::Options options;
    // Each limit gets its own package folder under the test temp dir, so the two attempts share no
    // files.
    options.packageFolder = ::testing::TempDir() + "/hotspot-options-" + std::to_string(limit);
    options.maxDeviceCount = limit;
    std::string error;
    EXPECT_FALSE(hotspot::World::start(options, &error)) << limit;
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
  }
}

}  // namespace
