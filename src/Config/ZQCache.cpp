/*
 * Persists records in the user defaults as JSON text under "Data_<name>" or "Data_<key1>_<key2>",
 * and reads them back by parsing it. Only arrays and dictionaries are written; any other value, or
 * one the JSON writer refuses, removes the key, and a non-nil one is also logged.
 */
#include "src/Config/ZQCache.h"

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/user_defaults.h"
#include "src/Libs/JSONCodec/JSONCodec.h"

namespace {

void save(const std::string& key, const base::Value& record) {
  auto defaults = base::UserDefaults::standardUserDefaults();
  std::optional<std::string> text;
  if (record.isArray() || record.isDictionary()) text = JSONCodecSerializing::JSONString(record);
  if (!record.isNil() && !text)
    base::logf(base::LogLevel::Warning, "ZQCache: %@ cannot be written as JSON", key);
  if (text)
    defaults->setObject(*text, key);
  else
    defaults->removeObjectForKey(key);
  // Synchronizing here means the change is written before saveCache returns.
  defaults->synchronize();
}

base::Value load(const std::string& key) {
  auto text = base::UserDefaults::standardUserDefaults()->stringForKey(key);
  // A missing key gives a default Value.
  if (!text) return {};
  return JSONCodecDeserializing::objectFromJSONString(*text);
}

}  // namespace

void ZQCache::saveCache(std::string_view name, const base::Value& record) {
  save(base::format("Data_%@", name), record);
}

base::Value ZQCache::getCache(std::string_view name) {
  return load(base::format("Data_%@", name));
}

void ZQCache::saveCache(int key1, int key2, const base::Value& record) {
  save(base::format("Data_%d_%d", key1, key2), record);
}

base::Value ZQCache::getCache(int key1, int key2) {
  return load(base::format("Data_%d_%d", key1, key2));
}
