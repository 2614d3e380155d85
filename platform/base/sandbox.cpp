#include "platform/base/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/log.h"

namespace base::sandbox {

namespace {

std::mutex gMutex;
std::string gOverride;
std::string gDefault;  // the per-user folder, once made
std::string gSwept;    // the last root swept of stale temporary files

// A folder in a shared temporary directory could have been made by someone else first; use it
// only when it is ours, a real directory and closed to others.
bool privateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// A root named by the caller: made (with its parents) when missing, and closed to others when it is
// ours, so that everything made inside it is private too (see files::createDirectory).
void makeRootPrivate(const std::string& root) {
  std::string parent = files::stringByDeletingLastPathComponent(root);
  if (!parent.empty() && !files::isDirectory(parent)) (void)files::createDirectory(parent, true);
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    log(LogLevel::Error, "sandbox: cannot create " + root);
    return;
  }
  struct stat st;
  if (::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0)
    log(LogLevel::Warning, "sandbox: cannot close " + root + " to others");
}

std::string defaultRoot() {
  if (!gDefault.empty()) return gDefault;
  std::string path = files::temporaryDirectory() + "/lingwifi-sandbox-" + std::to_string(::getuid());
  if (!privateFolder(path)) {
    // Someone else holds the name: fall back to a fresh folder for this process.
    if (auto fresh = files::makeTemporaryDirectory(files::lastPathComponent(path))) {
      log(LogLevel::Warning, "sandbox: " + path + " is not ours; using " + *fresh);
      path = *fresh;
    } else {
      log(LogLevel::Error, "sandbox: cannot make a private folder: " + fresh.error()->localizedDescription());
    }
  }
  gDefault = path;
  return path;
}

// The app's start in a root: what writes killed midway left in it (in an earlier run) goes.
void sweepLocked(const std::string& root) {
  if (root == gSwept) return;
  gSwept = root;
  if (size_t removed = files::removeStaleTemporaryFiles(root))
    log(LogLevel::Info, base::format("sandbox: removed %zu stale temporary files", removed));
}

void sweepOnce(const std::string& root) {
  std::lock_guard lock(gMutex);
  sweepLocked(root);
}

std::string sub(const char* relative) {
  std::string path = homePath();
  if (*relative) path = files::stringByAppendingPathComponent(path, relative);
  if (!files::isDirectory(path)) {
    if (auto made = files::createDirectory(path, true); !made)
      log(LogLevel::Error, "sandbox: cannot create " + path + ": " + made.errorDescription());
  }
  return path;
}

}  // namespace

std::string homePath() {
  std::string root;
  {
    std::lock_guard lock(gMutex);
    if (!gOverride.empty()) {
      root = gOverride;
    } else if (const char* env = std::getenv("LW_SANDBOX"); env && *env) {
      root = env;
    } else {
      root = defaultRoot();
      sweepLocked(root);
      return root;
    }
  }
  root = files::standardizedPath(root);
  makeRootPrivate(root);
  sweepOnce(root);
  return root;
}

std::string documentsPath() {
  return sub("Documents");
}
std::string libraryPath() {
  return sub("Library");
}
std::string cachesPath() {
  return sub("Library/Caches");
}
std::string preferencesPath() {
  return sub("Library/Preferences");
}
std::string temporaryPath() {
  return sub("tmp");
}

void setRoot(const std::string& path) {
  std::lock_guard lock(gMutex);
  gOverride = path;
}

}  // namespace base::sandbox
