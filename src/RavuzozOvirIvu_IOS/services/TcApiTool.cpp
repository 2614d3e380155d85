/*
 * Finds the main bundle's app name, trying CFBundleDisplayName before CFBundleName and skipping
 * any value that is not a string.
 */
#include "src/RavuzozOvirIvu_IOS/services/TcApiTool.h"

#include "platform/base/bundle.h"

std::optional<std::string> TcApiTool::getAppDisplayName() {
  auto bundle = base::Bundle::mainBundle();
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    const base::Value& v = bundle->objectForInfoDictionaryKey(key);
    if (v.isString()) return v.str();
  }
  return std::nullopt;
}
