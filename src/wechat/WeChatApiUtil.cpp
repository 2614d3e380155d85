/*
 * Gives the WeChat kit its shared helpers. The system version and screen scale are cached in a
 * process-wide record filled on first use. Property lists convert to and from data within a size
 * limit, and WeChat, app and platform URLs are built from schemes and app ids. Installed apps are
 * found by asking the application whether it can open "<scheme>://". The SDK version is read from
 * a named pasteboard's property list. Thumbnails are checked by the size their PNG or JPEG header
 * declares before any decoding, and URL arguments are escaped or unescaped.
 */
#include "src/wechat/WeChatApiUtil.h"

#include <cstdlib>

#include "platform/base/base64.h"
#include "platform/base/format.h"
#include "platform/base/plist.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/device/pasteboard.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"

namespace {

// The pasteboard and data type that hold the property list with the "version" entry.
constexpr const char* kSDKInfoPasteboard = "wechat_sdk_infomation";
constexpr const char* kPasteboardType = "content";

// The platform facts, read once per process; main thread only.
struct PlatformFacts {
  // Zero means not yet read, for both fields.
  double version = 0;
  int scale = 0;
};
// Dropped by resetForTesting, so the next call reads the platform again.
constinit base::SharedInstance<PlatformFacts> gFacts;

// The leading decimal number of a version text ("7.1.2" gives 7.1).
double leadingDecimal(const std::string& text) {
  // strtod stops at the second dot, so "7.1.2" gives 7.1 and text without a leading number gives
  // 0.
  return std::strtod(text.c_str(), nullptr);
}

// Big-endian: bytes 00 00 01 00 give 256.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The size a PNG or JPEG header declares, without decoding anything; none when the header cannot be
// found in the bytes.
std::optional<std::pair<uint32_t, uint32_t>> declaredSize(std::string_view b) {
  auto u = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  // A PNG needs its signature, the IHDR chunk type at byte 12, then width at 16 and height at 20,
  // so 24 bytes at least.
  if (b.size() >= 24 && b.substr(0, 8) == std::string_view(kPng, 8) && b.substr(12, 4) == "IHDR")
    return std::pair{be32(reinterpret_cast<const uint8_t*>(b.data() + 16)),
                     be32(reinterpret_cast<const uint8_t*>(b.data() + 20))};
  // Anything else must start like a JPEG; its markers are then walked segment by segment.
  if (b.size() < 4 || u(0) != 0xFF || u(1) != 0xD8) return std::nullopt;
  size_t i = 2;
  while (i + 1 < b.size()) {
    // Each segment must begin at a 0xFF byte; anything else, entropy-coded data included, gives
    // none.
    if (u(i) != 0xFF) return std::nullopt;
    uint8_t marker = u(i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    i += 2;
    // Standalone markers carry no length field, so the walk moves straight to the next marker.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    // An end-of-image marker before any frame header, or too few bytes for a length, gives none.
    if (marker == 0xD9 || i + 2 > b.size()) return std::nullopt;
    // The length counts its own two bytes, so values below 2 cannot be right; adding it to i lands
    // on the next marker.
    size_t length = (size_t{u(i)} << 8) | u(i + 1);
    if (length < 2) return std::nullopt;
    // Frame-header markers are 0xC0 through 0xCF except the three at C4, C8 and CC, which are
    // other segments.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      // A frame header holds its length, a precision byte, then height before width, so it needs 7
      // bytes. Example: 01 E0 02 80 give height 480 and width 640, returned as (640, 480).
      if (length < 7 || i + 7 > b.size()) return std::nullopt;
      uint32_t height = (uint32_t{u(i + 3)} << 8) | u(i + 4);
      uint32_t width = (uint32_t{u(i + 5)} << 8) | u(i + 6);
      return std::pair{width, height};
    }
    i += length;
  }
  return std::nullopt;
}

}  // namespace

bool WeChatApiUtil::isiOS7plus() {
  LW_DCHECK_MAIN_THREAD();
  auto facts = gFacts.get();
  // A version under 0.1 counts as unread, so text giving 0 is read again on every call.
  if (facts->version < 0.1) facts->version = leadingDecimal(device::Environment::shared().systemVersion());
  // "7.0" gives true, "6.1" false.
  return facts->version > 6.9;
}

bool WeChatApiUtil::is2xScreen() {
  LW_DCHECK_MAIN_THREAD();
  auto facts = gFacts.get();
  // Only a scale of exactly 2.0 counts as 2; a scale of 3.0 stores 1, so this answers false.
  if (facts->scale == 0) facts->scale = device::Environment::shared().screen().scale == 2.0 ? 2 : 1;
  return facts->scale == 2;
}

base::Value WeChatApiUtil::propertyListFromData(const base::Data& data) {
  LW_DCHECK_MAIN_THREAD();
  // Empty data or data over kMaxPropertyListBytes gives a nil value without being parsed; so does
  // data that does not parse.
  if (data.empty() || data.size() > kMaxPropertyListBytes) return {};
  auto read = base::plist::read(data);
  if (!read) return {};
  return std::move(*read);
}

std::optional<base::Data> WeChatApiUtil::dataFromPropertyList(const base::Value& plist) {
  LW_DCHECK_MAIN_THREAD();
  // A nil value gives none; anything else is written in the binary form.
  if (plist.isNil()) return std::nullopt;
  auto written = base::plist::writeBinary(plist);
  if (!written) return std::nullopt;
  return std::move(*written);
}

WXText WeChatApiUtil::getWeChatUrl(const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!appId) return std::nullopt;
  return base::format("weixin://app/%@/", *appId);
}

WXText WeChatApiUtil::getWeChatUrl(const WXText& appId, const std::string& extra) {
  LW_DCHECK_MAIN_THREAD();
  auto url = getWeChatUrl(appId);
  if (url && !extra.empty()) *url += extra;
  return url;
}

std::string WeChatApiUtil::getAppUrl(const std::string& scheme) {
  LW_DCHECK_MAIN_THREAD();
  return scheme + "://";
}

bool WeChatApiUtil::isAppOpenUrl(const std::string& url, const WXText& appId) {
  LW_DCHECK_MAIN_THREAD();
  if (!appId) return false;
  // A case-sensitive prefix test for "<app id>://".
  return base::hasPrefix(url, *appId + "://");
}

bool WeChatApiUtil::isAppInstalledWithCatchException(const WXText& scheme) {
  LW_DCHECK_MAIN_THREAD();
  return isAppInstalledWithoutCatchException(scheme);
}

bool WeChatApiUtil::isAppInstalledWithoutCatchException(const WXText& scheme) {
  LW_DCHECK_MAIN_THREAD();
  if (!scheme) return false;
  // An absent scheme is never reported installed.
  return ui::Application::sharedApplication().canOpenURL(getAppUrl(*scheme));
}

bool WeChatApiUtil::launchApp(const std::string& scheme) {
  LW_DCHECK_MAIN_THREAD();
  return ui::Application::sharedApplication().openURL(getAppUrl(scheme));
}

std::string WeChatApiUtil::getAppUrlWithPlatformId(const std::string& scheme) {
  LW_DCHECK_MAIN_THREAD();
  return scheme + "://platformId=wechat";
}

std::string WeChatApiUtil::getAppUrlWithPlatformId(const std::string& scheme, const std::string& otherArgs) {
  LW_DCHECK_MAIN_THREAD();
  std::string url = getAppUrlWithPlatformId(scheme);
  if (!otherArgs.empty()) url += "/" + otherArgs;
  return url;
}

bool WeChatApiUtil::isWXAppSupportApi() {
  LW_DCHECK_MAIN_THREAD();
  return ui::Application::sharedApplication().canOpenURL("wechat://");
}

WXText WeChatApiUtil::_internal_getSDKVersion() {
  LW_DCHECK_MAIN_THREAD();
  // Any missing step (pasteboard, data, a string "version") gives none.
  auto board = device::Pasteboard::withName(kSDKInfoPasteboard, false);
  if (!board) return std::nullopt;
  auto data = board->dataForType(kPasteboardType);
  if (!data) return std::nullopt;
  base::Value plist = propertyListFromData(*data);
  const base::Value& version = plist["version"];
  if (!version.isString()) return std::nullopt;
  return version.str();
}

std::string WeChatApiUtil::getSDKVersion() {
  LW_DCHECK_MAIN_THREAD();
  if (auto version = _internal_getSDKVersion()) return *version;
  return isWXAppSupportApi() ? "1.0" : "";
}

std::string WeChatApiUtil::EncodeBase64(const std::string& text) {
  LW_DCHECK_MAIN_THREAD();
  return base::base64Encode(text);
}

std::string WeChatApiUtil::NsDataEncodeBase64(const base::Data& data) {
  LW_DCHECK_MAIN_THREAD();
  return base::base64Encode(data.view());
}

std::optional<base::Data> WeChatApiUtil::DecodeWithBase64(std::string_view text) {
  LW_DCHECK_MAIN_THREAD();
  // Fewer than 4 characters cannot hold one group; decoding to no bytes also gives none.
  if (text.size() < 4) return std::nullopt;
  // Strict: whole groups, padding only to complete the last one, so excess padding gives none
  // instead of cutting bytes that were never decoded.
  auto bytes = base::base64Decode(text, base::Base64Decoding::Strict);
  if (!bytes || bytes->empty()) return std::nullopt;
  return base::Data(std::move(*bytes));
}

WXText WeChatApiUtil::DecodeBase64(std::string_view text) {
  LW_DCHECK_MAIN_THREAD();
  auto bytes = DecodeWithBase64(text);
  // Only bytes that are valid UTF-8 come back as text.
  if (!bytes || !base::isValidUTF8(bytes->view())) return std::nullopt;
  return bytes->str();
}

bool WeChatApiUtil::isThumbImageData(const base::Data& data) {
  LW_DCHECK_MAIN_THREAD();
  auto size = declaredSize(data.view());
  if (!size) return false;
  auto [width, height] = *size;
  // The header's size is checked before decoding, so a header declaring huge sides is refused
  // without building an image.
  if (width == 0 || height == 0 || width > kMaxThumbSide || height > kMaxThumbSide) return false;
  // The product is taken in 64 bits, since two 32-bit sides can overflow 32 bits.
  if (uint64_t{width} * height > kMaxThumbPixels) return false;
  return ui::Image::imageWithData(data) != nullptr;
}

void WeChatApiUtil::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gFacts.reset();
}

namespace WXApiNSStringURLArgumentsAdditions {

std::string wxApi_stringByEscapingForURLArgument(std::string_view s) {
  return base::percentEscape(s, nullptr, "!*'();:@&=+$,/?%#[]");
}

std::string wxApi_stringByEscapingForURLArgumentOnly(std::string_view s) {
  return base::percentEscape(s, ";/?:@=&$-_.+!*'(),%");
}

WXText wxApi_stringByUnescapingFromURLArgument(std::string_view s) {
  // '+' becomes a space before unescaping, so "a+b%20c" gives "a b c".
  return base::percentUnescape(base::stringByReplacingOccurrencesOfString(s, "+", " "));
}

WXText wxApi_stringByEncodeByJsonAndUrlEncode(std::string_view s) {
  std::string text = base::stringByReplacingOccurrencesOfString(s, "+", " ");
  // A JSON-style \xNN or \XNN escape becomes %NN and is unescaped like any other.
  text = base::stringByReplacingOccurrencesOfString(text, "\\x", "%");
  text = base::stringByReplacingOccurrencesOfString(text, "\\X", "%");
  return base::percentUnescape(text);
}

}  // namespace WXApiNSStringURLArgumentsAdditions
