#pragma once
// ZQUtil: the small class operations the whole app uses: joining texts, notification names, input
// checks, the null test for JSON values, opening URLs and dialling, device and bundle facts and
// the screen size. Device facts come from DeviceFacts (src/ZqUtils/DeviceFacts.h).
// Class operations only; main thread for those that open URLs, any thread for the rest.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

class ZQUtil {
 public:
  // b appended to a.
  static std::string Connect(std::string_view a, std::string_view b);
  // "<base>_<id>".
  static std::string NotificationName(std::string_view base, long id);
  // The value itself unless it is the JSON null (nil stays nil): a present value is non-nil.
  static base::Value isNull(const base::Value& value) { return value.isNull() ? base::Value() : value; }

  // 11 digits starting 13x, 15x (not 154) or 18x.
  static bool isValidMobile(std::string_view text);
  static bool isValidEmail(std::string_view text);
  // An address anywhere in the text; false for none.
  static bool isEmailAddress(const std::optional<std::string>& text);
  static bool isValidCarNo(std::string_view text);

  static bool openUrl(std::string_view url);
  // False on devices that cannot place calls.
  static bool isCanDial();
  static bool dial(std::string_view number);

  // A new random UUID as 32 upper-case hex digits.
  static std::string UUID();
  // The text as UTF-8; none for no pointer.
  static std::optional<std::string> charToUTF8String(const char* text);
  static double versionByCode();
  static float getWidth();
  static float getHeight();
  // "CFBundleShortVersionString" and "CFBundleVersion" of the main bundle; empty when missing.
  static std::string appVersion();
  static std::string appBuild();
};
