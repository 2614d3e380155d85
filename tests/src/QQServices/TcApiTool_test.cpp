// TcApiTool: the token's XOR coding, hex pairs, the random key, MD5 text, the scheme check over the
// package's URL types, the SDK information and the window frames.
#include "src/QQServices/TcApiTool.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/base/shared_instance.h"
#include "platform/device/environment.h"
#include "platform/ui/view.h"
#include "tests/support/app_sandbox.h"

namespace {

// Traced for "abcd" with key "ab": a^a and b^b give 00, c^a is 0x63^0x61 = 02, and d^b is
// 0x64^0x62 = 06, which yields 00000206. Decoding with the same key reverses it.
TEST(TcApiToolTest, TokenCodingRoundTrip) {
  // A key shorter than the token is reused from its start; values below 16 get a leading zero.
  EXPECT_EQ(TcApiTool::encryAccessToken("abcd", "ab"), "00000206");
  EXPECT_EQ(TcApiTool::decodeAccessToken("00000206", "ab"), "abcd");
  const std::string token = "9F3A2C0E5B7D41A8C6E2F0B1D3A5C7E9";
  auto coded = TcApiTool::encryAccessToken(token, "k3y");
  ASSERT_TRUE(coded);
  // Each token character becomes two hex digits, so a 32-character token codes to 64.
  EXPECT_EQ(coded->size(), token.size() * 2);
  EXPECT_EQ(TcApiTool::decodeAccessToken(coded, "k3y"), token);
  // An empty token codes to empty text. A missing token or an empty key gives nullopt, as does
  // decoding text of odd length or with an empty key.
  EXPECT_EQ(TcApiTool::encryAccessToken("", "k"), "");
  EXPECT_EQ(TcApiTool::encryAccessToken(std::nullopt, "k"), std::nullopt);
  EXPECT_EQ(TcApiTool::encryAccessToken("t", ""), std::nullopt);
  EXPECT_EQ(TcApiTool::decodeAccessToken("abc", "k"), std::nullopt);  // odd length
  EXPECT_EQ(TcApiTool::decodeAccessToken("ab", ""), std::nullopt);
}

TEST(TcApiToolTest, HexPairs) {
  const struct {
    const char* pair;
    int value;
  } cases[] = {{"FF", 255}, {"ff", 255}, {"0a", 10}, {"A0", 160}, {"00", 0}, {"f", 0}, {"fff", 0}, {"", 0}};
  // Only text of exactly two hex digits, in either case, gives a value; one, three or no digits
  // give 0.
  for (const auto& c : cases) EXPECT_EQ(TcApiTool::NSString16toNSNumber(c.pair), c.value) << c.pair;
}

TEST(TcApiToolTest, RandomKeyIsSixteenLowerCaseHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string key = TcApiTool::random16Str();
    ASSERT_EQ(key.size(), 16u) << key;
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    seen.insert(key);
  }
  // Requiring more than 60 distinct keys out of 64 allows a few repeats while still catching a key
  // that barely changes.
  EXPECT_GT(seen.size(), 60u);
}

TEST(TcApiToolTest, DigestSequenceAndSDKInfo) {
  // md5 gives the standard MD5 digest as lowercase hex, checked against the known value for abc.
  EXPECT_EQ(TcApiTool::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(TcApiTool::md5(std::nullopt), std::nullopt);
  // seq counts up by one per call as decimal text; after the app-scoped shared instances are reset
  // it starts again at 1.
  const unsigned first = std::stoul(TcApiTool::seq());
  EXPECT_EQ(TcApiTool::seq(), std::to_string(first + 1));
  base::resetSharedInstances(base::SharedScope::kApp);  // a restart of the app counts afresh
  EXPECT_EQ(TcApiTool::seq(), "1");

  // SDKInfo reports version 2.9, platform i, the model that was set and the system version, with
  // status_version holding the major version alone.
  device::Environment::shared().setModel("iPhone6,1");
  auto info = TcApiTool::SDKInfo();
  EXPECT_EQ((*info->objectForKey(std::string_view("sdkv"))).str(), "2.9");
  EXPECT_EQ((*info->objectForKey(std::string_view("sdkp"))).str(), "i");
  EXPECT_EQ((*info->objectForKey(std::string_view("status_machine"))).str(), "iPhone6,1");
  EXPECT_EQ((*info->objectForKey(std::string_view("status_os"))).str(),
            device::Environment::shared().systemVersion());
  EXPECT_EQ((*info->objectForKey(std::string_view("status_version"))).str(),
            std::to_string(device::Environment::shared().systemMajorVersion()));
  device::Environment::shared().setModel("");
  // With no model set, the machine name falls back to i386.
  EXPECT_EQ(TcApiTool::TCOSDKdeviceMachine(), "i386");
  device::Environment::shared().reset();
}

TEST(TcApiToolTest, SchemeCheckReadsEveryURLType) {
  testsupport::AppSandbox sandbox;
  ASSERT_TRUE(sandbox.installPackage(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleName</key><string>Demo</string>
  <key>CFBundleURLTypes</key><array>
    <dict><key>CFBundleURLSchemes</key><array><string>wx123</string></array></dict>
    <dict><key>CFBundleURLSchemes</key><array><string>QQ41C8E7C0</string><string>rezevaz1104528960</string></array></dict>
  </array>
  <key>rezevazSDKResource</key><dict><key>path</key><string>res</string></dict>
</dict></plist>)"));
  // Schemes from both URL types are found, including the second of two in one type, so the check
  // reads every type and every scheme in it.
  EXPECT_TRUE(TcApiTool::isRegistSchemeInfoPlistFile("wx123"));
  EXPECT_TRUE(TcApiTool::isRegistSchemeInfoPlistFile("rezevaz1104528960"));
  EXPECT_FALSE(TcApiTool::isRegistSchemeInfoPlistFile("qq41c8e7c0"));  // exact case
  EXPECT_FALSE(TcApiTool::isRegistSchemeInfoPlistFile(std::nullopt));
  EXPECT_EQ(TcApiTool::getAppDisplayName(), "Demo");
  ASSERT_TRUE(TcApiTool::getAppDefinePath());
}

TEST(TcApiToolTest, FramesMoveByOneWidth) {
  // A null view gives the zero rectangle. Otherwise x moves by one width, right for true and left
  // for false: 10 + 100 = 110 and 10 - 100 = -90, with y and size kept.
  EXPECT_EQ(TcApiTool::calcFrameByOrientation(nullptr, true), ui::Rect(0, 0, 0, 0));
  ui::View view(ui::Rect(10, 20, 100, 50));
  EXPECT_EQ(TcApiTool::calcFrameByOrientation(&view, true), ui::Rect(110, 20, 100, 50));
  EXPECT_EQ(TcApiTool::calcFrameByOrientation(&view, false), ui::Rect(-90, 20, 100, 50));
}

}  // namespace
