/*
 * Wraps the application's URL opening and the kit's Base64 codec in helpers that accept none, and
 * builds and reads the presence query. The UTF-8 Base64 helpers go through the byte helpers, so a
 * failed decode and a result that is not UTF-8 both end as none. urlStringWithQQUinsArray and
 * dictionaryWithReturnString work as a pair: the answer's parts are matched to the same uins
 * vector by position.
 */
#include "src/QQApi/QQOpenApiUtility.h"

#include "platform/base/sequence_checker.h"
#include "platform/base/strings.h"
#include "platform/ui/application.h"
#include "src/QQApi/QQApiBase64.h"
#include "src/QQApi/QQApiLog.h"
#include "src/QQServices/TCSettingKeys.h"

bool QQOpenApiUtility::canOpenURL(const std::optional<std::string>& url) {
  LW_DCHECK_MAIN_THREAD();
  if (!url) return false;
  return ui::Application::sharedApplication().canOpenURL(*url);
}

int32_t QQOpenApiUtility::openURL(const std::optional<std::string>& url) {
  LW_DCHECK_MAIN_THREAD();
  if (!url) return -1;
  // canOpenURL is asked first, so a URL with no app to answer its scheme is logged and returns -1
  // without an attempt to open it.
  if (!canOpenURL(url)) {
    QQAPI_LOG("unable to open url:%s", url->c_str());
    return -1;
  }
  return ui::Application::sharedApplication().openURL(*url) ? 0 : -1;
}

std::optional<std::string> QQOpenApiUtility::base64EncodedStringWithData(
    const std::optional<base::Data>& data) {
  LW_DCHECK_MAIN_THREAD();
  if (!data) return std::nullopt;
  size_t length = 0;
  auto text = QQApiBase64Encode(data->bytes(), data->size(), &length);
  if (!text) return std::nullopt;
  return std::string(text.get(), length);
}

std::optional<std::string> QQOpenApiUtility::base64EncodedStringWithUTF8String(
    const std::optional<std::string>& text) {
  LW_DCHECK_MAIN_THREAD();
  if (!text) return std::nullopt;
  return base64EncodedStringWithData(base::Data(*text));
}

std::optional<base::Data> QQOpenApiUtility::dataWithBase64EncodedString(
    const std::optional<std::string>& text) {
  LW_DCHECK_MAIN_THREAD();
  if (!text) return std::nullopt;
  size_t length = 0;
  auto bytes = QQApiBase64Decode(text->data(), text->size(), &length);
  if (!bytes) return std::nullopt;
  return base::Data(bytes.get(), length);
}

std::optional<std::string> QQOpenApiUtility::UTF8StringWithBase64String(
    const std::optional<std::string>& text) {
  LW_DCHECK_MAIN_THREAD();
  auto data = dataWithBase64EncodedString(text);
  // Both the decode and the UTF-8 check must pass; bytes that decode but are not valid UTF-8 give
  // none rather than a damaged string.
  if (!data || !base::isValidUTF8(data->view())) return std::nullopt;
  return data->str();
}

std::string QQOpenApiUtility::urlStringWithQQUinsArray(const std::vector<std::string>& uins) {
  LW_DCHECK_MAIN_THREAD();
  std::string url = qqSetting(kQQPresenceOriginSetting, kQQPresenceOriginDefault) + "/getonline?Type=1&";
  // Every number gets a trailing ":", including the last one; an empty vector yields only the base
  // address ending in "&".
  for (const std::string& uin : uins) url += base::percentEscapeForQuery(uin) + ":";
  return url;
}

std::shared_ptr<base::Dictionary> QQOpenApiUtility::dictionaryWithReturnString(
    const std::string& text, const std::vector<std::string>& uins) {
  LW_DCHECK_MAIN_THREAD();
  auto result = base::Dictionary::create();
  const std::vector<std::string> parts = base::componentsSeparatedByString(text, ";");
  // With fewer than two parts there is no entry to read, because the loop always stops before the
  // last part.
  if (parts.size() < 2) return result;
  for (size_t i = 0; i + 1 < parts.size() && i < uins.size(); ++i) {
    // Lengths are counted in UTF-16 units: a part of 11 units such as "abcdefghij1" yields the
    // value "1" and maps its uin to "YES", while a part of 10 units is skipped.
    if (base::utf16Length(parts[i]) < 11) continue;
    const std::string value = base::utf16Substring(parts[i], 10, base::utf16Length(parts[i]) - 10);
    if (value == "0") result->setObject("NO", uins[i]);
    if (value == "1") result->setObject("YES", uins[i]);
  }
  return result;
}
