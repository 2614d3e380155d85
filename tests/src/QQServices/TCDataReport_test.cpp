// TCDataReport against the world's report services: each report's query as the service logs it,
// the registered ids (and their stand-ins), and the analytics hook, inactive without a library and
// never called while data reporting is off.
#include "src/QQServices/TCDataReport.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "src/QQServices/URLTools.h"
#include "tests/src/QQServices/qq_services_env.h"

namespace {

using Fields = hotspot::FormFields;

// The fixture supplies the world's report services and `waitForCalls(path, n)`. Calls pile up
// across a test, so each wait asks for the running total and indexes the newest call.
class TCDataReportTest : public QQServicesTest {};

TEST_F(TCDataReportTest, ActionReports) {
  // With no version given, qver falls back to ios.SDK.1.8. The app id is sent as strValue and the
  // action as nValue, with tag=0 after them.
  EXPECT_TRUE(TCDataReport::reportData(false, "10653", "1104528960", std::nullopt));
  auto calls = waitForCalls(hotspot::kQQActionReportPath, 1);
  EXPECT_EQ(calls[0].method, "GET");
  EXPECT_EQ(calls[0].query, "strValue=1104528960&nValue=10653&qver=ios.SDK.1.8&tag=0");

  // 12.9 seconds is sent as elt=12, cut to whole seconds rather than rounded, and the given
  // version v2 replaces the default qver.
  EXPECT_TRUE(TCDataReport::reportDataWithTime(false, "10659", "1", 12.9, "v2"));
  calls = waitForCalls(hotspot::kQQActionReportPath, 2);
  EXPECT_EQ(calls[1].query, "strValue=1&nValue=10659&qver=v2&elt=12&tag=0");

  // Skipped reports answer YES and send nothing; no action sends nothing and answers NO; no app id
  // sends no parameters at all.
  EXPECT_TRUE(TCDataReport::reportData(true, "10661", "1", std::nullopt));
  EXPECT_FALSE(TCDataReport::reportData(false, std::nullopt, "1", std::nullopt));
  // A missing app id still sends a call, but with an empty query, even though an action and a time
  // were given.
  EXPECT_TRUE(TCDataReport::reportDataWithTime(false, "10788", std::nullopt, -3.7, std::nullopt));
  calls = waitForCalls(hotspot::kQQActionReportPath, 3);
  EXPECT_EQ(calls[2].query, "");
  // Exactly three calls arrived, so neither the skipped report nor the one without an action
  // reached the service.
  EXPECT_EQ(calls.size(), 3u);
}

// A story reports the time since 1970 as its interval: whole seconds beyond 32 bits (after 2038) are
// held at the 32-bit limit instead of wrapping, as is anything not a number.
TEST_F(TCDataReportTest, IntervalBeyondThirtyTwoBitsIsClamped) {
  struct Case {
    double seconds;
    const char* elt;
  } cases[] = {{2147483647.9, "2147483647"}, {3e9, "2147483647"}, {-3e9, "-2147483648"}, {NAN, "0"}};
  // Calls accumulate over the rounds, so each round waits for one call more than the last and
  // checks only the newest.
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elt);
    EXPECT_TRUE(TCDataReport::reportDataWithTime(false, "10784", "1", c.seconds, std::nullopt));
    auto calls = waitForCalls(hotspot::kQQActionReportPath, ++n);
    EXPECT_EQ(hotspot::field(calls.back().fields, "elt"), std::optional<std::string>(c.elt));
  }
}

// Login, share and statistic queries all end with this shared suffix, so the expected texts below
// append it.
std::string commonParams() {
  return TCDataReport::commParamValue();
}

TEST_F(TCDataReportTest, LoginShareAndStatisticReportsNameTheRegisteredIds) {
  // Without registered ids the stand-in texts go.
  TCDataReport::cgiStatisticReport(0, 15);
  auto calls = waitForCalls(hotspot::kQQStatsReportPath, 1);
  EXPECT_EQ(calls[0].method, "POST");
  EXPECT_EQ(calls[0].body, "");
  // The statistic report is a POST with an empty body and everything in the query. Its first
  // argument becomes result=0 and its second report_type=15, while the missing ids send the texts
  // appId and openid.
  EXPECT_EQ(calls[0].query,
            "platform=2&act_type=18&via=2&uin=1000&to_uin=0&app_id=appId&result=0&openid=openid&"
            "report_type=15&" +
                commonParams());

  // The registered ids now come from this source, and the "&" in the open id must arrive
  // percent-encoded as OPEN%26ID.
  TCDataReport::setRegisteredIdsSource([] { return TCRegisteredIds{"1104528960", "OPEN&ID"}; });
  TCDataReport::cgiLoginReport(1, 7);
  TCDataReport::cgiShareReport(0, 1, 2, 3, 99, 4, 5);
  calls = waitForCalls(hotspot::kQQStatsReportPath, 3);
  // The login query takes result=1 from its first argument but has a fixed report_type=1. The 7
  // passed does not appear in it.
  EXPECT_EQ(calls[1].query,
            "platform=2&act_type=5&login_status=0&need_user_auth=0&via=2&uin=1000&app_id=1104528960&"
            "result=1&openid=OPEN%26ID&report_type=1&" +
                commonParams());
  // The share arguments land as result=0, type=1, to_type=2, act_type=3, report_type=4 and
  // call_source=5. The 99 does not appear, since to_uin stays 0.
  EXPECT_EQ(calls[2].query,
            "platform=2&type=1&to_type=2&act_type=3&via=2&uin=1000&to_uin=0&call_source=5&"
            "app_id=1104528960&result=0&openid=OPEN%26ID&report_type=4&" +
                commonParams());
  EXPECT_TRUE(base::hasPrefix(
      commonParams(), "os_ver=" + device::Environment::shared().systemVersion() + "&sdk_ver=2.9&boundid="));
}

TEST_F(TCDataReportTest, CodeReports) {
  // With an app id but no open id, the data field carries appid=222 and an empty openid=.
  TCDataReport::setRegisteredIdsSource([] { return TCRegisteredIds{"222", std::nullopt}; });
  const auto& env = device::Environment::shared();
  TCDataReport::reportCheck("LOGIN_CHECK_SDK", 1, 2, "");
  TCDataReport::reportCheck("LOGIN_CHECK_SDK", 0, 0, "k=v");
  auto calls = waitForCalls(hotspot::kQQCodeReportPath, 2);
  for (const auto& c : calls) {
    EXPECT_EQ(c.method, "GET");
    // The first five fields are the same for both calls, whatever result, code or detail was
    // passed.
    EXPECT_EQ(Fields(c.fields.begin(), c.fields.begin() + 5),
              (Fields{{"domain", hotspot::kQQCodeReportDomain},
                      {"cgi", "opensdk"},
                      {"type", "0"},
                      {"code", "0"},
                      {"time", "100"}}));
  }
  // Everything after the detail is fixed: platform, SDK version, the command name, then the
  // device's system version and model.
  const std::string tail = "platform=2&sdk_ver=2.9&cmd=LOGIN_CHECK_SDK&os_ver=" + env.systemVersion() +
                           "&model_Name=" + env.model();
  // An empty detail leaves no empty "&&".
  EXPECT_EQ(hotspot::field(calls[0].fields, "data"), "result=1&code=2&openid=&appid=222&" + tail);
  // A non-empty detail sits between appid and the fixed tail.
  EXPECT_EQ(hotspot::field(calls[1].fields, "data"), "result=0&code=0&openid=&appid=222&k=v&" + tail);
}

// Records every hook call as one text line, so the test can compare both the order and the
// arguments in a single vector.
class Hook : public TCAnalyticsHook {
 public:
  void setSendPeriodMinutes(int32_t m) override { calls.push_back("period " + std::to_string(m)); }
  void setReportStrategy(int32_t s) override { calls.push_back("strategy " + std::to_string(s)); }
  void setChannel(const std::string& c) override { calls.push_back("channel " + c); }
  void startWithAppkey(const std::string& k) override { calls.push_back("start " + k); }
  void setStatEnable(bool e) override { calls.push_back(e ? "enable" : "disable"); }
  void trackCustomEvent(const std::string& e, const std::string& a) override { calls.push_back(e + " " + a); }
  void reportQQ(const std::string& a) override { calls.push_back("qq " + a); }
  std::vector<std::string> calls;
};

TEST_F(TCDataReportTest, AnalyticsHookInactiveWithoutALibraryAndSilentWhileReportsAreOff) {
  // No library: nothing to call, and nothing fails.
  EXPECT_FALSE(TCDataReport::checkHasSTA());
  // Without a library and without a hook, these calls return without effect and must not throw.
  TCDataReport::staStart("1");
  TCDataReport::staReportApi("get_user_info");

  auto hook = std::make_shared<Hook>();
  TCDataReport::setAnalyticsHookForTesting(hook);
  auto config = ConfigManager::GetInstance();
  config->config()->setObject(base::Value(base::now()), base::Value("ConfigTimeStamp"));  // no refetch
  // Starting configures the hook in a fixed order: a 1440-minute period, strategy 5, channel
  // QQConnect, then start with the prefixed app id.
  TCDataReport::staStart("1104528960");
  TCDataReport::staReportApi("get_user_info");
  TCDataReport::staSetAccount("10001");
  // staReportApi shows up as the custom event requireApi with the API name, and staSetAccount as
  // the QQ account report.
  EXPECT_EQ(hook->calls,
            (std::vector<std::string>{"period 1440", "strategy 5", "channel QQConnect",
                                      std::string("start ") + kTCAnalyticsAppKeyPrefix + "1104528960",
                                      "requireApi get_user_info", "qq 10001"}));

  hook->calls.clear();
  // With data reporting switched off in the configuration, none of the three calls reaches the
  // hook.
  config->config()->setObject(base::Value(false), base::Value("DataReportEnable"));
  TCDataReport::staStart("1104528960");
  TCDataReport::staReportApi("get_user_info");
  TCDataReport::staSetAccount("10001");
  EXPECT_TRUE(hook->calls.empty());
}

}  // namespace
