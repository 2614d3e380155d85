#pragma once
// The deployment configuration: base URLs, hosts, app ids and keys, read from a settings file so
// that nothing of the kind is compiled in.
//
// The file is an XML (or binary) property list holding a dictionary. It is the first of:
//   1. the path in the environment variable LW_SETTINGS,
//   2. settings.plist in the sandbox's Library folder,
//   3. Settings.plist in the main bundle.
// When LW_SETTINGS names a file that cannot be read, or the file found is bad, the error is logged
// and the settings are empty: a configuration asked for is never silently replaced by another.
// A key that is missing answers nothing; the caller reports it.
//
// Settings are immutable once loaded and may be read from any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/collections.h"
#include "platform/base/error_list.h"
#include "platform/base/error_or.h"

namespace base {

inline constexpr const char* kSettingsErrorDomain = "SettingsErrorDomain";
#define LW_SETTINGS_ERRORS(X)                                            \
  /* The file is no property list holding a dictionary. */               \
  X(BadFile, 1, "The settings file is not a property-list dictionary.")  \
  /* The file is larger than Settings::kMaxFileBytes; it is not read. */ \
  X(TooLarge, 2, "The settings file is too large.")
enum class SettingsError : long { LW_SETTINGS_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(SettingsError, kSettingsErrorCodes, LW_SETTINGS_ERRORS)
LW_ERROR_DOMAIN(kSettingsErrorCodes, kSettingsErrorDomain)

class Settings {
 public:
  explicit Settings(std::shared_ptr<Dictionary> values, std::string path = {});

  // The settings of this process, found as above on first use.
  static std::shared_ptr<Settings> shared();
  // A settings file is a few kilobytes; a bigger one (or a device that never ends) is refused.
  static constexpr size_t kMaxFileBytes = 1024 * 1024;
  // Reads a settings file; fails when it is missing (the file error, POSIX domain), bad
  // (kSettingsErrorDomain, SettingsError::BadFile) or larger than kMaxFileBytes (TooLarge).
  static ErrorOr<std::shared_ptr<Settings>> load(const std::string& path);
  // Test hooks: replace the shared settings (with a file's or a dictionary's); nullptr drops them
  // so the next shared() looks again.
  static void setShared(std::shared_ptr<Settings> settings);
  // Loads a file as the shared settings; on failure the shared settings stay as they were.
  static ErrorOr<void> loadShared(const std::string& path);

  const Value& value(std::string_view key) const;
  // A string value's text, or a number's or bool's description; nothing for other values.
  std::optional<std::string> string(std::string_view key) const;
  bool has(std::string_view key) const { return !value(key).isNil(); }
  // The text of a setting the caller cannot do without; none, and an error line in the log, when it
  // is missing or empty.
  std::optional<std::string> required(std::string_view key) const;

  // The file the settings came from; empty when none was found.
  const std::string& path() const { return path_; }
  const Dictionary& dictionary() const { return *values_; }

 private:
  std::shared_ptr<Dictionary> values_;
  std::string path_;
};

}  // namespace base
