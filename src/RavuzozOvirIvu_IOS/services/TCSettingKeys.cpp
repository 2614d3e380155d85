/*
 * Returns a setting's string, or the fallback when the store is absent or the value is missing or
 * empty.
 */
#include "src/RavuzozOvirIvu_IOS/services/TCSettingKeys.h"

#include "platform/base/settings.h"

std::string qqSetting(const char* key, const char* fallback) {
  auto settings = base::Settings::shared();
  if (settings) {
    if (auto text = settings->string(key); text && !text->empty()) return *text;
  }
  return fallback;
}
