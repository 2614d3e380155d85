// ConfigManager: the policy file present, absent and damaged; both CGIs' queries and answers; the
// refetch period on the virtual clock; the web-share switches.
#include "src/QQServices/ConfigManager.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/device/environment.h"
#include "tests/src/QQServices/qq_services_env.h"

namespace {

// ConfigManager is one shared instance from GetInstance. resetForTesting drops it, so the next
// manager() call builds a new instance that reads the file at path() again.
class ConfigManagerTest : public QQServicesTest {
 protected:
  std::shared_ptr<ConfigManager> manager() { return ConfigManager::GetInstance(); }
  // Both requests answered (they leave the table then).
  void fetch() {
    // Starts both CGIs and waits until requestsInFlight falls to 0, which happens once each answer
    // has been handled.
    auto m = manager();
    m->requestConfig();
    m->requestSDKWebViewConfig();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return m->requestsInFlight() == 0; }));
  }
  // Reads the policy as saved on disk, not the one in memory. Gives nil when the file is missing,
  // cannot be read as a property list, or has no dictionary at its root.
  base::Value stored(const char* key) {
    auto bytes = base::files::read(manager()->path());
    if (!bytes) return {};
    auto value = base::plist::read(*bytes);
    return value && value->isDictionary() ? (*value)[key] : base::Value();
  }
  base::Value current(const char* key) {
    // Reads the in-memory value, which is nil for an absent key.
    const base::Value* v = manager()->config()->objectForKey(std::string_view(key));
    return v ? *v : base::Value();
  }
  void writeFile(std::string_view bytes) {
    ASSERT_TRUE(base::files::writeAtomically(ConfigManager::GetInstance()->path(), bytes));
    // The bytes are written under the current instance's path, and the reset makes the next
    // manager() read them.
    ConfigManager::resetForTesting();
  }
};

TEST_F(ConfigManagerTest, FreshInstallDefaultsThenBothAnswersSaved) {
  EXPECT_FALSE(base::files::exists(manager()->path()));
  // With no file, the config is the 9 built-in defaults.
  EXPECT_EQ(manager()->config()->count(), 9u);
  EXPECT_TRUE(manager()->isDataReportEnable());
  EXPECT_EQ(manager()->getServerSDKWebQQShare(), 0);
  EXPECT_EQ(manager()->getThirdAppSDKWebQQShare(), 2);
  EXPECT_EQ(current("CommonSSOQZoneSchema").str(), "mqq");
  EXPECT_EQ(current("ConfigTimeStamp").doubleValue(), 0.0);

  // The appid is passed on unconverted. It returns in the policy query as client_id and
  // oauth_consumer_key, and in the share-limit query as appid.
  manager()->setAppid("01104528960x");  // as the host app gave it, unconverted
  open_.setPolicyAnswer(
      R"({"ret":0,"Common_frequency":12,"Common_SSO_QZoneSchema":"mqzone","Common_SSO":"2"})");
  fetch();
  auto policy = open_.calls(hotspot::kQQPolicyPath);
  ASSERT_EQ(policy.size(), 1u);
  const auto& env = device::Environment::shared();
  EXPECT_EQ(policy[0].fields,
            (hotspot::FormFields{{"client_id", "01104528960x"},
                                 {"sdkp", "i"},
                                 {"status_os", env.systemVersion()},
                                 {"sdkv", "2.9"},
                                 {"status_machine", env.model()},
                                 {"status_version", std::to_string(env.systemMajorVersion())},
                                 {"format", "json"},
                                 {"oauth_consumer_key", "01104528960x"}}));
  auto limit = open_.calls(hotspot::kQQShareLimitPath);
  ASSERT_EQ(limit.size(), 1u);
  EXPECT_EQ(hotspot::field(limit[0].fields, "appid"), "01104528960x");
  // The share-limit query here carries no access_token.
  EXPECT_FALSE(hotspot::field(limit[0].fields, "access_token"));

  EXPECT_EQ(current("ConfigTimeFrequency").doubleValue(), 12.0);
  EXPECT_EQ(current("CommonSSOQZoneSchema").str(), "mqzone");
  // Common_frequency and Common_SSO_QZoneSchema are stored under their own keys. Common_SSO given
  // as the text "2" is ignored, which leaves CommonSSo at 1.
  EXPECT_EQ(current("CommonSSo").intValue(), 1);  // a text is not taken
  // The default share-limit answer turns the server switch from 0 to 1. Both answers are saved to
  // the file with a non-zero time stamp.
  EXPECT_EQ(manager()->getServerSDKWebQQShare(), 1);
  EXPECT_EQ(stored("ConfigTimeFrequency").doubleValue(), 12.0);
  EXPECT_EQ(stored("SDKWebViewQQShare").intValue(), 1);
  EXPECT_GT(stored("ConfigTimeStamp").doubleValue(), 0.0);
}

TEST_F(ConfigManagerTest, AnswersThatChangeNothing) {
  // Each row holds a policy reply, a share-limit reply and the expected switches. A non-zero ret,
  // a text value, or a reply that is not a JSON object leaves the defaults (reports on, share 0).
  // A reply with no ret is taken, so the third row turns reports off and gives share 2.
  const struct {
    const char* policy;
    const char* limit;
    bool reportsOn;
    int share;
  } cases[] = {
      {R"({"ret":3,"Common_ta_enable":0})", R"({"ret":1,"subcode":0})", true, 0},
      {R"({"ret":0,"Common_ta_enable":"0"})", R"({"ret":0})", true, 0},
      {R"({"Common_ta_enable":0})", R"({"subcode":5})", false, 2},
      {"not json", "[]", true, 0},
  };
  for (const auto& c : cases) {
    ConfigManager::resetForTesting();
    (void)base::files::remove(manager()->path());
    ConfigManager::resetForTesting();
    open_.setPolicyAnswer(c.policy);
    open_.setShareLimitAnswer(c.limit);
    fetch();
    EXPECT_EQ(manager()->isDataReportEnable(), c.reportsOn) << c.policy;
    EXPECT_EQ(manager()->getServerSDKWebQQShare(), c.share) << c.limit;
  }
}

TEST_F(ConfigManagerTest, FileReplacesTheDefaults) {
  writeFile(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>DataReportEnable</key><false/><key>SDKWebViewQQShare</key><integer>2</integer></dict></plist>)");
  EXPECT_FALSE(manager()->isDataReportEnable());
  EXPECT_EQ(manager()->getServerSDKWebQQShare(), 2);
  // The file's two entries replace the defaults entirely rather than being merged with them.
  EXPECT_EQ(manager()->config()->count(), 2u);  // not merged with the defaults
  // A missing frequency makes every check refetch.
  manager()->updateConfig();
  // waitForCalls comes from the fixture. A share-limit call shows that the refetch began.
  waitForCalls(hotspot::kQQShareLimitPath, 1);
}

TEST_F(ConfigManagerTest, DamagedFileGivesTheDefaultsAndIsRewritten) {
  // Two kinds of damage are tried: bytes that are not a property list, and a list whose root is an
  // array.
  for (const char* damaged : {"\x01\x02 not a plist", R"(<?xml version="1.0"?><plist><array/></plist>)"}) {
    writeFile(damaged);
    EXPECT_EQ(manager()->config()->count(), 9u) << damaged;
    EXPECT_TRUE(manager()->isDataReportEnable());
    // Any save after a damaged load writes the defaults plus the change.
    manager()->updateServerSDKWebQQShare(2);
    EXPECT_TRUE(stored("DataReportEnable").boolValue()) << damaged;
    EXPECT_EQ(stored("SDKWebViewQQShare").intValue(), 2);
    ConfigManager::resetForTesting();
  }
}

// A policy read from a binary list may hold text XML cannot carry (U+FFFE here); a save of it cannot
// be written as XML, so the file stays as it was and the next start reads the same policy, never the
// defaults from a file that does not read back.
TEST_F(ConfigManagerTest, PolicyThatCannotBeWrittenKeepsTheOldFile) {
  auto policy = base::Dictionary::create({{"SDKWebViewQQShare", 2}, {"Note\xEF\xBF\xBE", "x"}});
  auto binary = base::plist::writeBinary(base::Value(policy));
  ASSERT_TRUE(binary);
  writeFile(binary->view());
  EXPECT_EQ(manager()->getServerSDKWebQQShare(), 2);
  manager()->updateServerSDKWebQQShare(1);
  // The failed save leaves the file exactly as written, byte for byte.
  EXPECT_EQ(base::files::read(manager()->path())->str(), binary->str());
  ConfigManager::resetForTesting();
  EXPECT_EQ(manager()->getServerSDKWebQQShare(), 2);
  EXPECT_EQ(manager()->config()->count(), 2u);
}

TEST_F(ConfigManagerTest, RefetchAfterTheFrequencyOnTheVirtualClock) {
  // While clock lives, base::now() moves only through advance and advanceTo.
  base::VirtualClock clock;
  manager()->saveLocalConfig();  // stamp: now; frequency 24 hours
  const double saved = base::now();
  // Worked case: exactly 86400 seconds after the stamp is not past the frequency, so nothing
  // starts. At 86401 seconds both requests start.
  clock.advance(86400);
  manager()->updateConfig();
  EXPECT_EQ(manager()->requestsInFlight(), 0u);
  clock.advanceTo(saved + 86401);
  manager()->updateConfig();
  EXPECT_EQ(manager()->requestsInFlight(), 2u);
  waitForCalls(hotspot::kQQPolicyPath, 1);
  waitForCalls(hotspot::kQQShareLimitPath, 1);
}

TEST_F(ConfigManagerTest, WebShareSwitches) {
  // 0 equals the current switch, so nothing is saved and no file appears.
  manager()->updateServerSDKWebQQShare(0);  // equal: no file
  EXPECT_FALSE(base::files::exists(manager()->path()));
  manager()->updateServerSDKWebQQShare(1);
  EXPECT_EQ(stored("SDKWebViewQQShare").intValue(), 1);
  // With the web-view config enabled, the third-app value reads 1 instead of the default 2.
  manager()->setSdkWebViewConfigEnable(true);
  EXPECT_EQ(manager()->getThirdAppSDKWebQQShare(), 1);
}

}  // namespace
