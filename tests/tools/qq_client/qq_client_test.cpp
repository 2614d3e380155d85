// The QQ kit against the QQ client app on the phone: the client's presets answer the kit's probes,
// and the registration record the kit leaves is what the client (and any property-list reader) finds.

#include "tools/qq_client/qq_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/base/bundle.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"
#include "platform/device/pasteboard_store.h"
#include "src/QQApi/QQApi.h"
#include "src/QQApi/QQApiDatastore.h"
#include "src/QQApi/QQApiLog.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/world.h"

namespace {

using qqclient::Preset;
using qqclient::QQClient;

class QQClientTest : public testing::Test {
 protected:
  void SetUp() override {
    device::Pasteboard::setStorageFolder(pasteboards_.str());
    device::Pasteboard::resetAll();
    device::InstalledApps::shared().reset();
  }
  void TearDown() override {
    QQClient::uninstall();
    sandbox_.reset();
    device::InstalledApps::shared().reset();
    device::Pasteboard::setStorageFolder("");
    device::Pasteboard::resetAll();
  }
  void installApp(const std::string& bundleId, const char* icon) {
    sandbox_ = std::make_unique<testsupport::AppSandbox>([] {
      QQApiDatastore::resetForTesting();
      QQApiLogCloseForTesting();
    });
    ASSERT_TRUE(sandbox_->installPackage(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)" +
                                         bundleId +
                                         R"(</string><key>CFBundleDisplayName</key><string>小翎WiFi</string>
<key>CFBundleVersion</key><string>201</string>
<key>CFBundleIconFiles</key><array><string>Icon.png</string></array></dict></plist>)"));
    std::ofstream(sandbox_->packagePath() / "Icon.png", std::ios::binary) << icon;
    device::Pasteboard::resetAll();  // a new process
  }

  testsupport::TempDir pasteboards_{"lw-qq-client-pasteboards"};
  std::unique_ptr<testsupport::AppSandbox> sandbox_;
};

TEST_F(QQClientTest, PresetsAnswerTheKitsProbes) {
  struct Case {
    Preset preset;
    bool installed, api, qzone, wallet;
  } cases[] = {
      {Preset::None, false, false, false, false},
      {Preset::Old, true, true, false, false},
      {Preset::Current, true, true, true, true},
  };
  for (const auto& c : cases) {
    QQClient::install(c.preset);
    EXPECT_EQ(QQApi::isQQInstalled(), c.installed);
    EXPECT_EQ(QQApi::isQQSupportApi(), c.api);
    EXPECT_EQ(QQApi::isQQSupportQZoneShare(), c.qzone);
    EXPECT_EQ(QQApi::isQQSupportApiForWallet(), c.wallet);
    EXPECT_EQ(static_cast<bool>(QQClient::installed()), c.preset != Preset::None);
  }
  EXPECT_EQ(qqclient::schemesFor(Preset::Current).size(), 9u);
  EXPECT_FALSE(qqclient::presetNamed("newest"));
}

TEST_F(QQClientTest, TwoAppsRegisterAndTheClientFindsBothRecords) {
  QQClient::install(Preset::Current);
  installApp("com.other.app", "other-icon");
  QQApi::registerPluginWithId(QQText("QQ00000001"));
  installApp("com.example.lingwifi", "our-icon-bytes");
  QQApi::registerPluginWithId(QQText("QQ05FC5B14"));
  device::Pasteboard::resetAll();  // the client's process

  auto found = QQClient::read();
  ASSERT_EQ(found.registrations.size(), 2u);
  EXPECT_EQ(found.registrations[0].bundleIdentifier, "com.other.app");
  EXPECT_EQ(found.registrations[0].scheme, "QQ00000001");
  const auto& ours = found.registrations[1];
  EXPECT_EQ(ours.apiVersion, 1);
  EXPECT_EQ(ours.scheme, "QQ05FC5B14");
  EXPECT_EQ(ours.displayName, "小翎WiFi");
  EXPECT_EQ(ours.version, "201");
  EXPECT_EQ(ours.iconSizes.at("Icon.png"), std::string("our-icon-bytes").size());
  auto lines = QQClient::describe(found);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[1],
      "registration com.example.lingwifi scheme=QQ05FC5B14 name=小翎WiFi version=201 icons: Icon.png(14)");
}

TEST_F(QQClientTest, TheRecordReadsAsAPlainKeyedArchiveInPython) {
  installApp("com.example.lingwifi", "our-icon-bytes");
  QQApi::registerPluginWithId(QQText("QQ05FC5B14"));
  auto data = device::Pasteboard::withName(kQQRegisterAppPluginPasteboard)
                  ->dataForType(kQQRegisterAppPluginPasteboard);
  ASSERT_TRUE(data);
  testsupport::TempDir dir{"lw-qq-plist"};
  std::ofstream(dir / "board.plist", std::ios::binary) << data->str();
  // The array archive, then each element's archive, resolved by UID as any keyed-archive reader does.
  const std::string script = R"(
import plistlib, sys
def resolve(archive):
    objs = archive["$objects"]
    def get(ref):
        return objs[ref.data] if isinstance(ref, plistlib.UID) else ref
    return objs, get, get(archive["$top"]["root"])
objs, get, root = resolve(plistlib.load(open(sys.argv[1], "rb")))
assert get(root["$class"])["$classname"] == "QQDataArray"
for ref in get(get(root["array"])["NS.objects"]):
    eobjs, eget, rec = resolve(plistlib.loads(get(ref)))
    assert eget(rec["$class"])["$classname"] == "QQPluginMetadata"
    icons = eget(rec["iconFiles"])
    names = [eget(k) for k in icons["NS.keys"]]
    sizes = [len(eget(v)) for v in icons["NS.objects"]]
    print(eget(rec["ApiVersion"]), eget(rec["scheme"]), eget(rec["bundleIdentifier"]), eget(rec["version"]),
          eget(rec["displayName"]), names, sizes)
)";
  std::ofstream(dir / "read.py") << script;
  std::string command = "python3 " + (dir / "read.py") + " " + (dir / "board.plist");
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out, "1 QQ05FC5B14 com.example.lingwifi 201 小翎WiFi ['Icon.png'] [14]\n");
}

TEST(AppPackage, DeclaresTheQQSchemesOfTheWorldsAppId) {
  base::Bundle package(std::string(LW_SOURCE_DIR) + "/resources");
  std::vector<std::string> schemes;
  const base::Value& types = package.objectForInfoDictionaryKey("CFBundleURLTypes");
  for (size_t i = 0; types.array() && i < types.array()->count(); ++i) {
    const base::Value& list = types.array()->objectAtIndex(i)["CFBundleURLSchemes"];
    for (size_t j = 0; list.array() && j < list.array()->count(); ++j)
      schemes.push_back(list.array()->objectAtIndex(j).str());
  }
  const unsigned long id = std::stoul(hotspot::kLoopbackQQAppId);
  char qq[16];
  std::snprintf(qq, sizeof qq, "QQ%08lX", id);
  EXPECT_NE(std::find(schemes.begin(), schemes.end(), qq), schemes.end());
  EXPECT_NE(std::find(schemes.begin(), schemes.end(), std::string("rezevaz") + hotspot::kLoopbackQQAppId),
            schemes.end());
  EXPECT_TRUE(package.objectForInfoDictionaryKey("CFBundleIconFiles").isArray());
  EXPECT_TRUE(package.pathForResource("Icon@2x", "png"));
}

}  // namespace
