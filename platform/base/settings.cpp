/*
 * Finds and loads the process's settings. find() takes LW_SETTINGS, else the sandbox's
 * Library/settings.plist when it exists, else the bundle's Settings.plist. load() reads at most
 * kMaxFileBytes, parses a property list and requires a dictionary at its root. shared() gives find
 * to the SharedInstance, which runs it to obtain the shared settings; setShared and loadShared
 * replace them. A failed load yields empty values but keeps the path.
 */
#include "platform/base/settings.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"

namespace base {

namespace {

constinit SharedInstance<Settings> gShared{SharedScope::kPlatform};

std::shared_ptr<Settings> find() {
  std::string path;
  if (const char* env = std::getenv("LW_SETTINGS"); env && *env) {
    path = env;
  } else {
    // libraryPath() creates the sandbox's Library folder if it is missing, even when the bundle
    // file is then used.
    std::string library = sandbox::libraryPath();
    std::string inSandbox = files::stringByAppendingPathComponent(library, "settings.plist");
    if (files::exists(inSandbox)) {
      path = inSandbox;
    } else if (auto inBundle = Bundle::mainBundle()->pathForResource("Settings", "plist")) {
      path = *inBundle;
    }
  }
  if (path.empty()) {
    log(LogLevel::Warning,
        "settings: no settings file (LW_SETTINGS, sandbox Library/settings.plist, bundle Settings.plist)");
    // No candidate found: the path stays empty, which is how path() reports that none was found.
    return std::make_shared<Settings>(Dictionary::createEmpty(false));
  }
  auto settings = Settings::load(path);
  if (!settings) {
    log(LogLevel::Error, "settings: " + settings.errorDescription());
    // The failed path is kept and no later candidate is tried.
    return std::make_shared<Settings>(Dictionary::createEmpty(false), path);
  }
  return settings.releaseValue();
}

}  // namespace

// A null dictionary gives empty settings.
Settings::Settings(std::shared_ptr<Dictionary> values, std::string path)
    : values_(values ? values->copy() : Dictionary::createEmpty(false)), path_(std::move(path)) {}

std::shared_ptr<Settings> Settings::shared() {
  return gShared.get(find);
}

ErrorOr<std::shared_ptr<Settings>> Settings::load(const std::string& path) {
  auto data = files::read(path, kMaxFileBytes);
  // Only EFBIG is mapped to TooLarge; every other read error is returned unchanged.
  if (!data && data.error()->code() == EFBIG)
    return Error::make(
        kSettingsErrorDomain, static_cast<long>(SettingsError::TooLarge),
        "settings file \"" + path + "\" is larger than " + std::to_string(kMaxFileBytes) + " bytes");
  if (!data) return data.error();
  auto v = plist::read(*data);
  // A parse failure and a root that is not a dictionary, such as an array, both become BadFile.
  if (!v || !v->isDictionary()) {
    return Error::make(
        kSettingsErrorDomain, static_cast<long>(SettingsError::BadFile),
        "bad settings file \"" + path + "\": " + (v ? "not a dictionary" : v.errorDescription()));
  }
  return std::make_shared<Settings>(v->dictionaryPtr(), path);
}

void Settings::setShared(std::shared_ptr<Settings> settings) {
  gShared.set(std::move(settings));
}

ErrorOr<void> Settings::loadShared(const std::string& path) {
  // BASE_TRY returns before setShared on failure, so the shared settings stay as they were.
  setShared(BASE_TRY(load(path)));
  return {};
}

const Value& Settings::value(std::string_view key) const {
  return values_->valueForKey(key);
}

std::optional<std::string> Settings::string(std::string_view key) const {
  const Value& v = value(key);
  if (v.isString()) return v.str();
  if (v.isNumber()) return v.description();
  return std::nullopt;
}

std::optional<std::string> Settings::required(std::string_view key) const {
  auto text = string(key);
  // An empty string counts as missing, just like an absent key.
  if (!text || text->empty()) {
    log(LogLevel::Error, "the setting " + std::string(key) + " is missing");
    return std::nullopt;
  }
  return text;
}

}  // namespace base
