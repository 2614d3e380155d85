#pragma once
// WeChatApiUtil: the WeChat kit's helpers: platform tests, property-list encoding of what travels on
// pasteboards, client and app URLs, install probes, the client's kit version and Base64. The
// functions of WXApiNSStringURLArgumentsAdditions escape and unescape URL arguments.
//
// Everything that reads bytes from another app (propertyListFromData, DecodeWithBase64, the
// thumbnail check) treats them as untrusted: bounded, never throwing, undecodable gives none.
// Main thread only (the two cached values are unguarded).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "src/wechat/WXApiObject.h"

class WeChatApiUtil {
 public:
  // The largest property list read from a pasteboard: a record with the largest file it may carry
  // fits with room to spare; anything bigger is refused unread.
  static constexpr size_t kMaxPropertyListBytes = 16 * 1024 * 1024;
  // The largest picture a thumbnail may declare, a side and in all, checked before it is decoded.
  static constexpr uint32_t kMaxThumbSide = 2048;
  static constexpr uint64_t kMaxThumbPixels = uint64_t{2048} * 2048;

  // YES when the system version, read as a decimal number, is above 6.9 (cached once read).
  static bool isiOS7plus();
  // YES when the main screen's scale is 2.0 (cached once read).
  static bool is2xScreen();

  // The decoded property list (immutable); nil for no data, bad data or more than
  // kMaxPropertyListBytes.
  static base::Value propertyListFromData(const base::Data& data);
  // A binary property list; none for nil or a value that is no property list.
  static std::optional<base::Data> dataFromPropertyList(const base::Value& plist);

  // "weixin://app/<app id>/" (with `extra` appended when it is not empty); none for no app id.
  static WXText getWeChatUrl(const WXText& appId);
  static WXText getWeChatUrl(const WXText& appId, const std::string& extra);
  // The scheme followed by "://".
  static std::string getAppUrl(const std::string& scheme);
  // YES when the URL begins with the app id followed by "://"; NO for no app id.
  static bool isAppOpenUrl(const std::string& url, const WXText& appId);
  // canOpenURL of the scheme followed by "://"; NO for no scheme. The platform's probe does not
  // throw, so both forms are the same.
  static bool isAppInstalledWithCatchException(const WXText& scheme);
  static bool isAppInstalledWithoutCatchException(const WXText& scheme);
  // openURL of the scheme followed by "://".
  static bool launchApp(const std::string& scheme);
  // "<scheme>://platformId=wechat", with "/" and the arguments appended when they are not empty.
  static std::string getAppUrlWithPlatformId(const std::string& scheme);
  static std::string getAppUrlWithPlatformId(const std::string& scheme, const std::string& otherArgs);
  // canOpenURL of "wechat://".
  static bool isWXAppSupportApi();
  // "version" of the client's "wechat_sdk_infomation" pasteboard; none when anything is missing.
  static WXText _internal_getSDKVersion();
  // That version; else "1.0" when the client answers "wechat://", else "".
  static std::string getSDKVersion();

  // Base64 of the UTF-8 bytes / of the data.
  static std::string EncodeBase64(const std::string& text);
  static std::string NsDataEncodeBase64(const base::Data& data);
  // The decoded bytes; none for text shorter than 4 characters, text that is not whole padded
  // Base64 groups (excess or misplaced padding included), or an empty result.
  static std::optional<base::Data> DecodeWithBase64(std::string_view text);
  // The decoded bytes read as UTF-8 text; none when they are none or not UTF-8.
  static WXText DecodeBase64(std::string_view text);

  // Whether bytes are a PNG or JPEG picture that decodes, declaring at most kMaxThumbSide pixels a
  // side and kMaxThumbPixels in all; the declared size is read from the header before any bitmap is
  // made.
  static bool isThumbImageData(const base::Data& data);

  // Test hook: forgets the cached system version and screen scale.
  static void resetForTesting();
};

namespace WXApiNSStringURLArgumentsAdditions {

// UTF-8 percent-escaping that also escapes each of "!*'();:@&=+$,/?%#[]".
std::string wxApi_stringByEscapingForURLArgument(std::string_view s);
// UTF-8 percent-escaping of illegal characters only.
std::string wxApi_stringByEscapingForURLArgumentOnly(std::string_view s);
// "+" becomes a space, then escapes are undone; none when an escape is malformed or not UTF-8.
WXText wxApi_stringByUnescapingFromURLArgument(std::string_view s);
// "+" becomes a space, "\X" (X in either case) becomes "%", then escapes are undone.
WXText wxApi_stringByEncodeByJsonAndUrlEncode(std::string_view s);

}  // namespace WXApiNSStringURLArgumentsAdditions
