#include "platform/base/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/log.h"

namespace base::sandbox {

namespace {

std::mutex gMutex;
std::string gOverride;
std::string gDefault;  // the per-user folder, once made
std::string gOpened;   // the root last opened (made, or found and swept when the app made it)

// A folder in a shared temporary directory could have been made by someone else first; use it
// only when it is ours, a real directory and closed to others.
bool privateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// The file that marks a root the app made itself: only such a root is swept at the start.
constexpr const char* kMarkName = ".lw-sandbox";

// A root named by the caller. A missing one is made (with its parents), closed to others (0700) and
// marked; one that exists is the user's folder and is used as it is: its mode stays, and nothing in
// it is swept unless the app made it (its mark). Returns whether the root is a sandbox the app made.
bool openNamedRoot(const std::string& root) {
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      log(LogLevel::Error, "sandbox: cannot use " + root + ": " + std::strerror(errno));
      return false;
    }
    std::string parent = files::stringByDeletingLastPathComponent(root);
    if (!parent.empty() && !files::isDirectory(parent)) (void)files::createDirectory(parent, true);
    if (auto made = files::createDirectory(root, false); made) {
      const std::string mark = files::stringByAppendingPathComponent(root, kMarkName);
      if (auto marked = files::writeAtomically(mark, std::string_view("a sandbox of the app\n")); !marked) {
        log(LogLevel::Warning, "sandbox: cannot mark " + root + ": " + marked.errorDescription());
        return false;
      }
      return true;
    } else if (made.error()->code() != EEXIST) {
      log(LogLevel::Error, "sandbox: cannot create " + root + ": " + made.errorDescription());
      return false;
    }
    if (::stat(root.c_str(), &st) != 0) return false;  // made and gone again by someone else
  }
  if (!S_ISDIR(st.st_mode)) {
    log(LogLevel::Error, "sandbox: " + root + " is not a folder");
    return false;
  }
  struct stat mark;
  const std::string markPath = files::stringByAppendingPathComponent(root, kMarkName);
  if (::lstat(markPath.c_str(), &mark) == 0 && S_ISREG(mark.st_mode) && mark.st_uid == ::getuid())
    return true;
  log(LogLevel::Info, "sandbox: " + root +
                          " was not made by the app; it is used as it is (its mode kept, only the app's own "
                          "leftovers swept)");
  return false;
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

// The folders of a root that the app writes in.
constexpr const char* kAppFolders[] = {"Documents", "Library", "tmp"};

// The app's start in a root: what its writes killed midway left (in an earlier run) goes; in a
// root of the user's only from the root itself and the app's folders in it.
void sweep(const std::string& root, bool madeByApp) {
  size_t removed = files::removeStaleTemporaryFiles(root, madeByApp);
  if (!madeByApp) {
    for (const char* folder : kAppFolders) {
      const std::string path = files::stringByAppendingPathComponent(root, folder);
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removed += files::removeStaleTemporaryFiles(path);
    }
  }
  if (removed) log(LogLevel::Info, base::format("sandbox: removed %zu stale temporary files", removed));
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
  std::lock_guard lock(gMutex);
  std::string root;
  if (!gOverride.empty()) {
    root = files::standardizedPath(gOverride);
  } else if (const char* env = std::getenv("LW_SANDBOX"); env && *env) {
    root = files::standardizedPath(env);
  } else {
    root = defaultRoot();
    if (root != gOpened) {
      gOpened = root;
      sweep(root, true);  // the per-user folder has the app's own name
    }
    return root;
  }
  // The first use of a root in the process, or a root removed since (a reinstall): made again.
  if (root != gOpened || !files::isDirectory(root)) {
    const bool first = root != gOpened;
    gOpened = root;
    const bool made = openNamedRoot(root);
    if (first && files::isDirectory(root)) sweep(root, made);
  }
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

ErrorOr<void> checkUsable() {
  const std::string root = homePath();
  auto fail = [&](int code, const std::string& why) {
    return Error::make(kPOSIXErrorDomain, code,
                       "the sandbox " + root + " " + why + ": " + std::strerror(code));
  };
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return fail(errno, "cannot be made");
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR, "cannot hold files");
  for (const char* relative : {"", "Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
    const std::string folder = *relative ? files::stringByAppendingPathComponent(root, relative) : root;
    if (auto made = files::createDirectory(folder, true); !made) {
      const int code = made.error()->code() != 0 ? static_cast<int>(made.error()->code()) : EIO;
      return fail(code, std::string("cannot hold its folder ") + (*relative ? relative : "."));
    }
    // A file of the app's temporary form, so that one left by a crash here is swept at the next start.
    auto probe = files::TemporaryFile::create(files::stringByAppendingPathComponent(folder, ".lw-check"));
    if (!probe) {
      const int code = probe.error()->code() != 0 ? static_cast<int>(probe.error()->code()) : EIO;
      return fail(code, std::string("cannot hold a file in ") + (*relative ? relative : "its root"));
    }
    const bool written = ::write(probe->fd(), "x", 1) == 1;
    const int writeError = errno;
    ::unlink(probe->path().c_str());
    if (!written)
      return fail(writeError, std::string("cannot hold a file in ") + (*relative ? relative : "its root"));
  }
  return {};
}

void setRoot(const std::string& path) {
  std::lock_guard lock(gMutex);
  gOverride = path;
}

}  // namespace base::sandbox
