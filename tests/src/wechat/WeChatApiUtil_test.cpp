/*
 * Checks WeChatApiUtil's pure helpers against fixed inputs: Base64 in both directions, URL
 * argument escaping and unescaping, version and URL facts, the kit version the client leaves on a
 * pasteboard, and thumbnail checks. Each test runs in the WeChatTest phone, which gives fresh
 * pasteboards, device environment and installed apps.
 */
#include "src/wechat/WeChatApiUtil.h"

#include <gtest/gtest.h>

#include "platform/ui/image.h"
#include "tests/src/wechat/wechat_env.h"
#include "tests/support/image_tools.h"

namespace {

using WeChatApiUtilTest = WeChatTest;
using namespace WXApiNSStringURLArgumentsAdditions;

TEST_F(WeChatApiUtilTest, Base64DecodesWholeGroupsAndRefusesExcessPadding) {
  EXPECT_EQ(WeChatApiUtil::EncodeBase64("abc"), "YWJj");
  EXPECT_EQ(WeChatApiUtil::EncodeBase64("ab"), "YWI=");
  // NsDataEncodeBase64 takes bytes rather than text; one input byte gives one full group with two
  // pad characters.
  EXPECT_EQ(WeChatApiUtil::NsDataEncodeBase64(base::Data("a")), "YQ==");
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"YWJj", "abc"},         {"YWI=", "ab"},
      {"YQ==", "a"},           {"YWJjYWJj", "abcabc"},
      {"YQ===", std::nullopt},  // excess padding: nothing, never bytes that were not decoded
      {"====", std::nullopt},  {"YQ==YQ==", std::nullopt},
      {"YWJ", std::nullopt},  // shorter than one group
      {"", std::nullopt},      {"YW J", std::nullopt},
  };
  // A case whose bytes are empty expects no value at all, so has_value is compared before any
  // contents are read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto data = WeChatApiUtil::DecodeWithBase64(c.text);
    ASSERT_EQ(data.has_value(), c.bytes.has_value());
    if (data) {
      EXPECT_EQ(data->str(), *c.bytes);
    }
  }
  EXPECT_EQ(WeChatApiUtil::DecodeBase64("5Lit"), "中");
  // DecodeBase64 gives text rather than bytes, so it also refuses input whose decoded bytes are
  // not valid UTF-8, even when the Base64 itself is well formed.
  EXPECT_EQ(WeChatApiUtil::DecodeBase64("/w=="), std::nullopt);  // not UTF-8
}

TEST_F(WeChatApiUtilTest, URLArgumentsEscapeAndUnescape) {
  EXPECT_EQ(wxApi_stringByEscapingForURLArgument("a b&c=d"), "a%20b%26c%3Dd");
  EXPECT_EQ(wxApi_stringByEscapingForURLArgument("!*'();:@&=+$,/?%#[]"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  EXPECT_EQ(wxApi_stringByEscapingForURLArgument("中-_.~"), "%E4%B8%AD-_.~");
  // The Only variant escapes the space but leaves reserved characters and the percent sign as they
  // are, unlike the full escape above.
  EXPECT_EQ(wxApi_stringByEscapingForURLArgumentOnly("a b/?:@=&$-_.+!*'(),%"), "a%20b/?:@=&$-_.+!*'(),%");
  // Unescaping turns '+' into a space as well as decoding percent escapes, including multi-byte
  // UTF-8 sequences.
  EXPECT_EQ(wxApi_stringByUnescapingFromURLArgument("a+b%20c%E4%B8%AD"), "a b c中");
  // A percent sign followed by non-hex characters fails the whole string instead of passing it
  // through.
  EXPECT_EQ(wxApi_stringByUnescapingFromURLArgument("%zz"), std::nullopt);
  // Backslash-x escapes are decoded with either case of x, so "\x41" and "\X42" give "A" and "B",
  // while '+' becomes a space.
  EXPECT_EQ(wxApi_stringByEncodeByJsonAndUrlEncode("a+\\x41\\X42"), "a AB");
}

TEST_F(WeChatApiUtilTest, PlatformFactsAndURLs) {
  struct Case {
    const char* version;
    bool sevenPlus;
  } cases[] = {{"8.1", true}, {"7.0", true}, {"7.1.2", true}, {"6.9", false}, {"6.1.3", false}, {"x", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    device::Environment::shared().setSystem("iPhone OS", c.version);
    WeChatApiUtil::resetForTesting();
    // Major version 7 and above count as 7-plus, whatever the minor parts; an unparseable version
    // such as "x" counts as not.
    EXPECT_EQ(WeChatApiUtil::isiOS7plus(), c.sevenPlus);
  }
  EXPECT_EQ(WeChatApiUtil::getWeChatUrl(std::nullopt), std::nullopt);
  EXPECT_EQ(WeChatApiUtil::getWeChatUrl(std::string(kAppId), "sendreq/?"),
            "weixin://app/wx0123456789abcdef/sendreq/?");
  EXPECT_EQ(WeChatApiUtil::getAppUrlWithPlatformId("wxa"), "wxa://platformId=wechat");
  EXPECT_EQ(WeChatApiUtil::getAppUrlWithPlatformId("wxa", "x=1"), "wxa://platformId=wechat/x=1");
  EXPECT_TRUE(WeChatApiUtil::isAppOpenUrl("wxa://x", std::string("wxa")));
  // The scheme must match exactly: "wxab" starts with "wxa" but is still refused.
  EXPECT_FALSE(WeChatApiUtil::isAppOpenUrl("wxab://x", std::string("wxa")));
  EXPECT_FALSE(WeChatApiUtil::isAppOpenUrl("wxa://x", std::nullopt));
}

TEST_F(WeChatApiUtilTest, TheClientsKitVersion) {
  // Before the fake client is installed there is no kit version, and the result is an empty string
  // rather than no value.
  EXPECT_EQ(WeChatApiUtil::getSDKVersion(), "");
  client_.install();
  EXPECT_EQ(WeChatApiUtil::getSDKVersion(), "1.0");
  auto info = device::Pasteboard::withName("wechat_sdk_infomation");
  info->setData(base::Data("junk"), kWXPasteboardType);
  // Bytes that are not a property list on the info pasteboard leave the answer at "1.0", the value
  // seen after install.
  EXPECT_EQ(WeChatApiUtil::getSDKVersion(), "1.0");
  info->setData(*WeChatApiUtil::dataFromPropertyList(base::Value(base::Dictionary::create({{"version", 7}}))),
                kWXPasteboardType);
  // A numeric "version" is not taken as a version; the internal reader returns no value.
  EXPECT_EQ(WeChatApiUtil::_internal_getSDKVersion(), std::nullopt);
  info->setData(
      *WeChatApiUtil::dataFromPropertyList(base::Value(base::Dictionary::create({{"version", "6.2"}}))),
      kWXPasteboardType);
  EXPECT_EQ(WeChatApiUtil::getSDKVersion(), "6.2");
}

TEST_F(WeChatApiUtilTest, ThumbnailsAreCheckedByTheirDeclaredSizeBeforeDecoding) {
  // A JPEG whose frame header declares 4000 x 4000, the rest of it an 8 x 8 picture.
  std::string jpeg = testsupport::cjpeg(8, 8, false);
  ASSERT_TRUE(WeChatApiUtil::isThumbImageData(base::Data(jpeg)));
  size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  std::string huge = jpeg;
  // In a JPEG SOF0 segment the two bytes after the marker are the length and the next one the
  // precision, so offsets 5–6 hold the height and 7–8 the width; both become 0x0FA0 while the scan
  // data stays 8 x 8.
  huge[sof + 5] = '\x0F', huge[sof + 6] = '\xA0', huge[sof + 7] = '\x0F', huge[sof + 8] = '\xA0';
  EXPECT_FALSE(WeChatApiUtil::isThumbImageData(base::Data(huge)));
  std::string png = testsupport::pngFile(8, 8, false);
  EXPECT_TRUE(WeChatApiUtil::isThumbImageData(base::Data(png)));
  std::string widePng = png;
  // In a PNG, the 8-byte signature, the 4-byte IHDR length and the 4-byte chunk type come first,
  // so offset 16 is the high byte of the big-endian width.
  widePng[16] = '\x7F';  // width 0x7F000008
  EXPECT_FALSE(WeChatApiUtil::isThumbImageData(base::Data(widePng)));
  // Empty input, a bare JPEG start marker, a SOF cut off before its sizes, a PNG signature with no
  // IHDR and a GIF header are all refused.
  for (const char* junk : {"", "\xFF\xD8", "\xFF\xD8\xFF\xC0\x00", "\x89PNG\r\n\x1a\n", "GIF89a"})
    EXPECT_FALSE(WeChatApiUtil::isThumbImageData(base::Data(std::string(junk)))) << junk;
}

}  // namespace
