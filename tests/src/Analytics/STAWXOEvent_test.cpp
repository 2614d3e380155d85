/*
 * Tests how analytics events become JSON text. This covers the order of the common head keys, the
 * idx counter, which moves only for sent events, and the nested environment object of the session
 * event. It also covers error truncation, the extra keys each event subclass adds, and the
 * member-by-member writer, whose output must equal the codec's. The keys helper scans compact text
 * by hand, so the tests can check key order, which a parsed dictionary loses.
 */
#include "src/Analytics/STAWXOEvent.h"

#include <algorithm>

#include "platform/base/format.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "tests/src/Analytics/analytics_env.h"

namespace {

class STAWXOEventTest : public AnalyticsEnv {
 protected:
  // The keys of a JSON object text's outermost object (or of the object under `member`), in text order.
  static std::vector<std::string> keys(const std::string& text, const std::string& member = {}) {
    std::vector<std::string> out;
    // want is the depth whose keys are collected: 1 for the outermost object, 2 for the object
    // under member. Arrays also raise the depth.
    int depth = 0, want = member.empty() ? 1 : 2;
    bool inside = member.empty();
    std::string last;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        size_t end = i + 1;
        while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        std::string s = text.substr(i + 1, end - i - 1);
        // This relies on compact text: a key's closing quote must be followed directly by ':'.
        bool isKey = end + 1 < text.size() && text[end + 1] == ':';
        if (isKey && depth == 1) last = s;
        if (isKey && inside && depth == want) out.push_back(s);
        i = end;
      } else if (c == '{' || c == '[') {
        ++depth;
        // On entering a depth-2 container, collect only if the depth-1 key just before it is the
        // member asked for.
        if (!member.empty() && depth == 2) inside = last == member;
      } else if (c == '}' || c == ']') {
        --depth;
        if (!member.empty() && depth == 1) inside = false;
      }
    }
    return out;
  }
  static base::Value parse(const std::string& text) {
    return JSONCodecDeserializing::objectFromJSONString(text);
  }
};

TEST_F(STAWXOEventTest, CommonHeadInOrderAndIdxCountsOnlySentEvents) {
  auto& config = STAWXOConfig::getInstance();
  config.setAppkey("wxstaA");
  config.setCustomerUserID("cu");
  auto page = std::make_shared<STAWXOPageView>();
  page->sid = 7;
  page->page = "home";
  page->refer = "list";
  page->duration = 3;

  // Stored: the counter's current value, unchanged.
  base::Value stored = parse(page->toJsonString(false));
  // With false, the text uses the counter's current value and leaves the counter unchanged.
  EXPECT_EQ(stored["idx"].intValue(), 1);
  // The first event sent carries 2.
  std::string sentText = page->toJsonString();
  base::Value sent = parse(sentText);
  EXPECT_EQ(sent["idx"].intValue(), 2);
  EXPECT_EQ(keys(sentText), (std::vector<std::string>{"ts", "si", "idx", "sv", "ut", "ch", "av", "mc", "cui",
                                                      "ui", "mid", "ifv", "et", "ky", "pi", "du", "rf"}));
  EXPECT_EQ(sent["si"].intValue(), 7);
  EXPECT_EQ(sent["sv"].str(), "1.4.1");
  EXPECT_EQ(sent["ch"].str(), "appstore");
  EXPECT_EQ(sent["mid"].str(), "none");
  EXPECT_EQ(sent["ky"].str(), "wxstaA");
  EXPECT_EQ(sent["et"].intValue(), 1);
  EXPECT_EQ(sent["rf"].str(), "list");
  EXPECT_EQ(sent["mc"].str(), "02:00:00:00:00:01");
  EXPECT_EQ(sent["ui"].str().size(), 40u);

  page->refer = "home";
  // When refer equals the page itself, it is written as "-".
  EXPECT_EQ(parse(page->toJsonString())["rf"].str(), "-");
  page->appkey = "own";
  // The event's own appkey takes precedence over the configured one.
  EXPECT_EQ(parse(page->toJsonString())["ky"].str(), "own");
}

TEST_F(STAWXOEventTest, SessionStartKeepsItsEnvironmentInsideEv) {
  device::Environment::shared().setWifi(device::WifiNetwork{"Hotspot-1", "a0:b1:c2:d3:e4:f5"});
  STAWXODataConfigHolder::initSingleton(nullptr);
  STAWXOSessionEnv event;
  std::string text = event.toJsonString();
  base::Value v = parse(text);
  // These head keys move into ev for the session event, so the top level has none of them.
  for (const char* key : {"sv", "ch", "av"}) EXPECT_TRUE(v[key].isNil()) << key;
  const base::Value& ev = v["ev"];
  // No "lg": the phone has no language list.
  EXPECT_EQ(keys(text, "ev"), (std::vector<std::string>{"pl", "tz", "ov", "av", "os", "sv", "sr", "op", "md",
                                                        "mf", "wf", "ch", "cn"}));
  EXPECT_EQ(ev["os"].intValue(), 2);
  EXPECT_EQ(ev["sr"].str(), "640x1136");
  EXPECT_EQ(ev["md"].str(), "iPhone6,1");
  EXPECT_EQ(ev["cn"].str(), "WIFI");
  EXPECT_EQ(ev["wf"].str(), "{\"ss\":\"Hotspot-1\",\"bs\":\"a0:b1:c2:d3:e4:f5\"}");
  EXPECT_EQ(v["ut"].intValue(), 0);
  // The cfg member comes last and holds empty items 1 and 2.
  EXPECT_NE(text.find(",\"cfg\":{\"1\":{},\"2\":{}}}"), std::string::npos) << text;

  setFlags(kCellFlags);
  EXPECT_EQ(parse(event.toJsonString())["ev"]["cn"].str(), "CellNetwork");
  setFlags(kNoNetworkFlags);
  // With no network, the cn key is left out, not written empty.
  EXPECT_TRUE(parse(event.toJsonString())["ev"]["cn"].isNil());
}

TEST_F(STAWXOEventTest, ErrorKeepsHundredLinesAndTheQQNumberWinsInErrkv) {
  auto& config = STAWXOConfig::getInstance();
  config.setAccount("acct");
  config.setQq("10001");
  STAWXOErrorEvent event;
  std::string text;
  for (int i = 0; i < 150; ++i) text += base::format("line %d\n", i);
  event.error = text;
  event.availableMemory = "2048";
  base::Value v = parse(event.toJsonString());
  std::string er = v["er"].str();
  EXPECT_EQ(std::count(er.begin(), er.end(), '\n'), 99);
  EXPECT_EQ(er.substr(er.rfind('\n') + 1), "line 99");
  base::Value kv = parse(v["errkv"].str());
  // The QQ number set by setQq is used, not the account.
  EXPECT_EQ(kv["qq"].str(), "10001");
  // The available-memory string "2048" is written as the integer 2048.
  EXPECT_EQ(kv["fram"].intValue(), 2048);
  EXPECT_TRUE(kv["from"].isNil());
}

TEST_F(STAWXOEventTest, SubclassKeys) {
  STAWXOMonitorStatEvent monitor;
  std::string head = monitor.toJsonString();
  EXPECT_TRUE(parse(head)["na"].isNil());
  monitor.stat = STAWXOAppMonitorStat{};
  monitor.stat->interface = "login";
  // Only the low 32 bits, 5, are written.
  monitor.stat->consumedMilliseconds = 0x100000005ull;  // written as a signed 32-bit number
  std::string monitorText = monitor.toJsonString();
  base::Value m = parse(monitorText);
  EXPECT_EQ(m["na"].str(), "login");
  EXPECT_EQ(m["sp"].intValue(), 1);
  EXPECT_EQ(m["tm"].intValue(), 5);
  // The monitor stat adds nine keys to the common head.
  EXPECT_EQ(keys(monitorText).size(), keys(head).size() + 9);

  STAWXOCustomEvent custom;
  custom.eventID = "tap";
  // An unset duration leaves out du entirely.
  EXPECT_TRUE(parse(custom.toJsonString())["du"].isNil());
  custom.duration = 4;
  custom.args = base::Array::create({"a", "b"});
  base::Value c = parse(custom.toJsonString());
  EXPECT_EQ(c["du"].intValue(), 4);
  EXPECT_EQ(c["ar"][1].str(), "b");

  auto& config = STAWXOConfig::getInstance();
  config.setAccount("acct");
  config.setAccountType(1);
  STAWXOAccountEvent account;
  std::string accountText = account.toJsonString();
  base::Value a = parse(accountText);
  EXPECT_EQ(a["et"].intValue(), 1001);
  EXPECT_EQ(a["qq"].str(), "acct");
  EXPECT_NE(accountText.find("\"acc\":{\"a\":\"acct\",\"t\":1}"), std::string::npos) << accountText;

  config.setPushDeviceToken("tok");
  // Once set, the push device token replaces mid.
  EXPECT_EQ(parse(account.toJsonString())["mid"].str(), "tok");
}

// The event text is written member by member: it must read as the codec writes the same dictionary.
TEST(STAWXOEventJsonTest, WritesWhatTheCodecWritesForTheSameDictionary) {
  // The values cover JSON escapes, a control character, multi-byte UTF-8, both 64-bit extremes, a
  // bool, a double, an array and a dictionary.
  const base::Value values[] = {base::Value("plain"),
                                base::Value("quote \" back \\ slash / tab \t nl \n bell \x07"),
                                base::Value("\xE4\xB8\xAD\xE6\x96\x87"),
                                base::Value(int64_t{-42}),
                                base::Value(uint64_t{18446744073709551615ull}),
                                base::Value(true),
                                base::Value(2.5),
                                base::Value::fromArray(base::Array::create({1, "x"})),
                                base::Value::fromDictionary(base::Dictionary::create({{"k", "v"}}))};
  for (const base::Value& v : values) {
    STAWXOEventJson json;
    json.put("a", 1);
    json.put("v", v);
    auto dictionary = base::Dictionary::create({{"a", 1}, {"v", v}});
    EXPECT_EQ(json.finish(), JSONCodecSerializing::JSONString(base::Value::fromDictionary(dictionary)));
  }
}

TEST(STAWXOEventJsonTest, AKeyPutAgainKeepsItsPlaceAndAnUnwritableValueEmptiesTheText) {
  STAWXOEventJson json;
  json.put("a", 1);
  json.put("b", "two");
  json.put("c", 3);
  // Putting a key again replaces its value but keeps its first position.
  json.put("b", "longer value");
  json.put("a", 10);
  EXPECT_EQ(json.finish(), R"({"a":10,"b":"longer value","c":3})");

  STAWXOEventJson broken;
  broken.put("a", 1);
  broken.put("s", std::string("\xFF\xFE"));  // not UTF-8
  // A string that is not UTF-8 cannot be written, and it makes the whole text empty, not just that
  // member.
  EXPECT_EQ(broken.finish(), "");
}

}  // namespace
