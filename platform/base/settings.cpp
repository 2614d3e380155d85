#include "platform/base/settings.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/base/bundle.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"

namespace base {

namespace {

std::mutex gMutex;
std::shared_ptr<Settings> gShared;

std::shared_ptr<Settings> find() {
  std::string path;
  if (const char* env = std::getenv("LW_SETTINGS"); env && *env) {
    path = env;
  } else {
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
    return std::make_shared<Settings>(Dictionary::createEmpty(false));
  }
  std::string error;
  auto settings = Settings::load(path, &error);
  if (!settings) {
    log(LogLevel::Error, "settings: " + error);
    return std::make_shared<Settings>(Dictionary::createEmpty(false), path);
  }
  return settings;
}

}  // namespace

Settings::Settings(std::shared_ptr<Dictionary> values, std::string path)
    : values_(values ? values->copy() : Dictionary::createEmpty(false)), path_(std::move(path)) {}

std::shared_ptr<Settings> Settings::shared() {
  std::lock_guard lock(gMutex);
  if (!gShared) gShared = find();
  return gShared;
}

std::shared_ptr<Settings> Settings::load(const std::string& path, std::string* error) {
  ErrorPtr readError;
  auto data = files::read(path, &readError, kMaxFileBytes);
  if (!data) {
    if (error)
      *error = readError->code() == EFBIG ? "settings file \"" + path + "\" is larger than " +
                                                std::to_string(kMaxFileBytes) + " bytes"
                                          : readError->localizedDescription();
    return nullptr;
  }
  std::string why;
  Value v = plist::read(*data, &why);
  if (!v.isDictionary()) {
    if (error) *error = "bad settings file \"" + path + "\": " + (why.empty() ? "not a dictionary" : why);
    return nullptr;
  }
  return std::make_shared<Settings>(v.dictionaryPtr(), path);
}

void Settings::setShared(std::shared_ptr<Settings> settings) {
  std::lock_guard lock(gMutex);
  gShared = std::move(settings);
}

bool Settings::loadShared(const std::string& path, std::string* error) {
  auto settings = load(path, error);
  if (!settings) return false;
  setShared(std::move(settings));
  return true;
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
  if (!text || text->empty()) {
    log(LogLevel::Error, "the setting " + std::string(key) + " is missing");
    return std::nullopt;
  }
  return text;
}

}  // namespace base
