// QQApi: the capability probes against clients of each level, the launch and group-card URLs, and
// the registration record built from the app package.

#include "src/QQApi/QQApi.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/application.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiInterface.h"
#include "src/QQApi/QQApiLog.h"
#include "tests/src/QQApi/qq_env.h"
#include "tests/support/app_sandbox.h"

namespace {

using qqtest::installClient;

// Schemes an older client registers: with only these two installed, just the installed and API
// probes answer true and every newer capability probe answers false.
const std::vector<std::string> kOld = {"mqq", "mqqapi"};
// One scheme per probe in the table below; only a client registering all nine passes the
// general-pasteboard check, which compares the installed count with this list's size.
const std::vector<std::string> kCurrent = {"mqq",
                                           "mqqapi",
                                           "mqqopensdkapiV2",
                                           "mqqapiwallet",
                                           "mqqopensdkfriend",
                                           "mqqwpa",
                                           "mqqgamebindinggroup",
                                           "mqqopensdkdataline",
                                           "mqqopensdkgrouptribeshare"};

// Each test gets a new app sandbox and an empty installed-apps registry, and both are reset again
// afterwards, so a client installed by one test is never seen by the next.
class QQApiTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = std::make_unique<testsupport::AppSandbox>();
    device::InstalledApps::shared().reset();
  }
  void TearDown() override {
    sandbox_.reset();
    device::InstalledApps::shared().reset();
  }
  // The URLs the fake registry recorded as opened, in the order they were opened.
  static std::vector<std::string> opened() { return device::InstalledApps::shared().openedURLs(); }

  qqtest::Pasteboards pasteboards_{"lw-qq-pasteboards"};
  std::unique_ptr<testsupport::AppSandbox> sandbox_;
};

TEST_F(QQApiTest, ProbesFollowTheClientsSchemes) {
  using Probe = bool (*)();
  // Each probe paired with the one scheme whose presence it should report.
  const std::pair<Probe, const char*> probes[] = {
      {QQApi::isQQInstalled, "mqq"},
      {QQApi::isQQSupportApi, "mqqapi"},
      {QQApi::isQQSupportQZoneShare, "mqqopensdkapiV2"},
      {QQApi::isQQSupportApiForWallet, "mqqapiwallet"},
      {QQApi::isQQSupportAddFriend, "mqqopensdkfriend"},
      {QQApi::isQQSupportApiForWPA, "mqqwpa"},
      {QQApi::isQQSupportApiForGameConsortiumBindingGroup, "mqqgamebindinggroup"},
      {QQApi::isQQSupportApiForDataLine, "mqqopensdkdataline"},
      {QQApi::isQQSupportQQGroupTribeShare, "mqqopensdkgrouptribeshare"},
  };
  // Three client levels: none installed, the two-scheme old client and the nine-scheme current
  // one.
  const std::pair<const char*, std::vector<std::string>> levels[] = {
      {"none", {}}, {"old", kOld}, {"current", kCurrent}};
  for (const auto& [level, schemes] : levels) {
    SCOPED_TRACE(level);
    // Cleared per level so each level sees only its own schemes and not those left by the level
    // before.
    device::InstalledApps::shared().reset();
    // The "none" level installs nothing at all rather than a client with no schemes.
    if (!schemes.empty()) installClient(schemes);
    for (const auto& [probe, scheme] : probes) {
      // E.g. at the "old" level the wallet probe's "mqqapiwallet" is not in kOld, so it is
      // expected false, while "mqqapi" is found and expected true.
      const bool expected = std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
      EXPECT_EQ(probe(), expected) << scheme;
    }
    EXPECT_EQ(QQApiInterface::isQQInstalled(), !schemes.empty());
    EXPECT_EQ(QQApiInterface::isQQSupportApi(), !schemes.empty());
    // Sizes 0, 2 and 9 against 9: true only at the "current" level.
    EXPECT_EQ(QQApiDatastore::isQQSupportApiGeneralPastboard(), schemes.size() == kCurrent.size());
  }
}

TEST_F(QQApiTest, LaunchAndGroupCardURLs) {
  // Without a client both calls fail and, as checked right after, open no URL.
  EXPECT_FALSE(QQApi::openQQApp());  // no client: nothing opened
  EXPECT_FALSE(QQApi::joinGroup(QQText("123"), QQText("k")));
  EXPECT_TRUE(opened().empty());

  installClient(kCurrent);
  // Nothing registered yet: the client is not opened with an empty source scheme.
  EXPECT_FALSE(QQApiInterface::openQQ());
  // Registering the scheme makes the launch URL carry it as sourceScheme, the first URL expected
  // below.
  QQApi::registerPluginWithId(QQText("QQ05FC5B14"));
  EXPECT_TRUE(QQApi::openQQApp());
  // The key is percent-escaped: "+" becomes %2B, "/" %2F and "=" %3D.
  EXPECT_TRUE(QQApi::joinGroup(QQText("123456"), QQText("ab+c/d=")));
  // An empty number and an absent one both leave out the uin field, giving the same URL.
  EXPECT_TRUE(QQApi::joinGroup(QQText(""), QQText("key")));
  EXPECT_TRUE(QQApi::joinGroup(std::nullopt, QQText("key")));
  // A number or key cannot add fields of its own.
  EXPECT_TRUE(QQApi::joinGroup(QQText("1&card_type=friend"), QQText("k&source=x#y")));
  // Five URLs for five successful calls, in order; the failed openQQ before registration added
  // none.
  EXPECT_EQ(
      opened(),
      (std::vector<std::string>{
          "mqq://sourceScheme=QQ05FC5B14",
          "mqqapi://card/"
          "show_pslcard?src_type=internal&version=1&uin=123456&key=ab%2Bc%2Fd%3D&card_type=group"
          "&source=external",
          "mqqapi://card/show_pslcard?src_type=internal&version=1&key=key&card_type=group&source=external",
          "mqqapi://card/show_pslcard?src_type=internal&version=1&key=key&card_type=group&source=external",
          "mqqapi://card/"
          "show_pslcard?src_type=internal&version=1&uin=1%26card_type%3Dfriend&key=k%26source%3Dx%23y"
          "&card_type=group&source=external",
      }));
  // A fixed store address, independent of the installed client.
  EXPECT_EQ(QQApi::getQQInstallURL(), "http://itunes.apple.com/cn/app/id444934666");
}

TEST_F(QQApiTest, RegistrationRecordsTheAppFromItsPackage) {
  struct Case {
    const char* name;
    const char* iconKeys;  // Info.plist entries naming icons
    // Files written into the package directory; a listed icon name is recorded only if its file is
    // there.
    std::vector<const char*> files;
    // Icon names expected in the record, in order; in the first case Icon-72.png is listed and
    // present yet absent, and the lowercase icon.png is used only in the second case, where the
    // listed name has no extension.
    std::vector<std::string> expected;
  } cases[] = {
      {"two of three listed icons",
       "<key>CFBundleIconFiles</key><array><string>Icon.png</string><string>Icon@2x.png</string>"
       "<string>Icon-72.png</string></array>",
       {"Icon.png", "Icon@2x.png", "Icon-72.png", "icon.png"},
       {"Icon.png", "Icon@2x.png"}},
      {"a name without extension falls back",
       "<key>CFBundleIconFile</key><string>Icon</string>",
       {"Icon", "icon.png"},
       {"icon.png"}},
      {"a missing listed file is skipped",
       "<key>Icon files</key><array><string>gone.png</string><string>Icon@2x.png</string></array>",
       {"Icon@2x.png"},
       {"Icon@2x.png"}},
      {"no icons at all", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old sandbox is destroyed before the new one is made, so each case starts from an empty
    // package holding only its own files.
    sandbox_.reset();
    sandbox_ = std::make_unique<testsupport::AppSandbox>();
    auto& sandbox = *sandbox_;
    // The Info.plist is the fixed identity keys plus the case's icon keys; the record's
    // identifier, version and display name are read from it.
    ASSERT_TRUE(sandbox.installPackage(std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.lingwifi</string>
<key>CFBundleName</key><string>Ling</string>
<key>CFBundleDisplayName</key><string>小翎WiFi</string>
<key>CFBundleVersion</key><string>201</string>)") +
                                       c.iconKeys + "</dict></plist>"));
    // Each file holds "bytes of <name>", so the record's bytes can be matched to its name below.
    for (const char* f : c.files)
      std::ofstream(sandbox.packagePath() / f, std::ios::binary) << "bytes of " << f;
    // Clearing every pasteboard first keeps a record from the previous case from being counted as
    // a second one.
    device::Pasteboard::resetAll();
    QQApi::registerQQConnectAppId(QQText("100424468"));
    QQApi::registerPluginWithId(QQText("QQ05FC5B14"));

    auto store = QQApiDatastore::instance();
    EXPECT_EQ(store->scheme, "QQ05FC5B14");
    EXPECT_EQ(store->appName, "小翎WiFi");
    EXPECT_EQ(store->appId, "100424468");
    auto records = QQApiDatastore::getPluginMetadataArray();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->ApiVersion, 1);
    EXPECT_EQ(records[0]->scheme, "QQ05FC5B14");
    EXPECT_EQ(records[0]->bundleIdentifier, "com.example.lingwifi");
    EXPECT_EQ(records[0]->version, "201");
    EXPECT_EQ(records[0]->displayName, "小翎WiFi");
    std::vector<std::string> icons;
    // Each icon comes with its bytes; names are collected in record order for the comparison after
    // the loop.
    for (const auto& [name, bytes] : records[0]->iconFiles) {
      icons.push_back(name);
      EXPECT_EQ(bytes.str(), "bytes of " + name);
    }
    EXPECT_EQ(icons, c.expected);
    // The registration pasteboard is emptied so the next case starts with no registration record
    // on it.
    device::Pasteboard::withName(kQQRegisterAppPluginPasteboard)->setItems({});
  }
}

}  // namespace
