#pragma once
// ZQCache: small named records kept across launches, each the JSON text of a dictionary or array
// under its own user-defaults key "Data_<name>" (or "Data_<a>_<b>" for the two-number form) in
// the standard user defaults. Every save is on disk when it returns.
// Class operations only; main thread (the defaults themselves are thread-safe).

#include <string>
#include <string_view>

#include "platform/base/value.h"

class ZQCache {
 public:
  // Stores the record's JSON text; nil (or a value that cannot be written as JSON) removes it.
  static void saveCache(std::string_view name, const base::Value& record);
  // The parsed record; nil when absent or not JSON.
  static base::Value getCache(std::string_view name);
  static void saveCache(int key1, int key2, const base::Value& record);
  static base::Value getCache(int key1, int key2);
};
