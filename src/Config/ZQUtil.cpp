/*
 * Implements ZQUtil's stateless helpers. The text checks all go through one ICU regex wrapper.
 * Device and bundle facts are read again from DeviceFacts and the main bundle on each call. dial
 * builds a tel: URL and hands it to the same opener as openUrl. Nothing is kept between calls.
 */
#include "src/Config/ZQUtil.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/number_text.h"
#include "platform/base/strings.h"
#include "platform/security/uuid.h"
#include "src/ZqUtils/DeviceFacts.h"

namespace {

// The platform's regular expressions are ICU's: \d and the classes are Unicode-aware.
// `whole`: the entire text must match; otherwise a match anywhere will do.
bool regexMatch(const char* pattern, std::string_view text, bool whole) {
  // The UTF-8 text is converted to an ICU UnicodeString. A pattern that fails to compile and an
  // error during matching both give false, so either reads as no match.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(
      new icu::RegexMatcher(icu::UnicodeString::fromUTF8(pattern), input, 0, status));
  if (U_FAILURE(status)) return false;
  bool found = whole ? matcher->matches(status) : matcher->find(status);
  return U_SUCCESS(status) && found;
}

}  // namespace

std::string ZQUtil::Connect(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

std::string ZQUtil::NotificationName(std::string_view base, long id) {
  return base::format("%@_%ld", base, id);
}

// "13812345678" passes. "15412345678" fails because the class after 15 excludes 4, the comma and
// non-digits. A twelfth digit fails because of the end anchor.
bool ZQUtil::isValidMobile(std::string_view text) {
  // "18[0-9]": the class once read "[0,0-9]" and let a comma through.
  return regexMatch("^((13[0-9])|(15[^4,\\D])|(18[0-9]))\\d{8}$", text, true);
}

bool ZQUtil::isValidEmail(std::string_view text) {
  return regexMatch("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}", text, true);
}

bool ZQUtil::isEmailAddress(const std::optional<std::string>& text) {
  if (!text) return false;
  return regexMatch("[0-9a-zA-Z]+(?:[.!#$%^&*'+-/`_{|}~]{0,1}[a-zA-Z0-9]+)*@[a-zA-Z0-9-]+.[0-9a-zA-Z-]+",
                    *text, false);
}

// One letter followed by exactly five letters, digits or underscores, so six characters in all:
// "A12345" passes and "112345" fails. The result is also logged at debug level.
bool ZQUtil::isValidCarNo(std::string_view text) {
  bool ok = regexMatch("^[A-Za-z]{1}[A-Za-z_0-9]{5}$", text, true);
  base::logf(base::LogLevel::Debug, "carTest is %@", ok ? "YES" : "NO");
  return ok;
}

bool ZQUtil::openUrl(std::string_view url) {
  return DeviceFacts::current()->openURL(url);
}

// Any model text other than these three counts as able to dial, including one this list does not
// know.
bool ZQUtil::isCanDial() {
  std::string model = DeviceFacts::current()->model();
  return model != "iPod touch" && model != "iPad" && model != "iPhone Simulator";
}

// The number goes into the URL as given, and the result is whatever openUrl returns.
bool ZQUtil::dial(std::string_view number) {
  return openUrl(base::format("tel:%@", number));
}

std::string ZQUtil::UUID() {
  return security::newUuidString(base::UuidStyle::Compact);
}

// Bytes that are not valid UTF-8 also give none, not only a null pointer.
std::optional<std::string> ZQUtil::charToUTF8String(const char* text) {
  if (!text) return std::nullopt;
  std::string_view s(text);
  if (!base::isValidUTF8(s)) return std::nullopt;
  return std::string(s);
}

double ZQUtil::versionByCode() {
  // The leading number of the version text ("7.1.2" reads 7.1), as the platform's floatValue.
  return base::parseLeadingDouble(DeviceFacts::current()->systemVersion());
}

float ZQUtil::getWidth() {
  return DeviceFacts::current()->screenWidth();
}

float ZQUtil::getHeight() {
  return DeviceFacts::current()->screenHeight();
}

std::string ZQUtil::appVersion() {
  return base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString").str();
}

std::string ZQUtil::appBuild() {
  return base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").str();
}
