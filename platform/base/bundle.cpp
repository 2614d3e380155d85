/*
 * Resolves resource paths inside a folder whose path is standardized once at construction. The
 * main bundle lives in a platform-wide shared instance, made on first use from LW_BUNDLE or the
 * source tree's resources folder. Info.plist is read and parsed at most once per Bundle. A missing
 * or unreadable file leaves an empty dictionary, so callers never see null.
 */
#include "platform/base/bundle.h"

#include <cstdlib>
#include <mutex>

#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/plist.h"
#include "platform/base/shared_instance.h"

namespace base {

namespace {

constinit SharedInstance<Bundle> gMain{SharedScope::kPlatform};

// The repository's resources/ folder. The build names the source tree (LW_SOURCE_ROOT): __FILE__
// may be relative to the build folder (a compiler cache rewrites absolute paths), which the tests,
// running elsewhere, could not follow.
std::string defaultBundlePath() {
  std::string root = LW_SOURCE_ROOT;
  std::string resources = files::stringByAppendingPathComponent(root, "resources");
  // Otherwise the relative "resources" is used, which resolves against the working directory.
  if (!root.empty() && files::isDirectory(resources)) return resources;
  return "resources";
}

// A resource name must stay inside the bundle.
bool escapes(std::string_view name) {
  if (!name.empty() && name[0] == '/') return true;
  size_t start = 0;
  // The `<=` also checks the segment after the last slash: "a/.." splits into "a" and "..", and
  // escapes. A name like "a..b" does not.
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
  return gMain.get([] {
    const char* env = std::getenv("LW_BUNDLE");
    // An empty LW_BUNDLE counts as unset.
    return std::make_shared<Bundle>(env && *env ? std::string(env) : defaultBundlePath());
  });
}

void Bundle::setMainBundle(std::shared_ptr<Bundle> bundle) {
  gMain.set(std::move(bundle));
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  if (name.empty() || escapes(name) || type.find('/') != std::string_view::npos) return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    // "png" and ".png" both give "name.png".
    if (type[0] != '.') file += '.';
    file += type;
  }
  std::string path = files::stringByAppendingPathComponent(path_, file);
  if (!files::exists(path)) return std::nullopt;
  return path;
}

std::shared_ptr<Dictionary> Bundle::infoDictionary() const {
  // call_once makes concurrent first callers wait, and info_ is written only inside it, so later
  // readers see a finished pointer.
  std::call_once(loaded_, [this] {
    std::string path = files::stringByAppendingPathComponent(path_, "Info.plist");
    if (auto data = files::read(path)) {
      auto v = plist::read(*data);
      if (v && v->isDictionary()) {
        info_ = v->dictionaryPtr();
      } else {
        log(LogLevel::Error, "bundle: bad " + path + ": " + (v ? "not a dictionary" : v.errorDescription()));
      }
    }
    // A missing file is not logged; a bad one is logged, and both end with an empty dictionary.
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
