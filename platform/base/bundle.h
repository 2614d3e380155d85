#pragma once
// The app package: a folder holding the app's resources and its Info.plist (an XML property list
// with the bundle identifier, name and versions).
//
// The main bundle is the folder named by the environment variable LW_BUNDLE, or else the
// repository's resources/ folder. A Bundle is immutable once made (its info dictionary is read on
// first use) and may be used from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"

namespace base {

class Bundle {
 public:
  explicit Bundle(std::string path);

  static std::shared_ptr<Bundle> mainBundle();
  // Test hook: makes `bundle` the main bundle; nullptr goes back to the environment's.
  static void setMainBundle(std::shared_ptr<Bundle> bundle);

  const std::string& bundlePath() const { return path_; }
  // The path of "<name>.<type>" (or of `name` when type is empty) in the bundle folder; nothing
  // when no such file exists. `name` may hold a sub-folder ("images/logo").
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

  // Info.plist's dictionary; empty (never null) when the file is missing or bad.
  std::shared_ptr<Dictionary> infoDictionary() const;
  const Value& objectForInfoDictionaryKey(std::string_view key) const;
  // CFBundleIdentifier; empty when the bundle has none.
  std::string bundleIdentifier() const;

 private:
  std::string path_;
  mutable std::once_flag loaded_;
  mutable std::shared_ptr<Dictionary> info_;
};

}  // namespace base
