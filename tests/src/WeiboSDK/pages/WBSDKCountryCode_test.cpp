// Country entries: the pinyin helpers, the list's format and sections, the SIM preselection, the
// picker's table, and the list the build makes.
#include "src/WeiboSDK/pages/WBSDKCountryCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/device/environment.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/window.h"
#include "src/WeiboSDK/core/WBSDKJSONCodec.h"
#include "src/WeiboSDK/pages/WBCountryCodeViewController.h"
#include "src/WeiboSDK/widgets/WBSDKTextField.h"
#include "tests/support/temp_dir.h"

namespace {

// The first helper gives the initial of the first character, "#" when it is neither an ideograph
// nor a Latin letter; the second gives one letter per ideograph, keeps a Latin word whole and
// lower-cased, keeps digits, and writes "#" for other characters. Empty text gives no value from
// either.
TEST(WBSDKPinyinTest, InitialsOfIdeographsAndLetters) {
  struct Case {
    const char* text;
    std::optional<std::string> first, each;
  } cases[] = {
      {"一", "y", "y"},    {"中国", "z", "zg"}, {"台湾地区", "t", "twdq"},
      {"澳门", "a", "am"}, {"香港", "x", "xg"}, {"Brazil", "b", "brazil"},
      {"1岛", "#", "1d"},  {"é国", "#", "#g"},  {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wbsdk_firstPinyinLetter(c.text), c.first) << c.text;
    EXPECT_EQ(wbsdk_firstPinyinLettersOfEachWord(c.text), c.each) << c.text;
  }
}

// The environment is reset on both sides so a SIM code set by one test never reaches the next, and
// the main bundle points at the temporary directory so the list written there is the one the views
// read.
class CountryListTest : public testing::Test {
 protected:
  void SetUp() override {
    device::Environment::shared().reset();
    base::Bundle::setMainBundle(std::make_shared<base::Bundle>(tmp.str()));
  }
  void TearDown() override {
    base::Bundle::setMainBundle(nullptr);
    device::Environment::shared().reset();
  }
  // The view reads its list from WeiboSDK.bundle/others/countryList below the main bundle.
  void writeList(const std::string& json) {
    ASSERT_TRUE(base::files::createDirectory(tmp / "WeiboSDK.bundle/others"));
    std::ofstream(tmp / "WeiboSDK.bundle/others/countryList") << json;
  }
  // Flattens the sections into their country names, keeping section and row order, so whole
  // layouts can be compared at once.
  static std::vector<std::vector<std::string>> names(const WBSDKCountrySections& sections) {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : sections) {
      out.emplace_back();
      for (const auto& e : s) out.back().push_back(e->country);
    }
    return out;
  }
  testsupport::TempDir tmp;
  base::VirtualClock clock;
};

// A mix of ideograph, Latin and digit names: one entry has no rule, one has an extra key, and 中国大陆
// lists two SIM codes.
constexpr const char* kList = R"({
  "澳大利亚": {"code": "0061", "rule": {"mcc": [505]}},
  "中非": {"code": "00236", "rule": {"mcc": [623]}},
  "Brazil": {"code": "0055", "rule": {"mcc": [724]}},
  "阿根廷": {"code": "0054", "rule": {"mcc": [722]}},
  "中国大陆": {"code": "0086", "rule": {"mcc": [460, 461]}},
  "香港": {"code": "00852", "rule": {"mcc": [454]}},
  "1号岛": {"code": "00999"},
  "安道尔": {"code": "00376", "rule": {"mcc": [213]}, "other": 1}
})";

// Section 0 is the built-in common section, present whatever the list holds; the rest are grouped
// by initial, the digit-led name under "#".
TEST_F(CountryListTest, SectionsFollowTheInitialsWithTheCommonOnesFirst) {
  writeList(kList);
  WBSDKPhoneCountryView view;
  EXPECT_EQ(names(view.countryArray()),
            (std::vector<std::vector<std::string>>{{"中国", "香港地区", "澳门地区", "台湾地区"},
                                                   {"1号岛"},
                                                   {"阿根廷", "安道尔", "澳大利亚"},
                                                   {"Brazil"},
                                                   {"香港"},
                                                   {"中非", "中国大陆"}}))
      << "each section ordered by name in the Chinese collation (a, an, ao; fei before guo)";
  // Row 1 of the A section is 安道尔, whose extra "other" key does not keep its SIM code from being
  // read.
  const auto& a = view.countryArray()[2];
  EXPECT_EQ(a[1]->mcc, std::vector<long long>{213});
  EXPECT_EQ(view.countryArray()[1][0]->code, "00999");
  EXPECT_TRUE(view.countryArray()[1][0]->mcc.empty()) << "an entry without a rule never matches a SIM";

  auto picker = WBCountryCodeViewController::create();
  auto nav = WBSDKPortraitOnlyNavigationControllerWithRoot(picker);
  picker->configData(view.countryArray());
  auto& table = *picker->countryCodeTableView();
  EXPECT_EQ(table.numberOfSections(), 6);
  // "+" stands for the common section, the other titles for the initials in section order.
  EXPECT_EQ(picker->sectionIndexTitlesForTableView(table),
            (std::vector<std::string>{"+", "#", "A", "B", "X", "Z"}));
  auto header = [&](int s) {
    auto v = picker->viewForHeaderInSection(table, s);
    return std::static_pointer_cast<ui::Label>(v->subviews().at(0))->text();
  };
  EXPECT_EQ(header(0), "常用");
  EXPECT_EQ(header(2), "A");
  EXPECT_EQ(picker->heightForHeaderInSection(table, 2), 21);
  EXPECT_EQ(picker->heightForRowAtIndexPath(table, {2, 0}), 40);
}

TEST_F(CountryListTest, TheSimPicksTheFirstMatchingEntry) {
  writeList(kList);
  // An empty SIM code, 65535 and "(null)" count as no SIM and fall back to 460; a code no entry
  // lists keeps the built-in China and reports no match.
  struct Case {
    const char* sim;
    const char* selected;
    bool matches;
  } cases[] = {
      {"", "中国大陆", true},  // no SIM: 460
      {"65535", "中国大陆", true}, {"(null)", "中国大陆", true}, {"461", "中国大陆", true},
      {"454", "香港", true},       {"999", "中国", false},  // no entry: the built-in China stays
      {"abc", "中国", false},                               // not a number: 0, no walk
  };
  for (const Case& c : cases) {
    device::Environment::shared().setMobileCountryCode(c.sim);
    WBSDKPhoneCountryView view;
    EXPECT_EQ(view.currentCoutryCode()->country, c.selected) << c.sim;
    EXPECT_EQ(view.countryLabel()->text(), c.selected);
    EXPECT_EQ(view.codeLabel()->text(), view.currentCoutryCode()->code);
    EXPECT_EQ(view.isPhoneMacthCountry(), c.matches) << c.sim;
  }
}

// A parsed list's own order differs from process to process: the entries come in the keys' order, and
// a SIM code several entries list picks the same entry in every process (the one that lists it first).
TEST_F(CountryListTest, ASharedSimCodePicksTheSameEntryInEveryProcess) {
  // Two entries share 250, at different places in their rules, and sixty more share 234, so any
  // order not fixed by the keys would show up across runs.
  std::string list = R"({"俄罗斯": {"code": "007", "rule": {"mcc": [250]}},
                         "乌干达": {"code": "00256", "rule": {"mcc": [641, 250]}})";
  for (int i = 0; i < 60; ++i)
    list += ", \"岛" + std::to_string(i) + "\": {\"code\": \"0044\", \"rule\": {\"mcc\": [234]}}";
  list += "}";
  const base::Value parsed = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONString(list);
  std::vector<std::string> names;
  for (const auto& entry : WBSDKCountryCode::objectsWithJSONCountryCodeDictionary(parsed))
    names.push_back(entry->country);
  // Entries come sorted by key, 62 in all.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.size(), 62u);

  writeList(list);
  // 乌干达 sorts before 俄罗斯 but lists 250 second while 俄罗斯 lists it first, so 250 picks 俄罗斯; 234,
  // listed first by all sixty islands, picks 岛0, the first of them in key order.
  for (auto [sim, selected] : {std::pair{"250", "俄罗斯"}, {"641", "乌干达"}, {"234", "岛0"}}) {
    device::Environment::shared().setMobileCountryCode(sim);
    WBSDKPhoneCountryView view;
    EXPECT_EQ(view.currentCoutryCode()->country, selected) << sim;
  }
}

TEST_F(CountryListTest, AMissingOrBrokenListLeavesTheCommonSection) {
  // The missing case must come first: once a file is written it stays for the later cases.
  for (const char* content : {static_cast<const char*>(nullptr), "{not json", "[1, 2]"}) {
    if (content) writeList(content);
    WBSDKPhoneCountryView view;
    EXPECT_EQ(view.countryArray().size(), 1u) << (content ? content : "missing");
    EXPECT_EQ(view.currentCoutryCode()->code, "0086");
  }
  // A value that is not a dictionary gives no entries.
  EXPECT_TRUE(WBSDKCountryCode::objectsWithJSONCountryCodeDictionary(base::Value("x")).empty());
}

// Records the code of each country the picker reports.
struct Chooser : WBCountryCodeViewControllerDelegate {
  std::vector<std::string> chosen;
  void countryCodeDidSelect(const std::shared_ptr<WBSDKCountryCode>& code) override {
    chosen.push_back(code->code);
  }
};

TEST_F(CountryListTest, ChoosingARowTellsTheDelegateAndCloses) {
  auto window = ui::Window::create();
  auto root = std::make_shared<ui::ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  ui::TestDriver driver;
  WBSDKPhoneCountryView view;
  auto picker = WBCountryCodeViewController::create();
  auto nav = WBSDKPortraitOnlyNavigationControllerWithRoot(picker);
  picker->configData(view.countryArray());
  root->presentViewController(nav, false);
  driver.runPending();
  auto& table = *picker->countryCodeTableView();
  // Row 1 of the common section is chosen with no delegate set, so nothing is reported and the
  // picker stays presented.
  picker->didSelectRowAtIndexPath(table, {0, 1});
  driver.advance(1);
  EXPECT_EQ(root->presentedViewController(), nav) << "without a delegate the picker stays";
  auto chooser = std::make_shared<Chooser>();
  picker->setDelegate(chooser);
  // The same row is tapped, 香港地区 with code 00852, and now the delegate hears of it and the picker
  // is dismissed.
  driver.tap(*table.cellForRowAtIndexPath({0, 1}));
  driver.advance(1);
  EXPECT_EQ(chooser->chosen, std::vector<std::string>{"00852"});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  window->setHidden(true);
}

TEST(GeneratedCountryListTest, HasTheKitsFormat) {
  // Reads the list the build generates, refusing anything over 1 MiB.
  auto bytes = base::files::readRegularFile(LW_WEIBO_COUNTRY_LIST, 1 << 20);
  ASSERT_TRUE(bytes) << LW_WEIBO_COUNTRY_LIST;
  base::Value list = WBSDKJSONCodecDeserializing::weibosdk_objectFromWBSDKJSONData(*bytes);
  ASSERT_TRUE(list.isDictionary());
  EXPECT_GT(list.dictionary()->count(), 200u);
  list.dictionary()->forEach([](const base::Value& name, const base::Value& entry) {
    const std::string code = entry["code"].str();
    // Each code is at least three characters, starts with "00" and holds digits only.
    EXPECT_TRUE(code.size() >= 3 && code.rfind("00", 0) == 0 &&
                code.find_first_not_of("0123456789") == std::string::npos)
        << name.str() << " " << code;
    EXPECT_TRUE(entry["rule"]["mcc"].isArray()) << name.str();
  });
  EXPECT_EQ(list["中国"]["code"].str(), "0086");
  EXPECT_EQ(list["中国"]["rule"]["mcc"][0].intValue(), 460);
  EXPECT_EQ(list["香港地区"]["code"].str(), "00852");
  EXPECT_EQ(list["美国"]["code"].str(), "001");
  auto entries = WBSDKCountryCode::objectsWithJSONCountryCodeDictionary(list);
  // The parser keeps every entry of the generated list, dropping none.
  EXPECT_EQ(entries.size(), list.dictionary()->count());
}

}  // namespace
