#include "platform/base/bundle.h"

#include <cstdlib>
#include <mutex>

#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"

namespace base {

namespace {

std::mutex gMutex;
std::shared_ptr<Bundle> gMain;

// The repository's resources/ folder: the build names the source tree; without that, this file is
// platform/base/bundle.cpp in the same tree.
std::string defaultBundlePath() {
#ifdef LW_SOURCE_ROOT
  std::string root = LW_SOURCE_ROOT;
#else
  std::string here = files::standardizedPath(__FILE__);
  std::string root = files::stringByDeletingLastPathComponent(
      files::stringByDeletingLastPathComponent(files::stringByDeletingLastPathComponent(here)));
#endif
  std::string resources = files::stringByAppendingPathComponent(root, "resources");
  if (!root.empty() && files::isDirectory(resources)) return resources;
  return "resources";
}

// A resource name must stay inside the bundle.
bool escapes(std::string_view name) {
  if (!name.empty() && name[0] == '/') return true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Bundle::Bundle(std::string path) : path_(files::standardizedPath(path)) {}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  std::lock_guard lock(gMutex);
  if (!gMain) {
    const char* env = std::getenv("LW_BUNDLE");
    gMain = std::make_shared<Bundle>(env && *env ? std::string(env) : defaultBundlePath());
  }
  return gMain;
}

void Bundle::setMainBundle(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(gMutex);
  gMain = std::move(bundle);
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  if (name.empty() || escapes(name) || type.find('/') != std::string_view::npos) return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    if (type[0] != '.') file += '.';
    file += type;
  }
  std::string path = files::stringByAppendingPathComponent(path_, file);
  if (!files::exists(path)) return std::nullopt;
  return path;
}

std::shared_ptr<Dictionary> Bundle::infoDictionary() const {
  std::call_once(loaded_, [this] {
    std::string path = files::stringByAppendingPathComponent(path_, "Info.plist");
    if (auto data = files::read(path)) {
      std::string error;
      Value v = plist::read(*data, &error);
      if (v.isDictionary()) {
        info_ = v.dictionaryPtr();
      } else {
        log(LogLevel::Error, "bundle: bad " + path + ": " + (error.empty() ? "not a dictionary" : error));
      }
    }
    if (!info_) info_ = Dictionary::createEmpty(false);
  });
  return info_;
}

const Value& Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  return infoDictionary()->valueForKey(key);
}

std::string Bundle::bundleIdentifier() const {
  return objectForInfoDictionaryKey("CFBundleIdentifier").str();
}

}  // namespace base
