/*
 * Opens, truncates, copies and removes the files a request writes, using POSIX calls so that no
 * open blocks and anything but a regular file is refused. Failures come back as errno-based
 * errors. temporaryPath only names a path; the open, remove and discard helpers act on it later,
 * and the last two also clear the caller's string. removeFileWhenReleased ties one unlink to the
 * release of the last shared_ptr copy.
 */
#include "src/Libs/HCHTTP/transfer/HCPrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/net/errors.h"
#include "platform/security/uuid.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"

namespace hchttp::detail {

std::FILE* openPrivateFile(const std::string& path, bool append) {
  // Without waiting: a FIFO at the path would hold the network thread until a reader came. Only a
  // regular file, or a new one, is written; anything else is refused (EINVAL).
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  // fstat checks the descriptor already opened, so the type test and the writes refer to the same
  // file even if the path changes in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // errno is set after close, so close cannot overwrite the reason the caller reads.
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, append ? "ab" : "wb");
  if (!file) {
    // close may change errno, so fdopen's reason is saved and put back for the caller.
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return file;
}

base::ErrorOr<void> truncateFile(const std::string& path, uint64_t size) {
  // Without O_CREAT a missing file fails here instead of being made; O_NOCTTY keeps a terminal
  // opened here from becoming the controlling terminal.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return net::posixError(errno);
  struct stat st;
  // e keeps the first failure; a close error is reported only when nothing failed before it.
  int e = 0;
  if (::fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    e = EINVAL;
  } else if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    e = errno;
  }
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return net::posixError(e);
  return {};
}

std::string temporaryPath() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  // When the system's temporary folder cannot be found, /tmp is used instead of failing.
  if (ec) dir = "/tmp";
  return (dir / security::newUuidString()).string();
}

base::ErrorOr<void> removeFile(const std::string& path) {
  struct stat st;
  // lstat, not stat, so a symbolic link is judged and unlinked itself, not its target; a missing
  // path counts as already removed.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return net::posixError(errno);
  }
  if (S_ISDIR(st.st_mode)) return net::posixError(EISDIR);
  // ENOENT here means the file went away after lstat, which still counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return net::posixError(errno);
  return {};
}

base::ErrorPtr removeTemporaryFile(std::string& path) {
  base::ErrorPtr error;
  if (!path.empty()) {
    if (auto removed = removeFile(path); !removed) {
      error = hchttp::makeError(HCFileManagementError,
                                base::format("Failed to delete file at path '%@'", path), removed.error());
    }
  }
  // The path is cleared even when removal failed, so the same path is not tried again through this
  // string.
  path.clear();
  return error;
}

void discardTemporaryFile(std::string& path) {
  // unlink's result is ignored and no error is reported.
  if (!path.empty()) ::unlink(path.c_str());
  path.clear();
}

base::ErrorOr<void> copyFilePrivately(const std::string& from, const std::string& to) {
  auto copied = base::files::copy(from, to);
  // The copy's error code is passed on as a POSIX errno value.
  if (copied.isError()) return net::posixError(static_cast<int>(copied.error()->code()));
  return {};
}

std::shared_ptr<const std::string> removeFileWhenReleased(std::string path) {
  // The deleter runs once, when the last copy of the pointer is released: it unlinks the file,
  // then frees the path string.
  return std::shared_ptr<const std::string>(new std::string(std::move(path)), [](const std::string* p) {
    ::unlink(p->c_str());
    delete p;
  });
}

}  // namespace hchttp::detail
