/*
 * Creates and cleans up per-run folders. create first calls removeStale on the parent, then makes
 * a hidden draft folder, creates and locks run.lock inside it, and renames the draft to its public
 * prefix. The destructor removes the folder and only then releases the lock.
 */
#include "tools/common/run_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/log.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFileName = "run.lock";

std::string prefix(std::string_view tool) {
  return "lw-" + std::string(tool) + "-run-";
}

}  // namespace

size_t RunFolder::removeStale(std::string_view tool, const fs::path& parent) {
  const std::string name = prefix(tool);
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    // Prefix test. Drafts named ".lw-<tool>-new-" never match, so a folder still being created is
    // not touched.
    if (folder.filename().string().rfind(name, 0) != 0) continue;
    struct stat st;
    // lstat does not follow a symlink, and a folder owned by another user is skipped.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    int fd = ::open((folder / kLockFileName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // not one of ours
    // The non-blocking lock succeeds only when no live run holds it, so folders that are in use
    // are skipped.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code removeError;
      fs::remove_all(folder, removeError);
      if (removeError)
        base::log(base::LogLevel::Warning,
                  "cannot remove the stale run folder " + folder.string() + ": " + removeError.message());
      else
        ++removed;
    }
    ::close(fd);
  }
  return removed;
}

base::ErrorOr<std::unique_ptr<RunFolder>> RunFolder::create(std::string_view tool, const fs::path& parent) {
  auto fail = [](int code, const std::string& what) {
    return base::Error::make(base::kPOSIXErrorDomain, code, what + ": " + std::strerror(code));
  };
  std::error_code ec;
  // An empty parent means the system temporary folder.
  const fs::path under = parent.empty() ? fs::temp_directory_path(ec) : parent;
  if (ec)
    return base::Error::make(base::kPOSIXErrorDomain, ec.value(), "no temporary folder: " + ec.message());
  removeStale(tool, under);
  // Made under a private name, locked, then given its public name.
  std::string draft = (under / (".lw-" + std::string(tool) + "-new-XXXXXX")).string();
  // mkdtemp fills in the XXXXXX in place and makes the folder readable only by its owner.
  if (!::mkdtemp(draft.data())) return fail(errno, "cannot make a run folder under " + under.string());
  int fd = ::open((fs::path(draft) / kLockFileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    auto error = fail(errno, "cannot lock the run folder " + draft);
    if (fd >= 0) ::close(fd);
    fs::remove_all(draft, ec);
    return error;
  }
  // The public name reuses the six random characters: ".lw-t-new-Ab12Cd" becomes
  // "lw-t-run-Ab12Cd".
  const fs::path folder = under / (prefix(tool) + draft.substr(draft.size() - 6));
  // The lock is already held through fd, so the folder never appears under its public name
  // unlocked.
  if (::rename(draft.c_str(), folder.c_str()) != 0) {
    auto error = fail(errno, "cannot name the run folder " + folder.string());
    ::close(fd);
    fs::remove_all(draft, ec);
    return error;
  }
  return std::unique_ptr<RunFolder>(new RunFolder(folder, fd));
}

RunFolder::~RunFolder() {
  std::error_code ec;
  // Removed while the lock is still held; the lock is closed last.
  fs::remove_all(path_, ec);
  if (ec)
    base::log(base::LogLevel::Warning,
              "cannot remove the run folder " + path_.string() + ": " + ec.message());
  ::close(lockFd_);
}

}  // namespace tools
